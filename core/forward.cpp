/*
 * Turns a console line into a string command for the server. Cmd_ForwardToServer takes the line
 * already split by the command parser, passes chat text through Cmd_ExpandChatMacros, and hands
 * the result to Cmd_QueueServerCommand, which appends it to the client's outgoing message or
 * reports that it does not fit. The macros read the client state `cl` at the moment of expansion.
 * All they produce goes through one MacroCursor, so its limit alone keeps the text inside the
 * caller's buffer.
 */
#include "core/forward.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/location.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"

namespace {

// Item bits the macros read.
constexpr int32_t ITEM_ROCKET_LAUNCHER = 0x20;
constexpr int32_t ITEM_INVISIBILITY = 0x80000;
constexpr int32_t ITEM_INVULNERABILITY = 0x100000;
constexpr int32_t ITEM_QUAD = 0x400000;
// The weapon fields of cx_weapons belong to the item bits 2 to 64.
constexpr int32_t FIRST_WEAPON_BIT = 2;
constexpr int32_t LAST_WEAPON_BIT = 64;
constexpr int ROCKETS_NEEDED = 5;
// Match clock minutes that stand for no clock: none sent, and sudden death.
constexpr int32_t MATCH_NO_CLOCK = 255;
constexpr int32_t MATCH_SUDDEN_DEATH = 254;
constexpr int32_t MATCH_SECONDS_LIMIT = 128;
constexpr int CLIENT_TIME_MINUTES_WRAP = 512;

// Writes into the expansion buffer and never past its last character.
struct MacroCursor {
    char* out;
    size_t used = 0;
    // One byte is held back for the terminator that Cmd_ExpandChatMacros writes at out[used]: with
    // 128 bytes, `used` stops at 127 and further characters are dropped.
    static constexpr size_t LIMIT = CHAT_MACRO_BUFFER_SIZE - 1;

