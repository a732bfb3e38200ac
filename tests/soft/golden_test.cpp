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
#include "client/menu_help.h"
#include "client/menu_lan.h"
#include "client/menu_settings.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "devices/sound.h"
#include "net/net.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/scene.h"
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

// The settings pages over the darkened console background, each with its values set as a player
// would have them; the cursor (host time 1000) on the row named.
class SettingsGoldenTest : public GoldenTest {
protected:
    void SetUp() override {
        GoldenTest::SetUp();
        for (cvar_rec_t* v : {&v_gamma, &sensitivity, &bgmvolume, &volume, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed,
                              &cl_upspeed, &freelook, &m_pitch, &lookspring, &crosshair, &cl_crosshaircentered,
                              &r_drawviewmodel, &r_truegunangle, &cx_suitblend, &cl_rollangle, &cl_keypad, &cx_moveup,
                              &ambient_level})
            if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
        UseFrame(320, 200);
        host_elapsed_time = 1000;
        vid_layer.display_state = VIDMODE_WINDOW;
        menu_video_draw_hook = VID_DrawModesMenu;
    }
    void TearDown() override {
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        menu_video_draw_hook = nullptr;
        GoldenTest::TearDown();
    }
    void Render(int32_t state) {
        key_dest = KEYDEST_MENU;
        menu_state = state;
        Draw_ConsoleBack(200);
        scr_con_current = 0;
        M_Render();
    }
};

// The options page in a window: the plaque and "OPTIONS" title, all sixteen rows; sliders for
// screen size 100 (knob at 7/9), field of view 90 (left end), brightness 0.8 (two fifths),
// mouse speed 11 (middle), CD volume 1 (right end), volume 0.7; always run "on", mouse look "on",
// invert "off", lookspring "off", use mouse "on"; the cursor on Brightness.
TEST_F(SettingsGoldenTest, TheOptionsPageAt320x200) {
    const std::pair<const char*, const char*> values[] = {
        {"viewsize", "100"}, {"fov", "90"}, {"gamma", "0.8"}, {"sensitivity", "11"}, {"bgmvolume", "1"},
        {"volume", "0.7"}, {"cl_forwardspeed", "400"}, {"cl_upspeed", "200"}, {"freelook", "1"},
        {"m_pitch", "0.022"}, {"lookspring", "0"}, {"_windowed_mouse", "1"}};
    for (const auto& [name, value] : values) Cvar_Set(name, value);
    options_cursor = 5;
    Render(MENU_STATE_OPTIONS);
    ExpectGolden("options_320x200.pcx");
}

// The key page over the sample's default.cfg: "CONTROLS", the help line, the 18 actions with
// their keys ("CTRL or MOUSE1" for attack, "SPACE" for jump, "w or UPARROW" and "s or DOWNARROW"
// for moving, "q" for the weapon change, "???" where nothing is bound), the cursor on "jump".
TEST_F(SettingsGoldenTest, TheKeyPageOverTheDefaultBindingsAt320x200) {
    RunCommand("exec default.cfg");
    keys_cursor = 1;
    keys_grabbing = 0;
    Render(MENU_STATE_KEYS);
    RunCommand("unbindall");
    ExpectGolden("keys_320x200.pcx");
}

