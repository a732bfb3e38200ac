// 8-bit pictures: LMP files (width, height, texels) and the picture lumps of WAD2 files share
// this layout.
#pragma once

#include <cstdint>

#include "tools/lib/bytes.h"

namespace tool {

constexpr uint8_t TRANSPARENT_INDEX = 255;

struct Picture {
    int width = 0;
    int height = 0;
    Bytes texels; // width x height palette indices, top row first

    Picture() = default;
    Picture(int w, int h, uint8_t fill = 0) : width(w), height(h), texels(static_cast<size_t>(w) * h, fill) {}
    uint8_t& at(int x, int y) { return texels[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return texels[static_cast<size_t>(y) * width + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Width and height as 32-bit little-endian, then the texels.
Bytes BuildLmp(const Picture& picture);
// Reads an LMP back; a short or inconsistent one throws std::runtime_error.
Picture ReadLmp(const Bytes& bytes);

} // namespace tool
