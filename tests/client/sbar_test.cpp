// The status bar and scoreboards from state fixtures in `cl`, through the render doubles' trace
// (pictures by name, characters by code, fills by colour).
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/iplog.h"
#include "tests/client/client_fixture.h"

namespace {
// Checks what the status bar and scoreboards draw by setting fields of the global client state and
// comparing the strings that the drawing doubles record. SetUp enters a level and writes a quiet
// baseline, with no clock, no flash and no pain face, and a test then changes the few fields it is
// about. Render marks the bar dirty, empties the trace, redraws once and returns the trace, which
// Has and Row then search. The expected coordinates are exact screen pixels: on the 320 by 200
// screen the 48-line bar starts at y 152. Tests that call a drawing function directly have to
// empty the trace themselves first.
constexpr int32_t kShells = 256;
constexpr int32_t kInvisibility = 1 << 19, kInvulnerability = 1 << 20, kQuad = 1 << 22;

class SbarTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        vid.width = 320;
        vid.height = 200;
        // With one page a single redraw settles the bar, which both the once-per-page test and the
        // flash test's look at sb_updates depend on.
        vid.page_count = 1;
        scr_con_current = 0;
        scr_sbar_lines = 48;
        sb_showscores = 0;
        iplog_capacity = 0;
        Cvar_Set("cx_timer", "1");
        Cvar_Set("cx_teamscores", "1");
        Cvar_Set("cx_scoreboard_pings", "1");
        EnterLevel(4);
        // Health must be above zero here, because at zero the bar gives way to the scoreboard even
        // while sb_showscores is 0.
        cl.stats[CSTAT_HEALTH] = 100;
        cl.time = 50;
        // 255 minutes means there is no match clock, so the right end of the bar stays free for
        // frag columns.
        cl.match_minutes = 255;
        // Far enough before cl.time that no weapon counts as just picked up.
        for (float& t : cl.item_pickup_times) t = -100;
        cl.pain_face_until = -100;
    }

    // The trace of one redraw of the bar.
    std::vector<std::string> Render() {
        // Without the mark a second call in the same test would draw nothing and return an empty
        // trace.
        Sbar_MarkDirty();
        Doubles_ClearTrace();
        Sbar_Render();
        return double_trace;
    }
    // Compares whole entries, so the coordinates and the last argument must match exactly; a
    // prefix is not enough.
    static bool Has(const std::vector<std::string>& trace, const std::string& entry) {
        return std::find(trace.begin(), trace.end(), entry) != trace.end();
    }
    // Characters drawn on one row from x on, as text (alternate set shown as its plain code).
    static std::string Row(const std::vector<std::string>& trace, int y, int x_from, int x_to) {
        std::vector<std::pair<int, char>> cells;
        for (const std::string& e : trace) {
            int x, row, code;
            // sscanf yields 3 only for a character entry with all its numbers, so pictures, text
            // and fills drop out. Masking with 127 turns an alternate code such as 177 into 49,
            // the digit 1.
            if (std::sscanf(e.c_str(), "Draw_CharAt %d %d %d", &x, &row, &code) == 3 && row == y && x >= x_from && x < x_to)
                cells.emplace_back(x, static_cast<char>(code & 127));
        }
        // Sorting by x makes the text read from left to right whatever order the characters were
        // drawn in.
        std::sort(cells.begin(), cells.end());
        std::string text;
        for (auto& c : cells) text += c.second;
        return text;
    }
    // Slots count from 0 while cl.view_ent_num counts from 1, so slot 0 is view entity 1. The high
    // four bits of colors are the top colour and the low four the bottom one.
    void Player(int slot, const char* name, int frags, int colors, int ping = 0) {
        Str_CopyBounded(cl.scores[slot].name, name, sizeof(cl.scores[slot].name));
        cl.scores[slot].frags = frags;
        cl.scores[slot].colors = colors;
        cl.scores[slot].ping = ping;
    }
};

