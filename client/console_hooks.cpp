/*
 * Fills the two callback tables, console_io and console_client, through which the console draws,
 * plays sounds and reads or changes key focus, chat and connection state. The callbacks read the
 * globals when they are called, so one filling is enough and the answers follow the current state.
 * Opening the console, closing it and starting a chat all work by changing key_dest.
 */
#include "client/console_hooks.h"

#include <cmath>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/console.h"
#include "devices/sound.h"
#include "net/net.h"
#include "render/renderer.h"
#include "render/screen.h"

namespace {

bool MatchClockRuns() { return (cl.match_minutes || cl.match_seconds) && cl.match_seconds < 128; }

bool PeerIsOwnKind() { return cl_conn.connection && cl_conn.connection->client_kind == CLIENT_KIND_CALYRIX; }

// A server of this program's kind stamps its own chat; its team lines (beginning with '(') still
// get a stamp here.
bool ChatStampTime(const unsigned char* text, int* seconds) {
    // On a false return *seconds is left unset, so the caller may read it only after true.
    if (cl_conn.playing_back || !MatchClockRuns()) return false;
    if (PeerIsOwnKind() && text[0] != '(') return false;
    // A paused match uses the moment of the pause, which freezes the stamp. With 10 minutes, 0
    // seconds, a start at 100 and a clock of 130.5, 569.5 seconds remain and ceil gives 570.
    double clock = cl.match_pause_start != 0 ? cl.match_pause_start : cl.time;
    *seconds = static_cast<int>(std::ceil(cl.match_minutes * 60.0 + cl.match_seconds - (clock - cl.match_clock_start)));
    return true;
}

char* EditLine(int* capacity, int* cursor) {
    *capacity = KEY_LINE_SIZE;
    *cursor = console_cursor;
    // The slot is made unsigned before the modulo, so even a negative one gives an index inside
    // the array.
    return console_lines[static_cast<uint32_t>(console_edit_slot) % KEY_CONSOLE_LINES];
}

void CloseConsole() {
    key_dest = KEYDEST_GAME;
    // Character 0 of the line is kept and the text after it is dropped; the cursor must then stand
    // at 1.
    console_lines[static_cast<uint32_t>(console_edit_slot) % KEY_CONSOLE_LINES][1] = 0;
    console_cursor = 1;
}

const char* ChatInput(int* length, bool* to_team) {
    *length = CHAT_TEXT_SIZE;
    *to_team = chat_to_team != 0;
    return chat_text;
}

} // namespace

void CL_ConnectConsole() {
    console_io = console_io_t{
        .draw_char = Draw_CharAt,
        .draw_back = Draw_ConsoleBack,
        .local_sound = S_LocalSound,
        .refresh_screen = SCR_RefreshScreen,
        .stop_loading_plaque = SCR_StopLoadingPlaque,
        .video_width = [] { return vid.width; },
        .screen_disabled = [] { return static_cast<int>(scr_disabled_for_loading); },
        .set_screen_disabled = [](int disabled) { scr_disabled_for_loading = disabled; },
        .console_forced_down = [] { return static_cast<int>(scr_console_forced_up); },
        // Shown now: the notify area is cleared again on every page once the lines go.
        .note_top_drawn =
            [] {
                scr_copy_top = 1;
                scr_notify_clear_count = 0;
            },
    };
    console_client = console_client_t{
        .dedicated = [] { return cl_conn.state == CONN_DEDICATED; },
        .signed_on = [] { return cl_conn.signon >= SIGNON_STAGES; },
        .connected = [] { return cl_conn.state == CONN_CONNECTED; },
        .chat_stamp_time = ChatStampTime,
        .keys_to_console = [] { return key_dest == KEYDEST_CONSOLE; },
        .keys_to_chat = [] { return key_dest == KEYDEST_CHAT; },
        .open_console = [] { key_dest = KEYDEST_CONSOLE; },
        .close_console = CloseConsole,
        .open_main_menu = menu_main,
        .start_chat =
            [](bool to_team) {
                key_dest = KEYDEST_CHAT;
                chat_to_team = to_team ? 1 : 0;
            },
        .chat_input = ChatInput,
        .edit_line = EditLine,
    };
}
