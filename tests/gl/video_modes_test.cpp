// The mode table and start mode from a display's settings and the command line, its listing,
// and the extension rules, all without a display.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "gl/video.h"

namespace {
using size_set = std::set<std::tuple<int, int, int>>;

// A display offering the given settings; the test passes exactly those sizes and depths.
gl_mode_table_input_t Display(std::vector<gl_display_mode_t> modes, int desktop_bits = 32) {
    // Builds the input for a 1920 x 1080 desktop at 60 Hz; a test then sets the command-line
    // fields it needs on the result.
    gl_mode_table_input_t in;
    in.display_modes = modes;
    in.desktop = {1920, 1080, desktop_bits, 60};
    // The set is shared because test_mode is called after this function has returned, and copies
    // of the input carry the callback along; the captured pointer keeps the set alive.
    auto offered = std::make_shared<size_set>();
    // The rate is left out of the key, so test_mode accepts an offered size and depth at any rate.
    for (const auto& m : modes) offered->insert({m.width, m.height, m.bits_per_pixel});
    in.test_mode = [offered](const gl_display_mode_t& m) {
        return offered->count({m.width, m.height, m.bits_per_pixel}) > 0;
    };
    return in;
}

// Returns a copy, so a table from an earlier call stays unchanged when the next call builds into
// the same static one.
gl_mode_table_t Build(const gl_mode_table_input_t& in) {
    static gl_mode_table_t table; // large: kept off the stack
    GL_BuildModeTable(in, &table);
    return table;
}

TEST(GlModeTable, EnumerationSkipsShallowAndHugeSettingsHalvesWideOnesAndMergesDuplicates) {
    // Seven settings leave four: the 8-bit one and the 20000-wide one are skipped and the repeated
    // 640 x 480 is merged, while the two 800 x 600 settings stay apart by their rates. With the
    // window as entry 0 the count is 5.
    auto in = Display({{640, 480, 8, 60}, {640, 480, 32, 60}, {640, 480, 32, 60}, {20000, 480, 32, 60},
                       {3840, 1080, 32, 60}, {800, 600, 32, 75}, {800, 600, 32, 60}});
    gl_mode_table_t t = Build(in);
    ASSERT_EQ(t.count, 5);
    EXPECT_STREQ(t.modes[0].description, "640x480x32 60Hz");
    EXPECT_EQ(t.modes[0].type, GL_MODE_WINDOWED);
    EXPECT_STREQ(t.modes[1].description, "640x480x32 60Hz");
    EXPECT_STREQ(t.modes[2].description, "1920x1080x32 60Hz");
    // 3840 x 1080 is listed as 1920 wide with the flag set; no_adjust_aspect below keeps the full
    // width and leaves the flag at 0.
    EXPECT_EQ(t.modes[2].half_width, 1);
    EXPECT_STREQ(t.modes[3].description, "800x600x32 75Hz");
    EXPECT_EQ(t.selected, 1);
    EXPECT_EQ(t.selected_bits, 32);
    EXPECT_EQ(t.fatal, "");

    in.no_adjust_aspect = true;
    t = Build(in);
    EXPECT_EQ(t.modes[2].width, 3840);
    EXPECT_EQ(t.modes[2].half_width, 0);
}

TEST(GlModeTable, TheSmallSizesAreTriedAtEveryDepthAtTheLastEnumeratedRate) {
    // The retry at 85 Hz adds 320 x 240 at 16 bits, which was enumerated only at 72, because
    // test_mode ignores the rate. At 32 bits the retry equals an enumerated entry and adds
    // nothing.
    gl_mode_table_t t = Build(Display({{640, 480, 32, 60}, {320, 240, 16, 72}, {320, 240, 32, 85}}));
    std::vector<std::string> names;
    // Starts at 1 to leave out the window.
    for (int i = 1; i < t.count; i++) names.push_back(t.modes[i].description);
    // The enumerated ones, then 320 x 240 at 16 and 32 bits again at the last rate (85).
    EXPECT_EQ(names, (std::vector<std::string>{"640x480x32 60Hz", "320x240x16 72Hz", "320x240x32 85Hz",
                                               "320x240x16 85Hz"}));
}

TEST(GlModeTable, NoFullScreenModesStopsTheStartUnlessAWindowIsAsked) {
    gl_mode_table_t t = Build(Display({}));
    EXPECT_EQ(t.printed, "No fullscreen DIB modes found\n");
    EXPECT_EQ(t.fatal, "No RGB fullscreen modes available");

    auto in = Display({});
    // Asking for a window needs no full-screen mode: entry 0 is selected at its default of 640 x
    // 480.
    in.window = true;
    t = Build(in);
    EXPECT_EQ(t.fatal, "");
    EXPECT_TRUE(t.windowed);
    EXPECT_EQ(t.selected, 0);
    EXPECT_EQ(t.modes[0].width, 640);
    EXPECT_EQ(t.modes[0].height, 480);

    // The window is still asked for, but a palettised desktop stops the start all the same.
    in.palettised_desktop = true;
    EXPECT_EQ(Build(in).fatal, "Can't run in non-RGB mode");
}

TEST(GlModeTable, TheWindowFollowsWidthAndHeightWithinTheirLimits) {
    // A width or height of 0 means that the argument was not given. In the second row the width is
    // raised to 320 before the height is derived, 320 x 3 / 4 = 240; taken from 100 the height
    // would be 75 and end at the lower limit of 200.
    struct {
        int width, height;
        bool fullwindow;
        int want_width, want_height;
    } cases[] = {
        {800, 0, false, 800, 600},     // the height follows 4:3
        {100, 0, false, 320, 240},     // at least 320 wide
        {400, 100, false, 400, 200},   // at least 200 high
        {0, 0, true, 1920, 1080},      // the screen
    };
    for (const auto& c : cases) {
        auto in = Display({});
        // Exactly one of the two window flags is set in each case, so the last row takes its size
        // from the desktop.
        in.window = !c.fullwindow;
        in.fullwindow = c.fullwindow;
        in.width_arg = c.width;
        in.height_arg = c.height;
        gl_mode_table_t t = Build(in);
        EXPECT_EQ(t.modes[0].width, c.want_width) << c.width << " x " << c.height;
        EXPECT_EQ(t.modes[0].height, c.want_height) << c.width << " x " << c.height;
    }
}

TEST(GlModeTable, TheStartSearchMovesThroughTheDepths) {
    // Without a depth argument the search begins at the desktop's depth and moves on when no
    // 800-wide entry has it. For a desktop of 30 with 24 offered it tries 30, 32 and then 24.
    struct {
        int desktop_bits;
        std::vector<int> offered_bits;
        int want_bits; // 0: not available
    } cases[] = {
        {32, {24, 16}, 24},     // 32 then 24
        {16, {32, 24}, 32},     // 16, 32, 24
        {16, {24}, 24},
        {15, {16}, 16},
        {30, {24}, 24},         // another depth goes on with 32, then 24
        {30, {16}, 0},          // and ends there
        {24, {32, 16}, 0},      // 24 ends the search
    };
    for (const auto& c : cases) {
        std::vector<gl_display_mode_t> modes;
        for (int bits : c.offered_bits) modes.push_back({800, 600, bits, 60});
        auto in = Display(modes, c.desktop_bits);
        in.width_arg = 800;
        gl_mode_table_t t = Build(in);
        if (c.want_bits == 0) {
            EXPECT_EQ(t.fatal, "Specified video mode not available") << c.desktop_bits;
        } else {
            EXPECT_EQ(t.fatal, "") << c.desktop_bits;
            // The selected depth must move along with the mode, so that it always names the depth
            // of the entry in use.
            EXPECT_EQ(t.selected_bits, c.want_bits) << c.desktop_bits;
            EXPECT_EQ(t.modes[t.selected].bits_per_pixel, c.want_bits) << c.desktop_bits;
        }
    }
}

TEST(GlModeTable, ABppOfItsOwnIsNeverMovedAndForceAloneTakesFourThree) {
    auto in = Display({{800, 600, 16, 60}});
    in.width_arg = 800;
    // The display has an 800-wide mode, but at 16 bits. A depth given as an argument is kept, so
    // the search fails instead of taking that mode.
    in.bpp_arg = 32;
    EXPECT_EQ(Build(in).fatal, "Specified video mode not available");

    in = Display({{640, 480, 32, 60}});
    in.force = true;
    gl_mode_table_t t = Build(in);
    ASSERT_EQ(t.fatal, "");
    // Without -width the forced entry is 640 wide and 480 high, at the desktop's rate; the
    // search takes the first 640-wide entry.
    EXPECT_STREQ(t.modes[t.count - 1].description, "640x480x32 60Hz");

    // The display offers no 800-wide mode, so the selected entry can only be the forced one; its
    // height is 800 x 3 / 4 = 600.
    in.width_arg = 800;
    t = Build(in);
    ASSERT_EQ(t.fatal, "");
    EXPECT_STREQ(t.modes[t.selected].description, "800x600x32 60Hz");
}

TEST(GlModeTable, CurrentTakesTheDesktopSize) {
    auto in = Display({{640, 480, 32, 60}});
    // The display lists only 640 x 480, so a first full-screen entry of 1920 x 1080 can only have
    // come from the desktop.
    in.current = true;
    gl_mode_table_t t = Build(in);
    EXPECT_TRUE(t.desktop_flag);
    EXPECT_EQ(t.selected, 1);
    EXPECT_EQ(t.modes[1].width, 1920);
    EXPECT_EQ(t.modes[1].height, 1080);
}

TEST(GlModeTable, LongDescriptionsAreKeptWhole) {
    // The text is 21 characters long, so the record's description needs at least 22 bytes with its
    // terminator.
    gl_video_mode_rec_t m{};
    m.width = 10000;
    m.height = 10000;
    m.bits_per_pixel = 32;
    m.refresh_rate = 1000;
    GL_DescribeMode(&m);
    EXPECT_STREQ(m.description, "10000x10000x32 1000Hz");
}

TEST(GlModeTable, DescribeModesJoinsTheRatesOfOneSize) {
    gl_mode_table_t t = Build(Display({{640, 480, 32, 60}, {640, 480, 32, 75}, {800, 600, 32, 60}, {800, 600, 16, 60}}));
    // Entries share a line when size and depth agree, which is why 800 x 600 appears twice. The
    // window in entry 0 is passed in but not listed, and the total counts the lines, not the four
    // full-screen entries.
    EXPECT_EQ(GL_DescribeModesText(t.modes, t.count), "    640 x  480 x 32 : 60,75\n"
                                                       "    800 x  600 x 32 : 60\n"
                                                       "    800 x  600 x 16 : 60\n"
                                                       "3 modes\n");
}

TEST(GlExtensions, OnlyWholeWordsAreListed) {
    // One name is the beginning of another here, so a plain substring search would wrongly accept
    // "GL_EXT_tw" and "EXT_two". A name with a space in it is refused even though that exact text
    // occurs in the list.
    const char* list = "GL_ARB_one GL_EXT_two GL_EXT_twofold GL_SGIS_three";
    struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"GL_ARB_one", true},  {"GL_EXT_two", true}, {"GL_SGIS_three", true}, {"GL_EXT_tw", false},
        {"EXT_two", false},    {"", false},          {" ", false},            {"GL_EXT_two GL_EXT_twofold", false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(GL_ExtensionListedIn(list, c.name), c.listed) << (c.name ? c.name : "null");
    // A null or empty list holds no names, so the answer is false.
    EXPECT_FALSE(GL_ExtensionListedIn(nullptr, "GL_ARB_one"));
    EXPECT_FALSE(GL_ExtensionListedIn("", "GL_ARB_one"));
}

TEST(GlExtensions, MultitextureIsSgisElseArbElseNone) {
    // An ARB name with one more letter does not count, and no_mtex turns the extension off even
    // when it is listed. `arb` is true only when the ARB form was chosen.
    struct {
        const char* list;
        bool no_mtex;
        bool available, arb;
        const char* printed;
    } cases[] = {
        {"GL_A GL_SGIS_multitexture", false, true, false, "Multitexture extensions found.\n"},
        {"GL_ARB_multitexture GL_B", false, true, true, "Multitexture extensions found.\n"},
        {"GL_ARB_multitexturex", false, false, false, ""},
        {"GL_ARB_multitexture", true, false, false, ""},
        {"", false, false, false, ""},
    };
    for (const auto& c : cases) {
        gl_multitexture_t mt = GL_ChooseMultitexture(c.list, c.no_mtex);
        EXPECT_EQ(mt.available, c.available) << c.list;
        EXPECT_EQ(mt.arb, c.arb) << c.list;
        // Where nothing was chosen the text must be an empty string and not null, since
        // EXPECT_STREQ tells the two apart.
        EXPECT_STREQ(mt.printed, c.printed) << c.list;
    }
}
} // namespace
