// The video page's keys over a mode table of the test's own: the cursor, the size and rate
// steps, the locked depth, and what the page queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "gl/video.h"
#include "tests/support/engine.h"

namespace {
// SetUp runs before each test while the variables outlive it in the process, so a name that is
// already known is left alone.
void RegisterOnce(cvar_rec_t* v) {
    if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
}

// The menu works on the globals gl_video and gl_video_menu, which SetUp fills again for each test.
// The cursor's rows, as the tests use them, are 0 size, 1 depth, 2 rate, 3 full screen, 4 test and
// 5 apply.
class GlVideoMenu : public ::testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        for (cvar_rec_t* v : {&vid_width, &vid_height, &vid_refreshrate, &vid_fullscreen}) RegisterOnce(v);
        Cbuf_Clear();
        Modes({{640, 480, 60}, {640, 480, 75}, {800, 600, 60}, {1024, 768, 85}});
        // Equal depths keep the full-screen toggle unlocked; one test changes selected_bits to
        // lock it.
        gl_video.table.selected_bits = gl_video.desktop_bits = 32;
        gl_video_menu.cursor = 0;
    }
    void TearDown() override {
        Cbuf_Clear();
        gl_video.table.count = 0;
    }
    // Full-screen entries of width, height and rate after a windowed entry 0.
    static void Modes(const std::vector<std::vector<int>>& modes) {
        // Replaces the whole table: entry 0 is the window and the given modes follow from index 1,
        // so the first of them is the selected one.
        gl_mode_table_t& t = gl_video.table;
        t.count = 1;
        t.modes[0] = {GL_MODE_WINDOWED, 640, 480, 0, 1, 0, 32, 60, 0, ""};
        for (const auto& m : modes) t.modes[t.count++] = {GL_MODE_FULLSCREEN, m[0], m[1], 0, 1, 1, 32, m[2], 0, ""};
        t.selected = 1;
        t.windowed = false;
        // The size steps walk a list derived from the table, so it must be rebuilt after each
        // change of the table.
        VID_BuildResolutionList();
    }
    // Writes the variables only. The rate list still belongs to the former size until
    // VID_BuildRefreshList is called.
    static void Set(int width, int height, int rate) {
        Cvar_Set("vid_width", std::to_string(width).c_str());
        Cvar_Set("vid_height", std::to_string(height).c_str());
        Cvar_Set("vid_refreshrate", std::to_string(rate).c_str());
    }
    // Reading also empties the buffer, so each call returns just what was queued since the last
    // one, and nothing queued is run.
    static std::string Queued() {
        char text[256];
        Cbuf_CopyPending(text, sizeof(text));
        Cbuf_Clear();
        return text;
    }
    static std::string Size() { return std::string(vid_width.text) + "x" + vid_height.text + "@" + vid_refreshrate.text; }
};

TEST_F(GlVideoMenu, TheCursorWrapsBothWays) {
    VID_ModesMenuKey(K_UPARROW);
    EXPECT_EQ(gl_video_menu.cursor, 5);
    VID_ModesMenuKey(K_DOWNARROW);
    EXPECT_EQ(gl_video_menu.cursor, 0);
}

TEST_F(GlVideoMenu, SizesStepWithWrapAndTheRateFollowsTheSize) {
    EXPECT_EQ(gl_video_menu.resolution_count, 3);
    Set(640, 480, 75);
    VID_BuildRefreshList();
    VID_ModesMenuKey(K_RIGHTARROW);
    // 800 x 600 has no 75 Hz: the rate becomes its first.
    EXPECT_EQ(Size(), "800x600@60");
    VID_ModesMenuKey(K_RIGHTARROW);
    EXPECT_EQ(Size(), "1024x768@85");
    // The wrap to the first size drops 85 Hz, which 640 x 480 lacks, for that size's first rate,
    // 60.
    VID_ModesMenuKey(K_RIGHTARROW);
    EXPECT_EQ(Size(), "640x480@60");
    VID_ModesMenuKey(K_LEFTARROW);
    EXPECT_EQ(Size(), "1024x768@85");
    // A pair outside the list steps to the first pair either way.
    Set(333, 222, 60);
    VID_ModesMenuKey(K_LEFTARROW);
    EXPECT_EQ(Size(), "640x480@60");
}

