// Program entry: the argument vector, the base directory, the heap, the dedicated console, then
// host frames forever. Also the two ways out: the clean exit and the fatal error.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/demo_assoc.h"
#include "core/sys/khost.h"
#include "core/sys/sys.h"
#include "core/sys/sys_local.h"
#include "core/sys/sys_main.h"
#include "devices/sound_output.h"
#include "platform/console.h"
#include "platform/events.h"
#include "render/renderer.h"

int sys_dedicated;
int sys_skip_next_refresh;
int sys_is_nt = 1;

namespace {
constexpr double SYS_FATAL_WAIT_SECONDS = 60.0;

char sys_basedir[SYS_BASEDIR_SIZE];
char* sys_arg_vector[SYS_MAX_ARGS + 1];
host_params_t sys_params;
void* sys_heap;

// Fatal-error progress, so that a fatal error inside the fatal error does each step once.
int fatal_depth;
void (*fatal_hook)(const char* text);
bool fatal_video_released;
bool fatal_shutdown_done;

volatile uint32_t touch_sum; // keeps the page reads from being optimised away

void CutAtLastSeparator(char* path) {
    char* slash = std::strrchr(path, '/');
    if (slash) *slash = 0;
}

// The value that follows an option, or null.
const char* OptionValue(const char* option) {
    int i = COM_FindArg(option);
    if (i == 0 || i + 1 >= com_argc) return nullptr;
    return com_argv[i + 1];
}

// The path from the root, resolved when it exists; else the current directory joined to it.
std::string AbsolutePath(const char* path) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) return resolved;
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return path;
    return std::string(cwd) + "/" + path;
}

void ReadMemoryStatus(uint64_t* available, uint64_t* total) {
    struct sysinfo info;
    if (sysinfo(&info) != 0) {
        *available = *total = 0;
        return;
    }
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    *available = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
    *total = static_cast<uint64_t>(info.totalram) * unit;
}

void WriteStderr(const char* text) {
    char filtered[SYS_FATAL_SIZE + 64];
    std::snprintf(filtered, sizeof(filtered), "%s", text);
    int length = static_cast<int>(std::strlen(filtered));
    Sys_FilterTerminalText(filtered, length);
    TextConsole_WriteError(filtered, length);
}

} // namespace

void Sys_StartDedicatedConsole() {
    static bool started;
    if (started) return;
    started = true;
    sys_dedicated = 1;
    if (!Sys_OpenDedicatedConsole()) Sys_FatalError("Couldn't create dedicated server console");
    // A replayed recording's handle numbers named descriptors of the recorded run, not of this one.
    if (COM_FindArg("-playback")) return;
    auto handle = [](const char* option) -> intptr_t {
        const char* value = OptionValue(option);
        // Saturated, so a number too large for a descriptor is refused rather than wrapped.
        return value ? static_cast<intptr_t>(Sys_TextToInt64(value)) : 0;
    };
    KHOST_Start(handle("-HFILE"), handle("-HPARENT"), handle("-HCHILD"));
}

namespace {
// Runs the frames, each with the real time since the previous one.
[[noreturn]] void RunFrames() {
    double old_time = Sys_Seconds();
    for (;;) {
        double new_time;
        if (sys_dedicated) {
            for (;;) {
                new_time = Sys_Seconds();
                if (new_time - old_time >= sys_ticrate.number) break;
                Sys_Nap();
            }
        } else {
            bool paused = cl.paused != 0;
            bool active = VID_IsAppActive() != 0;
            bool fullscreen = VID_IsKitFullscreen() != 0;
            if ((paused && !active && !fullscreen) || VID_IsMinimised() || VID_IsSuspended()) {
                Sys_WaitForInput(50);
                sys_skip_next_refresh = 1;
            } else if (!active && !fullscreen) {
                Sys_WaitForInput(20);
            }
            new_time = Sys_Seconds();
        }
        Host_AdvanceFrame(static_cast<float>(new_time - old_time));
        old_time = new_time;
    }
}
} // namespace

