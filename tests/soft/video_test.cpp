// Mode setting, locking, pages, the test mode, the first present and the colour-map fix-up on
// the in-memory video kit.
#include <algorithm>
#include <string>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "render/screen.h"
#include "soft/draw.h"
#include "soft/video.h"
#include "tests/support/fake_video_kit.h"
#include "tests/support/screen_fixture.h"

namespace {
using ::testing::ExitedWithCode;

// The clock's raw count, which moves only when a test moves it. SetUp registers it at 1000 counts
// a second.
uint64_t fake_ticks;
uint64_t FakeCounter() { return fake_ticks; }

// Runs the video layer on the fake kit, which records calls, copies and pages for the tests to
// inspect. SetUp builds the mode table but sets no mode, so a test must call Set or VID_Init
// before it looks at the frame.
class VideoTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Kit modes 5 (entry 3, stretched) and after it their own entries; a failing one.
        config_.kit_modes = {{20, 640, 480, 8, 2}, {21, 800, 600, 8, 4}, {22, 1024, 768, 8, 1}};
        config_.failing_kit_modes = {22};
        // The kit needs its configuration before the table is built, because the table is filled
        // from the kit's modes.
        FakeKit_Use(config_);
        VID_BuildModeTable();
        fake_ticks = 0;
        Sys_SetCounterSource(FakeCounter, 1000);
    }
    void TearDown() override {
        Sys_SetCounterSource(nullptr, 0);
        ScreenTest::TearDown();
    }
    // Puts the kit and the layer back to their state before start-up, so one test can go through
    // several starts. The configuration in config_ is kept.
    void Rebuild() {
        FakeKit_Use(config_);
        vid_layer = video_layer_t{};
        VID_BuildModeTable();
    }
    // Sets a mode with force_set raised for this one call; it is lowered again so that later mode
    // changes inside the layer are not forced.
    bool Set(int mode, bool forced = false) {
        vid_layer.force_set = forced;
        bool ok = VID_SetMode(mode, host_palette);
        vid_layer.force_set = false;
        return ok;
    }
    void AdvanceSeconds(double s) {
        // The result is dropped: the call lets the clock take in the old count before the counter
        // moves on.
        Sys_Seconds();
        fake_ticks += static_cast<uint64_t>(s * 1000);
    }
    fake_kit_config_t config_;
};

TEST_F(VideoTest, TheTableHoldsTheWindowsAndTheKitModes) {
    // Three windowed entries, the stretched full-screen entry 3, then the three kit modes as they
    // are in entries 4 to 6. Kit mode 20 therefore serves both entry 3 and entry 4.
    ASSERT_EQ(video_mode_count, 7);
    EXPECT_EQ(video_modes[3].mode_type, VIDMODE_KIT_FULLSCREEN);
    EXPECT_EQ(video_modes[3].stretched, 1);
    EXPECT_EQ(video_modes[4].kit_mode, 20);
    EXPECT_EQ(video_modes[6].kit_mode, 22);
    EXPECT_EQ(vid_layer.default_mode, 3);
    EXPECT_EQ(fake_kit.suspend_callback, VID_SuspendCallback);
    EXPECT_EQ(FakeKit_Calls("start").size(), 2u) << "windowed and full-screen start";
}

TEST_F(VideoTest, ModesAreSetByTheirKindAndFallBackWhenTheyFail) {
    // The steps form one sequence, each starting from the mode the last one left. That is why 99
    // gives two results: with no mode set it takes default mode 3 and succeeds, but with mode 1
    // current it fails and changes nothing. Entry 6 is the kit mode configured to fail, so the
    // layer returns to mode 5.
    struct Step {
        const char* what;
        int mode;
        bool forced;
        bool result;
        int current;
        float vid_mode;
        int width, height, pages;
    } steps[] = {
        {"out of range before any mode takes the default", 99, false, true, 3, 3, 320, 240, 1},
        {"the windowed 640x480 draws 320x240", 1, false, true, 1, 1, 320, 240, 1},
        {"out of range keeps the current mode", 99, false, false, 1, 1, 320, 240, 1},
        {"a two-page kit mode", 4, false, true, 4, 4, 640, 480, 2},
        {"more pages are cut to two", 5, false, true, 5, 5, 800, 600, 2},
        {"a mode whose display cannot be made falls back", 6, false, false, 5, 5, 800, 600, 2},
        {"entry 2 at its variables", 2, false, true, 2, 2, 400, 300, 1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Set(s.mode, s.forced), s.result) << s.what;
        EXPECT_EQ(vid_layer.current_mode, s.current) << s.what;
        EXPECT_EQ(Cvar_ValueOf("vid_mode"), s.vid_mode) << s.what;
        EXPECT_EQ(vid.width, s.width) << s.what;
        EXPECT_EQ(vid.height, s.height) << s.what;
        EXPECT_EQ(vid.page_count, s.pages) << s.what;
        // The change flag and the loading block must be lowered on the failing paths too, or the
        // screen would stay disabled.
        EXPECT_FALSE(vid_layer.in_mode_change) << s.what;
        EXPECT_EQ(scr_disabled_for_loading, 0) << s.what;
    }
}