// The preferences page: "view setup" and "interface" headings; crosshair "on", draw weapon "on",
// weapon style "classic", view blends "deathmatch", disable bobbing "off", keypad "off", fast
// console "off", jump is moveup "on", ambient "on", vsync and max frames "n/a", show framerate
// "off", directinput mouse "off", keyboard automap "off"; the cursor on "view blends".
TEST_F(SettingsGoldenTest, ThePreferencesPageAt320x200) {
    const std::pair<const char*, const char*> values[] = {
        {"crosshair", "1"}, {"cl_crosshaircentered", "0"}, {"r_drawviewmodel", "1"}, {"r_truegunangle", "0"},
        {"cx_suitblend", "0.3"}, {"cl_rollangle", "2"}, {"cl_keypad", "0"}, {"scr_conspeed", "300"},
        {"cx_moveup", "1"}, {"ambient_level", "0.3"}, {"cx_drawfps", "0"}};
    for (const auto& [name, value] : values) Cvar_Set(name, value);
    international_keymap = 0;
    preferences_cursor = 5;
    Render(MENU_STATE_PREFERENCES);
    ExpectGolden("preferences_320x200.pcx");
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

namespace {
class StatusBarGoldenTest : public GoldenTest {
protected:
    void SetUp() override {
        GoldenTest::SetUp();
        for (cvar_rec_t* v : {&cx_teamscores, &cx_timer, &cx_scoreboard_pings})
            if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
        Sbar_LoadPictures();
        saved_cl = cl;
        cl = client_level_t{};
        cl.scores = scores;
        cl.team_tallies = teams;
        cl.time = 100;
        cl.match_minutes = 255;
        for (float& t : cl.item_pickup_times) t = -100;
        cl.pain_face_until = -100;
        sb_showscores = 0;
    }
    void TearDown() override {
        cl = saved_cl;
        sb_showscores = 0;
        GoldenTest::TearDown();
    }
    void Player(int slot, const char* name, int frags, int colors, int ping) {
        Str_CopyBounded(scores[slot].name, name, sizeof(scores[slot].name));
        scores[slot].frags = frags;
        scores[slot].colors = colors;
        scores[slot].ping = ping;
    }
    void DeathmatchOfFour() {
        cl.maxclients = 4;
        cl.game_type = 1;
        cl.view_ent_num = 2;
        cl.stats[CSTAT_HEALTH] = 100;
        Player(0, "alice", 12, 0x4D, 35);
        Player(1, "bob", 7, 0x2B, 120);
        Player(2, "a name thirty-one characters lo", 7, 0x90, 0);
        Player(3, "dora", -3, 0x00, 999);
        cl.ping_update_time = cl.time;
    }
    void Draw(int width, int height, int lines) {
        UseFrame(width, height, 0);
        scr_sbar_lines = lines;
        scr_con_current = 0;
        Sbar_MarkDirty();
        Sbar_Render();
        EXPECT_TRUE(GuardIntact());
    }

    client_level_t saved_cl{};
    player_score_t scores[16] = {};
    team_tally_t teams[TEAM_SLOTS] = {};
};

// The bar and inventory of a single-player game: the shotgun slot active, the nailgun flashing
// (its second pickup frame), the first key, quad, two sigils; armour 45 with the first armour
// picture, face2 at health 73, shells 8 in the alternate digits and the small ammunition counts.
TEST_F(StatusBarGoldenTest, SinglePlayerAt320x200) {
    cl.maxclients = 1;
    cl.items = 1 | 2 | 4 | 256 | 8192 | (1 << 17) | (1 << 22) | (1 << 28) | (1 << 29);
    cl.stats[CSTAT_ACTIVE_WEAPON] = 1;
    cl.item_pickup_times[2] = static_cast<float>(cl.time - 0.15);
    cl.stats[CSTAT_ARMOR] = 45;
    cl.stats[CSTAT_HEALTH] = 73;
    cl.stats[CSTAT_AMMO] = 8;
    cl.stats[CSTAT_SHELLS] = 8;
    cl.stats[CSTAT_NAILS] = 120;
    cl.stats[CSTAT_ROCKETS] = 5;
    cl.stats[CSTAT_CELLS] = 0;
    Draw(320, 200, 48);
    ExpectGolden("sbar_single_320x200.pcx");
}

// The deathmatch ranking: frags 12, 7, 7, -3 with the two sevens in slot order, the colour bars,
// the ping column under its heading (the third player has none), the viewer's brackets on bob,
// and a 31-character name cut at the frame's right edge.
TEST_F(StatusBarGoldenTest, DeathmatchRankingAt320x200) {
    DeathmatchOfFour();
    sb_showscores = 1;
    Draw(320, 200, 48);
    ExpectGolden("sbar_ranking_320x200.pcx");
}

// Deathmatch on a wide frame: the bar at x 0, the frag panel cut to two rows by the match clock
// (4:40 left), and the mini scoreboard right of the bar with the viewer in brackets.
TEST_F(StatusBarGoldenTest, DeathmatchAt640x480) {
    DeathmatchOfFour();
    cl.items = 1 | 256;
    cl.stats[CSTAT_ACTIVE_WEAPON] = 1;
    cl.stats[CSTAT_AMMO] = 25;
    cl.stats[CSTAT_SHELLS] = 25;
    cl.match_minutes = 5;
    cl.match_seconds = 0;
    cl.match_clock_start = cl.time - 20;
    Draw(640, 480, 48);
    ExpectGolden("sbar_deathmatch_640x480.pcx");
}
// The server list over the darkened game view: the multiplayer title, two entries sorted by
// title ("alpha" before "beta" although found second), the first with its player counts 3/ 8,
// the second without (no limit given), and the blinking cursor beside the second.
TEST_F(GoldenTest, AServerListOfTwoAt320x200) {
    UseFrame(320, 200, 40);
    host_elapsed_time = 1000;
    scr_con_current = 0;
    server_entry_t found[2] = {};
    Str_CopyBounded(found[0].host_title, "beta", sizeof(found[0].host_title));
    Str_CopyBounded(found[0].map_text, "start", sizeof(found[0].map_text));
    Str_CopyBounded(found[1].host_title, "alpha", sizeof(found[1].host_title));
    Str_CopyBounded(found[1].map_text, "arena", sizeof(found[1].map_text));
    found[1].players = 3;
    found[1].player_limit = 8;
    server_list[0] = found[0];
    server_list[1] = found[1];
    server_list_count = 2;
    key_dest = KEYDEST_MENU;
    menu_state = MENU_STATE_SERVER_LIST;
    server_list_sorted = 0;
    server_cursor = 1;
    M_Render();
    server_list_count = 0;
    ExpectGolden("serverlist_320x200.pcx");
}

// The about page over the darkened game view: the framed box, the version line, the five credit
// lines, the page-turn line in the alternate set and the two spinners (frames 2 and 6, an eighth
// of a second in).
TEST_F(GoldenTest, TheAboutPageAt320x200) {
    UseFrame(320, 200, 40);
    host_elapsed_time = 1000.125;
    scr_con_current = 0;
    menu_help();
    M_Render();
    ExpectGolden("about_320x200.pcx");
}
} // namespace
