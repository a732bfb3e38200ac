// The lock file that serialises access to files shared by several running copies (the IP log).
// An advisory lock on "lock.dat" in the game directory: the file itself is never deleted, so a
// copy can never remove a lock another copy holds, and the kernel drops a dead copy's lock.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/filesys.h"
#include "core/sys/sys.h"

namespace {
int lock_fd = -1;
int retry_delay_ms = 1000;

bool TryLock(const char* path) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    lock_fd = fd;
    return true;
}

void SleepMs(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
} // namespace

void Sys_SetLockRetryDelay(int milliseconds) { retry_delay_ms = milliseconds < 0 ? 0 : milliseconds; }

int Sys_HoldsLockFile() { return lock_fd >= 0; }

void Sys_OpenLockFile() {
    if (lock_fd >= 0) return;
    char path[sizeof(com_gamedir) + 16];
    int n = std::snprintf(path, sizeof(path), "%s/lock.dat", com_gamedir);
    bool fits = n > 0 && n < static_cast<int>(sizeof(path));
    for (int attempt = 0; fits && attempt < SYS_LOCK_TRIES; attempt++) {
        if (attempt > 0) SleepMs(retry_delay_ms);
        if (TryLock(path)) return;
    }
    Sys_ConsolePrint("Warning: could not open lock; using crowbar\n");
}

void Sys_CloseLockFile() {
    if (lock_fd < 0) return;
    flock(lock_fd, LOCK_UN);
    close(lock_fd);
    lock_fd = -1;
}
