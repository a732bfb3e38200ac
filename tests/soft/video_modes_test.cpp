// The video-mode table from the kit's modes, the display's modes and the options; the entry 2
// variables; the descriptions and commands; the mode page's cursor keys.
#include <string>
#include <vector>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/host.h"
#include "soft/video.h"
#include "tests/support/fake_video_kit.h"
#include "tests/support/screen_fixture.h"

namespace {
// The defaults describe a plain 8-bit mode, so a table row spells out only what differs. The
// values are given by position, so the order of the fields must not change.
struct Expect {
    int type, width, height;
    int stretched = 0, half_width = 0, vga = 0, bits = 8;
};

std::vector<Expect> FullscreenEntries(const video_table_result_t& r) {
    std::vector<Expect> out;
    // Entries 0 to 2 are the windowed modes, which are checked separately. Fullscreen ones begin
    // at 3.
    for (int i = 3; i < r.count; i++) {
        const video_mode_rec_t& m = r.modes[i];
        out.push_back({m.mode_type, m.width, m.height, m.stretched, m.half_width, m.vga_low_mode, m.bits_per_pixel});
    }
    return out;
}

// Comparing vectors of Expect in EXPECT_EQ needs this operator. A field added to the struct has to
// be added here too, or a difference in it would pass unnoticed.
bool operator==(const Expect& a, const Expect& b) {
    return a.type == b.type && a.width == b.width && a.height == b.height && a.stretched == b.stretched &&
           a.half_width == b.half_width && a.vga == b.vga && a.bits == b.bits;
}

// Lets a failed comparison print readable modes such as {1 640x480 s0 h0 v0 b8} instead of raw
// bytes, the first number being the mode type.
std::ostream& operator<<(std::ostream& os, const Expect& e) {
    return os << "{" << e.type << " " << e.width << "x" << e.height << " s" << e.stretched << " h" << e.half_width
              << " v" << e.vga << " b" << e.bits << "}";
}

constexpr int KIT = VIDMODE_KIT_FULLSCREEN;
constexpr int DIB = VIDMODE_DIB_FULLSCREEN;

// A display that takes the four small sizes and nothing that makes no sense.
bool Accepting(int w, int h, int) {
    // The depth is ignored. A size like 42x37 falls through to false, which marks this display as
    // one whose answers can be believed.
    return (w == 320 && h == 200) || (w == 320 && h == 240) || (w == 400 && h == 300) || (w == 512 && h == 384);
}

// A display that accepts the sizes it lists and nothing else, nonsense included or not.
std::function<bool(int, int, int)> Listed(const std::vector<video_display_mode_t>& modes, bool nonsense = false) {
    // The list is captured by copy, so the returned function stays valid after the caller's vector
    // is gone.
    return [modes, nonsense](int w, int h, int) {
        // 42x37 is the nonsense size. A display that accepts it would accept anything, so its yes
        // to a small size says nothing.
        if (w == 42 && h == 37) return nonsense;
        for (const auto& m : modes) {
            if (m.width == w && m.height == h) return true;
        }
        return false;
    };
}

TEST(VideoModeTable, IsBuiltFromTheKitTheDisplayAndTheOptions) {
    const std::vector<Expect> small = {{DIB, 320, 200}, {DIB, 320, 240}, {DIB, 400, 300}, {DIB, 512, 384}};
    std::vector<video_display_mode_t> vga_display = {};
    std::vector<video_display_mode_t> two = {{640, 480, 8}, {800, 600, 8}};
    std::vector<video_display_mode_t> dups = {{640, 480, 8}, {640, 480, 8}, {800, 600, 8}};
    std::vector<video_display_mode_t> wide = {{2048, 768, 32}};
    std::vector<video_display_mode_t> huge8 = {{2560, 1080, 8}};
    std::vector<video_display_mode_t> huge32 = {{2560, 1080, 32}};
    std::vector<video_display_mode_t> deep = {{640, 480, 32}, {640, 480, 16}};
    struct Case {
        const char* what;
        video_table_input_t in;
        std::vector<Expect> entries;
        int default_mode, windowed_default;
        std::string printed;
    };
    // The desktop is 1024 wide unless a row says otherwise, which is wide enough for the stretched
    // window, entry 1, to become the windowed default. Rows with 640 get entry 0.
    auto input = [](std::vector<video_kit_mode_t> kit, std::vector<video_display_mode_t> display,
                    std::function<bool(int, int, int)> test, int desktop = 1024) {
        video_table_input_t in;
        in.kit_modes = std::move(kit);
        in.display_modes = std::move(display);
        in.test_display_mode = std::move(test);
        in.desktop_width = desktop;
        return in;
    };
    // Takes its input by value, so a row can change one option without touching another row's
    // data.
    auto with = [](video_table_input_t in, const std::function<void(video_table_input_t&)>& change) {
        change(in);
        return in;
    };
    // In all rows the default mode is 3 when there is a fullscreen entry and equals the windowed
    // default otherwise. As an example, the 2048x768 display is wider than the 1280 limit, so it
    // is halved to 1024x768, and stretching that by two gives 512x384, which comes first. The two
    // entries keep the display's 32 bits.
    std::vector<Case> cases = {
        {"the kit's VGA mode alone, then the small display sizes",
         input({{10, 320, 200, 8}}, vga_display, Accepting),
         {{KIT, 320, 200, 0, 0, 1}, {DIB, 320, 200}, {DIB, 320, 240}, {DIB, 400, 300}, {DIB, 512, 384}},
         3, 1, "No 8-bpp fullscreen DIB modes found\n"},
        {"two kit modes: the default is the stretched 640x480 and no display modes",
         input({{20, 640, 480, 8}, {21, 800, 600, 8}}, two, Listed(two)),
         {{KIT, 320, 240, 1}, {KIT, 640, 480}, {KIT, 800, 600}}, 3, 1, ""},
        {"kit modes that do not qualify give no entry 3",
         input({{20, 640, 480, 16}, {21, 1600, 1200, 8}}, {}, Listed({}), 640), {}, 0, 0,
         "No 8-bpp fullscreen DIB modes found\nNo fullscreen DIB modes found\n"},
        {"a wide display is used at half its width, and its stretched half comes first",
         input({}, wide, Listed(wide)), {{DIB, 512, 384, 1, 1, 0, 32}, {DIB, 1024, 768, 0, 1, 0, 32}}, 3, 1,
         "No 8-bpp fullscreen DIB modes found\n"},
        {"without the aspect adjustment a 2048-wide display is too large",
         with(input({}, wide, Listed(wide)), [](auto& in) { in.no_adjust_aspect = true; }), {}, 1, 1,
         "No 8-bpp fullscreen DIB modes found\nNo fullscreen DIB modes found\n"},
        {"equal sizes give one entry, and 640 wide gets its stretched half first",
         input({}, dups, Listed(dups)), {{DIB, 320, 240, 1}, {DIB, 640, 480}, {DIB, 800, 600}}, 3, 1, ""},
        {"an 8-bit 2560x1080 display gives nothing", input({}, huge8, Listed(huge8)), {}, 1, 1,
         "No 8-bpp fullscreen DIB modes found\nNo fullscreen DIB modes found\n"},
        {"nor does a 32-bit one: half of it is still 1080 high", input({}, huge32, Listed(huge32)), {}, 1, 1,
         "No 8-bpp fullscreen DIB modes found\nNo fullscreen DIB modes found\n"},
        {"of two depths of one size the shallower stays", input({}, deep, Listed(deep)),
         {{DIB, 320, 240, 1, 0, 0, 16}, {DIB, 640, 480, 0, 0, 0, 16}}, 3, 1, "No 8-bpp fullscreen DIB modes found\n"},
        {"a display that takes nonsense is not asked for the small sizes",
         input({}, {}, [](int, int, int) { return true; }), {}, 1, 1,
         "No 8-bpp fullscreen DIB modes found\nNo fullscreen DIB modes found\n"},
        {"-dibonly leaves the kit out",
         with(input({{20, 640, 480, 8}}, two, Listed(two)), [](auto& in) { in.dib_only = true; }),
         {{DIB, 320, 240, 1}, {DIB, 640, 480}, {DIB, 800, 600}}, 3, 1, ""},
        {"-nofulldib leaves the display out", with(input({}, two, Listed(two)), [](auto& in) { in.no_full_dib = true; }),
         {}, 1, 1, ""},
        {"-noautostretch keeps the unstretched window",
         with(input({}, two, Listed(two), 1280), [](auto& in) { in.no_auto_stretch = true; }),
         {{DIB, 320, 240, 1}, {DIB, 640, 480}, {DIB, 800, 600}}, 3, 0, ""},
        {"a 640-wide desktop keeps the unstretched window", input({}, {}, Listed({}), 640), {}, 0, 0,
         "No 8-bpp fullscreen DIB modes found\nNo fullscreen DIB modes found\n"},
    };
    // The small display sizes come in by the third pass when the display refuses nonsense.
    cases.push_back({"small sizes through the third pass",
                     input({}, {}, [](int w, int h, int b) { return !(w == 42 && h == 37) && b == 8 && w <= 512; }),
                     small, 3, 1, "No 8-bpp fullscreen DIB modes found\n"});
    // All rows run through the same checks, and the text in what names the row that failed.
    for (const Case& c : cases) {
        video_table_result_t r;
        // The builder takes everything from its input and returns the messages in printed, so no
        // display or console takes part.
        VID_BuildModeTableFrom(c.in, &r);
        EXPECT_EQ(FullscreenEntries(r), c.entries) << c.what;
        EXPECT_EQ(r.default_mode, c.default_mode) << c.what;
        EXPECT_EQ(r.windowed_default, c.windowed_default) << c.what;
        EXPECT_EQ(r.printed, c.printed) << c.what;
        // This has to stop the test if it fails, since the lines below read entries 0 and 1.
        ASSERT_GE(r.count, 3);
        EXPECT_STREQ(r.modes[0].description, "320x240") << c.what;
        EXPECT_EQ(r.modes[1].stretched, 1) << c.what;
        for (int i = 0; i < r.count; i++) {
            // A stretched window records its outer size and draws at half of it, so it may be up
            // to 2560x2048. A stretched fullscreen entry already records the halved size, such as
            // 320x240 for 640x480, and is measured as it stands.
            int k = r.modes[i].mode_type == VIDMODE_WINDOW && r.modes[i].stretched ? 2 : 1;
            EXPECT_LE(r.modes[i].width / k, 1280) << c.what;
            EXPECT_LE(r.modes[i].height / k, 1024) << c.what;
        }
    }
}

TEST(VideoModeTable, KitModesPastThePlaceLimitOrTheTableSizeAreLeftOut) {
    video_table_input_t in;
    // Forty modes numbered 20 to 59, with widths from 320 to 632 in steps of 8, are more than the
    // table can take.
    for (int i = 0; i < 40; i++) in.kit_modes.push_back({i + 20, 320 + 8 * i, 240, 8});
    video_table_result_t r;
    VID_BuildModeTableFrom(in, &r);
    EXPECT_EQ(r.count, MAX_VIDEO_MODES);
    EXPECT_EQ(r.modes[3].width, 320) << "the smallest is the default";
    // Numbers from 50 up belong to the thirty-first kit mode and later ones, which must be left
    // out because of their place in the kit's list.
    for (int i = 4; i < r.count; i++) EXPECT_LT(r.modes[i].kit_mode, 20 + 30);
}

// Runs the console commands on a known table of eight entries: three windowed, the stretched
// 320x240, and the four sizes that the fake display lists.
class VideoModeCommandsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fake_kit_config_t config;
        config.display_modes = {{640, 480, 8}, {800, 600, 8}, {1024, 768, 8}, {1280, 1024, 8}};
        config.accepts = Listed({{640, 480, 8}, {800, 600, 8}, {1024, 768, 8}, {1280, 1024, 8}});
        // The fake kit has to be in place before the table is built from it.
        FakeKit_Use(config);
        VID_BuildModeTable();
    }
    static std::string Run(const char* line) { return RunCommand(line); }
};

