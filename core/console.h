// Console text: the central print, the log file and the console's text ring with its notify
// lines and drawing.
#pragma once

#include <cstdint>

#include "core/cvar.h"

constexpr int CONSOLE_PRINT_SIZE = 16384;
constexpr int CONSOLE_NOREDRAW_PRINT_SIZE = 1024;
constexpr int CONSOLE_TEXT_SIZE = 65536;
constexpr int CONSOLE_DEFAULT_WIDTH = 38; // before video exists and on a dedicated server
constexpr int CONSOLE_NOTIFY_LINES = 4;
constexpr int CONSOLE_LOG_NAME_SIZE = 1024;
constexpr int CONSOLE_LOG_NUMBER_LIMIT = 9999;
constexpr int CONSOLE_TIME_SIZE = 80; // "time": 79 characters at most

// Chat lines begin with this byte (coloured, with the talk sound and an optional time stamp);
// lines beginning with the second are only coloured.
constexpr unsigned char CONSOLE_CHAT_MARK = 1;
constexpr unsigned char CONSOLE_COLOUR_MARK = 2;

struct console_state_t {
    char* text;           // total_lines lines of line_width characters; bit 7 picks the coloured font
    int32_t line_width;
    int32_t total_lines;
    int32_t current_line; // only grows; its place in the ring is current_line modulo total_lines
    int32_t column;
    int32_t backscroll;
    double notify_times[CONSOLE_NOTIFY_LINES]; // real time each of the last four lines began; 0: hidden
    int32_t visible_lines;
    int32_t notify_height;
    int32_t carriage_pending; // the next text overwrites the line just written
    int32_t pickup_line;
    int32_t log_enabled;
    char log_name[CONSOLE_LOG_NAME_SIZE];
    int32_t initialized;
    int32_t in_forced_refresh;
};

extern console_state_t console_state;

// What the console draws, plays and tells the screen, through the renderer, the sound system and
// the screen layout. The client connects these at start-up (CL_ConnectConsole) and tests replace
// them with recorders; an entry left null does nothing (a query answers 0).
struct console_io_t {
    void (*draw_char)(int x, int y, int code);
    void (*draw_back)(int lines);
    void (*local_sound)(const char* name);
    void (*refresh_screen)();
    void (*stop_loading_plaque)();
    int (*video_width)();
    // Screen refreshes are disabled (the loading flag), and setting it around a print.
    int (*screen_disabled)();
    void (*set_screen_disabled)(int disabled);
    // The console is held down, so its input line shows whoever has the keys.
    int (*console_forced_down)();
    // Notify lines were drawn over the top of the screen.
    void (*note_top_drawn)();
};

// What the console asks of the client and its keys, connected at start-up as console_io is.
// With none connected the console behaves as on a dedicated server: it keeps no text.
struct console_client_t {
    bool (*dedicated)();
    bool (*signed_on)();
    bool (*connected)();
    // The remaining match time in whole seconds when a chat line (the text after its marker byte)
    // may get a time stamp: the match clock runs, no demo plays, and the line is not one that a
    // server of this program's kind stamps itself.
    bool (*chat_stamp_time)(const unsigned char* text, int* seconds);
    bool (*keys_to_console)();
    bool (*keys_to_chat)();
    // Keys go to the console; or back to the game with the input line emptied.
    void (*open_console)();
    void (*close_console)();
    void (*open_main_menu)();
    // Keys go to chat input, to the team or to everybody.
    void (*start_chat)(bool to_team);
    // The chat text typed so far (never more than its buffer), and whether it goes to the team.
    const char* (*chat_input)(int* length, bool* to_team);
    // The console's edit line, its capacity and the cursor in it.
    char* (*edit_line)(int* capacity, int* cursor);
};

extern console_io_t console_io;
extern console_client_t console_client;

extern cvar_rec_t con_notifytime;
extern cvar_rec_t con_notifylines;
extern cvar_rec_t cx_confilter;
extern cvar_rec_t cx_timestamp;
extern cvar_rec_t cx_removecr;

void Console_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console_DevPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console_PrintNoRedraw(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console_AppendLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console_AddText(const char* text);
void Console_NewLine();
void Console_FitWidth();
void Console_ResetNotify();
// A blank console at its current width: the text blanked, the newest line the ring's last, and
// the column, a pending carriage step, the pickup mark, scrollback and notify lines cleared.
void Console_ResetState();
void Console_DrawDown(int lines, bool draw_input);
void Console_DrawNotifyLines();
void Console_DrawInputLine();
void Console_Setup();
// Starts the "-condebug" log when the command line asks for it (part of Console_Setup).
void Console_OpenLog();

// The "toggleconsole" command, also run by the menus and the matrix overlay.
void toggleconsole();
