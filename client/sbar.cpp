/*
 * Draws the status bar, the scoreboards and the end-of-level screens from the client state in cl.
 * Sbar_Setup registers the commands and cvars and loads the pictures into pics, which Sbar_Render
 * needs before it draws. Sbar_Render stops repainting once sb_updates reaches the number of video
 * pages, so code that shows something changing sets it back to 0. Both sorts write the same
 * sb_sorted_slots and sb_sorted_count, so each drawing loop runs its own sort just before reading
 * them. Most helpers take coordinates relative to the bar and add BarOffset and BarTop, while the
 * number, score row and intermission code also works in screen coordinates.
 */
#include "client/sbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/wad.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/iplog.h"

cvar_rec_t cx_teamscores = CVAR("cx_teamscores", "1");
cvar_rec_t cx_timer = CVAR("cx_timer", "1");
cvar_rec_t cx_scoreboard_pings = CVAR("cx_scoreboard_pings", "1");

// Counts the repaints since the bar was last marked dirty; 0 asks for a fresh repaint of each
// video page.
int32_t sb_updates;
int32_t sb_showscores;
// Holds player slots after Sbar_SortPlayers and team tally indexes after Sbar_SortTeams, so a
// reader must know which sort ran last.
int32_t sb_sorted_slots[SBAR_SORT_SLOTS];
int32_t sb_sorted_count;

