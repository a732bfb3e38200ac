// The WAD2 check over any bytes: it must never read outside them, and every picture it accepts
// must hold its width x height texels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/wad.h"

namespace {
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!W_CheckWadFile("fuzz.wad", std::span<const uint8_t>(data, size)).empty()) return 0;
    int32_t count = Le32(data + 4);
    int32_t directory = Le32(data + 8);
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* entry = data + directory + static_cast<size_t>(i) * WAD_DISK_ENTRY_SIZE;
        int32_t at = Le32(entry);
        int32_t length = Le32(entry + 4);
        for (int32_t k = 0; k < length; k++) sum = static_cast<uint8_t>(sum + data[at + k]);
        if (entry[12] != WAD_TYPE_PICTURE) continue;
        int64_t texels = int64_t{Le32(data + at)} * Le32(data + at + 4);
        for (int64_t k = 0; k < texels; k++) sum = static_cast<uint8_t>(sum + data[at + PIC_HEADER_SIZE + k]);
    }
    return 0;
}
