// System layer: the only code that talks to the operating system for the host. It owns the heap
// block, the clock, the table of open files, the fatal and normal exits, the dedicated server's
// text console, the event pump with its idle waits and the lock file.
#pragma once

#include <cstdint>
#include <cstdio>

struct host_params_t {
    const char* basedir;  // directory of the executable, no trailing separator
    const char* cachedir; // null until the file system reads "-cachedir"
    int32_t arg_count;
    char** arg_values; // entry 0 is the program path
    void* heap_base;
    int32_t heap_size;
};

constexpr int SYS_FILE_SLOTS = 10;   // slot 0 is never handed out
constexpr int SYS_BASEDIR_SIZE = 1024;
constexpr int SYS_MAX_ARGS = 50;     // argument vector entries, the program path included
constexpr int SYS_PRINT_SIZE = 2048; // Sys_ConsolePrint's buffer
constexpr int SYS_FATAL_SIZE = 1024; // Sys_FatalError's buffer
constexpr int SYS_LINE_SIZE = 256;   // dedicated console line buffer

// Set when "-dedicated" is on the command line.
extern int sys_dedicated;
// Set by the event pump's callers when the next screen refresh may be skipped.
extern int sys_skip_next_refresh;
// The system reports an NT-class kernel (read by the video layer).
extern int sys_is_nt;

// Clock.
void Sys_Startup();
double Sys_Seconds();
void Sys_SeedClock();
// Tests replace the 64-bit counter and its frequency (ticks per second); null restores the real one.
void Sys_SetCounterSource(uint64_t (*read_counter)(), uint64_t frequency);
// Clock state for tests.
int Sys_ClockLowShift();

// Files, through the 10-slot table. Names reach here already checked by the file system.
int Sys_FindFileSlot();
int Sys_FileOpenForRead(const char* path, int* handle);
int Sys_FileOpenForWrite(const char* path);
void Sys_FileCloseHandle(int handle);
void Sys_FileSetPosition(int handle, int offset);
int Sys_FileReadBytes(int handle, void* buffer, int count);
int Sys_FileWriteBytes(int handle, const void* buffer, int count);
int Sys_FileExists(const char* path);
int Sys_StreamLength(FILE* stream);
void Sys_MakeDirectory(const char* path);
void Sys_MakeWritable(void* start, int length);

// Errors, exit and output.
[[noreturn]] void Sys_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_CleanExit();
void Sys_ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Dedicated console input, events and waits.
const char* Sys_ReadConsoleLine();
void Sys_Nap();
void Sys_PumpMessages();
void Sys_WaitForInput(int milliseconds);

// Lock file around shared files of several running copies (the IP log).
void Sys_OpenLockFile();
void Sys_CloseLockFile();

// The x87 control words do not exist here; these keep the call sites of the renderers.
void Sys_MaskFPUExceptions();
void Sys_BuildFPUControlWords();
void Sys_FPUSinglePrecision();
void Sys_FPUFullPrecision();
void Sys_FPUPushFullPrecision();
void Sys_FPUPopControlWord();

void Sys_TouchHeapPages(void* base, int size);

// The process identifier (seeds the random generator).
int Sys_ProcessId();