int64_t Sys_TextToInt64(const char* text) {
    constexpr int64_t limit = INT64_MAX / 16 - 16; // saturate well before an overflow
    bool negative = *text == '-';
    if (negative) text++;
    int64_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (text += 2;; text++) {
            int digit;
            if (*text >= '0' && *text <= '9') digit = *text - '0';
            else if (*text >= 'a' && *text <= 'f') digit = *text - 'a' + 10;
            else if (*text >= 'A' && *text <= 'F') digit = *text - 'A' + 10;
            else break;
            value = value > limit ? limit : value * 16 + digit;
        }
    } else if (text[0] == '\'') {
        value = static_cast<uint8_t>(text[1]);
    } else {
        for (; *text >= '0' && *text <= '9'; text++) value = value > limit ? limit : value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

int32_t Sys_DefaultHeapSize(uint64_t available, uint64_t total) {
    uint64_t size = available;
    if (size < static_cast<uint64_t>(SYS_HEAP_FLOOR)) size = SYS_HEAP_FLOOR;
    if (size < total / 2) size = total / 2;
    if (size > static_cast<uint64_t>(SYS_HEAP_CAP)) size = SYS_HEAP_CAP;
    return static_cast<int32_t>(size);
}

int32_t Sys_ChooseHeapSize(uint64_t available, uint64_t total) {
    const char* value = OptionValue("-heapsize");
    if (!value) return Sys_DefaultHeapSize(available, total);
    int64_t kilobytes = Sys_TextToInt64(value);
    if (kilobytes < 1 || kilobytes > SYS_HEAPSIZE_MAX_KB)
        Sys_FatalError("Bad -heapsize value: %s (1 to %lld KB)", value, static_cast<long long>(SYS_HEAPSIZE_MAX_KB));
    return static_cast<int32_t>(kilobytes * 1024);
}

int Sys_BuildArgs(int argc, char** argv, char** vector) {
    int count = 0;
    // The shell has split the words already; bytes from 0x80 (UTF-8 names) stay in them.
    for (int i = 0; i < argc && count < SYS_MAX_ARGS; i++) {
        if (argv[i]) vector[count++] = argv[i];
    }
    return count;
}

void Sys_TouchHeapPages(void* base, int size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(base);
    uint32_t sum = 0;
    // Signed bound: a heap of 64 KB or less is not read at all.
    int64_t end = static_cast<int64_t>(size) - 65536;
    for (int pass = 0; pass < 4; pass++) {
        for (int64_t n = 0; n < end; n += 4) {
            uint32_t a, b;
            std::memcpy(&a, bytes + n, 4);
            std::memcpy(&b, bytes + n + 65536, 4);
            sum += a + b;
        }
    }
    touch_sum = touch_sum + sum;
}

void Sys_MaskFPUExceptions() {}
void Sys_BuildFPUControlWords() {}
void Sys_FPUSinglePrecision() {}
void Sys_FPUFullPrecision() {}
void Sys_FPUPushFullPrecision() {}
void Sys_FPUPopControlWord() {}

void Sys_CleanExit() {
    VID_ForceUnlock();
    Host_ShutdownAll();
    if (sys_dedicated) TextConsole_Close();
    KHOST_Stop();
    std::free(sys_heap);
    sys_heap = nullptr;
    std::exit(0);
}

void Sys_SetFatalHook(void (*hook)(const char* text)) { fatal_hook = hook; }

void Sys_FatalError(const char* format, ...) {
    char text[SYS_FATAL_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (fatal_hook) fatal_hook(text);

    fatal_depth++;
    if (!fatal_video_released) {
        fatal_video_released = true;
        VID_ForceUnlock();
    }

    bool nested = fatal_depth > 1;
    const char* caption = nested ? "Double Morvek Error" : "Morvek Error";
    {
        char line[SYS_FATAL_SIZE + 64];
        size_t length = std::strlen(text);
        const char* end = (length > 0 && text[length - 1] == '\n') ? "" : "\n";
        std::snprintf(line, sizeof(line), "%s: %s%s", caption, text, end);
        WriteStderr(line);
    }

    if (sys_dedicated) {
        Sys_WriteConsoleText("\n");
        Sys_WriteConsoleText("***********************************\n");
        char line[SYS_FATAL_SIZE + 16];
        std::snprintf(line, sizeof(line), "ERROR: %s\n", text);
        Sys_WriteConsoleText(line);
        Sys_WriteConsoleText("Press Enter to exit\n");
        Sys_WriteConsoleText("***********************************\n");
        if (!nested) Sys_WaitForEnter(SYS_FATAL_WAIT_SECONDS);
    } else {
        if (!nested) VID_RestoreForError();
        Events_ShowErrorBox(caption, text);
    }

    if (!fatal_shutdown_done) {
        fatal_shutdown_done = true;
        Host_ShutdownAll();
        KHOST_Stop();
    }
    TextConsole_Close();
    std::exit(1);
}

int Sys_Main(int argc, char** argv) {
    // Output goes out as it is printed, and stdio and direct writes stay in order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Events_InstallSignalHandlers();

    uint64_t available, total;
    ReadMemoryStatus(&available, &total);

    if (!getcwd(sys_basedir, sizeof(sys_basedir))) Sys_FatalError("Couldn't determine current directory");
    size_t length = std::strlen(sys_basedir);
    if (length > 1 && sys_basedir[length - 1] == '/') sys_basedir[length - 1] = 0;

    char exe_path[SYS_BASEDIR_SIZE];
    ssize_t exe_length = readlink("/proc/self/exe", exe_path, sizeof(exe_path));
    if (exe_length <= 0 || exe_length >= static_cast<ssize_t>(sizeof(exe_path)))
        Sys_FatalError("FS_InitFilesystemEx: GetModuleFileName failed");
    exe_path[exe_length] = 0;

    int count = Sys_BuildArgs(argc, argv, sys_arg_vector);
    COM_SetupArgs(count, sys_arg_vector);

    sys_params.basedir = sys_basedir;
    sys_params.cachedir = nullptr;
    sys_params.arg_count = com_argc;
    sys_params.arg_values = com_argv;

    sys_dedicated = COM_FindArg("-dedicated") != 0;

    // A demo opened from the desktop starts the program elsewhere: the entry carries the base
    // directory this run was given, so the demo finds its game.
    std::string base_option;
    if (const char* base = OptionValue("-basedir")) base_option = AbsolutePath(base);
    std::string open_command = Sys_DemoOpenCommand(exe_path, base_option);
    Sys_RegisterDemoExtension();
    Sys_RegisterDemoFileType();
    Sys_RegisterDemoOpenCommand(open_command.c_str());
    Console_Print("Registry Init\n");

    // The base directory is the executable's, whatever the current directory is.
    CutAtLastSeparator(exe_path);
    std::snprintf(sys_basedir, sizeof(sys_basedir), "%s", exe_path);

    if (!sys_dedicated) TextConsole_WriteError("Starting Calyrix...\n", 20);

    sys_params.heap_size = Sys_ChooseHeapSize(available, total);
    sys_heap = std::calloc(1, static_cast<size_t>(sys_params.heap_size));
    if (!sys_heap) Sys_FatalError("Not enough memory free; check disk space\n");
    Sys_TouchHeapPages(sys_heap, sys_params.heap_size);
    sys_params.heap_base = sys_heap;

    if (sys_dedicated) Sys_StartDedicatedConsole();

    Sys_Startup();
    SNDDMA_Block();
    Sys_ConsolePrint("Host_Init\n");
    Host_Init(&sys_params);

    RunFrames();
}
