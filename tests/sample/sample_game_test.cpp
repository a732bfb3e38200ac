// The built sample game, read through the engine's own file system: every file the engine loads
// by name is there, in the shape and size its readers need.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/menu_lan.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "tests/support/engine.h"

namespace {

// Sets the engine up once for the suite, then judges the game's data as plain copies. File copies
// a whole file into a string, Lmp decodes a picture file on top of it, and Lump copies a picture
// out of the loaded gfx.wad. The search path and the WAD live in the engine and not in the
// fixture, so the tests share them and none can load anything before the suite's setup has run.
// Two lists do double duty: kSounds feeds the name and WAV tests, and PictureLumps feeds the size
// and scrap tests, so an entry added to either is checked twice.
class SampleGame : public ::testing::Test {
protected:
    // The order matters: the arguments carry -basedir for the search path, and gfx.wad is found by
    // name through that path. The argument strings are static, so pointers to them stay valid
    // after this function returns.
    static void SetUpTestSuite() {
        TestEngine_Init();
        static std::string basedir = MORVEK_SAMPLE_DIR;
        static char program[] = "morvek-test";
        static char option[] = "-basedir";
        static char* args[] = {program, option, basedir.data()};
        COM_SetupArgs(3, args);
        COM_SetupSearchPath();
        W_LoadWadFile("gfx.wad");
    }

    // A missing file gives an empty string, so callers see it as a wrong size and not as a crash.
    // The length comes from the global com_filesize and must be read before another load changes
    // it. The bytes are copied out before the zone block is freed.
    static std::string File(const std::string& name) {
        unsigned char* data = COM_LoadFile(name.c_str(), COM_LOAD_ZONE);
        if (!data) return {};
        std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(com_filesize));
        Z_Free(data);
        return bytes;
    }

    // The -1 sides mark a picture that could not be read; a test that asks for a width above 0
    // catches it.
    struct Pic {
        int width = -1, height = -1;
        std::string texels;
        // The cast makes the index the same byte the string holds, so 255 is found even where char
        // is signed.
        bool Has(uint8_t index) const { return texels.find(static_cast<char>(index)) != std::string::npos; }
    };

    // The file is two 4-byte integers, width and height, then one byte per texel. A file shorter
    // than those 8 bytes leaves the sides at -1. The texel count is not compared with the sides
    // here; PicturesFitWhereTheyAreDrawn does that.
    static Pic Lmp(const std::string& name) {
        std::string bytes = File("gfx/" + name + ".lmp");
        Pic p;
        if (bytes.size() < 8) return p;
        std::memcpy(&p.width, bytes.data(), 4);
        std::memcpy(&p.height, bytes.data() + 4, 4);
        p.texels = bytes.substr(8);
        return p;
    }

    // The texel count is taken from the lump's size in the WAD directory, less the 8 bytes of
    // width and height, and not from the sides themselves.
    static Pic Lump(const std::string& name) {
        wad_lumpinfo_t* info = W_GetLumpinfo(name.c_str());
        auto* pic = static_cast<pic_header_t*>(W_GetLumpData(name.c_str()));
        Pic p{pic->width, pic->height, std::string(reinterpret_cast<char*>(pic->data), static_cast<size_t>(info->disksize - 8))};
        return p;
    }
};

// This list is the engine's, written out from what its readers load by name.
const std::vector<std::string> kLmpNames = {
    "palette",  "colormap", "conback",  "pause",    "loading",  "vidmodes", "kplaque",  "menudot1", "menudot2",
    "menudot3", "menudot4", "menudot5", "menudot6", "box_tl",   "box_ml",   "box_bl",   "box_tr",   "box_mr",
    "box_br",   "box_tm",   "box_mm",   "box_mm2",  "box_bm",   "ttl_main", "ttl_sgl",  "p_load",   "p_save",
    "p_multi",  "p_option", "ttl_cstm", "mainmenu", "sp_menu",  "mp_menu",  "netmen1",  "netmen2",  "netmen3",
    "netmen4",  "netmen5",  "dim_ipx",  "dim_tcp",  "menuplyr", "help0",    "help1",    "help2",    "help3",
    "help4",    "help5",    "ranking",  "complete", "inter",    "finale"};