// Health picks a face in steps of twenty, so 19 gives face5 and 20 gives face4, and values above
// 100 stay at face1. Among the power-ups, invisibility together with invulnerability beats quad,
// and quad beats invisibility alone. The pain row works because 50.2 is just after the baseline
// time of 50.
TEST_F(SbarTest, TheFaceFollowsHealthPainAndPowerUps) {
    struct face_case_t {
        int32_t health, items;
        float pain_until;
        const char* face;
    };
    for (face_case_t c : {face_case_t{5, 0, -100, "face5"}, {19, 0, -100, "face5"}, {20, 0, -100, "face4"},
                          {99, 0, -100, "face1"}, {100, 0, -100, "face1"}, {250, 0, -100, "face1"},
                          {73, 0, 50.2f, "face_p2"}, {73, kInvisibility | kInvulnerability | kQuad, -100, "face_inv2"},
                          {73, kQuad | kInvisibility, -100, "face_quad"}, {73, kInvisibility, -100, "face_invis"},
                          {73, kInvulnerability, -100, "face_invul2"}}) {
        cl.stats[CSTAT_HEALTH] = c.health;
        cl.items = c.items;
        cl.pain_face_until = c.pain_until;
        EXPECT_TRUE(Has(Render(), std::string("Draw_Pic 112 176 ") + c.face)) << c.health << " " << c.items;
    }
}

// A number wider than its three cells keeps its last digits, so 1234 shows 234. A shorter one is
// set to the right, with the minus just before its first digit. INT32_MIN has no positive
// counterpart in 32 bits, yet must still end in 648.
TEST_F(SbarTest, NumbersShowTheirLastDigitsAndTheMinus) {
    struct number_case_t {
        int32_t value;
        int colour;
        std::vector<std::string> trace;
    };
    for (const number_case_t& c :
         {number_case_t{1234, 0, {"Draw_TransPic 0 176 num_2", "Draw_TransPic 24 176 num_3", "Draw_TransPic 48 176 num_4"}},
          {-5, 1, {"Draw_TransPic 24 176 anum_minus", "Draw_TransPic 48 176 anum_5"}},
          {INT32_MIN, 0, {"Draw_TransPic 0 176 num_6", "Draw_TransPic 24 176 num_4", "Draw_TransPic 48 176 num_8"}},
          {7, 0, {"Draw_TransPic 48 176 num_7"}}}) {
        Doubles_ClearTrace();
        // The y argument counts from the top of the lower 24 lines, so 0 appears as 176. Colour 1
        // selects the anum pictures.
        Sbar_DrawNumber(0, 0, c.value, 3, c.colour);
        EXPECT_EQ(double_trace, c.trace) << c.value;
    }
}

// Armour and health change colour between 25 and 26, ammunition between 10 and 11. The entry
// looked for is the ones digit in the third cell, so 25 must show anum_5 and 26 num_6.
TEST_F(SbarTest, LowValuesTurnToTheAlternateDigits) {
    struct colour_case_t {
        int stat;
        int32_t value;
        std::string first_digit;
    };
    cl.items = kShells;
    for (const colour_case_t& c : {colour_case_t{CSTAT_ARMOR, 25, "Draw_TransPic 72 176 anum_5"},
                                   {CSTAT_ARMOR, 26, "Draw_TransPic 72 176 num_6"},
                                   {CSTAT_HEALTH, 25, "Draw_TransPic 184 176 anum_5"},
                                   {CSTAT_HEALTH, 26, "Draw_TransPic 184 176 num_6"},
                                   {CSTAT_AMMO, 10, "Draw_TransPic 296 176 anum_0"},
                                   {CSTAT_AMMO, 11, "Draw_TransPic 296 176 num_1"}}) {
        // All three go back to 50 in every round, so the stat under test is the one near its
        // limit.
        cl.stats[CSTAT_ARMOR] = 50;
        cl.stats[CSTAT_HEALTH] = 50;
        cl.stats[CSTAT_AMMO] = 50;
        cl.stats[c.stat] = c.value;
        EXPECT_TRUE(Has(Render(), c.first_digit)) << c.stat << " " << c.value;
    }
}

// Armour is 0 here, so three sixes can only come from the power-up taking the place of the stat.
TEST_F(SbarTest, InvulnerabilityShows666AndTheDisc) {
    cl.items = kInvulnerability;
    cl.stats[CSTAT_ARMOR] = 0;
    std::vector<std::string> trace = Render();
    for (const char* e : {"Draw_TransPic 24 176 anum_6", "Draw_TransPic 48 176 anum_6", "Draw_TransPic 72 176 anum_6",
                          "Draw_Pic 0 176 disc"})
        EXPECT_TRUE(Has(trace, e)) << e;
}