TEST_F(VideoModeCommandsTest, DescribeTheTableAndMarkWhatDoesNotFitInMemory) {
    // With an 8 MB heap 800x600 still fits, while 1024x768 and 1280x1024 do not. Their numbers are
    // then replaced by stars in the list.
    host_params.heap_size = 8 * 1024 * 1024;
    EXPECT_EQ(Run("vid_describemodes"),
              " 0: 320x240 windowed\n 1: 640x480 windowed\n 2: 800x600 windowed\n 3: 320x240 fullscreen DIB\n"
              " 4: 640x480 fullscreen DIB\n 5: 800x600 fullscreen DIB\n**: 1024x768 fullscreen DIB\n"
              "**: 1280x1024 fullscreen DIB\n\n[**: not enough system RAM for mode]\n");
    EXPECT_EQ(Run("vid_nummodes"), "8 video modes are available\n");
    // The count is changed directly to reach the singular wording, then set back to 8, because the
    // range checks below depend on it.
    video_mode_count = 1;
    EXPECT_EQ(Run("vid_nummodes"), "1 video mode is available\n");
    video_mode_count = 8;
    // Asked for by number, mode 7 is described in full although the list above starred it.
    EXPECT_EQ(Run("vid_describemode 7"), "1280x1024 fullscreen DIB\n");
    // Valid numbers run from 0 to 7, so 8 and -1 are the nearest ones outside.
    EXPECT_EQ(Run("vid_describemode 8"), "Bad mode\n");
    EXPECT_EQ(Run("vid_describemode -1"), "Bad mode\n");
    // A bad number still yields a record that can be read, whereas VID_ModeShortName returns null,
    // so its callers must check.
    EXPECT_STREQ(VID_GetModeRecord(8)->description, "Bad mode");
    EXPECT_STREQ(VID_ModeShortName(3), "320x240 fullscreen");
    EXPECT_STREQ(VID_ModeShortName(1), "640x480 windowed");
    EXPECT_EQ(VID_ModeShortName(30), nullptr);
    // Entry 6 is 1024x768, one of the starred modes, and null is how callers learn that it does
    // not fit.
    EXPECT_EQ(VID_ModeDescriptionIfFits(6), nullptr);
}

