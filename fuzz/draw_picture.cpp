// LMP picture bytes drawn anywhere: the picture check must refuse every picture whose texels
// are not all there, and what it accepts must draw (opaque, transparent, remapped, as the back
// tile, as the console font) without a write outside the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/wad.h"
#include "render/renderer.h"
#include "soft/draw.h"

namespace {
constexpr int kWidth = 320, kHeight = 200, kGuard = 64;
constexpr uint8_t kGuardByte = 0x5A;

std::vector<uint8_t> frame((kWidth + 2 * kGuard) * (kHeight + 2 * kGuard));

int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

void CheckGuard() {
    for (int y = 0; y < kHeight + 2 * kGuard; y++) {
        for (int x = 0; x < kWidth + 2 * kGuard; x++) {
            bool inside = y >= kGuard && y < kGuard + kHeight && x >= kGuard && x < kGuard + kWidth;
            if (!inside && frame[static_cast<size_t>(y * (kWidth + 2 * kGuard) + x)] != kGuardByte) std::abort();
        }
    }
}
} // namespace

// Input: x and y (16-bit each), a character code, then the picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int x = Le16(data), y = Le16(data + 2);
    int code = data[4];
    const uint8_t* lmp = data + 5;
    size_t length = size - 5;
    if (!Draw_PictureFits(lmp, static_cast<int64_t>(length))) return 0;

    // Read in place by the drawers: an aligned copy, as the loaders keep them.
    std::vector<uint32_t> aligned((length + 3) / 4 + 1);
    std::memcpy(aligned.data(), lmp, length);
    auto* pic = reinterpret_cast<pic_header_t*>(aligned.data());

    std::fill(frame.begin(), frame.end(), kGuardByte);
    uint8_t* origin = frame.data() + kGuard * (kWidth + 2 * kGuard) + kGuard;
    vid = {};
    vid.buffer = vid.console_buffer = origin;
    vid.row_stride = vid.console_stride = kWidth + 2 * kGuard;
    vid.width = vid.console_width = kWidth;
    vid.height = vid.console_height = kHeight;
    for (int row = 0; row < kHeight; row++) std::memset(origin + row * vid.row_stride, 0, kWidth);

    bool inside = x >= 0 && y >= 0 && int64_t{x} + pic->width <= kWidth && int64_t{y} + pic->height <= kHeight;
    if (inside) {
        uint8_t translation[256];
        for (int i = 0; i < 256; i++) translation[i] = static_cast<uint8_t>(255 - i);
        Draw_Pic(x, y, pic);
        Draw_TransPic(x, y, pic);
        Draw_TransPicRemap(x, y, pic, translation);
    }
    if (pic->width > 0 && pic->height > 0) {
        draw_state.backtile = pic;
        Draw_BackTileRect(x, y, pic->width * 2 + code, pic->height + code);
    }
    Draw_FillRect(x, y, code * 3, code * 2, code);
    if (int64_t{pic->width} * pic->height >= DRAW_CONCHARS_BYTES) {
        draw_state.conchars = pic->data;
        Draw_CharAt(x, y, code);
        Draw_CharAt(kWidth - 3, kHeight - 3, code);
        draw_state.conchars = nullptr;
    }
    draw_state.backtile = nullptr;
    CheckGuard();
    return 0;
}
