// Whole frames against pictures checked in beside this file: the console at 320 x 240 after
// "clear" and three lines, and the video-mode page at 320 x 200. With MORVEK_UPDATE_GOLDEN set
// the pictures are written instead (look at them before checking them in).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "client/matrix.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/screen_update.h"
#include "soft/video.h"
#include "tests/support/fake_video_kit.h"
#include "tests/support/screen_fixture.h"

namespace {
std::string GoldenPath(const std::string& name) { return std::string(MORVEK_SOURCE_DIR) + "/tests/soft/golden/" + name; }

class GoldenTest : public ScreenTest {
protected:
    // The frame as a PCX file with the sample's palette.
    std::string FramePcx() {
        std::vector<uint8_t> pixels = FrameBytes();
        FILE* f = std::tmpfile();
        EXPECT_EQ(SCR_WritePCX(f, pixels.data(), width_, height_, width_, host_palette), PCX_WRITTEN);
        std::string bytes(static_cast<size_t>(std::ftell(f)), 0);
        std::rewind(f);
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        return bytes;
    }

    void ExpectGolden(const std::string& name) {
        std::string bytes = FramePcx();
        if (std::getenv("MORVEK_UPDATE_GOLDEN")) {
            FILE* out = std::fopen(GoldenPath(name).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
            return;
        }
        std::string golden = ReadFileBytes(GoldenPath(name));
        ASSERT_EQ(golden.size(), bytes.size()) << name;
        size_t first = 0;
        while (first < bytes.size() && golden[first] == bytes[first]) first++;
        EXPECT_EQ(first, bytes.size()) << name << " differs from byte " << first;
    }
};

// The console background over the whole frame, the three lines at its foot above the input line
// with its cursor, and the version text in the background's lower right.
TEST_F(GoldenTest, TheConsoleAfterClearAndThreeLines) {
    UseFrame(320, 240);
    host_elapsed_time = 1000; // the cursor's blink
    RunCommand("clear");
    Console_Print("The first line.\n");
    Console_Print("A second, longer line of the console text.\n");
    Console_Print("Third: 1234567890 !@#$%%^&*()\n");
    SCR_RefreshScreen();
    ExpectGolden("console_320x240.pcx");
}

// The mode page over the darkened console background: the picture title, three windowed modes
// (the current one, 640x480, in the plain set), seven full-screen modes by width, the help lines
// and the cursor on the second full-screen item.
TEST_F(GoldenTest, TheModePageAt320x200) {
    fake_kit_config_t config;
    config.display_modes = {{640, 480, 8}, {800, 600, 8}, {1024, 768, 8}};
    FakeKit_Use(config);
    VID_BuildModeTable();
    UseFrame(320, 200);
    vid_layer.current_mode = 1;
    host_elapsed_time = 1000;
    VID_SetModesMenuSelection(4);
    key_dest = KEYDEST_MENU;
    menu_state = MENU_STATE_VIDEO;
    menu_video_draw_hook = VID_DrawModesMenu;
    Draw_ConsoleBack(200);
    scr_con_current = 0;
    M_Render();
    ExpectGolden("modes_320x200.pcx");
}
// The matrix overlay at its fullest (clock 150, seeded) on a black frame: falling columns of
// digits whose newest cell is a plain digit, the 14 above it the bright set, older ones the
// alternate digits fading out, and the short closing columns around the middle.
TEST_F(GoldenTest, AMatrixFrameAt320x200) {
    UseFrame(320, 200);
    int32_t state = cl_conn.state;
    cl_conn.state = CONN_CONNECTED;
    COM_SeedRand(1234);
    matrix_frame = 0;
    matrix_tick = 0;
    RunCommand("matrix");
    cl_conn.state = state;
    while (matrix_frame < 150) Matrix_Draw();
    UseFrame(320, 200);
    matrix_tick = 0; // the next update draws clock 150 again
    Matrix_Draw();
    matrix_frame = 0;
    ExpectGolden("matrix_320x200.pcx");
}
} // namespace