// The flash lasts one second and steps through five pictures at ten a second: 0.25 s is step 2,
// hence inva3, and 0.96875 s is step 9, which wraps to inva5. A negative age, a pickup later than
// the current time as after a rewind, must show the steady picture. The ages are exact binary
// fractions, so rounding cannot move a step.
TEST_F(SbarTest, WeaponPicturesFlashAfterAPickupAndNotDuringARewind) {
    struct flash_case_t {
        double since;
        const char* picture;
    };
    cl.items = 1; // the shotgun
    cl.stats[CSTAT_ACTIVE_WEAPON] = 1;
    for (flash_case_t c : {flash_case_t{-0.25, "inv2_shotgun"}, {0, "inva1_shotgun"}, {0.25, "inva3_shotgun"},
                           {0.5, "inva1_shotgun"}, {0.96875, "inva5_shotgun"}, {1, "inv2_shotgun"}}) {
        cl.item_pickup_times[0] = 40;
        cl.time = 40 + c.since;
        std::vector<std::string> trace = Render();
        EXPECT_TRUE(Has(trace, std::string("Draw_Pic 0 160 ") + c.picture)) << c.since;
        bool flashing = std::string(c.picture).rfind("inva", 0) == 0;
        // A flash leaves sb_updates at 0 so that the next frame draws again; a steady bar has
        // counted its redraw.
        EXPECT_EQ(sb_updates == 0, flashing) << "a flash keeps the bar redrawing " << c.since;
    }
    // The loop's last age of one second still holds, so the flash is over and the weapon, no
    // longer the active one, gets its plain picture.
    cl.stats[CSTAT_ACTIVE_WEAPON] = 2;
    EXPECT_TRUE(Has(Render(), "Draw_Pic 0 160 inv_shotgun"));
}

TEST_F(SbarTest, AmmunitionCountsDrawOnlyTheirDigits) {
    cl.stats[CSTAT_SHELLS] = -7;
    cl.stats[CSTAT_NAILS] = 1234;
    std::vector<std::string> trace = Render();
    // Shells at 10, 18, 26: only the 7 (glyph 25) in the third cell.
    EXPECT_EQ(Row(trace, 152, 10, 34), std::string(1, static_cast<char>(25)));
    // Digit glyphs start at 18, so 19, 20 and 21 read 123: these small counts keep the first three
    // characters of 1234, unlike the big numbers, which keep the last three.
    EXPECT_EQ(Row(trace, 152, 58, 82), std::string({19, 20, 21}));
}

// Seconds from 128 up count below zero, so 133 reads -0:05. Minutes 254 shows SD, 255 shows
// nothing, and 0:00 falls back to the level time, 50 seconds here. A countdown under one minute
// uses the alternate characters, and one that has run out stays at 0:00.
TEST_F(SbarTest, TheMatchClock) {
    struct clock_case_t {
        int minutes, seconds;
        double elapsed, pause_at;
        const char* text;
        bool alternate;
    };
    for (clock_case_t c : {clock_case_t{1, 0, 0, 0, "  1:00", false},
                           {0, 59, 0, 0, "  0:59", true},
                           {1, 0, 31, 1, "  0:59", true}, // paused one second in, 30 s ago
                           {254, 0, 0, 0, "    SD", true},
                           {0, 133, 0, 0, " -0:05", false},
                           {0, 0, 0, 0, "  0:50", false}, // the level time
                           {1, 0, 125, 0, "  0:00", true},
                           {255, 0, 0, 0, "", false}}) {
        cl.match_minutes = c.minutes;
        cl.match_seconds = c.seconds;
        cl.match_clock_start = cl.time - c.elapsed;
        // A pause time of 0 stands for no pause. In the paused row the clock stopped one second
        // after its start, so it reads 0:59 although 31 seconds have passed.
        cl.match_pause_start = c.pause_at ? cl.match_clock_start + c.pause_at : 0;
        std::vector<std::string> trace = Render();
        EXPECT_EQ(Row(trace, 152, 256, 320), c.text) << c.minutes << ":" << c.seconds << " " << c.elapsed;
        // Row strips the alternate bit, so the character set has to be read from the raw trace.
        bool any_alternate = false;
        for (const std::string& e : trace) {
            int x, y, code;
            if (std::sscanf(e.c_str(), "Draw_CharAt %d %d %d", &x, &y, &code) == 3 && y == 152 && x >= 256)
                any_alternate |= code >= 128;
        }
        EXPECT_EQ(any_alternate, c.alternate) << c.text;
    }
}