// Paths are relative to sound/. The ambience/ prefix has a meaning here:
// SoundsAreMonoPcmAndLoopsLoop demands a loop point of those sounds and forbids one in the others.
const std::vector<std::string> kSounds = {
    "misc/menu1.wav",     "misc/menu2.wav",    "misc/menu3.wav",     "misc/talk.wav",     "wizard/hit.wav",
    "hknight/hit.wav",    "weapons/tink1.wav", "weapons/ric1.wav",   "weapons/ric2.wav",  "weapons/ric3.wav",
    "weapons/r_exp3.wav", "misc/h2ohit1.wav",  "demon/dland2.wav",   "ambience/water1.wav", "ambience/wind2.wav",
    "weapons/blaster.wav", "weapons/orb.wav",   "player/pain.wav",    "player/death.wav", "player/spawn.wav",
    "monster/pain.wav",   "monster/death.wav", "monster/bite.wav"};

struct Size {
    int w, h;
};

// Every picture lump the status bar, screen and 2D drawing load, the expansion packs' included.
std::vector<std::pair<std::string, Size>> PictureLumps() {
    std::vector<std::pair<std::string, Size>> lumps = {{"disc", {24, 24}}, {"backtile", {64, 64}}, {"ram", {32, 32}},
                                                       {"net", {32, 32}},  {"turtle", {32, 32}},   {"sbar", {320, 24}},
                                                       {"ibar", {320, 24}}, {"scorebar", {320, 24}}};
    auto add = [&](const std::string& name, Size s) { lumps.push_back({name, s}); };
    for (int d = 0; d < 10; d++) {
        add("num_" + std::to_string(d), {24, 24});
        add("anum_" + std::to_string(d), {24, 24});
    }
    for (const char* n : {"num_minus", "num_colon", "num_slash", "anum_minus", "sb_shells", "sb_nails", "sb_rocket",
                          "sb_cells", "sb_armor1", "sb_armor2", "sb_armor3", "face_invis", "face_invul2", "face_inv2",
                          "face_quad", "r_teambord", "r_ammolava", "r_ammomulti", "r_ammoplasma"}) {
        add(n, {24, 24});
    }
    for (int f = 1; f <= 5; f++) {
        add("face" + std::to_string(f), {24, 24});
        add("face_p" + std::to_string(f), {24, 24});
    }
    // Seven pictures for each of the 12 names, 84 lumps in all: inv_, inv2_ and inva1_ to inva5_.
    for (const char* w : {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng", "laser",
                          "mjolnir", "gren_prox", "prox_gren", "prox"}) {
        add(std::string("inv_") + w, {24, 16});
        add(std::string("inv2_") + w, {24, 16});
        for (int k = 1; k <= 5; k++) add("inva" + std::to_string(k) + "_" + w, {24, 16});
    }
    for (const char* n : {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad", "sb_wsuit", "sb_eshld",
                          "r_shield1", "r_agrav1"}) {
        add(n, {16, 16});
    }
    for (int s = 1; s <= 4; s++) add("sb_sigil" + std::to_string(s), {8, 16});
    for (const char* n : {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"}) add(n, {24, 16});
    add("r_invbar1", {320, 24});
    add("r_invbar2", {320, 24});

    return lumps;
}

TEST_F(SampleGame, EveryNamedFileResolves) {
    std::vector<std::string> names = {"gfx.wad", "morvek.rc", "default.cfg"};
    for (const auto& n : kLmpNames) names.push_back("gfx/" + n + ".lmp");
    for (const auto& s : kSounds) names.push_back("sound/" + s);
    // The new-game page offers these levels by name.
    for (int e = 0; e < game_episode_count; e++) {
        // An episode is a run of level_count entries in game_levels that starts at first_level, so
        // l counts within the episode and not over the whole table.
        for (int l = 0; l < game_episodes[e].level_count; l++) {
            names.push_back(std::string("maps/") + game_levels[game_episodes[e].first_level + l].map_name + ".bsp");
        }
    }
    for (const auto& name : names) {
        int handle;
        // The call gives the file's length, so an empty file fails here as well as a missing one.
        EXPECT_GT(COM_OpenFileHandle(name.c_str(), &handle), 0) << name;
        if (handle > 0) COM_CloseFileHandle(handle);
    }
    // Looked for on disk directly, so it has to be in zu1 itself and not just somewhere on the
    // search path.
    EXPECT_TRUE(std::filesystem::exists(std::string(MORVEK_SAMPLE_DIR) + "/zu1/autoexec.cfg"));
}

TEST_F(SampleGame, WadLumpsHaveTheirSizes) {
    for (const auto& [name, size] : PictureLumps()) {
        EXPECT_EQ(W_GetLumpinfo(name.c_str())->type, WAD_TYPE_PICTURE) << name;
        Pic p = Lump(name);
        EXPECT_EQ(p.width, size.w) << name;
        EXPECT_EQ(p.height, size.h) << name;
    }
}

TEST_F(SampleGame, ConsoleCharacters) {
    wad_lumpinfo_t* info = W_GetLumpinfo("conchars");
    // 128 x 128 texels with no width and height in front, which is why the lump must not be typed
    // as a picture.
    EXPECT_EQ(info->disksize, 16384);
    EXPECT_NE(info->type, WAD_TYPE_PICTURE);
    auto* chars = static_cast<const uint8_t*>(W_GetLumpData("conchars"));
    // The sheet holds 16 glyphs of 8 x 8 in a row, and a row of glyphs takes 8 lines of 128 bytes,
    // so 1024. 'A' is 65: row 4, column 1, so its first texel is at 4 * 1024 + 8 = 4104.
    auto cell = [&](int code, int x, int y) { return chars[(code / 16) * 1024 + (code % 16) * 8 + y * 128 + x]; };
    // Counts the texels that are not 0, the value an empty spot of a glyph has.
    auto inked = [&](int code) {
        int n = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) n += cell(code, x, y) != 0;
        return n;
    };
    EXPECT_EQ(inked(' '), 0);
    EXPECT_EQ(inked(0), 0);
    // Every printable character, the crosshair '+' among them, and the special glyphs the
    // console, menus and status bar draw.
    for (int code = 33; code < 127; code++) EXPECT_GT(inked(code), 4) << code;
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31, 128, 129, 130, 131, 141}) {
        EXPECT_GT(inked(code), 1) << code;
    }
    // The small digits are codes 18 to 27, apart from the ordinary '0' to '9' at 48 to 57.
    for (int digit = 0; digit < 10; digit++) EXPECT_GT(inked(18 + digit), 4) << "small digit " << digit;
    // The alternate set has the same shapes in another colour.
    for (int code : {int{'A'}, int{'z'}, int{'0'}, 13}) {
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                EXPECT_EQ(cell(code, x, y) != 0, cell(code + 128, x, y) != 0) << code;
                // Only texels above 2 have to change colour; 1 and 2 may be the same in both sets.
                if (cell(code, x, y) > 2) {
                    EXPECT_NE(cell(code, x, y), cell(code + 128, x, y)) << code;
                }
            }
        }
    }
}

