#include "platform/events.h"

#include <SDL2/SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/console.h"
#include "render/renderer.h"

namespace {
volatile sig_atomic_t quit_signals;
// When the first request came, in hundredths of a second of the monotonic clock.
volatile sig_atomic_t first_signal_time;
// Another signal this soon after the first is the same request: timeout(1) and process managers
// send one to the process and then to its group.
constexpr int REPEAT_GRACE = 50;

int SignalClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec * 100 + now.tv_nsec / 10000000) & 0x3FFFFFFF);
}

bool has_held;
SDL_Event held;
bool held_is_quit;

void OnQuitSignal(int sig) {
    int earlier = quit_signals;
    int now = SignalClock();
    if (earlier == 0) {
        quit_signals = 1;
        first_signal_time = now;
        return;
    }
    if (((now - first_signal_time) & 0x3FFFFFFF) < REPEAT_GRACE) return;
    quit_signals = earlier + 1;
    // Asked twice: the main loop is not answering, so leave now, terminal restored.
    TextConsole_Close();
    signal(sig, SIG_DFL);
    raise(sig);
}

bool EventsRunning() { return SDL_WasInit(SDL_INIT_EVENTS) != 0; }
} // namespace

void Events_InstallSignalHandlers() {
    struct sigaction action{};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a sleep or wait ends at the signal
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool Events_QuitRequested() { return quit_signals != 0; }

void Events_SetQuitRequested(bool requested) { quit_signals = requested ? 1 : 0; }

bool Events_Pending() {
    if (has_held) return true;
    if (quit_signals) {
        has_held = true;
        held_is_quit = true;
        return true;
    }
    if (EventsRunning() && SDL_PollEvent(&held)) {
        has_held = true;
        held_is_quit = held.type == SDL_QUIT;
        return true;
    }
    return false;
}

int Events_DispatchHeld() {
    if (!has_held) return EVENT_NONE;
    has_held = false;
    if (held_is_quit) return EVENT_QUIT;
    VID_WindowProc(&held);
    return EVENT_OTHER;
}

void Events_WaitForInput(int milliseconds) {
    if (quit_signals) return;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_WaitEventTimeout(nullptr, milliseconds);
        return;
    }
    Events_Sleep(milliseconds);
}

void Events_Sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early; the caller's loop looks at the time again.
    nanosleep(&t, nullptr);
}

bool Events_ShowErrorBox(const char* caption, const char* text) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
}