namespace {
constexpr int kNumberTextSize = 12;
constexpr int kClockTextSize = 16;
constexpr int kWeaponCount = 7;
constexpr int kWeaponFrames = 7; // normal, active, five pickup flashes
constexpr int kWendelWeaponCount = 5;
constexpr int kHarluneWeaponCount = 5;
constexpr int kItemCount = 6;
constexpr int kItemFirstBit = 17;
constexpr int32_t kItemShells = 256, kItemNails = 512, kItemRockets = 1024, kItemCells = 2048;
constexpr int32_t kItemArmor1 = 8192, kItemArmor2 = 16384, kItemArmor3 = 32768;
constexpr int32_t kItemInvisibility = 1 << 19, kItemInvulnerability = 1 << 20, kItemQuad = 1 << 22;
constexpr int32_t kHarluneArmor1 = 1 << 23, kHarluneArmor2 = 1 << 24, kHarluneArmor3 = 1 << 25;
constexpr int32_t kHarluneLava = 1 << 26, kHarluneMulti = 1 << 27, kHarlunePlasma = 1 << 28;
constexpr int kNoClock = 255;
constexpr int kSuddenDeath = 254;
// A match_seconds of 128 or more means overtime, with the seconds added on top: 138 shows as
// -0:10.
constexpr int kOvertimeSeconds = 128;
constexpr int kBracketLeft = 16, kBracketRight = 17;
// Added to a digit's value, so 0 to 9 become character codes 18 to 27.
constexpr int kSmallDigitBase = 18;
// Added to a character code to pick its twin in the upper half of the font: 'S' (83) becomes 211.
constexpr int kAlternateSet = 128;
// Compared with differences of cl.time, so it is in seconds.
constexpr double kRequestInterval = 5;

// Every pointer starts null. The wendel and harlune ones stay null unless that game's flag was set
// when Sbar_LoadPictures ran, so drawing code tests the same flag before using them.
struct sbar_pictures_t {
    bool loaded = false;
    pic_header_t* numbers[2][11] = {}; // 10 is the minus
    pic_header_t* colon = nullptr;
    pic_header_t* slash = nullptr;
    pic_header_t* weapons[kWeaponFrames][kWeaponCount] = {};
    pic_header_t* wendel_weapons[kWeaponFrames][kWendelWeaponCount] = {};
    pic_header_t* ammo[4] = {};
    pic_header_t* armor[3] = {};
    pic_header_t* items[kItemCount] = {};
    pic_header_t* sigils[4] = {};
    pic_header_t* faces[5][2] = {}; // [health / 20][pain]
    pic_header_t* face_invis = nullptr;
    pic_header_t* face_invuln = nullptr;
    pic_header_t* face_invis_invuln = nullptr;
    pic_header_t* face_quad = nullptr;
    pic_header_t* disc = nullptr;
    pic_header_t* sbar = nullptr;
    pic_header_t* ibar = nullptr;
    pic_header_t* scorebar = nullptr;
    pic_header_t* wendel_items[2] = {};
    pic_header_t* harlune_invbar[2] = {};
    pic_header_t* harlune_weapons[kHarluneWeaponCount] = {};
    pic_header_t* harlune_items[2] = {};
    pic_header_t* harlune_teambord = nullptr;
    pic_header_t* harlune_ammo[3] = {};
};
sbar_pictures_t pics;

bool Deathmatch() { return cl.game_type == 1; }
int BarTop() { return vid.height - SBAR_HEIGHT; }
// In deathmatch the bar sits at the left edge, which leaves room for the mini scoreboard beside
// it; otherwise its 320 pixels are centred, for example at x 160 on a 640-wide screen.
int BarOffset() { return Deathmatch() ? 0 : (vid.width - 320) >> 1; }
int MenuOffset() { return (vid.width - 320) >> 1; }

// The viewer's own scoreboard slot, or -1 when the view entity is no player.
int ViewerSlot() {
    // Entity numbers of players start at 1 and slots at 0, so entities 1 to maxclients map to
    // slots 0 to maxclients - 1.
    if (cl.view_ent_num < 1 || cl.view_ent_num > cl.maxclients) return -1;
    return cl.view_ent_num - 1;
}

// Capped at SBAR_SORT_SLOTS because Sbar_SortPlayers fills arrays of that size; without a score
// table there is nothing to sort.
int ScoreSlots() { return cl.scores ? std::min(cl.maxclients, SBAR_SORT_SLOTS) : 0; }

void DrawPic(int x, int y, pic_header_t* pic) { Draw_Pic(x + BarOffset(), y + BarTop(), pic); }
// A character at bar coordinates as it is (the frag and clock cells).
void DrawBarChar(int x, int y, int code) { Draw_CharAt(x + BarOffset(), y + BarTop(), code); }
void DrawCharacter(int x, int y, int code) { DrawBarChar(x + 4, y, code); }
void DrawString(int x, int y, const char* text) { Draw_Text(x + BarOffset(), y + BarTop(), text); }

// A time in seconds as a whole number, for values that fit; others are the bound they pass.
int32_t WholeSeconds(double seconds, double low, double high) {
    // Written as a negated comparison so that NaN also ends up at the low bound. Both checks come
    // before the cast because converting an out-of-range double to an integer is undefined.
    if (!(seconds >= low)) return static_cast<int32_t>(low);
    if (seconds > high) return static_cast<int32_t>(high);
    return static_cast<int32_t>(seconds);
}

// Draws the number's text with the picture set; screen coordinates.
void DrawNumberAt(int x, int y, int32_t value, int width, int colour) {
    // Twelve bytes hold the longest value, -2147483648, with its terminator.
    char text[kNumberTextSize];
    std::snprintf(text, sizeof(text), "%d", value);
    const char* p = text;
    int length = static_cast<int>(std::strlen(text));
    if (width < 1) return;
    // A number too long for its field loses its leading characters: 1234 in width 3 draws 234. A
    // short one is right-aligned instead, so 5 in width 3 starts 48 pixels further right.
    if (length > width) p += length - width;
    if (length < width) x += (width - length) * 24;
    int set = colour ? 1 : 0;
    for (; *p; p++, x += 24) {
        pic_header_t* pic = nullptr;
        if (*p == '-') pic = pics.numbers[set][10];
        else if (*p >= '0' && *p <= '9') pic = pics.numbers[set][*p - '0'];
        // A missing picture leaves a gap, since x still advances by one 24-pixel cell.
        if (pic) Draw_TransPic(x, y, pic);
    }
}

// Three cells of a frags count ("%3i"), only their first three characters.
void FragCells(int32_t frags, char cells[kNumberTextSize]) { std::snprintf(cells, kNumberTextSize, "%3i", frags); }

void DrawInventory() {
    if (harlune_game) {
        bool powered = cl.stats[CSTAT_ACTIVE_WEAPON] >= 4096;
        DrawPic(0, -24, pics.harlune_invbar[powered ? 1 : 0]);
    } else {
        DrawPic(0, -24, pics.ibar);
    }

    // Bit i of cl.items is weapon i, and the same index selects its pickup time and its picture.
    for (int i = 0; i < kWeaponCount; i++) {
        if (!(cl.items & (1 << i))) continue;
        double since = cl.time - static_cast<double>(cl.item_pickup_times[i]);
        int frame;
        // A pickup time ahead of cl.time gives a negative age, which is treated as no recent
        // pickup.
        if (since >= 0 && since < 1.0) {
            // Tenths of a second step through the five flash frames twice: 0.3 s gives flash 3 and
            // frame 5, 0.7 s gives flash 7 and frame 4. The result stays within 2 to 6, the flash
            // rows of pics.weapons.
            int flash = static_cast<int>(since * 10);
            frame = flash % 5 + 2;
            // Keeps the bar repainting while the flash runs; otherwise it would freeze on
            // whichever frame was drawn last.
            sb_updates = 0;
        } else {
            // The active weapon stat is compared as an item bit, not as a weapon number.
            frame = cl.stats[CSTAT_ACTIVE_WEAPON] == (1 << i) ? 1 : 0;
        }
        DrawPic(i * 24, -16, pics.weapons[frame][i]);
    }

    for (int i = 0; i < 4; i++) {
        char text[kNumberTextSize];
        // Relies on the shells, nails, rockets and cells stats being consecutive (6 to 9). The
        // width of 3 guarantees that the loop below can read three characters.
        std::snprintf(text, sizeof(text), "%3i", cl.stats[CSTAT_SHELLS + i]);
        for (int k = 0; k < 3; k++) {
            // Padding spaces and a minus sign draw nothing, so a count of 7 fills just the third
            // cell.
            if (text[k] >= '0' && text[k] <= '9')
                DrawCharacter(48 * i + 6 + 8 * k, -24, text[k] - '0' + kSmallDigitBase);
        }
    }

    for (int i = 0; i < kItemCount; i++) {
        int bit = kItemFirstBit + i;
        if (!(cl.items & (1 << bit))) continue;
        if (wendel_game && 192 + 16 * i < 208) continue;
        double since = cl.time - static_cast<double>(cl.item_pickup_times[bit]);
        if (since >= 0 && since < 2) sb_updates = 0;
        DrawPic(192 + 16 * i, -16, pics.items[i]);
    }

    // The high item bits change meaning with the game: bit 24 is wendel_items[0] here but
    // kHarluneArmor2 in the harlune game, and bit 28 is a sigil in the base game but plasma ammo
    // there. The branches must therefore stay exclusive.
    if (wendel_game) {
        for (int i = 0; i < 2; i++)
            if (cl.items & (1 << (24 + i))) DrawPic(288 + 16 * i, -16, pics.wendel_items[i]);
    } else if (harlune_game) {
        for (int i = 0; i < 2; i++)
            if (cl.items & (1 << (29 + i))) DrawPic(288 + 16 * i, -16, pics.harlune_items[i]);
    } else {
        for (int i = 0; i < 4; i++)
            if (cl.items & (1 << (28 + i))) DrawPic(288 + 8 * i, -16, pics.sigils[i]);
    }
}

// The clock's six cells; false when no clock is shown.
bool ClockText(char out[kClockTextSize], bool* alternate) {
    *alternate = false;
    // A match_minutes of 255 turns the clock off; out is then left unwritten, so the caller must
    // check the result first.
    if (cx_timer.number == 0 || cl.match_minutes == kNoClock) return false;
    if (cl.match_minutes == kSuddenDeath) {
        std::snprintf(out, kClockTextSize, "    SD");
        *alternate = true;
    } else if (cl.match_minutes == 0 && cl.match_seconds == 0) {
        int32_t elapsed = WholeSeconds(cl.time, 0, 2147483647.0);
        // With no match limit the clock counts up. The mask keeps the minutes within three digits,
        // so after 511 they start again at 0.
        std::snprintf(out, kClockTextSize, "%3d:%02d", (elapsed / 60) & 511, elapsed % 60);
    } else if (cl.match_seconds >= kOvertimeSeconds) {
        std::snprintf(out, kClockTextSize, " -0:%02d", cl.match_seconds - kOvertimeSeconds);
    } else {
        // During a pause the time is taken from the moment it began, which freezes the countdown.
        double now = cl.match_pause_start != 0 ? cl.match_pause_start : cl.time;
        // Rounding up keeps 0:01 on show until the time has really run out. With a limit of 10:30
        // and 100.4 seconds gone, 529.6 becomes 530 and shows as 8:50.
        double left = std::ceil(cl.match_minutes * 60.0 + cl.match_seconds - (now - cl.match_clock_start));
        // The cells hold at most 999:59.
        int32_t r = WholeSeconds(left, 0, 999 * 60 + 59);
        // In the last minute the minutes are 0, and the line below switches the clock to the
        // alternate characters.
        std::snprintf(out, kClockTextSize, "%3d:%02d", r / 60, r % 60);
        *alternate = r / 60 == 0;
    }
    return true;
}

void DrawTeamsAndClock() {
    bool teams = cx_teamscores.number != 0 && cl.teams_active;
    // The choice made here decides whether sb_sorted_slots indexes cl.team_tallies or cl.scores in
    // the loop below.
    if (teams) Sbar_SortTeams();
    else Sbar_SortPlayers();
    int rows = std::min(sb_sorted_count, 4);

    char clock[kClockTextSize];
    bool alternate;
    if (ClockText(clock, &alternate)) {
        // The clock starts at x 256, where the third entry would go, so just the entries at 192
        // and 224 remain.
        rows = std::min(rows, 2);
        for (int k = 0; k < 6 && clock[k]; k++)
            DrawBarChar(256 + 8 * k, -24, static_cast<uint8_t>(clock[k]) + (alternate ? kAlternateSet : 0));
    }

    int viewer = ViewerSlot();
    // Teams are matched by the low four colour bits. The value -1 for a viewer who is no player
    // can't equal any of them.
    int viewer_team = viewer >= 0 ? (cl.scores[viewer].colors & 15) : -1;
    int offset = BarOffset();
    for (int r = 0; r < rows; r++) {
        int colors, frags;
        bool own;
        if (teams) {
            const team_tally_t& t = cl.team_tallies[sb_sorted_slots[r]];
            colors = t.colors;
            frags = t.frags;
            own = (t.colors & 15) == viewer_team;
        } else {
            const player_score_t& s = cl.scores[sb_sorted_slots[r]];
            colors = s.colors;
            frags = s.frags;
            own = sb_sorted_slots[r] == viewer;
        }
        int x = offset + 194 + 32 * r;
        int y = vid.height - 47;
        // The high four bits of colors are the upper bar and the low four the lower one, each
        // turned into a multiple of 16. For 0x4D the rows are 0x40 and 0xD0, giving palette
        // entries 72 and 216.
        Draw_FillRect(x, y, 28, 4, Sbar_ColorOfMap(colors & 0xF0));
        Draw_FillRect(x, y + 4, 28, 3, Sbar_ColorOfMap((colors & 15) << 4));
        char cells[kNumberTextSize];
        // FragCells pads to at least three characters, so reading three is in range. A longer
        // count keeps its leading characters: 1234 shows as 123, unlike DrawNumberAt, which keeps
        // the last ones.
        FragCells(frags, cells);
        for (int k = 0; k < 3; k++) DrawBarChar(192 + 32 * r + 8 * k, -24, static_cast<uint8_t>(cells[k]));
        if (own) {
            DrawBarChar(186 + 32 * r, -24, kBracketLeft);
            DrawBarChar(212 + 32 * r, -24, kBracketRight);
        }
    }
}

void DrawFace() {
    int32_t items = cl.items;
    pic_header_t* pic;
    // The pair is tested first because each single test further down would also match it. Quad
    // comes next and so hides either of the other two alone.
    if ((items & (kItemInvisibility | kItemInvulnerability)) == (kItemInvisibility | kItemInvulnerability)) {
        pic = pics.face_invis_invuln;
    } else if (items & kItemQuad) {
        pic = pics.face_quad;
    } else if (items & kItemInvisibility) {
        pic = pics.face_invis;
    } else if (items & kItemInvulnerability) {
        pic = pics.face_invuln;
    } else {
        int32_t health = cl.stats[CSTAT_HEALTH];
        // Health 45 gives index 2. Values of 100 and above are held at 4, since 120 / 20 would run
        // past the five faces, and negative health counts as 0.
        int index = health >= 100 ? 4 : std::max(health, 0) / 20;
        bool pain = !(static_cast<double>(cl.pain_face_until) < cl.time);
        // The pain face has to be replaced when its time is up, so repainting goes on until then.
        if (pain) sb_updates = 0;
        pic = pics.faces[index][pain ? 1 : 0];
    }
    DrawPic(112, 0, pic);
}

void DrawHarluneTeamFace() {
    int viewer = ViewerSlot();
    // Without a player slot there are no colours or frags to show, and the face area keeps the
    // plain bar picture.
    if (viewer < 0) return;
    const player_score_t& s = cl.scores[viewer];
    DrawPic(112, 0, pics.harlune_teambord);
    int x = BarOffset() + 113, y = BarTop() + 3;
    Draw_FillRect(x, y, 22, 9, Sbar_ColorOfMap(s.colors & 0xF0));
    Draw_FillRect(x, y + 9, 22, 9, Sbar_ColorOfMap((s.colors & 15) << 4));
    char cells[kNumberTextSize];
    FragCells(s.frags, cells);
    for (int k = 0; k < 3; k++)
        if (cells[k] >= '0' && cells[k] <= '9') DrawBarChar(113 + 3 + 8 * k - 4, 3 + 5, cells[k] - '0' + kSmallDigitBase);
}

void DrawMainBar() {
    DrawPic(0, 0, pics.sbar);
    if (wendel_game) {
        if (cl.items & (1 << 17)) DrawPic(209, 3, pics.items[0]);
        if (cl.items & (1 << 18)) DrawPic(209, 12, pics.items[1]);
    }
    int32_t items = cl.items;
    if (items & kItemInvulnerability) {
        // Invulnerability replaces the armour count with a fixed 666 and the armour icon with the
        // disc.
        Sbar_DrawNumber(24, 0, 666, 3, 1);
        DrawPic(0, 0, pics.disc);
    } else {
        int32_t armor = cl.stats[CSTAT_ARMOR];
        // The comparison is passed as the colour: armour of 25 or less is drawn with the second
        // digit set. Health below uses the same limit and ammo uses 10.
        Sbar_DrawNumber(24, 0, armor, 3, armor <= 25);
        // Listed from the strongest armour down, with the first bit found winning. The pictures
        // run the other way, hence armor[2 - k]: k = 0 picks the sb_armor3 picture.
        const int32_t bits[3] = {harlune_game ? kHarluneArmor3 : kItemArmor3, harlune_game ? kHarluneArmor2 : kItemArmor2,
                                 harlune_game ? kHarluneArmor1 : kItemArmor1};
        for (int k = 0; k < 3; k++) {
            if (items & bits[k]) {
                DrawPic(0, 0, pics.armor[2 - k]);
                break;
            }
        }
    }

    bool team_face = harlune_game && teamplay.number >= 4 && teamplay.number <= 6 && cl.maxclients > 1;
    if (team_face) DrawHarluneTeamFace();
    else DrawFace();
    Sbar_DrawNumber(136, 0, cl.stats[CSTAT_HEALTH], 3, cl.stats[CSTAT_HEALTH] <= 25);

    // The first matching bit wins and no match draws no icon. The harlune bits are tested under
    // the game flag because bit 28, for one, is a sigil in the base game.
    pic_header_t* ammo = nullptr;
    if (items & kItemShells) ammo = pics.ammo[0];
    else if (items & kItemNails) ammo = pics.ammo[1];
    else if (items & kItemRockets) ammo = pics.ammo[2];
    else if (items & kItemCells) ammo = pics.ammo[3];
    else if (harlune_game && (items & kHarluneLava)) ammo = pics.harlune_ammo[0];
    else if (harlune_game && (items & kHarluneMulti)) ammo = pics.harlune_ammo[1];
    else if (harlune_game && (items & kHarlunePlasma)) ammo = pics.harlune_ammo[2];
    if (ammo) DrawPic(224, 0, ammo);
    Sbar_DrawNumber(248, 0, cl.stats[CSTAT_AMMO], 3, cl.stats[CSTAT_AMMO] <= 10);
}

// Frags and colours of one scoreboard row at (x, y): bars, the three cells, brackets for the
// viewer, the name.
void DrawScoreRow(int x, int y, int slot, int bar_top, int bar_top_height, int frags_x, int name_x) {
    const player_score_t& s = cl.scores[slot];
    // The caller picks the upper bar's offset and height so that it ends at y + 4, where the lower
    // bar begins: the ranking passes 0 and 4, the mini scoreboard 1 and 3.
    Draw_FillRect(x, y + bar_top, 40, bar_top_height, Sbar_ColorOfMap(s.colors & 0xF0));
    Draw_FillRect(x, y + 4, 40, 4, Sbar_ColorOfMap((s.colors & 15) << 4));
    char cells[kNumberTextSize];
    FragCells(s.frags, cells);
    for (int k = 0; k < 3; k++) Draw_CharAt(frags_x + 8 * k, y, static_cast<uint8_t>(cells[k]));
    if (slot == ViewerSlot()) {
        Draw_CharAt(x, y, kBracketLeft);
        Draw_CharAt(x + 32, y, kBracketRight);
    }
    char name[PLAYER_NAME_SIZE];
    Str_CopyBounded(name, s.name, sizeof(name));
    Draw_Text(name_x, y, name);
}

// Appends a request to the reliable message only when it fits whole.
bool RequestFromServer(const char* text) {
    sizebuf& out = cl_conn.outgoing;
    // The extra 2 bytes are for the message code and the string's terminator, so "ping\n" needs 7.
    // The 64-bit sum can't overflow in the comparison below.
    int64_t needed = 2 + static_cast<int64_t>(std::strlen(text));
    if (!out.data || out.overflowed || out.length + needed > out.capacity) return false;
    Proto_WriteCommand(&out, text);
    return true;
}

void DrawRanking() {
    if (cx_scoreboard_pings.number != 0 && cl.time - cl.ping_update_time > kRequestInterval) {
        // The time is stored just when the request was queued, so one that did not fit is tried
        // again on the next draw instead of waiting another five seconds.
        if (RequestFromServer("ping\n")) cl.ping_update_time = cl.time;
    }
    // The status request is made when iplog_capacity is not 0, and has its own timer so that it
    // does not hold back the ping request.
    if (iplog_capacity != 0 && cl.time - cl.status_request_time > kRequestInterval) {
        if (RequestFromServer("status\n")) cl.status_request_time = cl.time;
    }

    scr_copy_everything = 1;
    scr_full_update = 0;
    pic_header_t* ranking = Draw_CachePic("gfx/ranking.lmp");
    M_DrawPictureTransparent((320 - ranking->width) / 2, 8, ranking);

    Sbar_SortPlayers();
    int x = MenuOffset();
    int y = 40;
    bool pinged = false;
    for (int i = 0; i < sb_sorted_count; i++, y += 10) {
        int slot = sb_sorted_slots[i];
        const player_score_t& s = cl.scores[slot];
        // A ping of 0 leaves the column blank, and the heading is drawn below only if at least one
        // row showed a ping.
        if (s.ping != 0 && cx_scoreboard_pings.number != 0) {
            char text[kNumberTextSize];
            std::snprintf(text, sizeof(text), "%4d", s.ping);
            Draw_Text(x + 24, y, text);
            pinged = true;
        }
        DrawScoreRow(x + 80, y, slot, 0, 4, x + 88, x + 144);
    }
    if (pinged) {
        const char* heading = "ping";
        for (int k = 0; heading[k]; k++) Draw_CharAt(x + 24 + 8 * k, 30, static_cast<uint8_t>(heading[k]) + kAlternateSet);
    }
}

void DrawMiniScoreboard() {
    // The rows start at x 324, just right of the 320-pixel bar. That works because this runs in
    // deathmatch, where BarOffset is 0.
    if (vid.width < 512 || !scr_sbar_lines) return;
    // Each row is 8 pixels high, so 48 status bar lines give 6.
    int lines = scr_sbar_lines / 8;
    if (lines < 3) return;
    scr_copy_everything = 1;
    scr_full_update = 0;
    Sbar_SortPlayers();

    int viewer = ViewerSlot();
    int first = 0;
    for (int i = 0; i < sb_sorted_count; i++) {
        if (sb_sorted_slots[i] == viewer) {
            // Puts the viewer near the middle: at position 10 with 6 lines the list starts at 7.
            first = i - lines / 2;
            break;
        }
    }
    // Keeps the start from running past the end of the list; with 12 players and 6 lines, a start
    // of 7 becomes 6. The outer max must come last, because fewer players than lines make the
    // upper limit negative.
    first = std::max(0, std::min(first, sb_sorted_count - lines));
    int y = vid.height - scr_sbar_lines;
    for (int i = first; i < sb_sorted_count && y < vid.height - 8; i++, y += 8)
        DrawScoreRow(324, y, sb_sorted_slots[i], 1, 3, 332, 372);
}

void DrawLevelInfo() {
    // The skill line is left out during demo playback and in deathmatch.
    if (!cl_conn.playing_back && !Deathmatch()) {
        static const char* const kSkills[] = {"easy", "normal", "hard", "nightmare"};
        // The clamp keeps the index inside kSkills whatever the cvar holds, and the cast drops
        // fractions, so 1.7 reads as normal.
        int level = static_cast<int>(std::clamp(skill.number, 0.0f, 3.0f));
        char text[32];
        std::snprintf(text, sizeof(text), "skill: %s", kSkills[level]);
        int length = static_cast<int>(std::strlen(text));
        int y = 8;
        // Each of the two other readouts that is switched on moves this line down by one 8-pixel
        // row.
        if (cx_drawfps.number != 0) y += 8;
        if (show_speed.number != 0) y += 8;
        int x = vid.width - length * 8 - 24;
        // The first 7 characters are "skill: ", so just the skill's name gets the alternate
        // characters.
        for (int k = 0; text[k]; k++)
            Draw_CharAt(x + 8 * k, y, static_cast<uint8_t>(text[k]) + (k >= 7 ? kAlternateSet : 0));
    }

    char text[64];
    std::snprintf(text, sizeof(text), "Monsters:%3i /%3i", cl.stats[CSTAT_KILLED_MONSTERS], cl.stats[CSTAT_TOTAL_MONSTERS]);
    DrawString(8, 4, text);
    std::snprintf(text, sizeof(text), "Secrets :%3i /%3i", cl.stats[CSTAT_FOUND_SECRETS], cl.stats[CSTAT_TOTAL_SECRETS]);
    DrawString(8, 12, text);

    int32_t seconds_all = WholeSeconds(cl.time, 0, 2147483647.0);
    int32_t minutes = seconds_all / 60;
    int32_t seconds = seconds_all - minutes * 60;
    // The seconds are split into two digits to keep a leading zero: 125 seconds reads 2:05.
    std::snprintf(text, sizeof(text), "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
    DrawString(184, 4, text);

    char title[LEVEL_NAME_SIZE];
    Str_CopyBounded(title, cl.level_name, sizeof(title));
    // Centres the title on x 232 at 8 pixels a character; ten characters start at 192.
    DrawString(232 - 4 * static_cast<int>(std::strlen(title)), 12, title);
}

void DrawScoreboard() {
    DrawLevelInfo();
    if (Deathmatch()) DrawRanking();
}

void ShowScoresDown() {
    // A repeated key-down while the scores are already up changes nothing and forces no repaint.
    if (sb_showscores) return;
    sb_showscores = 1;
    sb_updates = 0;
}

void ShowScoresUp() {
    sb_showscores = 0;
    sb_updates = 0;
}

// N is taken from the caller's arrays, so frags and used must have the same size, and count must
// not exceed it.
template <size_t N>
void SortBy(int count, const int32_t (&frags)[N], const bool (&used)[N]) {
    sb_sorted_count = 0;
    for (int i = 0; i < count && sb_sorted_count < SBAR_SORT_SLOTS; i++)
        if (used[i]) sb_sorted_slots[sb_sorted_count++] = i;
    // The lambda orders by descending frags, and the stable sort keeps ties in slot order: frags
    // of 5, 9 and 9 give slots 1, 2, 0.
    std::stable_sort(sb_sorted_slots, sb_sorted_slots + sb_sorted_count,
                     [&](int32_t a, int32_t b) { return frags[a] > frags[b]; });
}
} // namespace

void Sbar_Setup() {
    Cmd_AddCommand("+showscores", ShowScoresDown);
    Cmd_AddCommand("-showscores", ShowScoresUp);
    Cvar_RegisterVariable(&cx_teamscores, nullptr);
    Cvar_RegisterVariable(&cx_timer, nullptr);
    Cvar_RegisterVariable(&cx_scoreboard_pings, nullptr);
    Sbar_LoadPictures();
}

// The expansion pictures depend on wendel_game and harlune_game, so those flags must be settled
// before this is called.
void Sbar_LoadPictures() {
    char name[32];
    for (int set = 0; set < 2; set++) {
        const char* prefix = set ? "anum" : "num";
        for (int i = 0; i < 10; i++) {
            std::snprintf(name, sizeof(name), "%s_%i", prefix, i);
            pics.numbers[set][i] = Draw_PicFromWadLump(name);
        }
        std::snprintf(name, sizeof(name), "%s_minus", prefix);
        pics.numbers[set][10] = Draw_PicFromWadLump(name);
    }
    pics.colon = Draw_PicFromWadLump("num_colon");
    pics.slash = Draw_PicFromWadLump("num_slash");

    static const char* const kWeapons[kWeaponCount] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                                       "rlaunch", "srlaunch", "lightng"};
    static const char* const kWendelWeapons[kWendelWeaponCount] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    for (int frame = 0; frame < kWeaponFrames; frame++) {
        char prefix[8];
        if (frame == 0) std::snprintf(prefix, sizeof(prefix), "inv_");
        else if (frame == 1) std::snprintf(prefix, sizeof(prefix), "inv2_");
        else std::snprintf(prefix, sizeof(prefix), "inva%i_", frame - 1);
        for (int i = 0; i < kWeaponCount; i++) {
            std::snprintf(name, sizeof(name), "%s%s", prefix, kWeapons[i]);
            pics.weapons[frame][i] = Draw_PicFromWadLump(name);
        }
        if (wendel_game) {
            for (int i = 0; i < kWendelWeaponCount; i++) {
                std::snprintf(name, sizeof(name), "%s%s", prefix, kWendelWeapons[i]);
                pics.wendel_weapons[frame][i] = Draw_PicFromWadLump(name);
            }
        }
    }