TEST_F(VideoTest, SettingTheCurrentModeAgainDoesNothingUnlessForced) {
    ASSERT_TRUE(Set(1));
    // Drops the calls of the first set, so whatever is in the trace afterwards comes from the
    // repeated one.
    fake_kit.trace.clear();
    EXPECT_TRUE(Set(1));
    EXPECT_TRUE(fake_kit.trace.empty());
    EXPECT_TRUE(Set(1, true));
    EXPECT_FALSE(FakeKit_Calls("create_memory_context").empty());
}

TEST_F(VideoTest, AModeThatDoesNotFitInMemoryKeepsThePreviousOne) {
    ASSERT_TRUE(Set(0));
    // Room for a 320x240 frame's buffers and no more.
    host_params.heap_size = HOST_MIN_MEMORY - VID_MEMORY_SLACK + D_SurfaceCacheSize(320, 240) + 320 * 240 * 2;
    std::string out = RunCommand("vid_forcemode 4");
    EXPECT_NE(out.find("Not enough memory for video mode\n"), std::string::npos) << out;
    EXPECT_EQ(vid_layer.current_mode, 0);
    EXPECT_EQ(vid.width, 320);
    // The window is still the display, so the refusal left the working mode in place.
    EXPECT_EQ(vid_layer.display_state, VIDMODE_WINDOW);
}

TEST_F(VideoTest, WhenNothingCanBeSetTheErrorIsFatal) {
    ASSERT_TRUE(Set(1));
    // Too small for the new mode and for the old one alike, so falling back to mode 1 fails as
    // well. The exit happens in a child process, and the test's own state stays as it was.
    host_params.heap_size = 1024;
    EXPECT_EXIT(Set(4), ExitedWithCode(1), "Can't set any video mode");
}

TEST_F(VideoTest, KitModesLockNestedAndForceUnlockReturnsTheCount) {
    ASSERT_TRUE(Set(4));
    EXPECT_EQ(vid.buffer, nullptr) << "no frame until locked";
    VID_LockFrameBuffer();
    VID_LockFrameBuffer();
    EXPECT_EQ(vid_layer.lock_count, 2);
    ASSERT_NE(vid.buffer, nullptr);
    // Page 0 is the one on show, so drawing goes to the other.
    EXPECT_EQ(vid.buffer, fake_kit.pages[1].data()) << "drawing starts on page 1";
    // The second lock just raises the count; direct access is begun once, by the outermost lock.
    EXPECT_EQ(FakeKit_Calls("begin_direct").size(), 1u);

    // Gives up every level at once and returns how many there were. The caller must hand that
    // number to VID_RestoreLock, so that the unlocks still to come balance.
    int count = VID_ForceUnlock();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(vid.buffer, nullptr);
    EXPECT_EQ(fake_kit.direct_depth, 0);
    VID_RestoreLock(count);
    EXPECT_EQ(vid_layer.lock_count, 2);
    EXPECT_NE(vid.buffer, nullptr);
    VID_UnlockFrameBuffer();
    VID_UnlockFrameBuffer();
    EXPECT_EQ(fake_kit.direct_depth, 0);
    // With nothing locked, the pair has to do nothing: a count of 0 must not begin direct access.
    EXPECT_EQ(VID_ForceUnlock(), 0);
    VID_RestoreLock(0);
    EXPECT_EQ(fake_kit.direct_depth, 0);
    EXPECT_EXIT(VID_UnlockFrameBuffer(), ExitedWithCode(1), "Unbalanced unlock");
}

TEST_F(VideoTest, WindowedModesNeedNoLock) {
    ASSERT_TRUE(Set(1));
    EXPECT_NE(vid.buffer, nullptr);
    // Locks are not counted here, so an unlock without a lock is accepted, where a kit mode would
    // stop with an error.
    EXPECT_EQ(VID_ForceUnlock(), 0);
    VID_UnlockFrameBuffer();
    EXPECT_NE(vid.buffer, nullptr);
}