// Where each picture is drawn on the 320 x 200 menu page; -1 centres it.
struct Placement {
    const char* name;
    int x, y;
    int max_w, max_h; // 0: no limit beyond the page
    bool transparent;
};

TEST_F(SampleGame, PicturesFitWhereTheyAreDrawn) {
    std::vector<Placement> places = {
        {"conback", 0, 0, 320, 200, false},  {"pause", -1, 0, 0, 152, false},    {"loading", -1, 0, 0, 152, false},
        {"vidmodes", -1, 4, 0, 0, false},     {"kplaque", 16, 4, 0, 0, true},     {"ttl_main", -1, 4, 0, 0, false},
        {"ttl_sgl", -1, 4, 0, 0, false},      {"p_load", -1, 4, 0, 0, false},     {"p_save", -1, 4, 0, 0, false},
        {"p_multi", -1, 4, 0, 0, false},      {"p_option", -1, 4, 0, 0, false},   {"ttl_cstm", -1, 4, 0, 0, false},
        {"mainmenu", 72, 32, 0, 100, false},  {"sp_menu", 72, 32, 0, 60, false},  {"mp_menu", 72, 32, 0, 60, false},
        {"netmen1", 72, 32, 0, 19, false},    {"netmen2", 72, 51, 0, 19, false},  {"netmen3", 72, 70, 0, 19, false},
        {"netmen4", 72, 89, 0, 19, false},    {"netmen5", 72, 108, 0, 19, false}, {"dim_ipx", 72, 70, 0, 19, false},
        {"dim_tcp", 72, 89, 0, 19, false},    {"menuplyr", 176, 76, 48, 56, true}, {"ranking", -1, 8, 0, 0, false},
        {"complete", 64, 24, 0, 0, false},    {"inter", 0, 56, 0, 144, true},     {"finale", -1, 16, 0, 0, false},
    };
    for (int f = 1; f <= 6; f++) {
        // Placement keeps a bare char pointer, so the strings must outlive the loop and must not
        // move. A fixed static array gives both; a string local to the loop would leave the
        // pointers dangling.
        static std::string names[6];
        names[f - 1] = "menudot" + std::to_string(f);
        // The y is that of the fifth menu row, 32 + 4 * 20 = 112, the lowest spot tested for the
        // dot; at most 16 high, it ends by 128.
        places.push_back({names[f - 1].c_str(), 54, 32 + 20 * 4, 16, 16, true});
    }
    for (int h = 0; h < 6; h++) {
        static std::string names[6];
        names[h] = "help" + std::to_string(h);
        places.push_back({names[h].c_str(), 0, 0, 320, 200, false});
    }
    for (const Placement& pl : places) {
        Pic p = Lmp(pl.name);
        ASSERT_GT(p.width, 0) << pl.name;
        // Stops the test on a mismatch, since the search for 255 further down means nothing if
        // texels are missing or left over.
        ASSERT_EQ(p.texels.size(), static_cast<size_t>(p.width) * p.height) << pl.name;
        // A picture 96 wide is centred at (320 - 96) / 2 = 112. One of 321 still gets x = 0,
        // because -1 / 2 rounds to 0, and is caught by the right-edge check instead.
        int x = pl.x < 0 ? (320 - p.width) / 2 : pl.x;
        EXPECT_GE(x, 0) << pl.name;
        EXPECT_LE(x + p.width, 320) << pl.name;
        EXPECT_LE(pl.y + p.height, 200) << pl.name;
        if (pl.max_w) {
            EXPECT_LE(p.width, pl.max_w) << pl.name;
        }
        if (pl.max_h) {
            EXPECT_LE(p.height, pl.max_h) << pl.name;
        }
        // Transparent drawers skip 255 around the shape; opaque pictures never hold it.
        EXPECT_EQ(p.Has(255), pl.transparent) << pl.name;
    }
    EXPECT_EQ(Lmp("conback").width, 320);
    EXPECT_EQ(Lmp("conback").height, 200);
    // Titles leave the plaque's columns (16-47) free.
    for (const char* t : {"ttl_main", "ttl_sgl", "p_load", "p_save", "p_multi", "p_option", "ttl_cstm"}) {
        // This allows titles up to 224 wide: (320 - 224) / 2 = 48, while 225 already gives 47.
        EXPECT_GE((320 - Lmp(t).width) / 2, 48) << t;
    }
}

