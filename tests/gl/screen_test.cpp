// The OpenGL screen's arithmetic and files without a context: the view rectangle and fields of
// view, the console size, the layers' order, and TGA screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "gl/screen_update.h"
#include "gl/video.h"
#include "render/renderer.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {
// The tests set variables and a drawing size, then call the screen code directly or let the
// variables' change callbacks do the work, and compare the resulting globals with figures worked
// out by hand. Variables and commands are registered once for the process, so registration is
// guarded by a lookup, while sizes and values are reset before each test. Screenshots are written
// from a pixel buffer made by the test into a temporary directory, so no window is needed. Printed
// text is captured and compared whole.
void RegisterOnce(cvar_rec_t* v, void (*on_change)() = nullptr) {
    if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, on_change);
}

class GlScreen : public ::testing::Test {
protected:
    // Values set by one test stay in the process, so each test starts again from a view size of
    // 100, a field of view of 90 and a 640 x 480 area. One name stands for the whole group that
    // R_RegisterScreenVariables adds.
    void SetUp() override {
        TestEngine_Init();
        RegisterOnce(&scr_viewsize);
        RegisterOnce(&scr_fov);
        if (!Cvar_Lookup("vid_conwidth")) R_RegisterScreenVariables();
        cl.intermission = 0;
        Cvar_Set("viewsize", "100");
        Cvar_Set("fov", "90");
        Frame(640, 480);
    }
    // Gives the drawing and the 2D area the same size, so the scale between them is 1.
    static void Frame(int width, int height) {
        gl_screen.draw_width = width;
        gl_screen.draw_height = height;
        vid.width = width;
        vid.height = height;
    }
    // Sends the line through the command buffer with the given origin and returns what it printed.
    // The newline that ends the command carries the same origin.
    static std::string Run(const char* line, cmd_source_t origin = CMD_SOURCE_LOCAL) {
        TestEngine_BeginCapture();
        Cbuf_AddTextFrom(line, origin);
        Cbuf_AddTextFrom("\n", origin);
        Cbuf_RunText();
        return TestEngine_EndCapture();
    }
};

// The status bar takes 48 lines up to size 100, 24 at 110 and none at 120. At 50 the view is half
// of 480, so 240 lines, centred in the 432 above the bar: (432 - 240) / 2 = 96.
TEST_F(GlScreen, ViewSizeGivesTheStatusBarLinesAndTheRectangle) {
    struct {
        const char* viewsize;
        int lines, y, height;
    } cases[] = {{"110", 24, 0, 456}, {"100", 48, 0, 432}, {"120", 0, 0, 480}, {"50", 48, 96, 240}};
    for (const auto& c : cases) {
        Cvar_Set("viewsize", c.viewsize);
        SCR_ComputeRefdef();
        EXPECT_EQ(scr_sbar_lines, c.lines) << c.viewsize;
        EXPECT_EQ(r_viewdef.view_rect.y, c.y) << c.viewsize;
        EXPECT_EQ(r_viewdef.view_rect.height, c.height) << c.viewsize;
    }
    // A size that is too small is raised to 30, and the variable itself is changed, not just the
    // rectangle.
    Cvar_Set("viewsize", "10");
    SCR_ComputeRefdef();
    EXPECT_EQ(scr_viewsize.number, 30);
}

TEST_F(GlScreen, AWideDrawingAreaKeepsTheVerticalFieldOfFourThree) {
    // Without a status bar the view fills the area, so its shape is exactly 16:9.
    Cvar_Set("viewsize", "120");
    Frame(1280, 720);
    SCR_ComputeRefdef();
    // Vertically, 90 degrees on a 4:3 view gives 2 * atan(3/4) = 73.74. Widening that to 16:9
    // gives 2 * atan(3/4 * 16/9) = 106.26 horizontally.
    EXPECT_NEAR(r_viewdef.vertical_fov, 73.74, 0.01);
    EXPECT_NEAR(r_viewdef.horizontal_fov, 106.26, 0.01);

    Frame(1024, 768);
    SCR_ComputeRefdef();
    EXPECT_FLOAT_EQ(r_viewdef.horizontal_fov, 90);
}

// Nothing but Cvar_Set is called, so the limits are applied by the variables' own callbacks. They
// also write the corrected numbers back to both variables.
TEST_F(GlScreen, TheConsoleWidthIsHeldToTheDrawingAreaAndTheHeightFollows) {
    struct {
        const char* width;
        int want_width, want_height;
    } cases[] = {{"100", 320, 240}, {"650", 640, 480}, {"500", 496, 368}, {"0", 640, 480}};
    // 100 is raised to 320 and 650 lowered to 640. 500 is rounded down to a multiple of 8, 496,
    // whose 4:3 height of 372 becomes 368 in the same way. 0 takes the full drawing width.
    for (const auto& c : cases) {
        Cvar_Set("vid_conwidth", c.width);
        EXPECT_EQ(vid.width, c.want_width) << c.width;
        EXPECT_EQ(vid.height, c.want_height) << c.width;
        EXPECT_EQ(vid_conwidth.number, c.want_width) << c.width;
        EXPECT_EQ(vid_conheight.number, c.want_height) << c.width;
    }
    // The height alone: at least 200, at most the drawing area.
    Cvar_Set("vid_conheight", "100");
    EXPECT_EQ(vid.height, 200);
    Cvar_Set("vid_conheight", "5000");
    EXPECT_EQ(vid.height, 480);
}