TEST_F(GlVideoMenu, RatesStepOverTheSizesRates) {
    Set(640, 480, 60);
    VID_BuildRefreshList();
    // The list for 640 x 480 is 60 and 75. Enter steps forward like the right arrow, and both
    // directions wrap.
    gl_video_menu.cursor = 2;
    VID_ModesMenuKey(K_RIGHTARROW);
    EXPECT_EQ(Size(), "640x480@75");
    VID_ModesMenuKey(K_ENTER);
    EXPECT_EQ(Size(), "640x480@60");
    VID_ModesMenuKey(K_LEFTARROW);
    EXPECT_EQ(Size(), "640x480@75");
}

TEST_F(GlVideoMenu, TheFullScreenToggleIsLockedOffTheDesktopDepth) {
    gl_video_menu.cursor = 3;
    VID_ModesMenuKey(K_ENTER);
    EXPECT_EQ(Queued(), "toggle vid_fullscreen\n");
    // The selected depth of 16 now differs from the desktop's 32, so neither key may queue the
    // toggle.
    gl_video.table.selected_bits = 16;
    VID_ModesMenuKey(K_ENTER);
    VID_ModesMenuKey(K_LEFTARROW);
    EXPECT_EQ(Queued(), "");
    // The depth row does nothing.
    gl_video_menu.cursor = 1;
    Set(640, 480, 60);
    VID_ModesMenuKey(K_ENTER);
    EXPECT_EQ(Size(), "640x480@60");
    EXPECT_EQ(Queued(), "");
}

TEST_F(GlVideoMenu, TestAndApplyQueueTheirCommands) {
    gl_video_menu.cursor = 4;
    VID_ModesMenuKey(K_ENTER);
    gl_video_menu.cursor = 5;
    VID_ModesMenuKey(K_ENTER);
    EXPECT_EQ(Queued(), "vid_test\nvid_restart\n");
}

TEST_F(GlVideoMenu, EscapeWritesTheSelectedModeBack) {
    Set(1024, 768, 85);
    Cvar_Set("vid_fullscreen", "0");
    // Entry 1 is selected and the table is not windowed, so Escape restores 640 x 480 at 60 Hz and
    // full screen "1".
    VID_ModesMenuKey(K_ESCAPE);
    EXPECT_EQ(Size(), "640x480@60");
    EXPECT_STREQ(vid_fullscreen.text, "1");
}

TEST_F(GlVideoMenu, ManyRatesStopAtTwentyAndEmptyListsChangeNothing) {
    std::vector<std::vector<int>> modes;
    // Twenty-five rates, 50 to 74. The list keeps the first twenty, up to 69, so the current 74 is
    // not in it and the rate falls back to the first, 50.
    for (int rate = 50; rate < 75; rate++) modes.push_back({640, 480, rate});
    Modes(modes);
    Set(640, 480, 74);
    VID_BuildRefreshList();
    EXPECT_EQ(gl_video_menu.rate_count, 20);
    EXPECT_EQ(Size(), "640x480@50");

    // A size without full-screen modes keeps its rate; no sizes at all: no step.
    Set(800, 600, 66);
    VID_BuildRefreshList();
    EXPECT_EQ(gl_video_menu.rate_count, 0);
    EXPECT_EQ(Size(), "800x600@66");
    // Only the window is left, so both steps meet a count of zero and must leave the variables as
    // they are.
    Modes({});
    VID_StepResolution(1);
    VID_StepRefreshRate(1);
    EXPECT_EQ(Size(), "800x600@66");
}
} // namespace
