#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* Platform_CreatePrivateFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // An existing file keeps its mode through O_CREAT; narrow it as well.
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    if (!stream) close(fd);
    return stream;
}
