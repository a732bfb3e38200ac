// Capture's frame grab in the software renderer: the 8-bit frame buffer through the base
// palette. Palette flashes are the video layer's and do not reach the file.
#include <cstring>

#include "core/host.h"
#include "render/renderer.h"

void R_CaptureFrameSize(int* width, int* height) {
    *width = vid.width;
    *height = vid.height;
}

void R_ReadCaptureFrame(uint8_t* out) {
    VID_LockFrameBuffer();
    const int width = vid.width;
    const int height = vid.height;
    const uint8_t* palette = host_palette;
    if (!vid.buffer || !palette || width <= 0) {
        if (width > 0 && height > 0) std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        VID_UnlockFrameBuffer();
        return;
    }
    // Each entry's blue, green and red in the low three bytes, stored four bytes at a time: the
    // fourth is overwritten by the next pixel, and the last pixel of a row takes only three.
    uint8_t bgr[256][4];
    for (int i = 0; i < 256; i++) {
        bgr[i][0] = palette[3 * i + 2];
        bgr[i][1] = palette[3 * i + 1];
        bgr[i][2] = palette[3 * i];
        bgr[i][3] = 0;
    }
    for (int row = height - 1; row >= 0; row--) {
        const uint8_t* pixel = vid.buffer + static_cast<int64_t>(row) * vid.row_stride;
        for (int x = 0; x < width - 1; x++, out += 3) std::memcpy(out, bgr[pixel[x]], 4);
        std::memcpy(out, bgr[pixel[width - 1]], 3);
        out += 3;
    }
    VID_UnlockFrameBuffer();
}