    static const char* const kAmmo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    for (int i = 0; i < 4; i++) pics.ammo[i] = Draw_PicFromWadLump(kAmmo[i]);
    for (int i = 0; i < 3; i++) {
        std::snprintf(name, sizeof(name), "sb_armor%i", i + 1);
        pics.armor[i] = Draw_PicFromWadLump(name);
    }
    static const char* const kItems[kItemCount] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < kItemCount; i++) pics.items[i] = Draw_PicFromWadLump(kItems[i]);
    for (int i = 0; i < 4; i++) {
        std::snprintf(name, sizeof(name), "sb_sigil%i", i + 1);
        pics.sigils[i] = Draw_PicFromWadLump(name);
    }
    // face5 is the most hurt: index 0 is health below 20.
    for (int i = 0; i < 5; i++) {
        std::snprintf(name, sizeof(name), "face%i", 5 - i);
        pics.faces[i][0] = Draw_PicFromWadLump(name);
        std::snprintf(name, sizeof(name), "face_p%i", 5 - i);
        pics.faces[i][1] = Draw_PicFromWadLump(name);
    }
    pics.face_invis = Draw_PicFromWadLump("face_invis");
    pics.face_invuln = Draw_PicFromWadLump("face_invul2");
    pics.face_invis_invuln = Draw_PicFromWadLump("face_inv2");
    pics.face_quad = Draw_PicFromWadLump("face_quad");
    pics.disc = Draw_PicFromWadLump("disc");
    pics.sbar = Draw_PicFromWadLump("sbar");
    pics.ibar = Draw_PicFromWadLump("ibar");
    pics.scorebar = Draw_PicFromWadLump("scorebar");

    if (wendel_game) {
        pics.wendel_items[0] = Draw_PicFromWadLump("sb_wsuit");
        pics.wendel_items[1] = Draw_PicFromWadLump("sb_eshld");
    }
    if (harlune_game) {
        pics.harlune_invbar[0] = Draw_PicFromWadLump("r_invbar1");
        pics.harlune_invbar[1] = Draw_PicFromWadLump("r_invbar2");
        static const char* const kHarluneWeapons[kHarluneWeaponCount] = {"r_lava", "r_superlava", "r_gren", "r_multirock",
                                                                         "r_plasma"};
        for (int i = 0; i < kHarluneWeaponCount; i++) pics.harlune_weapons[i] = Draw_PicFromWadLump(kHarluneWeapons[i]);
        pics.harlune_items[0] = Draw_PicFromWadLump("r_shield1");
        pics.harlune_items[1] = Draw_PicFromWadLump("r_agrav1");
        pics.harlune_teambord = Draw_PicFromWadLump("r_teambord");
        pics.harlune_ammo[0] = Draw_PicFromWadLump("r_ammolava");
        pics.harlune_ammo[1] = Draw_PicFromWadLump("r_ammomulti");
        pics.harlune_ammo[2] = Draw_PicFromWadLump("r_ammoplasma");
    }
    pics.loaded = true;
}

