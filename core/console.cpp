#include "core/console.h"

#include <cstdarg>
#include <cstdio>

#include "core/host.h"
#include "core/sys/sys.h"

void Console_Print(const char* format, ...) {
    char text[CONSOLE_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Sys_ConsolePrint("%s", text);
}

void Console_DevPrint(const char* format, ...) {
    if (developer.number == 0) return;
    char text[CONSOLE_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Console_Print("%s", text);
}

void Console_PrintNoRedraw(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Console_Print("%s", text);
}

void Console_Setup() {}
