/*
 * Checks, signals, waits on and maps descriptors that may have been inherited. Events are eventfd
 * counters: setting one adds to its counter, and the read in KhostIpc_WaitEither takes the whole
 * count, so several sets before that read wake it once. KhostIpc_WaitSet only polls and leaves the
 * counter alone.
 */
#include "platform/khost_ipc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool KhostIpc_IsBlock(int fd) {
    struct stat info;
    return fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool KhostIpc_IsEvent(int fd) {
    if (fd < 0) return false;
    // An eventfd has no file type of its own; the kernel names its inode.
    char link[64], target[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    // readlink does not terminate its result, so one byte is held back for the zero added below.
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length <= 0) return false;
    target[length] = 0;
    return std::strcmp(target, "anon_inode:[eventfd]") == 0;
}

int KhostIpc_CreateEvent() { return eventfd(0, EFD_CLOEXEC); }

void KhostIpc_CloseEvent(int fd) {
    if (fd >= 0) close(fd);
}

void KhostIpc_SetEvent(int fd) {
    uint64_t one = 1;
    while (write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {}
}

khost_wake_t KhostIpc_WaitEither(int request, int done) {
    for (;;) {
        pollfd fds[2] = {{done, POLLIN, 0}, {request, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return KHOST_WAKE_FAILED;
        if (fds[0].revents & POLLIN) return KHOST_WAKE_DONE;
        // Tested after the done event but before the request, so an error on either descriptor
        // ends the wait instead of looping.
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL | POLLHUP)) return KHOST_WAKE_FAILED;
        if (!(fds[1].revents & POLLIN)) continue;
        uint64_t count;
        ssize_t n = read(request, &count, sizeof(count));
        if (n == static_cast<ssize_t>(sizeof(count))) return KHOST_WAKE_REQUEST;
        // Someone else took it first (another reader of an inherited event): wait again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return KHOST_WAKE_FAILED;
    }
}

bool KhostIpc_WaitSet(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    // A time-out, a failed poll and an interrupting signal all give false.
    return poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

bool KhostIpc_Map(int fd, khost_mapping_t* mapping) {
    *mapping = khost_mapping_t{};
    struct stat info;
    // An empty file is refused because mmap rejects a length of 0.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return false;
    size_t size = static_cast<size_t>(info.st_size);
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return false;
    mapping->data = static_cast<uint8_t*>(data);
    mapping->size = size;
    return true;
}

void KhostIpc_Unmap(khost_mapping_t* mapping) {
    // The mapping is cleared afterwards, so a second call does nothing.
    if (mapping->data) munmap(mapping->data, mapping->size);
    *mapping = khost_mapping_t{};
}