void Sbar_MarkDirty() { sb_updates = 0; }

void Sbar_Render() {
    // Nothing to draw with before the pictures are loaded.
    if (!pics.loaded) return;
    // The console covers the whole screen, so the bar would be hidden.
    if (scr_con_current >= static_cast<float>(vid.height)) return;
    // With three pages a change is painted on three successive calls, once for each page, and then
    // skipped until something marks the bar dirty.
    if (sb_updates >= vid.page_count && !R_SbarRedrawsEveryFrame()) return;
    scr_copy_everything = 1;
    // Counted before drawing so that a helper's reset to 0 stands. Counted afterwards, a
    // single-page display would reach 1 again at once and stop a flash midway.
    sb_updates++;

    if (scr_sbar_lines && vid.width > 320) Draw_BackTileRect(0, vid.height - scr_sbar_lines, vid.width, scr_sbar_lines);

    // More than 24 lines means there is room for the inventory strip, which is drawn at negative y
    // above the main bar.
    if (scr_sbar_lines > 24) {
        DrawInventory();
        if (cl.maxclients > 1 && cl.scores) DrawTeamsAndClock();
    }

    // A dead player sees the scoreboard without pressing a key. It shows running time, so the
    // counter is reset to repaint it on every call.
    if (sb_showscores || cl.stats[CSTAT_HEALTH] <= 0) {
        DrawPic(0, 0, pics.scorebar);
        DrawScoreboard();
        sb_updates = 0;
    } else if (scr_sbar_lines) {
        DrawMainBar();
    }

    if (vid.width > 320 && Deathmatch()) DrawMiniScoreboard();
}