TEST_F(VideoTest, PagesAreAtMostTwoUnlessTripleBufferingIsAllowed) {
    ASSERT_TRUE(Set(5));
    EXPECT_EQ(vid.page_count, 2);
    EXPECT_FALSE(FakeKit_Calls("create_display_context 2").empty());
    // With this argument the kit's four pages are cut to three instead of two. The mode has to be
    // forced, since 5 is already current and would be left alone.
    SetArgs({"-notriplebuf"});
    ASSERT_TRUE(Set(5, true));
    EXPECT_EQ(vid.page_count, 3);
    fake_kit.trace.clear();
    view_rect_t r{0, 0, 10, 10, nullptr};
    VID_Present(&r);
    VID_Present(&r);
    // No back buffer on a linear surface: the pages flip, nothing is copied; no retrace wait with 3.
    EXPECT_EQ(FakeKit_Calls("shown_page"), (std::vector<std::string>{"shown_page 1", "shown_page 2"}));
    EXPECT_TRUE(fake_kit.copies.empty());
}

TEST_F(VideoTest, AStretchedKitModeDrawsIntoOneBackBufferAndCopiesDoubled) {
    ASSERT_TRUE(Set(3));
    EXPECT_EQ(vid.page_count, 1);
    EXPECT_FALSE(FakeKit_Calls("create_memory_context 640x480").empty());
    fake_kit.copies.clear();
    // A pending palette change would widen the present to the whole frame and hide the rectangle
    // being tested.
    vid_layer.palette_changed = false;
    view_rect_t r{8, 4, 16, 2, nullptr};
    VID_Present(&r);
    ASSERT_EQ(fake_kit.copies.size(), 1u);
    EXPECT_TRUE(fake_kit.copies[0].stretched);
    EXPECT_TRUE(fake_kit.copies[0].to_display);
    // The copy is recorded in frame units: x stays 8 and the width 16, and the stretched flag
    // tells the kit to double them.
    EXPECT_EQ(fake_kit.copies[0].x, 8);
    EXPECT_EQ(fake_kit.copies[0].width, 16);
}

TEST_F(VideoTest, APaletteChangePresentsTheWholeFrameOnce) {
    ASSERT_TRUE(Set(1));
    // Cleared after the mode is set, so that copies[0] is the first present below.
    fake_kit.copies.clear();
    VID_ApplyPalette(host_palette);
    view_rect_t r{8, 4, 16, 2, nullptr};
    VID_Present(&r);
    VID_Present(&r);
    ASSERT_EQ(fake_kit.copies.size(), 2u);
    // The first present ignores its 16x2 rectangle and sends all 320x240 pixels. It also uses up
    // the change, so the second sends just the rectangle.
    EXPECT_EQ(fake_kit.copies[0].width, 320);
    EXPECT_EQ(fake_kit.copies[0].height, 240);
    EXPECT_EQ(fake_kit.copies[1].width, 16);
    EXPECT_TRUE(fake_kit.copies[1].stretched);
}

TEST_F(VideoTest, APaletteAppliedWhileMinimisedIsStillKept) {
    ASSERT_TRUE(Set(1));
    vid_layer.minimised = true;
    uint8_t other[768];
    // Falling values make the three components of an entry differ, so a swapped colour order
    // shows: entry 0 is 255, 254, 253.
    for (int i = 0; i < 768; i++) other[i] = static_cast<uint8_t>(255 - i % 256);
    uint8_t shown[1024];
    // A copy of what the window shows now, four bytes for each of 256 colours, to prove that the
    // minimised call leaves it alone.
    std::memcpy(shown, fake_kit.window_palette, sizeof(shown));
    VID_ApplyPalette(other);
    EXPECT_EQ(std::memcmp(vid_layer.saved_palette, other, 768), 0);
    EXPECT_EQ(std::memcmp(fake_kit.window_palette, shown, sizeof(shown)), 0) << "nothing shown while minimised";
    vid_layer.minimised = false;
    VID_ApplyPalette(vid_layer.saved_palette);
    // The window's table starts with blue, the third component of the palette entry: 253 here.
    EXPECT_EQ(fake_kit.window_palette[0], other[2]) << "the restore shows the latest colours (blue first)";
}