// The corners and sides are 8 x 8 and the middle pieces 16 x 8, so all pieces share one height and
// a box is built from rows of 8.
TEST_F(SampleGame, FramedBoxPieces) {
    for (const char* n : {"box_tl", "box_ml", "box_bl", "box_tr", "box_mr", "box_br"}) {
        EXPECT_EQ(Lmp(n).width, 8) << n;
        EXPECT_EQ(Lmp(n).height, 8) << n;
    }
    for (const char* n : {"box_tm", "box_mm", "box_mm2", "box_bm"}) {
        EXPECT_EQ(Lmp(n).width, 16) << n;
        EXPECT_EQ(Lmp(n).height, 8) << n;
    }
}

TEST_F(SampleGame, ConsoleBackgroundLeavesRoomForTheVersion) {
    // The rectangle read below is indexed with rows of 320, a width that
    // PicturesFitWhereTheyAreDrawn checks.
    Pic p = Lmp("conback");
    std::set<char> colours;
    for (int y = 186; y <= 193; y++)
        for (int x = 197; x <= 309; x++) colours.insert(p.texels[static_cast<size_t>(y) * 320 + x]);
    EXPECT_EQ(colours.size(), 1u);
}

TEST_F(SampleGame, PlayerPictureUsesTheTranslatedRows) {
    Pic p = Lmp("menuplyr");
    EXPECT_LE(p.width * p.height, 4096);
    bool shirt = false, pants = false;
    for (char c : p.texels) {
        auto v = static_cast<uint8_t>(c);
        // Palette rows 1 (16-31) and 6 (96-111) hold the shirt and pants colours. One texel in
        // each range is enough to pass.
        shirt |= v >= 16 && v < 32;
        pants |= v >= 96 && v < 112;
    }
    EXPECT_TRUE(shirt);
    EXPECT_TRUE(pants);
}

