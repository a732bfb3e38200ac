// 2D drawing into a frame with a guard band: clipping of characters, tiles and fills, picture
// bounds, damaged pictures, the console background's scaling and version text, darkening.
#include <functional>

#include "core/filesys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "render/renderer.h"
#include "soft/draw.h"
#include "tests/support/screen_fixture.h"
#include "tools/lib/picture.h"
#include "tools/lib/wad.h"

namespace {
using ::testing::ExitedWithCode;

// Each cell's texel says where it is: no two texels of a cell are equal, none is 0.
std::vector<uint8_t> NumberedFont() {
    std::vector<uint8_t> font(DRAW_CONCHARS_BYTES);
    // Every cell holds the same values 1 to 64, so the character code does not change what is
    // expected, and a 0 in the frame can only mean that nothing was drawn there.
    for (int y = 0; y < DRAW_CONCHARS_SIDE; y++)
        for (int x = 0; x < DRAW_CONCHARS_SIDE; x++) font[static_cast<size_t>(y * 128 + x)] = static_cast<uint8_t>(1 + (y % 8) * 8 + (x % 8));
    return font;
}

// Tests aim the picture pointers of the global draw_state at buffers local to the test body. Those
// buffers are gone by the time TearDown runs, so the saved pointers must go back before another
// test draws.
class DrawTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        saved_ = draw_state;
    }
    void TearDown() override {
        draw_state.conchars = saved_.conchars;
        draw_state.backtile = saved_.backtile;
        draw_state.disc = saved_.disc;
        ScreenTest::TearDown();
    }

    void WritePicture(const std::string& path, const tool::Picture& p) { WriteGameFile(path, tool::ToString(tool::BuildLmp(p))); }

    // Expects the frame to equal `expect` for every pixel, and the guard band untouched.
    void ExpectFrame(const std::function<int(int x, int y)>& expect, const std::string& what) {
        // A failed ASSERT leaves only this helper, not the calling test. Each bad case therefore
        // reports its first wrong pixel, and the caller's loop goes on to the next case.
        ASSERT_TRUE(GuardIntact()) << what;
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++)
                ASSERT_EQ(Pixel(x, y), expect(x, y)) << what << " at " << x << "," << y;
    }

    draw_state_t saved_;
};

TEST_F(DrawTest, CharactersClipOnEveryEdge) {
    std::vector<uint8_t> font = NumberedFont();
    draw_state.conchars = font.data();
    struct Case {
        int x, y;
        const char* what;
    } cases[] = {
        {40, -3, "top: rows 3-7 at rows 0-4"}, {40, -8, "above: nothing"},   {316, 50, "right edge"},
        {40, 197, "bottom edge"},               {-5, 50, "left edge"},        {-7, -7, "top-left corner"},
        {316, 197, "bottom-right corner"},      {5000, 50, "far right"},      {40, 5000, "far below"},
        {-5000, 50, "far left"},
    };
    for (const Case& c : cases) {
        UseFrame(320, 200);
        // 'A' + 256 is 321, whose low byte is 65, 'A' again.
        Draw_CharAt(c.x, c.y, 'A' + 256); // codes count modulo 256
        ExpectFrame(
            [&](int x, int y) {
                // The pixel's place within the cell gives the expected texel. With the character
                // at (-7, -7) only pixel (0, 0) is covered: cx = cy = 7, so 1 + 56 + 7 = 64. At
                // (40, -3) pixel (40, 0) has cy = 3 and shows 25.
                int cx = x - c.x, cy = y - c.y;
                if (cx < 0 || cx >= 8 || cy < 0 || cy >= 8) return 0;
                return 1 + cy * 8 + cx;
            },
            c.what);
    }
}

TEST_F(DrawTest, CharacterTexelZeroIsTransparent) {
    std::vector<uint8_t> font(DRAW_CONCHARS_BYTES, 0);
    // A row of 16 cells takes 8 x 128 = 1024 bytes. 'B' is 66: cell row 4, cell column 2, so the
    // cell starts at 4096 + 16. Texel row 3, column 2 of it lands on pixel (12, 13) when drawn at
    // (10, 10).
    font[('B' >> 4) * 1024 + ('B' & 15) * 8 + 3 * 128 + 2] = 77;
    draw_state.conchars = font.data();
    UseFrame(64, 32, 9);
    Draw_CharAt(10, 10, 'B');
    ExpectFrame([](int x, int y) { return x == 12 && y == 13 ? 77 : 9; }, "one inked texel");
}

