// The table of open files: at most nine streams at once, handles 1..9.
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "core/sys/sys.h"
#include "render/renderer.h"

namespace {
FILE* sys_file_table[SYS_FILE_SLOTS];

FILE* StreamOf(int handle) {
    if (handle < 1 || handle >= SYS_FILE_SLOTS) return nullptr;
    return sys_file_table[handle];
}

// File operations may take long; the frame buffer must not stay locked meanwhile.
struct unlocked_video_t {
    int locks = VID_ForceUnlock();
    ~unlocked_video_t() { VID_RestoreLock(locks); }
};
} // namespace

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
    if (end < 0) return 0;
    return end > INT_MAX ? INT_MAX : static_cast<int>(end);
}

int Sys_FileOpenForRead(const char* path, int* handle) {
    unlocked_video_t unlocked;
    *handle = -1;
    FILE* stream = std::fopen(path, "rbe");
    if (!stream) return -1;
    // stdio opens directories too; those, and files too large for a 31-bit length, count as missing.
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
        std::fclose(stream);
        return -1;
    }
    int slot = Sys_FindFileSlot();
    sys_file_table[slot] = stream;
    *handle = slot;
    return static_cast<int>(info.st_size);
}

int Sys_FileOpenForWrite(const char* path) {
    unlocked_video_t unlocked;
    int slot = Sys_FindFileSlot();
    FILE* stream = std::fopen(path, "wbe");
    if (!stream) Sys_FatalError("Error opening %s: %s", path, std::strerror(errno));
    sys_file_table[slot] = stream;
    return slot;
}

void Sys_FileCloseHandle(int handle) {
    unlocked_video_t unlocked;
    FILE* stream = StreamOf(handle);
    if (!stream) return;
    std::fclose(stream);
    sys_file_table[handle] = nullptr;
}

void Sys_FileSetPosition(int handle, int offset) {
    unlocked_video_t unlocked;
    FILE* stream = StreamOf(handle);
    if (stream) std::fseek(stream, offset, SEEK_SET);
}

int Sys_FileReadBytes(int handle, void* buffer, int count) {
    unlocked_video_t unlocked;
    FILE* stream = StreamOf(handle);
    if (!stream || count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), stream));
}

int Sys_FileWriteBytes(int handle, const void* buffer, int count) {
    unlocked_video_t unlocked;
    FILE* stream = StreamOf(handle);
    if (!stream || count <= 0) return 0;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(count), stream));
}

int Sys_FileExists(const char* path) {
    unlocked_video_t unlocked;
    FILE* stream = std::fopen(path, "rbe");
    if (!stream) return -1;
    struct stat info;
    bool regular = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= INT_MAX;
    std::fclose(stream);
    return regular ? 1 : -1;
}

void Sys_MakeDirectory(const char* path) {
    unlocked_video_t unlocked;
    mkdir(path, 0777);
}

// The rasteriser reads its patched addresses from variables; no code is ever written.
void Sys_MakeWritable(void*, int) {}

int64_t Sys_RegularFileSize(const char* path) {
    unlocked_video_t unlocked;
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t Sys_FileHandleSize(int handle) {
    FILE* stream = StreamOf(handle);
    struct stat info;
    if (!stream || fstat(fileno(stream), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool Sys_FileCloseWritten(int handle) {
    unlocked_video_t unlocked;
    FILE* stream = StreamOf(handle);
    if (!stream) return false;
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