TEST_F(SampleGame, PaletteAndColourMap) {
    std::string pal = File("gfx/palette.lmp");
    // 256 colours of three bytes: red, green, blue.
    ASSERT_EQ(pal.size(), 768u);
    auto rgb = [&](int i) {
        // The casts keep a byte above 127 from turning negative where char is signed, which would
        // upset the brightness sums.
        return std::array<int, 3>{static_cast<uint8_t>(pal[3 * i]), static_cast<uint8_t>(pal[3 * i + 1]),
                                  static_cast<uint8_t>(pal[3 * i + 2])};
    };
    auto brightness = [&](int i) { return rgb(i)[0] + rgb(i)[1] + rgb(i)[2]; };
    EXPECT_EQ(brightness(0), 0);
    EXPECT_GT(brightness(1), 0);
    std::set<std::array<int, 3>> distinct;
    // Only the first 224 colours, 14 rows of 16, must differ from each other; the last 32 are left
    // out here and in the row check below.
    for (int i = 0; i < 224; i++) distinct.insert(rgb(i));
    EXPECT_EQ(distinct.size(), 224u);
    for (int row = 0; row < 14; row++) {
        for (int k = 1; k < 16; k++) {
            int a = brightness(row * 16 + k - 1), b = brightness(row * 16 + k);
            // Rows 0-7 climb and rows 8-13 fall, strictly, so two neighbours of equal brightness
            // fail too.
            if (row < 8) {
                EXPECT_LT(a, b) << "row " << row << " runs dark to bright";
            } else {
                EXPECT_GT(a, b) << "row " << row << " runs bright to dark";
            }
        }
    }
    for (int i = 96; i < 111; i++) EXPECT_GT(brightness(111), brightness(i));

    std::string map = File("gfx/colormap.lmp");
    // 64 light rows of 256 entries each; a longer file is accepted.
    ASSERT_GE(map.size(), 16384u);
    auto at = [&](int row, int c) { return static_cast<uint8_t>(map[static_cast<size_t>(row) * 256 + c]); };
    for (int c = 0; c < 224; c++) {
        // Row 32 is normal light and maps each colour to itself. Row 0 may only brighten and row
        // 63 only darken, to a sum of at most 96 over the three channels.
        EXPECT_EQ(at(32, c), c);
        EXPECT_GE(brightness(at(0, c)), brightness(c));
        EXPECT_LE(brightness(at(63, c)), brightness(c));
        EXPECT_LE(brightness(at(63, c)), 96) << "row 63 is near black";
    }
    // The last 32 colours ignore light: they map to themselves in every row.
    for (int c = 224; c < 256; c++)
        for (int row = 0; row < 64; row++) EXPECT_EQ(at(row, c), c);
}

// A minimal reader of the sample's own WAV files.
struct Wav {
    bool riff = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    // -1 means the chunk was not found. A cue of 0 is a real loop point, at the first sample.
    int64_t samples = -1, cue = -1;
};

// Walks the chunks after the 12-byte RIFF header and picks out three of them, passing over the
// rest. Anything that is not RIFF/WAVE comes back with riff false and the other fields at their
// defaults.
Wav ReadWav(const std::string& b) {
    Wav w;
    // Little-endian, built from the highest byte down: the bytes 17 and 43 give 43 * 256 + 17 =
    // 11025. The 64-bit result keeps a 4-byte value from going negative.
    auto le = [&](size_t at, int n) {
        int64_t v = 0;
        for (int i = n - 1; i >= 0; i--) v = v * 256 + static_cast<uint8_t>(b[at + i]);
        return v;
    };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
    w.riff = true;
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string tag = b.substr(at, 4);
        auto length = static_cast<size_t>(le(at + 4, 4));
        if (tag == "fmt ") {
            w.format = static_cast<int>(le(at + 8, 2));
            w.channels = static_cast<int>(le(at + 10, 2));
            w.rate = static_cast<int>(le(at + 12, 4));
            // The 6 bytes skipped after the rate are the byte rate and the block size.
            w.bits = static_cast<int>(le(at + 22, 2));
        } else if (tag == "data") {
            // Two bytes a sample, which holds only for 16-bit mono; the test checks both beside
            // this count.
            w.samples = static_cast<int64_t>(length) / 2;
        } else if (tag == "cue ") {
            // The chunk's data starts with a 4-byte count, then the first cue point, whose last
            // field, 20 bytes in, is its sample offset: 8 + 4 + 20 = 32.
            w.cue = le(at + 32, 4);
        }
        // Chunks are padded to an even length, and the pad byte is not in the stored length: one
        // of 5 bytes moves on by 8 + 5 + 1 = 14. Without the pad, every later tag would be read
        // one byte off.
        at += 8 + length + (length & 1);
    }
    return w;
}

