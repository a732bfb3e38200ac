// The screen update: which layers one refresh draws in which order, what it presents, the
// redraws on every display page after a view change, and the loading plaque's time limit.
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "core/model.h"
#include "render/screen.h"
#include "soft/draw.h"
#include "soft/screen_update.h"
#include "soft/video.h"
#include "tests/support/fake_video_kit.h"
#include "tests/support/screen_fixture.h"

namespace {
// The refresh is tested without drawing its layers: the set-up swaps the entry points in
// screen_update_io for recorders that append a name to one list, and the present recorder also
// keeps its rectangle in a second. A test sets the state globals, calls SCR_RefreshScreen and
// compares the lists. Both lists are shared by the whole file, so they are emptied before each
// test and again wherever a test wants to count from a certain point. The page test puts the real
// present back behind its recorder, because it needs the pages to flip.
std::vector<std::string> layers;
std::vector<view_rect_t> presented;

// Needs a local named io where it is used. The lambda captures nothing, so the name must be a
// literal and the list a global.
#define RECORD(field, name) io.field = [] { layers.emplace_back(name); }

class ScreenUpdateTest : public ScreenTest {
protected:
    void SetUp() override {
        // The base set-up goes first, so nothing it does can replace the recorders or leave
        // entries in the lists.
        ScreenTest::SetUp();
        layers.clear();
        presented.clear();
        screen_update_io_t& io = screen_update_io;
        RECORD(render_scene, "scene");
        RECORD(apply_palette_shifts, "palette");
        io.present = [](view_rect_t* r) {
            layers.emplace_back("present");
            // Stored as a copy, because the rectangle behind the pointer may change with the next
            // refresh.
            presented.push_back(*r);
        };
        RECORD(capture_frame, "capture");
        RECORD(sbar_render, "sbar");
        RECORD(sbar_intermission, "intermission");
        RECORD(sbar_finale, "finale");
        RECORD(darken_screen, "darken");
        RECORD(modal_text, "query");
        RECORD(loading_plaque, "plaque");
        RECORD(ram_icon, "ram");
        RECORD(net_icon, "net");
        RECORD(turtle_icon, "turtle");
        RECORD(pause_plaque, "pause");
        RECORD(frame_rate, "fps");
        RECORD(speed_meter, "speed");
        RECORD(center_message, "centre");
        RECORD(volume_bar, "volume");
        RECORD(console_layer, "console");
        RECORD(menus, "menus");
        RECORD(matrix, "matrix");
    }

    void InGame() {
        // Only a pointer that is not null is wanted here. It points at an int, so no test using
        // InGame may let real code read the model; the scene layer is a recorder and does not.
        cl.world = reinterpret_cast<model_rec_t*>(&world_);
        cl_conn.signon = SIGNON_STAGES;
        key_dest = KEYDEST_GAME;
    }