TEST_F(SbarTest, TheTeamPanelGivesTheClockTwoOfItsFourRows) {
    cl.teams_active = 1;
    for (int t = 0; t < 4; t++) {
        // Team t wears colour t + 1 in both halves, so the leading team has colour 4, drawn as
        // fill 72, which is 4 * 16 + 8.
        cl.team_tallies[t].colors = (t + 1) << 4 | (t + 1);
        cl.team_tallies[t].frags = 10 * t;
    }
    Player(0, "me", 0, 0x33); // bottom colour 3: team 3 is the viewer's
    cl.view_ent_num = 1;
    for (int clock : {0, 1}) {
        cl.match_minutes = clock ? 10 : 255;
        cl.match_clock_start = cl.time;
        std::vector<std::string> trace = Render();
        int rows = 0;
        // The spaces around the size keep it from matching part of a coordinate. The four columns
        // are 32 pixels apart from x 192, and the clock starts at 256, over the last two.
        for (const std::string& e : trace) rows += e.rfind("Draw_FillRect", 0) == 0 && e.find(" 28 4 ") != std::string::npos;
        EXPECT_EQ(rows, clock ? 2 : 4);
        // Sorted by frags: team 4 (30) first, team 3 (20), the viewer's, second, in brackets.
        EXPECT_TRUE(Has(trace, "Draw_FillRect 194 153 28 4 72"));
        EXPECT_TRUE(Has(trace, "Draw_CharAt 218 152 16"));
        EXPECT_TRUE(Has(trace, "Draw_CharAt 244 152 17"));
    }
}

TEST_F(SbarTest, OnlyAViewerWithASlotGetsBrackets) {
    Player(0, "ann", 3, 0);
    Player(1, "", 9, 0); // no name: no column
    Player(2, "bob", 5, 0);
    // View entity 3 is slot 2, bob. The others, 0, 40 and -1, belong to no slot and must not mark
    // a column or index outside the scores.
    for (int view : {0, 3, 40, -1}) {
        cl.view_ent_num = view;
        std::vector<std::string> trace = Render();
        bool brackets = false;
        // The prefix test comes first, so substr runs on entries that are long enough for it.
        for (const std::string& e : trace) brackets |= e.rfind("Draw_CharAt", 0) == 0 && e.substr(e.size() - 3) == " 16";
        EXPECT_EQ(brackets, view == 3) << view;
        // bob (5) in the first column, ann (3) in the second; the nameless slot takes none.
        EXPECT_EQ(Row(trace, 152, 192, 212), "  5");
        EXPECT_EQ(Row(trace, 152, 224, 244), "  3");
    }
}

// Zero health alone brings up this page. A time of 754 seconds is 12 * 60 + 34, and a skill of 7
// is held to the highest name, nightmare.
TEST_F(SbarTest, TheLevelInformationOfTheScoreboard) {
    cl.game_type = 0;
    cl.stats[CSTAT_HEALTH] = 0;
    cl.stats[CSTAT_KILLED_MONSTERS] = 3;
    cl.stats[CSTAT_TOTAL_MONSTERS] = 12;
    cl.time = 754;
    Cvar_SetFloat("skill", 7);
    std::vector<std::string> trace = Render();
    EXPECT_TRUE(Has(trace, "Draw_Pic 0 176 scorebar"));
    EXPECT_TRUE(Has(trace, "Draw_Text 8 180 Monsters:  3 / 12"));
    EXPECT_TRUE(Has(trace, "Draw_Text 184 180 Time : 12:34"));
    EXPECT_TRUE(Has(trace, "Draw_Text 184 188 The Corridor"));
    EXPECT_EQ(Row(trace, 8, 0, 320), "skill: nightmare");
    // The skill variable outlives the test, so it is put back for the ones that follow.
    Cvar_SetFloat("skill", 0);
}

TEST_F(SbarTest, TheRankingShowsPingsOnlyWhenAnyIsKnown) {
    cl.game_type = 1;
    sb_showscores = 1;
    Player(0, "ann", 2, 0x12);
    Player(1, "bob", 7, 0x34);
    cl.view_ent_num = 2;
    // A fresh update time means no ping request is due during these redraws.
    cl.ping_update_time = cl.time;
    std::vector<std::string> trace = Render();
    EXPECT_TRUE(Has(trace, "Draw_Text 144 40 bob"));
    EXPECT_TRUE(Has(trace, "Draw_Text 144 50 ann"));
    EXPECT_TRUE(Has(trace, "Draw_FillRect 80 40 40 4 56"));
    EXPECT_TRUE(Has(trace, "Draw_FillRect 80 44 40 4 72"));
    EXPECT_TRUE(Has(trace, "Draw_CharAt 80 40 16"));
    EXPECT_TRUE(Row(trace, 30, 0, 320).empty());
    // Text at x 24 is the ping column, which must be absent while both pings are 0; a single known
    // ping then brings in the column and its heading.
    for (const std::string& e : trace) EXPECT_NE(e.rfind("Draw_Text 24 ", 0), 0u) << e;

    cl.scores[0].ping = 87;
    trace = Render();
    EXPECT_TRUE(Has(trace, "Draw_Text 24 50   87"));
    EXPECT_EQ(Row(trace, 30, 0, 320), "ping");
}