TEST_F(DrawTest, TilesAndFillsClipOnEveryEdge) {
    // Texels run from 1 to 1 + 63 + 112 = 176, so none equals the 0 of an untouched pixel.
    tool::Picture tile(64, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 64; x++) tile.at(x, y) = static_cast<uint8_t>(1 + x + y * 16);
    tool::Bytes lump = tool::BuildLmp(tile);
    // The header pointer looks straight into the lump's bytes, so the lump has to outlive every
    // draw below.
    draw_state.backtile = reinterpret_cast<pic_header_t*>(lump.data());

    struct Rect {
        int x, y, w, h;
    } rects[] = {{-10, -10, 50, 30}, {300, 190, 100, 100}, {-100, 50, 5000, 3}, {70, 0, 10, 1}, {10, 10, 0, 5},
                 {10, 10, 5, -3},    {-2000000000, -2000000000, 2100000000, 2100000000}};
    for (const Rect& r : rects) {
        std::string what = std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                           std::to_string(r.h);
        // The comparison is done in 64 bits so that no corner plus size can overflow. The last
        // rectangle ends at 100000000 on both axes and covers the whole screen; a zero width or
        // negative height contains no pixel.
        auto inside = [&](int x, int y) {
            return int64_t{x} >= r.x && int64_t{x} < int64_t{r.x} + r.w && int64_t{y} >= r.y &&
                   int64_t{y} < int64_t{r.y} + r.h;
        };
        UseFrame(320, 200);
        Draw_BackTileRect(r.x, r.y, r.w, r.h);
        // The pattern is anchored at the screen origin: x 70 starts at tile column 6.
        ExpectFrame([&](int x, int y) { return inside(x, y) ? tile.at(x % 64, y % 8) : 0; }, "tile " + what);
        UseFrame(320, 200);
        // Only the low byte of the colour reaches the frame: 0x1F3 draws as 0xF3.
        Draw_FillRect(r.x, r.y, r.w, r.h, 0x1F3);
        ExpectFrame([&](int x, int y) { return inside(x, y) ? 0xF3 : 0; }, "fill " + what);
    }
}

TEST_F(DrawTest, PicturesFlushWithTheEdgeDrawAndOnePixelMoreIsFatal) {
    // 255 is the transparent texel for the two Draw_TransPic calls, while Draw_Pic copies it like
    // any other. The single 42 shows where the picture really lands.
    tool::Picture p(20, 10, 255);
    p.at(3, 4) = 42;
    tool::Bytes lmp = tool::BuildLmp(p);
    auto* pic = reinterpret_cast<pic_header_t*>(lmp.data());
    UseFrame(100, 50, 7);
    // 80 + 20 = 100 and 40 + 10 = 50: the last texel falls on the frame's last pixel.
    Draw_Pic(80, 40, pic);
    EXPECT_EQ(Pixel(99, 49), 255);
    EXPECT_EQ(Pixel(83, 44), 42);
    Draw_TransPic(0, 0, pic);
    EXPECT_EQ(Pixel(0, 0), 7);
    EXPECT_EQ(Pixel(3, 4), 42);
    uint8_t translation[256];
    // Entry 255 wraps to 0. Pixel (40, 0) still has to keep its 7, which shows that transparency
    // is decided on the source texel and not on the translated one.
    for (int i = 0; i < 256; i++) translation[i] = static_cast<uint8_t>(i + 1);
    Draw_TransPicRemap(40, 0, pic, translation);
    EXPECT_EQ(Pixel(43, 4), 43);
    EXPECT_EQ(Pixel(40, 0), 7);
    EXPECT_TRUE(GuardIntact());

    // EXPECT_EXIT runs its statement in a child process, so the fatal exit does not end this test.
    EXPECT_EXIT(Draw_Pic(81, 40, pic), ExitedWithCode(1), "Draw_Pic: bad coordinates");
    EXPECT_EXIT(Draw_Pic(80, 41, pic), ExitedWithCode(1), "Draw_Pic: bad coordinates");
    EXPECT_EXIT(Draw_Pic(-1, 0, pic), ExitedWithCode(1), "Draw_Pic: bad coordinates");
    EXPECT_EXIT(Draw_TransPic(0, -1, pic), ExitedWithCode(1), "Draw_TransPic: bad coordinates");
    EXPECT_EXIT(Draw_TransPicRemap(81, 0, pic, translation), ExitedWithCode(1), "Draw_TransPic: bad coordinates");
}