    static bool Same(const view_rect_t& a, const view_rect_t& b) {
        // The fifth member is left out, since two rectangles can cover the same area and still
        // differ there.
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    int world_ = 0;
};

TEST_F(ScreenUpdateTest, EachStateDrawsItsLayersInOrder) {
    const std::vector<std::string> tail = {"palette", "present", "capture"};
    const std::vector<std::string> normal = {"ram",    "net",   "turtle",  "pause", "fps",   "speed", "centre",
                                             "volume", "sbar",  "console", "menus", "matrix"};
    // The rows also fix which state wins: a query is drawn even during an intermission, and an
    // intermission takes over the screen only while the keys go to the game. With the console
    // open, scores give way to the normal layers.
    struct Case {
        const char* what;
        int query, plaque, intermission, dest;
        std::vector<std::string> layers;
    } cases[] = {
        {"modal query", 1, 0, 0, KEYDEST_GAME, {"sbar", "darken", "query"}},
        {"loading plaque", 0, 1, 0, KEYDEST_GAME, {"plaque", "sbar"}},
        {"scores", 0, 0, INTERMISSION_SCORES, KEYDEST_GAME, {"intermission"}},
        {"finale", 0, 0, INTERMISSION_FINALE, KEYDEST_GAME, {"finale", "centre"}},
        {"cut scene", 0, 0, INTERMISSION_CUTSCENE, KEYDEST_GAME, {"centre"}},
        {"scores over the console", 0, 0, INTERMISSION_SCORES, KEYDEST_CONSOLE, normal},
        {"a query over an intermission", 1, 0, INTERMISSION_FINALE, KEYDEST_GAME, {"sbar", "darken", "query"}},
        {"normal", 0, 0, 0, KEYDEST_GAME, normal},
    };
    for (const Case& c : cases) {
        // All four state variables are written on each pass, so no case inherits anything from the
        // one before.
        scr_drawing_query = c.query;
        scr_drawing_loading_plaque = c.plaque;
        cl.intermission = c.intermission;
        key_dest = c.dest;
        layers.clear();
        SCR_RefreshScreen();
        // Whatever the state, the scene comes first and the palette, present and capture steps
        // come last; only the middle differs.
        std::vector<std::string> expect = {"scene"};
        expect.insert(expect.end(), c.layers.begin(), c.layers.end());
        expect.insert(expect.end(), tail.begin(), tail.end());
        EXPECT_EQ(layers, expect) << c.what;
    }
}

TEST_F(ScreenUpdateTest, ARefreshThatMustWaitDrawsNothing) {
    // Each reason to wait is set alone and cleared before the next, so one cannot hide that
    // another has stopped working. The list is not emptied in between, so a single check at the
    // end covers all three.
    sys_skip_next_refresh = 1;
    SCR_RefreshScreen();
    sys_skip_next_refresh = 0;
    vid_layer.suspended = true;
    SCR_RefreshScreen();
    vid_layer.suspended = false;
    cl_conn.state = CONN_DEDICATED;
    SCR_RefreshScreen();
    cl_conn.state = CONN_DISCONNECTED;
    EXPECT_TRUE(layers.empty());
}

TEST_F(ScreenUpdateTest, ALoadThatNeverEndsFreesTheScreenAfterSixtySecondsOnce) {
    scr_disabled_for_loading = 1;
    // The start time is moved back instead of waiting: 59 seconds is just inside the limit and 61
    // just past it.
    scr_disabled_time = host_elapsed_time - 59;
    SCR_RefreshScreen();
    EXPECT_TRUE(layers.empty());

    scr_disabled_time = host_elapsed_time - 61;
    TestEngine_BeginCapture();
    SCR_RefreshScreen();
    // The second refresh shows that the message is not repeated once the flag has been cleared.
    SCR_RefreshScreen();
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(scr_disabled_for_loading, 0);
    size_t first = out.find("load failed.\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("load failed.\n", first + 1), std::string::npos);
    EXPECT_FALSE(presented.empty());
}

TEST_F(ScreenUpdateTest, ViewChangesRedrawEveryPageOnceThenOnlyTheViewIsPresented) {
    fake_kit_config_t config;
    config.kit_modes = {{20, 640, 480, 8, 2}};
    FakeKit_Use(config);
    VID_BuildModeTable();
    // Makes sure that index 4 is the mode just given to the kit, since the next line selects it by
    // number.
    ASSERT_EQ(video_modes[4].width, 640);
    ASSERT_TRUE(VID_SetMode(4, host_palette));
    ASSERT_EQ(vid.page_count, 2);
    InGame();
    // The real present flips the pages.
    screen_update_io.present = [](view_rect_t* r) {
        // Noted before the real call, which may flip the pages.
        presented.push_back(*r);
        VID_Present(r);
    };

    // Enough refreshes to use up the full redraws that the new mode asks for; without a steady
    // start the three rectangles counted below would be wrong.
    for (int i = 0; i < 8; i++) SCR_RefreshScreen();
    ASSERT_TRUE(Same(presented.back(), scr_view_rect)) << "a steady screen presents the view only";

    auto paint_pages = [] {
        // A marker for untouched pixels. The layers are recorders and draw nothing, so any other
        // value on a page was put there by the refresh itself.
        for (auto& page : fake_kit.pages) std::fill(page.begin(), page.end(), 0xEE);
    };
    paint_pages();
    presented.clear();
    Cvar_Set("viewsize", "90");
    // One refresh for each of the two pages, as each reaches only the page being drawn at the
    // time.
    SCR_RefreshScreen();
    SCR_RefreshScreen();
    const pic_header_t* tile = draw_state.backtile;
    for (auto& page : fake_kit.pages) {
        EXPECT_EQ(page[0], tile->data[0]) << "both pages tiled";
        // The last pixel of the page, row 479 and column 639. The tile repeats from the screen's
        // corner, so both are taken modulo the tile's size. The status bar is a recorder here and
        // does not cover this spot.
        EXPECT_EQ(page[640 * 479 + 639], tile->data[(479 % tile->height) * tile->width + 639 % tile->width]);
    }
    paint_pages();
    // The pages were painted over again, so a third round of tiling would replace the marker.
    SCR_RefreshScreen();
    for (auto& page : fake_kit.pages) EXPECT_EQ(page[0], 0xEE) << "no tiling once every page is done";

    ASSERT_EQ(presented.size(), 3u);
    view_rect_t whole{0, 0, 640, 480, nullptr};
    EXPECT_TRUE(Same(presented[0], whole));
    EXPECT_TRUE(Same(presented[1], whole));
    EXPECT_TRUE(Same(presented[2], scr_view_rect));
    // 90% of 640 is 576.
    EXPECT_EQ(scr_view_rect.width, 576);
    EXPECT_EQ(vid_layer.lock_count, 0) << "every access ended";
}

TEST_F(ScreenUpdateTest, TheTopCopyPresentsWhatLiesAboveTheStatusBar) {
    InGame();
    for (int i = 0; i < 8; i++) SCR_RefreshScreen();
    // The flag is raised by a layer in the middle of the refresh, so the present that follows must
    // read it then and not at the start.
    screen_update_io.center_message = [] { scr_copy_top = 1; };
    presented.clear();
    SCR_RefreshScreen();
    ASSERT_EQ(presented.size(), 1u);
    // The full width is presented, and 200 - 48 = 152 lines from the top.
    EXPECT_TRUE(Same(presented[0], view_rect_t{0, 0, 320, 200 - 48, nullptr}));
}
} // namespace
