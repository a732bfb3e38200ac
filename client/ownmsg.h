// The program's own messages (team tallies, the match clock and pings hidden at the front of
// stuffed text) and the scan of printed text for ping lists, match announcements, status
// reports and version queries.
#pragma once

constexpr int CX_MESSAGE_MARKER = 1;
constexpr int VERSION_TAG_SIZE = 32;
// At most one printed text a period is answered with the version.
constexpr double VERSION_ANSWER_PERIOD = 5.0;
// A status report counts as asked for this long after the scoreboard's request.
constexpr double STATUS_REQUEST_WINDOW = 5.0;

enum : int {
    cxc_new_team = 2,
    cxc_erase_team = 3,
    cxc_team_frags = 4,
    cxc_match_clock = 5,
    cxc_clear_teams = 6,
    cxc_ping_times = 7,
};

// A cursor over the text of one stuffed string: values never hold a 0 byte, so the message
// lives wholly inside the string.
struct cx_cursor_t {
    const unsigned char* next;
    bool overrun; // a value was wanted past the end of the string
};

// The values: a nibble byte is two bytes of 16..31, ((h - 16) << 4) + (l - 16); a nibble
// short is two nibble bytes, high first. Each nibble is taken as (b - 16) & 15.
int CL_ReadNibbleByte(cx_cursor_t* cursor);
int CL_ReadNibbleShort(cx_cursor_t* cursor);

// `text` begins with the marker byte; applies the message and returns the text after its
// values, which still goes to the command buffer.
const char* CL_ParseCalyrixMessage(const char* text);

// Every svc_print string before it is printed; a hidden text is emptied.
void CL_ScanPrintText(char* text);
void CL_AnswerVersionQuery(const char* text);
const char* CL_VersionTag();
// The scan's state outside `cl`: no ping list or status report being read, no answer given.
void CL_ResetPrintScan();