void Sbar_DrawIntermission() {
    scr_copy_everything = 1;
    scr_full_update = 0;
    if (Deathmatch()) {
        DrawRanking();
        return;
    }
    int x = MenuOffset();
    Draw_Pic(x + 64, 24, Draw_CachePic("gfx/complete.lmp"));
    Draw_TransPic(x + 0, 56, Draw_CachePic("gfx/inter.lmp"));

    // An end time of 125 seconds gives 2 minutes and 5 seconds; the tens and units are drawn as
    // separate one-digit fields so that the zero in 2:05 appears.
    int32_t minutes = cl.level_end_time / 60;
    int32_t seconds = cl.level_end_time - minutes * 60;
    Sbar_DrawNumberAbsolute(x + 160, 64, minutes, 3, 0);
    Draw_TransPic(x + 234, 64, pics.colon);
    Sbar_DrawNumberAbsolute(x + 246, 64, seconds / 10, 1, 0);
    Sbar_DrawNumberAbsolute(x + 266, 64, seconds % 10, 1, 0);

    Sbar_DrawNumberAbsolute(x + 160, 104, cl.stats[CSTAT_FOUND_SECRETS], 3, 0);
    Draw_TransPic(x + 232, 104, pics.slash);
    Sbar_DrawNumberAbsolute(x + 240, 104, cl.stats[CSTAT_TOTAL_SECRETS], 3, 0);
    Sbar_DrawNumberAbsolute(x + 160, 144, cl.stats[CSTAT_KILLED_MONSTERS], 3, 0);
    Draw_TransPic(x + 232, 144, pics.slash);
    Sbar_DrawNumberAbsolute(x + 240, 144, cl.stats[CSTAT_TOTAL_MONSTERS], 3, 0);
}

