// Capture's frame grab in the OpenGL renderer: the drawing rectangle of the back buffer, which
// the frame's 2D pass leaves as the viewport.
#include <GL/gl.h>

#include "gl/video.h"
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
    GL_ReadDrawingRectangle(out, rect[2], rect[3]);
}
