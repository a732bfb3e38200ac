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

// What the console draws and plays through: the renderer's and the sound system's entry points,
// replaced by recorders in tests.
struct console_io_t {
    void (*draw_char)(int x, int y, int code);
    void (*draw_back)(int lines);
    void (*local_sound)(const char* name);
    void (*refresh_screen)();
};

extern console_io_t console_io;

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
void Console_DrawDown(int lines, bool draw_input);
void Console_DrawNotifyLines();
void Console_DrawInputLine();
void Console_Setup();
// Starts the "-condebug" log when the command line asks for it (part of Console_Setup).
void Console_OpenLog();

// The "toggleconsole" command, also run by the menus and the matrix overlay.
void toggleconsole();
