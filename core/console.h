// Console text: the central print, the log file and the console's text ring with its notify
// lines and drawing.
#pragma once

constexpr int CONSOLE_PRINT_SIZE = 16384;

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