TEST_F(DrawTest, DamagedPicturesAreRefusedByName) {
    // Size fields and texel count are set independently, so a header can promise more than the
    // file holds. A width of -1 is written as 0xFFFFFFFF.
    auto raw = [](int32_t w, int32_t h, size_t texels) {
        tool::Bytes b;
        tool::PutLE32(b, static_cast<uint32_t>(w));
        tool::PutLE32(b, static_cast<uint32_t>(h));
        b.resize(b.size() + texels, 1);
        return tool::ToString(b);
    };
    // One texel short of 10 x 10. The wide picture below has all its 4097 texels, so its size
    // alone gets it refused, and "abc" is shorter than the 8-byte header.
    WriteGameFile("gfx/short.lmp", raw(10, 10, 99));
    WriteGameFile("gfx/wide.lmp", raw(4097, 1, 4097));
    WriteGameFile("gfx/negative.lmp", raw(-1, 5, 10));
    WriteGameFile("gfx/tiny.lmp", "abc");
    WriteGameFile("gfx/exact.lmp", raw(10, 10, 100));
    EXPECT_EQ(Draw_CachePic("gfx/exact.lmp")->width, 10);
    for (const char* name : {"gfx/short.lmp", "gfx/wide.lmp", "gfx/negative.lmp", "gfx/tiny.lmp"}) {
        EXPECT_EXIT(Draw_CachePic(name), ExitedWithCode(1), std::string("Draw_CachePic: ") + name + " is damaged");
    }
    EXPECT_EXIT(Draw_CachePic("gfx/none.lmp"), ExitedWithCode(1), "Draw_CachePic: failed to load gfx/none.lmp");
    // The message must be about length and not about a failed load, so the path is measured before
    // the file is looked for.
    EXPECT_EXIT(Draw_CachePic(std::string(70, 'a').c_str()), ExitedWithCode(1), "Draw_CachePic: path too long");

    WritePicture("gfx/conback.lmp", tool::Picture(320, 199));
    EXPECT_EXIT(Draw_ConsoleBack(100), ExitedWithCode(1),
                "Draw_ConsoleBack: gfx/conback.lmp is smaller than 320x200");
}

TEST_F(DrawTest, TheTableOfCachedPicturesKeepsItsPathsAfterAFlush) {
    for (int i = 0; i < MAX_CACHED_PICS + 1; i++) WritePicture("gfx/p" + std::to_string(i) + ".lmp", tool::Picture(2, 2, 9));
    // Filling the table happens in the child process, which leaves this process's slots free for
    // other tests. Exit code 2 marks a bad reload, apart from the expected 1. The literal p128 is
    // the first path past a table of 128 and has to follow MAX_CACHED_PICS.
    EXPECT_EXIT(
        {
            for (int i = 0; i < MAX_CACHED_PICS; i++) Draw_CachePic(("gfx/p" + std::to_string(i) + ".lmp").c_str());
            Cache_Flush();
            // An evicted picture reloads into its slot; a new path needs a slot of its own.
            if (Draw_CachePic("gfx/p5.lmp")->data[0] != 9) std::exit(2);
            Draw_CachePic("gfx/p128.lmp");
        },
        ExitedWithCode(1), "menu_numcachepics == MAX_CACHED_PICS");
}

TEST_F(DrawTest, SetupRefusesBadLumps) {
    struct Case {
        const char* lump;
        std::function<void(std::vector<tool::WadLump>&)> damage;
    } cases[] = {
        {"conchars", [](auto& l) { l[0].data.resize(16383); }},
        {"disc", [](auto& l) { l[1] = tool::PictureLump("disc", tool::Picture(24, 23)); }},
        {"backtile", [](auto& l) { l[2] = tool::PictureLump("backtile", tool::Picture(0, 8)); }},
    };
    for (const Case& c : cases) {
        // Each case starts from three valid lumps, so the damaged one is the sole reason for
        // refusal. The indexes in the damage functions depend on this order.
        std::vector<tool::WadLump> lumps = {{"conchars", tool::WAD_TYPE_RAW, tool::Bytes(16384, 1)},
                                            tool::PictureLump("disc", tool::Picture(24, 24)),
                                            tool::PictureLump("backtile", tool::Picture(8, 8))};
        c.damage(lumps);
        WriteGameFile("gfx.wad", tool::ToString(tool::BuildWad(lumps)));
        EXPECT_EXIT(
            {
                W_LoadWadFile("gfx.wad");
                Draw_Setup();
            },
            ExitedWithCode(1), std::string("Draw_Setup: bad lump ") + c.lump);
    }
}

class ConsoleBackTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // Adjacent pixels differ by 13 across and 7 down, modulo 256, so a row or column off by
        // one shows up.
        back_ = tool::Picture(320, 200);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) back_.at(x, y) = static_cast<uint8_t>((y * 7 + x * 13) & 0xFF);
        WritePicture("gfx/conback.lmp", back_);
    }
    // The background as drawn: the file's picture with the version text stamped in.
    uint8_t Stamped(int x, int y) { return Draw_CachePic("gfx/conback.lmp")->data[y * 320 + x]; }
    tool::Picture back_;
};

TEST_F(ConsoleBackTest, TheVersionTextEndsAtColumn308) {
    UseFrame(320, 200);
    Draw_ConsoleBack(200);
    // If no pixel differs, these starting values stay and fail the checks on both ends.
    int first = 320, last = -1;
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            // A glyph texel that happens to match the background goes unnoticed here, which is why
            // the bounds below leave a little room.
            if (Stamped(x, y) == back_.at(x, y)) continue;
            EXPECT_TRUE(y >= 186 && y <= 193) << x << "," << y;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    // "(Calyrix) 3.92": 14 characters from column 197 to 308; '(' and '2' ink their edge columns.
    EXPECT_GE(first, 197);
    EXPECT_LE(first, 199);
    EXPECT_LE(last, 308);
    EXPECT_GE(last, 306);
    std::vector<uint8_t> once = FrameBytes();
    Draw_ConsoleBack(200);
    EXPECT_EQ(FrameBytes(), once) << "stamping again writes the same pixels";
}

TEST_F(ConsoleBackTest, ScalesToTheConsoleSizeAndSlidesFromTheTop) {
    struct Case {
        int width, height, lines;
    } cases[] = {{320, 200, 100}, {320, 200, 200}, {400, 300, 150}, {321, 240, 240}, {640, 480, 37}, {320, 200, 5000}};
    for (const Case& c : cases) {
        UseFrame(c.width, c.height, 3);
        Draw_ConsoleBack(c.lines);
        int lines = std::min(c.lines, c.height);
        // The expected column uses a truncated 16.16 step, because exact division can differ: at
        // width 321 the step is 65331 and x = 320 gives column 318, where 320 * 320 / 321 gives
        // 319.
        int step = (320 << 16) / c.width;
        ExpectFrame(
            [&](int x, int y) {
                if (y >= lines) return 3;
                // The picture's bottom row stays at the lowest visible line. For 37 of 480 lines,
                // y = 0 shows row 443 * 200 / 480 = 184 and y = 36 shows row 199.
                int row = (c.height - lines + y) * 200 / c.height;
                return static_cast<int>(Stamped((x * step) >> 16, row));
            },
            std::to_string(c.width) + "x" + std::to_string(c.height) + " lines " + std::to_string(c.lines));
    }
    // The spot checks: 100 of 200 lines show rows 100 on; 400 wide takes column 319 at 399.
    UseFrame(320, 200);
    Draw_ConsoleBack(100);
    EXPECT_EQ(Pixel(17, 0), Stamped(17, 100));
    UseFrame(400, 200);
    Draw_ConsoleBack(200);
    EXPECT_EQ(Pixel(399, 0), Stamped(319, 0));
}

TEST_F(DrawTest, DarkeningKeepsOnePixelInFourShiftedOnOddRows) {
    UseFrame(16, 4, 200);
    Draw_DarkenScreen();
    // Row 0 keeps columns 0, 4, 8 and 12; row 1 keeps 2, 6, 10 and 14. Everything else turns 0.
    ExpectFrame([](int x, int y) { return (x % 4) == 2 * (y % 2) ? 200 : 0; }, "darkened");
}

TEST_F(DrawTest, TheDiskIconWaitsForDrawSetup) {
    // A null disc is the state before set-up. Both calls must then leave the frame alone,
    // including a hide with no icon shown.
    draw_state.disc = nullptr;
    UseFrame(320, 200, 5);
    Draw_ShowDiskIcon();
    Draw_HideDiskIcon();
    ExpectFrame([](int, int) { return 5; }, "no disk icon before set-up");
}
} // namespace