TEST_F(GlScreen, TheTgaHeaderIsPinned) {
    uint8_t header[TGA_HEADER_SIZE];
    // A width above 255 needs both bytes: 322 is 0x0142, stored low byte first as 0x42, 0x01.
    SCR_TgaHeader(header, 322, 240);
    const uint8_t want[TGA_HEADER_SIZE] = {
        0, 0, 2,          // no identifier, no colour map, uncompressed true colour
        0, 0, 0, 0, 0,    // colour-map origin, length and entry size
        0, 0, 0, 0,       // x and y origin
        0x42, 0x01,       // width 322
        0xF0, 0x00,       // height 240
        24, 0,            // bits per pixel, bottom-left origin
    };
    EXPECT_EQ(std::vector<uint8_t>(header, header + TGA_HEADER_SIZE), std::vector<uint8_t>(want, want + TGA_HEADER_SIZE));
}

TEST_F(GlScreen, AScreenshotTakesTheNextFreeNameAndNeverOverwrites) {
    TempDir dir;
    // Takes the numbers 0 to 4, so the next free name is 0005.
    for (int i = 0; i < 5; i++) dir.Write("morvek000" + std::to_string(i) + ".tga", "kept");
    // All channels hold 7, so the body compares equal in whatever order the file stores red and
    // blue.
    std::vector<uint8_t> pixels(322 * 240 * 3, 7);
    TestEngine_BeginCapture();
    EXPECT_EQ(SCR_WriteScreenshot(dir.path().c_str(), pixels.data(), 322, 240), "morvek0005.tga");
    TestEngine_EndCapture();
    EXPECT_EQ(dir.Read("morvek0000.tga"), "kept");
    std::string shot = dir.Read("morvek0005.tga");
    ASSERT_EQ(shot.size(), size_t(TGA_HEADER_SIZE) + 322 * 240 * 3);
    EXPECT_EQ(shot.substr(TGA_HEADER_SIZE), std::string(322 * 240 * 3, '\7'));
}

// The target directory does not exist. The caller learns of the failure from the empty name, the
// player from the printed line, and the directory is not created on the way.
TEST_F(GlScreen, AScreenshotThatCannotBeCreatedPrintsTheFailureAndLeavesNoFile) {
    TempDir dir;
    std::string missing = dir / "no-such-directory";
    // 2 x 2 pixels of three bytes.
    std::vector<uint8_t> pixels(12, 1);
    TestEngine_BeginCapture();
    EXPECT_EQ(SCR_WriteScreenshot(missing.c_str(), pixels.data(), 2, 2), "");
    EXPECT_EQ(TestEngine_EndCapture(), "SCR_ScreenShot_f: Couldn't create a TGA file\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(GlScreen, TheScreenshotCommandMarksTheNextFrameAndRefusesRemoteText) {
    // The command table outlives the test, so a repeated run must not add the name twice.
    static bool added = false;
    if (!added) Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    added = true;
    gl_screen.screenshot_pending = false;
    // The origin is checked before anything else happens, so the pending flag stays false.
    EXPECT_EQ(Run("screenshot", CMD_SOURCE_REMOTE), "screenshot can only be used from the local console\n");
    EXPECT_FALSE(gl_screen.screenshot_pending);
    // The local command just sets the flag and prints nothing; no picture is taken here.
    EXPECT_EQ(Run("screenshot"), "");
    EXPECT_TRUE(gl_screen.screenshot_pending);
    gl_screen.screenshot_pending = false;
}

TEST_F(GlScreen, FovFollowsDefaultFov) {
    RegisterOnce(&default_fov, SCR_DefaultFovChanged);
    // Attached for this test alone. SetUp sets fov to 90, which this callback would replace while
    // default_fov is in force.
    scr_fov.on_change = SCR_FovChanged;
    Cvar_Set("default_fov", "100");
    // The capture starts after default_fov is set, so it holds just what the two fov changes
    // print.
    TestEngine_BeginCapture();
    Cvar_Set("fov", "95");
    // 95 is accepted silently. 90 is taken as a request for the default and replaced by 100, which
    // prints the one line expected.
    Cvar_Set("fov", "90");
    EXPECT_EQ(TestEngine_EndCapture(), "fov set to default_fov 100\n");
    EXPECT_EQ(scr_fov.number, 100);
    // 150 is not accepted, and the variable falls back to 90.
    Cvar_Set("default_fov", "150");
    EXPECT_EQ(default_fov.number, 90);
    // With the default at 0 and the callback detached, later tests can set fov to 90 and keep it.
    Cvar_Set("default_fov", "0");
    scr_fov.on_change = nullptr;
}

} // namespace