TEST_F(SampleGame, SoundsAreMonoPcmAndLoopsLoop) {
    for (const std::string& name : kSounds) {
        Wav w = ReadWav(File("sound/" + name));
        EXPECT_TRUE(w.riff) << name;
        EXPECT_EQ(w.format, 1) << name;
        EXPECT_EQ(w.channels, 1) << name;
        EXPECT_EQ(w.rate, 11025) << name;
        EXPECT_EQ(w.bits, 16) << name;
        EXPECT_GT(w.samples, 100) << name;
        bool loop = name.rfind("ambience/", 0) == 0;
        if (loop) {
            EXPECT_GE(w.cue, 0) << name;
            // Leaves at least two samples to repeat between the loop point and the end.
            EXPECT_LT(w.cue, w.samples - 1) << name;
        } else {
            EXPECT_EQ(w.cue, -1) << name;
        }
    }
}

TEST_F(SampleGame, StartScripts) {
    // Searched as one block, so the four lines must follow each other directly. The order lets the
    // saved config override the defaults, autoexec.cfg override both, and the command line's +
    // commands come last.
    EXPECT_EQ(File("morvek.rc").find("exec default.cfg\nexec config.cfg\nexec autoexec.cfg\nstuffcmds\n") !=
                  std::string::npos,
              true);
    std::string cfg = File("default.cfg");
    // The closing newline is part of each text. It also keeps "unbindall\n" from matching the
    // quoted unbindall inside the alias line, which the order check below relies on.
    for (const char* line : {"alias resetall \"unbindall\"\n", "unbindall\n", "bind \"`\" \"toggleconsole\"\n",
                             "bind \"~\" \"toggleconsole\"\n", "bind w \"+forward\"\n", "bind SPACE \"+jump\"\n",
                             "bind MOUSE1 \"+attack\"\n", "bind CTRL \"+attack\"\n", "bind 8 \"impulse 8\"\n",
                             "bind TAB \"+showscores\"\n", "bind t \"messagemode\"\n", "bind SHIFT \"+speed\"\n"}) {
        EXPECT_NE(cfg.find(line), std::string::npos) << line;
    }
    // resetall must be defined before the options menu's reset runs it.
    EXPECT_LT(cfg.find("alias resetall"), cfg.find("unbindall\n"));
}

// GLMorvek packs WAD pictures with both sides below 64 into two 256 x 256 blocks, filling each
// block's columns from the top; a picture that fits neither is fatal. All of ours must fit, the
// expansion packs' included.
TEST_F(SampleGame, SmallWadPicturesFitTheScrap) {
    // For each block, the first free row of each of its 256 columns. All start at 0, and a column
    // only ever grows.
    std::array<std::array<int, 256>, 2> heights{};
    int placed = 0;
    for (const auto& [name, size] : PictureLumps()) {
        Pic p = Lump(name);
        // One side of 64 or more is enough to keep a picture out of the scrap, as with the 320 x
        // 24 bars.
        if (p.width >= 64 || p.height >= 64) continue;
        bool done = false;
        for (auto& block : heights) {
            // best is the lowest row found so far at which the picture can lie; 256 means no place
            // yet.
            int best = 256, chosen = 0;
            for (int x = 0; x < 256 - p.width; x++) {
                int top = 0;
                int i = 0;
                for (; i < p.width; i++) {
                    // A column as high as best rules this x out. Equal counts as no better, so the
                    // leftmost of equal places wins.
                    if (block[x + i] >= best) break;
                    top = std::max(top, block[x + i]);
                }
                // Reached only when every column under the picture was below best, so top, the
                // highest of them, is an improvement. With columns 0-23 filled to 24 by disc, the
                // 32-wide ram first gets row 24 at x = 0, then row 0 at x = 24, and stays there.
                if (i == p.width) {
                    best = top;
                    chosen = x;
                }
            }
            // Too tall for this block, so the next one is tried. This also covers a search that
            // found no place, where best is still 256.
            if (best + p.height > 256) continue;
            // All columns rise to the same height, so any gap under the picture is lost for later
            // ones.
            for (int i = 0; i < p.width; i++) block[chosen + i] = best + p.height;
            done = true;
            break;
        }
        EXPECT_TRUE(done) << name << " does not fit the scrap";
        placed++;
    }
    // Guards against a pass with hardly anything packed. The list has 162 lumps, and at their
    // listed sizes six are too big for the scrap, which leaves 156.
    EXPECT_GT(placed, 100);
}

} // namespace