TEST_F(SbarTest, TheRankingAsksForPingsAndStatusEveryFiveSeconds) {
    cl.game_type = 1;
    sb_showscores = 1;
    cl.ping_update_time = 0;
    cl.status_request_time = 0;
    // 14.9 is 4.9 seconds after the request at 10 and so too early, while 15.1 is 5.1 seconds
    // after it.
    for (double now : {10.0, 14.9, 15.1}) {
        SZ_Reset(&cl_conn.outgoing);
        cl.time = now;
        Render();
        EXPECT_EQ(OutgoingCommands(), now == 14.9 ? std::vector<std::string>{} : std::vector<std::string>{"ping\n"}) << now;
    }
    EXPECT_EQ(cl.ping_update_time, 15.1);

    // With the IP log on, "status" too; with no room for a request nothing is written or noted.
    iplog_capacity = 10;
    SZ_Reset(&cl_conn.outgoing);
    cl.time = 30;
    Render();
    EXPECT_EQ(OutgoingCommands(), (std::vector<std::string>{"ping\n", "status\n"}));
    EXPECT_EQ(Outgoing().substr(0, 14), "04 70 69 6E 67");

    // Three free bytes cannot hold the request. Both times must stay at 30, so the requests remain
    // due rather than counting as sent.
    cl_conn.outgoing.length = cl_conn.outgoing.capacity - 3;
    cl.time = 40;
    Render();
    EXPECT_EQ(cl_conn.outgoing.length, cl_conn.outgoing.capacity - 3);
    EXPECT_EQ(cl_conn.outgoing.overflowed, 0);
    EXPECT_EQ(cl.status_request_time, 30);
    EXPECT_EQ(cl.ping_update_time, 30);
    // The length was set by hand, so the buffer is emptied before anything else uses it.
    SZ_Reset(&cl_conn.outgoing);
}

TEST_F(SbarTest, TheIntermissionNumbersStayInTheirTables) {
    cl.game_type = 0;
    // 754 is 12:34. The negative times would give negative digits if split carelessly, and
    // INT32_MIN cannot be negated, so they check that no digit lookup leaves its table and traces
    // a null picture.
    for (int32_t end_time : {754, -65, INT32_MIN}) {
        cl.level_end_time = end_time;
        Doubles_ClearTrace();
        Sbar_DrawIntermission();
        for (const std::string& e : double_trace) EXPECT_EQ(e.find("(null)"), std::string::npos) << e;
        if (end_time == 754) {
            EXPECT_TRUE(Has(double_trace, "Draw_TransPic 208 64 num_2"));
            EXPECT_TRUE(Has(double_trace, "Draw_TransPic 246 64 num_3"));
            EXPECT_TRUE(Has(double_trace, "Draw_TransPic 266 64 num_4"));
        }
    }
}

TEST_F(SbarTest, TheBarIsDrawnOncePerPageUntilMarkedDirty) {
    Render();
    Doubles_ClearTrace();
    Sbar_Render();
    EXPECT_TRUE(double_trace.empty());
    // 200 is the full screen height, so even a bar marked dirty must draw nothing.
    scr_con_current = 200;
    EXPECT_TRUE(Render().empty()) << "the console covers the screen";
}

// The bar takes the lower 48 lines from y 432 and the 320 pixels at the left, leaving the space
// beside it for a ranking in rows 8 pixels apart. ann is in slot 0, so view entity 1 puts the
// bracket on her row.
TEST_F(SbarTest, WideDeathmatchScreensGetTheMiniScoreboard) {
    vid.width = 640;
    vid.height = 480;
    cl.game_type = 1;
    Player(0, "ann", 2, 0);
    Player(1, "bob", 7, 0);
    cl.view_ent_num = 1;
    std::vector<std::string> trace = Render();
    EXPECT_TRUE(Has(trace, "Draw_BackTileRect 0 432 640 48"));
    EXPECT_TRUE(Has(trace, "Draw_Text 372 432 bob"));
    EXPECT_TRUE(Has(trace, "Draw_Text 372 440 ann"));
    EXPECT_TRUE(Has(trace, "Draw_CharAt 324 440 16"));
    EXPECT_TRUE(Has(trace, "Draw_Pic 0 456 sbar")) << "deathmatch draws the bar at x 0";
}
} // namespace
