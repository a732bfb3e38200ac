// The OpenGL frame grab on a real context (an X server: ./test runs these under Xvfb): the
// drawing rectangle read back as blue, green, red rows, and the frames a capture makes of it.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <cstdlib>

#include "core/cmd.h"
#include "core/cvar.h"
#include "devices/capture.h"
#include "render/renderer.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/avi_reader.h"
#include "tools/lib/bytes.h"

namespace {

// A window of an odd width: its rows of 966 bytes are not a multiple of 4.
constexpr int kWidth = 322;
constexpr int kHeight = 200;

class GlCaptureGrab : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Started once and kept: taking the video down unloads the GL driver, whose blocks the
        // leak check could then no longer trace to it.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(video) << SDL_GetError();
        window_ = SDL_CreateWindow("grab", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // A different colour in the bottom-left corner: rows must come bottom row first.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 10, 1);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
    }
    void TearDown() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
    }
    // Blue, green, red of a pixel in rows from the bottom.
    static bool IsCorner(int row, int x) { return row == 0 && x < 10; }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

TEST_F(GlCaptureGrab, ReadsTheDrawingRectangleInTightBgrRows) {
    int width = 0, height = 0;
    R_CaptureFrameSize(&width, &height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const size_t tight = size_t{kWidth} * kHeight * 3;
    std::vector<uint8_t> frame(tight + 256, 0xAB);
    R_ReadCaptureFrame(frame.data());
    for (int row = 0; row < kHeight; row++) {
        for (int x = 0; x < kWidth; x++) {
            const uint8_t* p = &frame[(size_t{static_cast<size_t>(row)} * kWidth + static_cast<size_t>(x)) * 3];
            if (IsCorner(row, x)) {
                ASSERT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{0, 0, 255})) << row << " " << x;
            } else {
                ASSERT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{192, 128, 64})) << row << " " << x;
            }
        }
    }
    for (size_t i = tight; i < frame.size(); i++) ASSERT_EQ(frame[i], 0xAB) << "written past the frame at " << i;
}

TEST_F(GlCaptureGrab, ACaptureWritesPaddedFramesOfIt) {
    TestEngine_Init();
    static bool initialized = [] {
        Capture_Init();
        return true;
    }();
    (void)initialized;
    TempDir out;
    Cvar_Set("capture_dir", out.path().c_str());
    Cmd_RunString("capture_start gl", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(capture_active);
    Capture_VideoFrame();
    Capture_VideoFrame();
    Cmd_RunString("capture_stop", CMD_SOURCE_LOCAL);

    tool::Bytes bytes = tool::ReadFile(out / "gl.avi");
    tool::AviFile avi;
    ASSERT_EQ(tool::ReadAvi(bytes, &avi), "");
    // No sound output here: a film without a sound stream.
    ASSERT_EQ(avi.streams.size(), 1u);
    EXPECT_EQ(avi.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(avi.height, static_cast<uint32_t>(kHeight));
    const size_t stride = 968;
    EXPECT_EQ(avi.streams[0].bitmap.image_size, stride * kHeight);
    ASSERT_EQ(avi.chunks.size(), 2u);
    std::span<const uint8_t> frame = avi.Data(avi.chunks[1]);
    for (int row = 0; row < kHeight; row++) {
        const uint8_t* line = frame.data() + static_cast<size_t>(row) * stride;
        EXPECT_EQ(line[966], 0) << row;
        EXPECT_EQ(line[967], 0) << row;
        EXPECT_EQ(line[3 * 100], 192) << row;
        EXPECT_EQ(line[2], IsCorner(row, 0) ? 255 : 64) << row;
    }
}

} // namespace