TEST_F(VideoTest, ATestModeEndsAfterItsSecondsOfTheClock) {
    ASSERT_TRUE(Set(1));
    // A present compares vid_mode with this value; making them equal keeps it from starting a mode
    // change of its own during the test.
    vid_layer.vid_mode_set = 1;
    // A duration of 0 still gives a timed test: it is running at 4.9 seconds and over by 5.1.
    RunCommand("vid_testmode 5 0");
    EXPECT_EQ(vid_layer.current_mode, 5);
    EXPECT_TRUE(vid_layer.test_running);
    RunCommand("vid_testmode 4");
    RunCommand("vid_forcemode 4");
    EXPECT_EQ(vid_layer.current_mode, 5) << "ignored while a test runs";
    view_rect_t r{0, 0, 1, 1, nullptr};
    // Moving the clock ends nothing by itself. The present checks the time, which is why one
    // follows each step, and it returns to the mode from before the test.
    AdvanceSeconds(4.9);
    VID_Present(&r);
    EXPECT_EQ(vid_layer.current_mode, 5);
    AdvanceSeconds(0.2);
    VID_Present(&r);
    EXPECT_FALSE(vid_layer.test_running);
    EXPECT_EQ(vid_layer.current_mode, 1);
}

TEST_F(VideoTest, VidModeChangesAreAppliedAtThePresent) {
    ASSERT_TRUE(Set(1));
    vid_layer.vid_mode_set = 1;
    // Setting the variable changes no mode yet; the next present sees that it differs from
    // vid_mode_set and applies it.
    Cvar_Set("vid_mode", "4");
    view_rect_t r{0, 0, 1, 1, nullptr};
    VID_Present(&r);
    EXPECT_EQ(vid_layer.current_mode, 4);
    EXPECT_EQ(vid_layer.vid_mode_set, 4);
    Cvar_Set("vid_mode", "99");
    VID_Present(&r);
    EXPECT_EQ(vid_layer.current_mode, 4) << "a number outside the table keeps the mode";
    // The refused 99 is overwritten with the current mode, so the variable tells the truth again
    // and the next present does not retry.
    EXPECT_STREQ(Cvar_StringOf("vid_mode"), "4.000000");
}

TEST_F(VideoTest, TheFirstPresentSwitchesToTheSavedDefaultOnce) {
    struct Case {
        const char* saved;
        bool windowed_start;
        int after;
    } cases[] = {{"3", false, 3}, {"1", false, 1}, {"3", true, 1}, {"0", true, 0}, {"77", false, 1}};
    for (const Case& c : cases) {
        // The switch happens once for each start, so every case needs a fresh layer.
        Rebuild();
        Cvar_Set("_vid_default_mode_win", c.saved);
        SetArgs(c.windowed_start ? std::vector<std::string>{"-window", "-nosound"}
                                 : std::vector<std::string>{"-nosound"});
        VID_Init(host_palette);
        view_rect_t r{0, 0, 1, 1, nullptr};
        VID_Present(&r);
        // The second present must not switch again.
        VID_Present(&r);
        EXPECT_EQ(vid_layer.current_mode, c.after) << c.saved << (c.windowed_start ? " windowed" : "");
        VID_ShutdownDisplay();
    }
}

TEST_F(VideoTest, TheDiskIconGoesOntoTheShownPageAndComesOffAgain) {
    ASSERT_TRUE(Set(4));
    // Set does not go through VID_Init, so the flag is raised by hand.
    vid_layer.initialized = true;
    // Page 0 is on show while page 1 is drawn, so the icon has to reach a page other than the one
    // locked here.
    std::fill(fake_kit.pages[0].begin(), fake_kit.pages[0].end(), 3);
    VID_LockFrameBuffer();
    uint8_t* drawing = vid.buffer;
    Draw_ShowDiskIcon();
    EXPECT_EQ(vid.buffer, drawing) << "the lock is kept";
    const uint8_t* disc = draw_state.disc->data;
    // The icon's first pixel lands in row 0 at column 616, and its last in row 23 at column 639.
    // Rows are not doubled in this mode.
    EXPECT_EQ(fake_kit.pages[0][640 - 24], disc[0]);
    EXPECT_EQ(fake_kit.pages[0][23 * 640 + 639], disc[23 * 24 + 23]);
    Draw_HideDiskIcon();
    EXPECT_TRUE(std::all_of(fake_kit.pages[0].begin(), fake_kit.pages[0].end(), [](uint8_t v) { return v == 3; }));
    VID_UnlockFrameBuffer();
}

TEST_F(VideoTest, TheSuspendCallbackPausesAndResumes) {
    ASSERT_TRUE(Set(4));
    // Called through the pointer the kit was given, the way the kit itself would call it.
    EXPECT_EQ(fake_kit.suspend_callback(KIT_SUSPEND_DEACTIVATE), KIT_SUSPEND_APP);
    EXPECT_TRUE(vid_layer.suspended);
    EXPECT_EQ(VID_IsSuspended(), 1);
    EXPECT_EQ(fake_kit.suspend_callback(KIT_SUSPEND_REACTIVATE), KIT_SUSPEND_APP);
    EXPECT_FALSE(vid_layer.suspended);
    EXPECT_EQ(vid.recalc_view, 1);
    // A code that is neither of the two is refused.
    EXPECT_EQ(fake_kit.suspend_callback(7), KIT_SUSPEND_CANCEL);
}

