// Program entry and the rest of the system layer; filled in by the system layer's work.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/sys/sys.h"
#include "core/sys/sys_main.h"

int sys_dedicated;
int sys_skip_next_refresh;
int sys_is_nt = 1;

void Sys_Startup() {}
double Sys_Seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}
void Sys_SeedClock() {}
void Sys_SetCounterSource(uint64_t (*)(), uint64_t) {}
int Sys_ClockLowShift() { return 0; }

void Sys_FatalError(const char* format, ...) {
    char text[SYS_FATAL_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "Morvek Error: %s\n", text);
    std::exit(1);
}
void Sys_CleanExit() { std::exit(0); }
void Sys_ConsolePrint(const char* format, ...) {
    char text[SYS_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fputs(text, stdout);
}
const char* Sys_ReadConsoleLine() { return nullptr; }
void Sys_Nap() {}
void Sys_PumpMessages() {}
void Sys_WaitForInput(int) {}
void Sys_OpenLockFile() {}
void Sys_CloseLockFile() {}
void Sys_MakeWritable(void*, int) {}
void Sys_MaskFPUExceptions() {}
void Sys_BuildFPUControlWords() {}
void Sys_FPUSinglePrecision() {}
void Sys_FPUFullPrecision() {}
void Sys_FPUPushFullPrecision() {}
void Sys_FPUPopControlWord() {}
void Sys_TouchHeapPages(void*, int) {}

int Sys_Main(int, char**) { return 0; }
