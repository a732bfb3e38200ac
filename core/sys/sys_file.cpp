// The table of open files: at most nine streams at once, handles 1..9.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/sys/sys.h"

namespace {
FILE* sys_file_table[SYS_FILE_SLOTS];
}

int Sys_FindFileSlot() {
    for (int i = 1; i < SYS_FILE_SLOTS; i++) {
        if (!sys_file_table[i]) return i;
    }
    Sys_FatalError("out of handles");
}

int Sys_StreamLength(FILE* stream) {
    long position = std::ftell(stream);
    std::fseek(stream, 0, SEEK_END);
    long end = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    return static_cast<int>(end);
}

int Sys_FileOpenForRead(const char* path, int* handle) {
    // stdio opens directories too; those, and files too large for a 31-bit length, count as missing.
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7FFFFFFF) {
        *handle = -1;
        return -1;
    }
    int slot = Sys_FindFileSlot();
    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        *handle = -1;
        return -1;
    }
    sys_file_table[slot] = stream;
    *handle = slot;
    return Sys_StreamLength(stream);
}

int Sys_FileOpenForWrite(const char* path) {
    int slot = Sys_FindFileSlot();
    FILE* stream = std::fopen(path, "wb");
    if (!stream) Sys_FatalError("Error opening %s: %s", path, std::strerror(errno));
    sys_file_table[slot] = stream;
    return slot;
}

void Sys_FileCloseHandle(int handle) {
    if (handle < 1 || handle >= SYS_FILE_SLOTS || !sys_file_table[handle]) return;
    std::fclose(sys_file_table[handle]);
    sys_file_table[handle] = nullptr;
}

void Sys_FileSetPosition(int handle, int offset) { std::fseek(sys_file_table[handle], offset, SEEK_SET); }

int Sys_FileReadBytes(int handle, void* buffer, int count) {
    if (count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), sys_file_table[handle]));
}

int Sys_FileWriteBytes(int handle, const void* buffer, int count) {
    if (count <= 0) return 0;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(count), sys_file_table[handle]));
}

int Sys_FileExists(const char* path) {
    int handle;
    if (Sys_FileOpenForRead(path, &handle) < 0) return -1;
    Sys_FileCloseHandle(handle);
    return 1;
}

void Sys_MakeDirectory(const char* path) { mkdir(path, 0777); }

int64_t Sys_RegularFileSize(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t Sys_FileHandleSize(int handle) {
    if (handle < 1 || handle >= SYS_FILE_SLOTS || !sys_file_table[handle]) return -1;
    struct stat info;
    if (fstat(fileno(sys_file_table[handle]), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool Sys_FileCloseWritten(int handle) {
    if (handle < 1 || handle >= SYS_FILE_SLOTS || !sys_file_table[handle]) return false;
    FILE* stream = sys_file_table[handle];
    sys_file_table[handle] = nullptr;
    // Buffered data reaches the file only here, so a full disk shows up at the flush or close;
    // errno is left holding the first failure for Sys_FileErrorText.
    errno = 0;
    int failure = std::ferror(stream) ? EIO : 0;
    if (std::fflush(stream) != 0 && !failure) failure = errno ? errno : EIO;
    if (std::fclose(stream) != 0 && !failure) failure = errno ? errno : EIO;
    errno = failure;
    return failure == 0;
}

const char* Sys_FileErrorText() { return std::strerror(errno ? errno : EIO); }