TEST_F(VideoModeCommandsTest, EntryTwoFollowsItsVariablesWithinTheFrameLimits) {
    // Unstretched sizes are kept between 320x200 and 1280x1024, and stretching doubles both limits
    // to 640x400 and 2560x2048. A variable that had to be changed is written back with six
    // decimals, while one within its limits keeps its text: in the first row x becomes 1280.000000
    // and y stays 600. Both nan and inf fall to the minimum.
    struct Case {
        const char *x, *y, *stretch;
        int width, height;
        const char *kept_x, *kept_y;
    } cases[] = {
        {"100000", "600", "0", 1280, 600, "1280.000000", "600"},
        {"100000", "100000", "1", 2560, 2048, "2560.000000", "2048.000000"},
        {"10", "10", "1", 640, 400, "640.000000", "400.000000"},
        {"nan", "inf", "0", 320, 200, "320.000000", "200.000000"},
        {"800", "600", "1", 800, 600, "800", "600"},
    };
    for (const Case& c : cases) {
        Cvar_Set("vid_config_x", c.x);
        Cvar_Set("vid_config_y", c.y);
        Cvar_Set("vid_stretch_by_2", c.stretch);
        // All three variables are set before the update, since the limits for the size depend on
        // the stretch setting.
        VID_UpdateConfigMode();
        EXPECT_EQ(video_modes[2].width, c.width) << c.x;
        EXPECT_EQ(video_modes[2].height, c.height) << c.y;
        EXPECT_STREQ(Cvar_StringOf("vid_config_x"), c.kept_x);
        EXPECT_STREQ(Cvar_StringOf("vid_config_y"), c.kept_y);
        EXPECT_EQ(video_modes[2].stretched, c.stretch[0] == '1');
    }
}

TEST(VideoModePage, CursorKeysMoveOverTenItems) {
    // Items stand three to a row, so ten of them fill rows 0-2, 3-5 and 6-8 and leave 9 alone in
    // the first column. Up and down move by 3 and wrap within the column: up from 0 goes to 9, but
    // up from 1 goes to 7. Left and right wrap within the row: left from 3 goes to 5, and 9 has no
    // neighbour to move to.
    struct Case {
        int key, from, to;
    } cases[] = {
        {K_UPARROW, 0, 9},    {K_UPARROW, 1, 7},     {K_UPARROW, 5, 2},     {K_DOWNARROW, 9, 0},
        {K_DOWNARROW, 8, 2},  {K_DOWNARROW, 4, 7},   {K_LEFTARROW, 3, 5},   {K_LEFTARROW, 4, 3},
        {K_LEFTARROW, 9, 9},  {K_RIGHTARROW, 9, 9},  {K_RIGHTARROW, 8, 6},  {K_RIGHTARROW, 3, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(VID_ModesMenuMove(c.from, c.key, 10), c.to) << c.key << " from " << c.from;
}
} // namespace
