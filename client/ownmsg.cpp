#include "client/ownmsg.h"

#include <charconv>
#include <cstring>

#include "client/client.h"
#include "client/sbar.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/msg.h"
#include "render/renderer.h"
#include "server/iplog.h"

namespace {

constexpr char kBadMessage[] = "CL_ParseServerMessage: Bad server message";
constexpr char kPingError[] = "CL_ParseCalyrixMessage: cxc_ping_times > MAX_SCOREBOARD";
constexpr int kTeamByteBase = 16;
constexpr int kPingLimit = 9999;
constexpr int kNameCompareLength = 15;

// The scan's state outside cl: it survives level changes.
struct print_scan_t {
    int ping_position = -1; // the player slot expected next, -1 while no list is read
    int header_seen = 0;
    int hide_lines = 0;
    int players_to_read = 0;
    int status_slot = -1;
    bool answered = false;
    double last_answer_time = 0;
};
print_scan_t scan;

int ReadRawByte(cx_cursor_t* cursor) {
    if (!*cursor->next) {
        cursor->overrun = true;
        return -1;
    }
    return *cursor->next++;
}

int Nibble(int byte) { return (byte - 16) & 15; }

// The team number of a team byte, or the message's error.
int ReadTeam(cx_cursor_t* cursor, const char* error) {
    int byte = ReadRawByte(cursor);
    if (byte < kTeamByteBase || byte >= kTeamByteBase + TEAM_SLOTS) Host_Error("%s", error);
    return byte - kTeamByteBase;
}

void RequireWhole(const cx_cursor_t& cursor) {
    if (cursor.overrun) Host_Error("%s", kBadMessage);
}

// A ping list value: four bytes each in 16..31, or the list's error (a cut list too).
int ReadPingValue(cx_cursor_t* cursor) {
    int value = 0;
    for (int i = 0; i < 4; i++) {
        int byte = ReadRawByte(cursor);
        if (byte < 16 || byte > 31) Host_Error("%s", kPingError);
        value = (value << 4) | (byte - 16);
    }
    return value;
}

void ParsePingTimes(cx_cursor_t* cursor) {
    // Checked whole before any ping changes: at most one value per four bytes of the string.
    static int players[MSG_STRING_SIZE / 4];
    static int pings[MSG_STRING_SIZE / 4];
    int count = 0;
    for (;;) {
        int value = ReadPingValue(cursor);
        if (value == 0) break;
        int player = value >> 12;
        if (player >= cl.maxclients || !cl.scores) Host_Error("%s", kPingError);
        players[count] = player;
        pings[count] = value & 0xFFF;
        count++;
    }
    for (int i = 0; i < count; i++) cl.scores[players[i]].ping = pings[i];
    cl.ping_update_time = cl.time;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A "%d" read: blanks, an optional sign, digits (saturating). Null when no digit follows.
const char* ReadNumber(const char* text, int* value) {
    while (IsSpace(*text)) text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    if (*text < '0' || *text > '9') return nullptr;
    long long v = 0;
    while (*text >= '0' && *text <= '9') {
        if (v < 1000000000LL) v = v * 10 + (*text - '0');
        text++;
    }
    *value = static_cast<int>(negative ? -v : v);
    return text;
}

int FirstNamedSlot(int from) {
    for (int i = from; i < cl.maxclients; i++) {
        if (cl.scores[i].name[0]) return i;
    }
    return -1;
}

// One line of the ping list; false when the text is no ping line.
bool ScanPingLine(const char* text) {
    const char* p = text;
    while (*p == ' ') p++;
    if (*p < '0' || *p > '9') return false;
    long long number = 0;
    while (*p >= '0' && *p <= '9') {
        if (number <= kPingLimit) number = number * 10 + (*p - '0');
        p++;
    }
    if (*p != ' ') return false;
    p++;
    if (!*p || !std::strchr(p + 1, '\n')) return false;

    player_score_t& expected = cl.scores[scan.ping_position];
    // A name holding newlines is matched against as many lines of the text.
    int name_lines = 0;
    for (const char* c = expected.name; *c; c++) name_lines += *c == '\n';
    const char* end = p;
    for (int found = 0;; end++) {
        if (!*end) break;
        if (*end == '\n' && found++ == name_lines) break;
    }
    size_t line_length = static_cast<size_t>(end - p);
    char line[MSG_STRING_SIZE];
    std::memcpy(line, p, line_length);
    line[line_length] = 0;
    if (std::strncmp(expected.name, line, kNameCompareLength) == 0) {
        expected.ping = number > kPingLimit ? kPingLimit : static_cast<int>(number);
        int next = FirstNamedSlot(scan.ping_position + 1);
        scan.ping_position = next;
    }
    return true;
}

// Returns whether the text is hidden.
bool ScanPingList(const char* text) {
    if (std::strcmp(text, "Client ping times:\n") == 0 && cx_scoreboard_pings.number != 0) {
        cl.ping_update_time = cl.time;
        // An empty slot 0 must not stall the list: it starts at the first named player.
        scan.ping_position = cl.scores ? FirstNamedSlot(0) : -1;
        return !cl.ping_reply_wanted;
    }
    // A level change may have left fewer slots than the list was reading.
    if (scan.ping_position >= cl.maxclients || !cl.scores) scan.ping_position = -1;
    if (scan.ping_position < 0) return false;
    bool hidden = false;
    if (ScanPingLine(text))
        hidden = !cl.ping_reply_wanted;
    else
        scan.ping_position = -1;
    if (scan.ping_position < 0) cl.ping_reply_wanted = 0;
    return hidden;
}

void ScanMatchClock(const char* text) {
    static constexpr char ends[] = "Match ends in ";
    if (StartsWith(text, ends)) {
        const char* rest = text + sizeof(ends) - 1;
        if (*rest != 'T' && std::strchr(rest, 'm')) {
            int minutes;
            if (ReadNumber(rest, &minutes)) cl.match_minutes = minutes;
            cl.match_seconds = 0;
            cl.match_clock_start = cl.time;
        }
        return;
    }
    if (std::strcmp(text, "Match paused\n") == 0) {
        cl.match_pause_start = cl.time;
    } else if (std::strcmp(text, "Match unpaused\n") == 0) {
        cl.match_clock_start += cl.time - cl.match_pause_start;
        cl.match_pause_start = 0;
    } else if (std::strcmp(text, "The match is over\n") == 0 || StartsWith(text, "Match begins in")) {
        cl.match_minutes = 255;
    } else if (scan.ping_position < 0) {
        int minutes;
        const char* rest = ReadNumber(text, &minutes);
        // A leading decimal number: no blanks or sign before it.
        if (rest && text[0] >= '0' && text[0] <= '9' && std::strcmp(rest, " minutes remaining\n") == 0) {
            cl.match_minutes = minutes;
            cl.match_seconds = 0;
            cl.match_clock_start = cl.time;
        }
    }
}

bool StatusRequested() {
    return cl.status_reply_wanted ||
           (cl.status_request_time > 0 && cl.time - cl.status_request_time < STATUS_REQUEST_WINDOW);
}

// "   a.b.c" with each number a byte.
bool ReadAddressPrefix(const char* text, int32_t* prefix) {
    int part[3];
    const char* p = text;
    for (int i = 0; i < 3; i++) {
        if (i && *p++ != '.') return false;
        p = ReadNumber(p, &part[i]);
        if (!p || part[i] < 0 || part[i] > 255) return false;
    }
    *prefix = part[0] << 16 | part[1] << 8 | part[2];
    return true;
}

// Returns whether the text is hidden.
bool ScanStatusReport(const char* text) {
    bool hide_unasked = !cl.status_reply_wanted;
    if (StartsWith(text, "host:    ")) {
        // Only a report someone asked for: a player so named must not hide later prints.
        if (!StatusRequested()) return false;
        scan.header_seen = 1;
        scan.hide_lines = hide_unasked;
        return scan.hide_lines;
    }
    if (scan.header_seen && StartsWith(text, "players: ")) {
        scan.header_seen = 0;
        scan.hide_lines = 0;
        int players;
        if (!ReadNumber(text + 9, &players)) {
            scan.players_to_read = 0;
            return false;
        }
        scan.players_to_read = players;
        return hide_unasked;
    }
    if (text[0] == '#' && scan.players_to_read > 0) {
        int n;
        scan.status_slot = -1;
        if (ReadNumber(text + 1, &n) && n - 1 >= 0 && n - 1 < cl.maxclients && cl.scores) scan.status_slot = n - 1;
        scan.hide_lines = 0;
        return hide_unasked;
    }
    if (scan.status_slot >= cl.maxclients || !cl.scores) scan.status_slot = -1;
    if (scan.status_slot >= 0) {
        int32_t prefix;
        if (StartsWith(text, "   ") && ReadAddressPrefix(text + 3, &prefix)) {
            player_score_t& player = cl.scores[scan.status_slot];
            player.ip_prefix = prefix;
            IPLog_Record(prefix, player.name);
        }
        scan.status_slot = -1;
        scan.hide_lines = 0;
        if (--scan.players_to_read <= 0) {
            scan.players_to_read = 0;
            cl.status_reply_wanted = 0;
        }
        return hide_unasked;
    }
    scan.players_to_read = 0;
    return scan.hide_lines != 0;
}

} // namespace

int CL_ReadNibbleByte(cx_cursor_t* cursor) {
    int high = Nibble(ReadRawByte(cursor));
    int low = Nibble(ReadRawByte(cursor));
    return (high << 4) + low;
}

int CL_ReadNibbleShort(cx_cursor_t* cursor) {
    int high = CL_ReadNibbleByte(cursor);
    return (high << 8) + CL_ReadNibbleByte(cursor);
}

const char* CL_ParseCalyrixMessage(const char* text) {
    cx_cursor_t cursor{reinterpret_cast<const unsigned char*>(text), false};
    ReadRawByte(&cursor); // the marker
    int code = ReadRawByte(&cursor);
    if (code >= cxc_new_team && code <= cxc_clear_teams) {
        Sbar_MarkDirty();
        // Before the server information there are no tallies to change.
        team_tally_t dummy[TEAM_SLOTS];
        team_tally_t* tallies = cl.team_tallies ? cl.team_tallies : dummy;
        switch (code) {
        case cxc_new_team: {
            int team = ReadTeam(&cursor, "CL_ParseCalyrixMessage: cxc_new_team invalid team");
            int color = ReadRawByte(&cursor);
            RequireWhole(cursor);
            tallies[team].colors = (Nibble(color) << 4) + team;
            cl.teams_active = 1;
            break;
        }
        case cxc_erase_team: {
            int team = ReadTeam(&cursor, "CL_ParseCalyrixMessage: cxc_erase_team invalid team");
            tallies[team].colors = 0;
            tallies[team].frags = 0;
            break;
        }
        case cxc_team_frags: {
            int team = ReadTeam(&cursor, "CL_ParseCalyrixMessage: cxc_team_frags invalid team");
            int frags = CL_ReadNibbleShort(&cursor);
            RequireWhole(cursor);
            tallies[team].frags = static_cast<int16_t>(static_cast<uint16_t>(frags));
            break;
        }
        case cxc_match_clock: {
            int minutes = CL_ReadNibbleByte(&cursor);
            int seconds = CL_ReadNibbleByte(&cursor);
            RequireWhole(cursor);
            cl.match_minutes = minutes;
            cl.match_seconds = seconds;
            cl.match_clock_start = cl.time;
            break;
        }
        case cxc_clear_teams:
            for (int i = 0; i < TEAM_SLOTS; i++) tallies[i] = team_tally_t{};
            break;
        }
    } else if (code == cxc_ping_times) {
        ParsePingTimes(&cursor);
    }
    // Any other code is ignored; what follows it is text.
    return reinterpret_cast<const char*>(cursor.next);
}

void CL_ScanPrintText(char* text) {
    bool hidden = ScanPingList(text);
    ScanMatchClock(text);
    if (iplog_capacity != 0 && ScanStatusReport(text)) hidden = true;
    if (hidden) text[0] = 0;
    CL_AnswerVersionQuery(text);
}

void CL_AnswerVersionQuery(const char* text) {
    static constexpr char query[] = "k_version";
    // An answer (or a text posing as one) is never answered: two clients would answer forever.
    if (std::strstr(text, "Calyrix version")) return;
    int count = 0;
    for (const char* p = std::strstr(text, query); p; p = std::strstr(p + 1, query)) count++;
    if (!count) return;
    if (scan.answered && host_elapsed_time - scan.last_answer_time < VERSION_ANSWER_PERIOD) return;
    scan.answered = true;
    scan.last_answer_time = host_elapsed_time;
    char line[VERSION_TAG_SIZE + 32];
    Str_FormatBounded(line, sizeof(line), "say Calyrix version %s", CL_VersionTag());
    // Each answer alone: whatever the server stuffed earlier in the block waits for the frame.
    for (int i = 0; i < count; i++) Cmd_RunString(line, CMD_SOURCE_LOCAL);
}

const char* CL_VersionTag() {
    static char tag[VERSION_TAG_SIZE];
    char number[16];
    auto result = std::to_chars(number, number + sizeof(number) - 1, static_cast<double>(CALYRIX_SERVER_VERSION),
                                std::chars_format::fixed, 2);
    *result.ptr = 0;
    Str_FormatBounded(tag, sizeof(tag), "%s %s", R_VersionWord(), number);
    return tag;
}

void CL_ResetPrintScan() { scan = print_scan_t{}; }