    void Put(char c) {
        if (used < LIMIT) out[used++] = c;
    }
    void Put(const char* text, size_t length) {
        for (size_t i = 0; i < length; i++) Put(text[i]);
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void PutNumber(int value) {
        char digits[16];
        Str_FormatBounded(digits, sizeof(digits), "%d", value);
        Put(digits);
    }
};

// Whole numbers of a clock without undefined conversions, however long the client has run.
int ClampToInt(double value) {
    // Negated so that a NaN lands here too, as any comparison with NaN is false.
    if (!(value > -2147483648.0)) return INT32_MIN;
    if (value > 2147483647.0) return INT32_MAX;
    return static_cast<int>(value);
}

const float* PlayerOrigin() {
    static const float nowhere[3] = {0, 0, 0};
    // The index is checked before the entity table is read; outside the table the position is the
    // map origin.
    if (cl.view_ent_num < 0 || cl.view_ent_num >= MAX_ENTITY_SLOTS) return nowhere;
    return cl_entity_slots[cl.view_ent_num].origin;
}

void PutPowerups(MacroCursor& cursor) {
    if (cl.stats[CSTAT_HEALTH] <= 0) return;
    const struct {
        int32_t bit;
        const cvar_rec_t* text;
    } powerups[] = {{ITEM_QUAD, &cx_quad}, {ITEM_INVULNERABILITY, &cx_pent}, {ITEM_INVISIBILITY, &cx_ring}};
    bool first = true;
    for (const auto& p : powerups) {
        if (!(cl.items & p.bit)) continue;
        if (!first) cursor.Put(',');
        cursor.Put(p.text->text);
        first = false;
    }
}

void PutRocketNeed(MacroCursor& cursor) {
    // Three outcomes: alive with the launcher and 4 rockets gives cx_needrox, with 5 gives
    // cx_haverl, and without the launcher, or dead, cx_needrl.
    if (cl.stats[CSTAT_HEALTH] > 0 && (cl.items & ITEM_ROCKET_LAUNCHER))
        cursor.Put(cl.stats[CSTAT_ROCKETS] < ROCKETS_NEEDED ? cx_needrox.text : cx_haverl.text);
    else
        cursor.Put(cx_needrl.text);
}

void PutMatchTime(MacroCursor& cursor) {
    int minutes, seconds;
    // The "no clock" and "sudden death" minutes are no time left to show, as on the status bar.
    bool clock = cl.match_minutes != MATCH_NO_CLOCK && cl.match_minutes != MATCH_SUDDEN_DEATH &&
                 (cl.match_minutes || cl.match_seconds) && cl.match_seconds < MATCH_SECONDS_LIMIT;
    if (clock) {
        // A paused match measures from the moment of the pause, so the shown time stands still.
        // With 10 minutes sent at client time 100, time 130.5 leaves 569.5 seconds, rounded up to
        // 570 and shown as 9:30.
        double now = cl.match_pause_start != 0 ? cl.match_pause_start : cl.time;
        double left = cl.match_minutes * 60.0 + cl.match_seconds - (now - cl.match_clock_start);
        int whole = ClampToInt(std::ceil(left));
        minutes = whole / 60;
        seconds = whole % 60;
    } else {
        int whole = ClampToInt(cl.time);
        // Without a match clock the client's own time is shown, its minutes starting over at 512:
        // 30725 seconds is 512 minutes and 5 seconds, shown as 0:05.
        minutes = whole / 60 % CLIENT_TIME_MINUTES_WRAP;
        seconds = whole % 60;
    }
    char text[32];
    Str_FormatBounded(text, sizeof(text), "%d:%02d", minutes, seconds);
    cursor.Put(text);
}

void PutWeapons(MacroCursor& cursor) {
    bool written = false;
    if (cl.stats[CSTAT_HEALTH] > 0) {
        const char* field = cx_weapons.text;
        // Fields and item bits advance together, so an empty field still uses up its bit. "a:b::d"
        // with bits 2 and 16 held gives "a,d".
        for (int32_t bit = FIRST_WEAPON_BIT; bit <= LAST_WEAPON_BIT; bit <<= 1) {
            const char* end = std::strchr(field, ':');
            if (!end) end = field + std::strlen(field);
            if (end > field && (cl.items & bit)) {
                if (written) cursor.Put(',');
                cursor.Put(field, static_cast<size_t>(end - field));
                written = true;
            }
            // Stops at the last field, which also keeps `field` from stepping past the terminator.
            // Weapons beyond it have no name to print.
            if (!*end) break;
            field = end + 1;
        }
    }
    // Reached by a dead player, and by one whose weapons all have empty or absent fields.
    if (!written) cursor.Put(cx_noweapons.text);
}

// False for a character that is no macro code.
bool PutMacro(MacroCursor& cursor, char code) {
    switch (code) {
    case '%': cursor.Put('%'); return true;
    case 'a': cursor.PutNumber(cl.stats[CSTAT_ARMOR]); return true;
    case 'c': cursor.PutNumber(cl.stats[CSTAT_CELLS]); return true;
    case 'd': cursor.Put(Loc_NameForPoint(cl.death_location)); return true;
    case 'h': cursor.PutNumber(cl.stats[CSTAT_HEALTH]); return true;
    case 'l': cursor.Put(Loc_NameForPoint(PlayerOrigin())); return true;
    case 'p': PutPowerups(cursor); return true;
    case 'r': PutRocketNeed(cursor); return true;
    case 't': PutMatchTime(cursor); return true;
    case 'w': PutWeapons(cursor); return true;
    case 'x': cursor.PutNumber(cl.stats[CSTAT_ROCKETS]); return true;
    default: return false;
    }
}

bool IsChatWord(const char* word) {
    return Str_CompareNoCase(word, "say") == 0 || Str_CompareNoCase(word, "say_team") == 0;
}

} // namespace

void Cmd_ExpandChatMacros(const char* text, char out[CHAT_MACRO_BUFFER_SIZE]) {
    MacroCursor cursor{out};
    const char* p = text;
    // The limit is compared with the characters written, not those read. A macro that starts below
    // 100 may run past it, up to the cursor's own limit.
    while (*p && cursor.used < CHAT_MACRO_INPUT_LIMIT) {
        char c = *p++;
        // A '%' that ends the line has no code after it and is copied as it is.
        if (c != '%' || !*p) {
            cursor.Put(c);
            continue;
        }
        char code = *p++;
        // Unknown codes keep both characters, so "50% off" comes through unchanged.
        if (!PutMacro(cursor, code)) {
            cursor.Put('%');
            cursor.Put(code);
        }
    }
    out[cursor.used] = 0;
}

bool Cmd_QueueServerCommand(const char* text) {
    sizebuf& out = cl_conn.outgoing;
    // Command byte, text and terminator: "say hi" needs 8 bytes.
    int64_t needed = 1 + static_cast<int64_t>(std::strlen(text)) + 1;
    if (!out.data || out.length + needed > out.capacity) {
        Console_Print("Not sent: the message to the server is full\n");
        return false;
    }
    Proto_WriteCommand(&out, text);
    return true;
}

void Cmd_ForwardToServer() {
    const char* word = Cmd_ArgValue(0);
    if (cl_conn.state != CONN_CONNECTED) {
        Console_Print("Can't \"%s\", not connected\n", word);
        return;
    }
    // Lines typed during demo playback are dropped without a message.
    if (cl_conn.playing_back) return;

    std::string text;
    // A bare "say" has nothing to expand and takes the other branch, which sends the word, a space
    // and a newline.
    if (IsChatWord(word) && Cmd_ArgCount() > 1) {
        char expanded[CHAT_MACRO_BUFFER_SIZE];
        Cmd_ExpandChatMacros(Cmd_ArgsLine(), expanded);
        text.append(word).append(" ").append(expanded);
    } else {
        // "cmd" sends the rest of the line as it stands: "cmd ban x" is the ban command itself.
        if (Str_CompareNoCase(word, "cmd") != 0) text.append(word).append(" ");
        text.append(Cmd_ArgCount() > 1 ? Cmd_ArgsLine() : "\n");
    }
    Cmd_QueueServerCommand(text.c_str());
}
