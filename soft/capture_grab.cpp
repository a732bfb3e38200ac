// Capture's frame grab in the software renderer: the 8-bit frame buffer through the base
// palette. Palette flashes are the video layer's and do not reach the file.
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
    if (!vid.buffer || !palette) {
        for (int64_t i = 0; i < int64_t{width} * height * 3; i++) out[i] = 0;
        VID_UnlockFrameBuffer();
        return;
    }
    for (int row = height - 1; row >= 0; row--) {
        const uint8_t* pixel = vid.buffer + static_cast<int64_t>(row) * vid.row_stride;
        for (int x = 0; x < width; x++) {
            const uint8_t* colour = palette + 3 * pixel[x];
            out[0] = colour[2];
            out[1] = colour[1];
            out[2] = colour[0];
            out += 3;
        }
    }
    VID_UnlockFrameBuffer();
}
