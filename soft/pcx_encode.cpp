#include "soft/pcx_encode.h"

#include <cstddef>
#include <cstring>

namespace {

void Put16(uint8_t* at, int value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

std::vector<uint8_t> SCR_EncodePCX(const uint8_t* pixels, int width, int height, int row_bytes,
                                   const uint8_t* palette) {
    std::vector<uint8_t> out(PCX_HEADER_SIZE, 0);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version
    out[2] = 1;  // run-length encoded
    out[3] = 8;  // bits per pixel
    Put16(&out[8], width - 1);
    Put16(&out[10], height - 1);
    Put16(&out[12], width);
    Put16(&out[14], height);
    out[65] = 1; // colour planes
    Put16(&out[66], width);
    Put16(&out[68], 2); // palette kind
    out.reserve(out.size() + static_cast<size_t>(width) * height * 2 + 1 + PCX_PALETTE_SIZE);
    for (int y = 0; y < height; y++) {
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * row_bytes;
        for (int x = 0; x < width; x++) {
            // Only values that read as a run count need the count byte; no longer runs are formed.
            if (row[x] >= 0xC0) out.push_back(0xC1);
            out.push_back(row[x]);
        }
    }
    out.push_back(12);
    size_t at = out.size();
    out.resize(at + PCX_PALETTE_SIZE);
    std::memcpy(out.data() + at, palette, PCX_PALETTE_SIZE);
    return out;
}