void Sbar_DrawFinale() {
    pic_header_t* pic = Draw_CachePic("gfx/finale.lmp");
    M_DrawPictureTransparent((320 - pic->width) / 2, 16, pic);
}

void Sbar_DrawNumber(int x, int y, int32_t value, int width, int colour) {
    DrawNumberAt(x + BarOffset(), y + BarTop(), value, width, colour);
}

void Sbar_DrawNumberAbsolute(int x, int y, int32_t value, int width, int colour) {
    DrawNumberAt(x, y, value, width, colour);
}

// Expects a multiple of 16, the start of a palette row, and returns an entry halfway along it: 64
// gives 72.
int Sbar_ColorOfMap(int row) { return row + 8; }

void Sbar_SortPlayers() {
    int32_t frags[SBAR_SORT_SLOTS] = {};
    bool used[SBAR_SORT_SLOTS] = {};
    int count = ScoreSlots();
    for (int i = 0; i < count; i++) {
        // An empty name marks an unused slot, which is left out of the sorted list.
        used[i] = cl.scores[i].name[0] != 0;
        frags[i] = cl.scores[i].frags;
    }
    SortBy(count, frags, used);
}

void Sbar_SortTeams() {
    int32_t frags[TEAM_SLOTS] = {};
    bool used[TEAM_SLOTS] = {};
    // Without a tally table the sorted list comes out empty, so the caller draws no rows.
    int count = cl.team_tallies ? TEAM_SLOTS : 0;
    for (int i = 0; i < count; i++) {
        // A tally whose colors value is 0 counts as unused, whatever its frags.
        used[i] = cl.team_tallies[i].colors != 0;
        frags[i] = cl.team_tallies[i].frags;
    }
    SortBy(count, frags, used);
}
