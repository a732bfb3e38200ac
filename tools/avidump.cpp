// avidump: checks an AVI file and says what it holds, one line a stream and one for the index:
//   video 640x480 24-bit 30 fps 900 frames
//   audio pcm 22050 Hz 2 ch 16-bit 661500 frames
//   index ok
// A file that is not whole or not consistent ends with what is wrong with it and exit 1.
//   avidump file.avi
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/lib/avi_reader.h"

namespace {

std::string Rate(uint32_t rate, uint32_t scale) {
    char text[32];
    if (rate % scale == 0) {
        std::snprintf(text, sizeof(text), "%u", rate / scale);
    } else {
        std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(rate) / scale);
    }
    return text;
}

void PrintStream(const tool::AviStream& s) {
    if (s.type == "vids") {
        std::printf("video %dx%d %u-bit %s fps %lld frames", s.bitmap.width, s.bitmap.height, s.bitmap.bit_count,
                    Rate(s.rate, s.scale).c_str(), static_cast<long long>(s.chunk_count));
        if (s.bitmap.compression) std::printf(" (%s)", tool::FourCCText(s.bitmap.compression).c_str());
        std::printf("\n");
    } else if (s.type == "auds") {
        const tool::AviWaveFormat& w = s.wave;
        if (w.tag == 1) {
            long long frames = w.block_align ? s.byte_count / w.block_align : 0;
            std::printf("audio pcm %u Hz %u ch %u-bit %lld frames\n", w.rate, w.channels, w.bits, frames);
        } else if (w.tag == 0x55) {
            std::printf("audio mp3 %u Hz %u ch %u kbps %lld bytes\n", w.rate, w.channels, w.bytes_per_second * 8 / 1000,
                        static_cast<long long>(s.byte_count));
        } else {
            std::printf("audio tag 0x%x %u Hz %u ch %lld bytes\n", w.tag, w.rate, w.channels,
                        static_cast<long long>(s.byte_count));
        }
    } else {
        std::printf("%s stream %lld chunks\n", s.type.c_str(), static_cast<long long>(s.chunk_count));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: avidump file.avi\n");
        return 2;
    }
    const char* path = argv[1];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "avidump: cannot open %s\n", path);
        return 1;
    }
    size_t size = static_cast<size_t>(info.st_size);
    // Mapped, not read: a capture can be near 2 GB.
    void* mapped = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (size && mapped == MAP_FAILED) {
        std::fprintf(stderr, "avidump: cannot read %s\n", path);
        return 1;
    }
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(mapped), size);
    tool::AviFile avi;
    std::string error = tool::ReadAvi(bytes, &avi);
    int status = 0;
    if (!error.empty()) {
        std::fprintf(stderr, "avidump: %s: %s\n", path, error.c_str());
        status = 1;
    } else {
        for (const tool::AviStream& s : avi.streams) PrintStream(s);
        std::printf(avi.has_index ? "index ok\n" : "no index\n");
    }
    if (size) munmap(mapped, size);
    return status;
}