TEST_F(VideoTest, TheSurfaceCacheIsSizedByTheFrameOrTheOption) {
    EXPECT_EQ(D_SurfaceCacheSize(320, 200), 614400);
    // The first 64000 pixels are covered by 614400 bytes, and each further pixel adds 3: 614400 +
    // 3 * (307200 - 64000) = 1344000, the same as the sum written here.
    EXPECT_EQ(D_SurfaceCacheSize(640, 480), 640 * 480 * 3 + 422400);
    SetArgs({"-surfcachesize", "4096"});
    EXPECT_EQ(D_SurfaceCacheSize(640, 480), 4096 * 1024);
    // 64 and 2097152 lie just outside the range. The largest allowed value times 1024 is
    // 2147482624, which still fits an int; one more KB would reach 2^31. Text that is no number is
    // refused as well.
    for (const char* bad : {"0", "64", "2097152", "-5", "many"}) {
        SetArgs({"-surfcachesize", bad});
        EXPECT_EXIT(D_SurfaceCacheSize(320, 200), ExitedWithCode(1),
                    std::string("Bad -surfcachesize value: ") + bad + " \\(65 to 2097151 KB\\)");
    }
}

TEST_F(VideoTest, AWindowedModeThatDoesNotFitIsABlankItemThatKeysIgnore) {
    ASSERT_TRUE(Set(0));
    // Entry 2 is sized from these variables. At two bytes a pixel it needs 10485760 bytes, while
    // the limit below leaves 4354560 beyond the base.
    Cvar_Set("vid_config_x", "2560");
    Cvar_Set("vid_config_y", "2048");
    // Room for every mode up to 640x480, not for entry 2's 2560x2048.
    host_params.heap_size = HOST_MIN_MEMORY - VID_MEMORY_SLACK + D_SurfaceCacheSize(1024, 768) + 1024 * 768 * 2;
    ASSERT_EQ(VID_ModeDescriptionIfFits(2), nullptr);
    // The selection may rest on a blank item, so the key handler must check for itself that the
    // mode fits before Enter sets it or 't' tests it.
    VID_SetModesMenuSelection(2);
    VID_ModesMenuKey(K_ENTER);
    VID_ModesMenuKey('t');
    EXPECT_EQ(vid_layer.current_mode, 0);
    EXPECT_FALSE(vid_layer.test_running);
    // The same key under the same limit works on an entry that fits, so the item was what stopped
    // it above.
    VID_SetModesMenuSelection(1);
    VID_ModesMenuKey(K_ENTER);
    EXPECT_EQ(vid_layer.current_mode, 1);
}

TEST(VideoColormap, ZerosBecomeTheEntryNearestToEntryZero) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> entries; // index, grey level; the others are white
        int expect;
    } cases[] = {
        {"the first of two equally near", {{5, 3}, {9, 3}, {12, 4}}, 5},
        {"an exact match ends the search", {{5, 3}, {7, 0}, {9, 0}}, 7},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> palette(768, 255);
        // Entry 0 is black, so the nearest entry is the darkest of the others. Entry 0 itself must
        // not count, or the zeros would stay zeros.
        palette[0] = palette[1] = palette[2] = 0;
        for (auto [index, grey] : c.entries) std::fill_n(&palette[static_cast<size_t>(index * 3)], 3, grey);
        std::vector<uint8_t> colormap(16384 + 16);
        // Every third byte is zero; the rest run from 1 to 251 and so can never be taken for one.
        for (size_t i = 0; i < colormap.size(); i++) colormap[i] = i % 3 == 0 ? 0 : static_cast<uint8_t>(i % 251 + 1);
        std::vector<uint8_t> before = colormap;
        VID_FixColormap(colormap.data(), palette.data());
        for (size_t i = 0; i < colormap.size(); i++) {
            // Only zeros in the first 16384 bytes are replaced. The 16 bytes after them contain
            // zeros too and must come back unchanged, which catches a loop that runs too far.
            uint8_t want = i < 16384 && before[i] == 0 ? static_cast<uint8_t>(c.expect) : before[i];
            ASSERT_EQ(colormap[i], want) << c.what << " at " << i;
        }
    }
}
} // namespace
