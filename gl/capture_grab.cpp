// Capture's frame grab in the OpenGL renderer: the drawing rectangle of the back buffer, which
// the frame's 2D pass leaves as the viewport.
#include <GL/gl.h>

#include "render/renderer.h"

namespace {
void DrawingRectangle(GLint rect[4]) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    glGetIntegerv(GL_VIEWPORT, rect);
    if (rect[2] < 0 || rect[3] < 0) rect[2] = rect[3] = 0;
}
} // namespace

void R_CaptureFrameSize(int* width, int* height) {
    GLint rect[4];
    DrawingRectangle(rect);
    *width = rect[2];
    *height = rect[3];
}

void R_ReadCaptureFrame(uint8_t* out) {
    GLint rect[4];
    DrawingRectangle(rect);
    // Tight rows: at the default alignment of 4 a width of 322 would write past the buffer.
    GLint saved_alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved_alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect[0], rect[1], rect[2], rect[3], GL_RGB, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, saved_alignment);
    for (int64_t i = 0, n = int64_t{rect[2]} * rect[3]; i < n; i++, out += 3) {
        uint8_t red = out[0];
        out[0] = out[2];
        out[2] = red;
    }
}
