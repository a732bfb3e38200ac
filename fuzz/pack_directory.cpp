// The pack check over any bytes: it must never read outside them, and what it accepts must be
// safe to mount.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/filesys.h"

namespace {
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    if (!COM_CheckPackFile("fuzz.pak", file).empty()) return 0;
    // Accepted: every entry lies inside the file, so reading each one whole stays in bounds.
    int32_t offset = Le32(data + 4);
    int count = Le32(data + 8) / PACK_DISK_ENTRY_SIZE;
    volatile uint8_t sum = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t* entry = data + offset + static_cast<size_t>(i) * PACK_DISK_ENTRY_SIZE;
        int32_t at = Le32(entry + PACK_DISK_NAME_SIZE);
        int32_t length = Le32(entry + PACK_DISK_NAME_SIZE + 4);
        for (int32_t k = 0; k < length; k++) sum = static_cast<uint8_t>(sum + data[at + k]);
    }
    return 0;
}
