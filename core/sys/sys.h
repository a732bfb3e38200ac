// System layer: the only code that talks to the operating system for the host. It owns the heap
// block, the clock, the table of open files, the fatal and normal exits, the dedicated server's
// text console, the event pump with its idle waits and the lock file.
#pragma once

#include <cstdint>
#include <cstdio>

struct sizebuf;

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

// Heap sizing.
constexpr int32_t SYS_HEAP_FLOOR = 0x880000;
constexpr int32_t SYS_HEAP_CAP = 0x2000000;
constexpr int64_t SYS_HEAPSIZE_MAX_KB = 2097151; // largest "-heapsize" that fits 32 signed bits

// Clock.
constexpr uint64_t SYS_COUNTER_MAX_RATE = 2000000; // the counter is folded to at most this many ticks a second
constexpr uint32_t SYS_CLOCK_BACKSTEP = 0x10000000; // a smaller step back counts as no advance
constexpr int32_t SYS_CLOCK_STALL_LIMIT = 100000;   // identical readings before the clock is pushed 1 s

// Lock file.
constexpr int SYS_LOCK_TRIES = 10;

// Set when "-dedicated" is on the command line.
extern int sys_dedicated;
// Set by the idle waits when the next screen refresh may be skipped; cleared by the event pump.
extern int sys_skip_next_refresh;
// The system reports an NT-class kernel (read by the video layer).
extern int sys_is_nt;

// Clock. Main thread only.
void Sys_Startup();
double Sys_Seconds();
void Sys_SeedClock();
// Tests replace the 64-bit counter and its frequency (ticks per second); null restores the real
// one. Either way the clock starts over: the next Sys_Seconds is a first reading.
void Sys_SetCounterSource(uint64_t (*read_counter)(), uint64_t frequency);
// Clock state for tests.
int Sys_ClockLowShift();
// Number of low counter bits dropped so that at most SYS_COUNTER_MAX_RATE ticks a second remain.
int Sys_ComputeLowShift(uint64_t frequency);

// Files, through the 10-slot table. Names reach here already checked by the file system; a
// handle that is out of range or not open is ignored (reads and writes transfer nothing).
int Sys_FindFileSlot();
// Directories, other non-regular files and files of 2 GB or more count as missing.
int Sys_FileOpenForRead(const char* path, int* handle);
int Sys_FileOpenForWrite(const char* path);
void Sys_FileCloseHandle(int handle);
void Sys_FileSetPosition(int handle, int offset);
int Sys_FileReadBytes(int handle, void* buffer, int count);
int Sys_FileWriteBytes(int handle, const void* buffer, int count);
// 1 when the file opens for reading, else -1.
int Sys_FileExists(const char* path);
int Sys_StreamLength(FILE* stream);
// Size in bytes of a regular file (64-bit), or -1 when the path is missing or not a regular file.
int64_t Sys_RegularFileSize(const char* path);
// Size in bytes of the file behind an open handle (64-bit), or -1.
int64_t Sys_FileHandleSize(int handle);
// Closes a handle that was written to; false when the last writes could not be completed.
bool Sys_FileCloseWritten(int handle);
// The system's text for the error of the last failed file call.
const char* Sys_FileErrorText();
void Sys_MakeDirectory(const char* path);
void Sys_MakeWritable(void* start, int length);

// Errors, exit and output. Sys_FatalError is safe at any time, also before anything is set up.
[[noreturn]] void Sys_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Called with the text before a fatal error does anything else; none by default. A hook that
// throws ends the error there (a fuzz target ends one input that way).
void Sys_SetFatalHook(void (*hook)(const char* text));
[[noreturn]] void Sys_CleanExit();
// Text for the dedicated console; also feeds a remote console reply being built, on any server.
void Sys_ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While a remote console command is answered, the buffer its reply collects in; null otherwise.
// The networking connects it at start-up; with nothing connected no reply is collected.
extern sizebuf* (*sys_remote_reply)();
// What reaches the operator's terminal: bytes 0x80-0x9F and control bytes other than tab, line
// feed and carriage return become '.', so printed names cannot send escape sequences.
void Sys_FilterTerminalText(char* text, int length);

// Opens the text console and the console hooks of a dedicated server, once. Start-up calls it when
// "-dedicated" is on the command line, and again when a replayed recording's command line has it.
void Sys_StartDedicatedConsole();

// Dedicated console input, events and waits.
// A completed line ends with '\n'; a bare Enter gives "\r" while the fatal error waits for it.
// Null when no line is complete, and always when not dedicated.
const char* Sys_ReadConsoleLine();
// Drops the keys waiting in the console's queue and the partial line being typed.
void Sys_ResetConsoleInput();
void Sys_Nap();
// Hands pending window events to the video layer; a quit request (window closed, SIGINT,
// SIGTERM, SIGHUP) ends the program through Sys_CleanExit.
void Sys_PumpMessages();
void Sys_WaitForInput(int milliseconds);

// The dedicated console's line editor, fed one released key at a time (no terminal needed).
struct sys_line_editor_t {
    char line[SYS_LINE_SIZE + 2]; // room for the line end and the terminator
    int32_t length;               // counts modulo SYS_LINE_SIZE
    int32_t return_on_bare_enter;
    int32_t echo; // write what is typed back to the console
};
void Sys_LineEditorReset(sys_line_editor_t* editor);
// Returns the completed line (inside the editor) or null. Echo text goes to write().
const char* Sys_LineEditorKey(sys_line_editor_t* editor, uint8_t character,
                              void (*write)(const char* text, int length));

// Lock file around shared files of several running copies (the IP log). Held with an advisory
// lock, never deleted; the kernel frees the lock of a copy that died.
void Sys_OpenLockFile();
void Sys_CloseLockFile();
// Whether Sys_OpenLockFile got the lock.
int Sys_HoldsLockFile();
// Tests shorten the wait between tries (milliseconds; 1000 normally).
void Sys_SetLockRetryDelay(int milliseconds);

// The x87 control words do not exist here; these keep the call sites of the renderers.
void Sys_MaskFPUExceptions();
void Sys_BuildFPUControlWords();
void Sys_FPUSinglePrecision();
void Sys_FPUFullPrecision();
void Sys_FPUPushFullPrecision();
void Sys_FPUPopControlWord();

void Sys_TouchHeapPages(void* base, int size);

// Heap size from the memory status: the free memory, at least SYS_HEAP_FLOOR and half the total,
// at most SYS_HEAP_CAP.
int32_t Sys_DefaultHeapSize(uint64_t available, uint64_t total);
// The same, or "-heapsize" kilobytes when given (fatal outside 1 to SYS_HEAPSIZE_MAX_KB).
int32_t Sys_ChooseHeapSize(uint64_t available, uint64_t total);
// Reads a number as Str_ToInt does ('-', "0x" hex, a quoted character, decimal), in 64 bits;
// saturates instead of wrapping.
int64_t Sys_TextToInt64(const char* text);
// Copies the process arguments into the vector (at most SYS_MAX_ARGS entries, entry 0 the
// program path); returns the count.
int Sys_BuildArgs(int argc, char** argv, char** vector);

// The process identifier (seeds the random generator).
int Sys_ProcessId();
