#include "platform/events.h"

#include <SDL2/SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/console.h"
#include "platform/device_events.h"
#include "platform/key_codes.h"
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
bool window_open;
std::string (*clipboard_provider)();
bool (*ctrl_provider)();

// The first code point of UTF-8 text when it is below 256, else 0.
int FirstCharacter(const char* text) {
    auto* b = reinterpret_cast<const unsigned char*>(text);
    if (b[0] < 0x80) return b[0];
    if ((b[0] & 0xE0) == 0xC0 && (b[1] & 0xC0) == 0x80) {
        int c = ((b[0] & 0x1F) << 6) | (b[1] & 0x3F);
        return c < 256 ? c : 0;
    }
    return 0;
}

bool WindowMinimised(uint32_t window_id) {
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

// The character of a key press is the text event right behind it, when there is one.
int TakeFollowingCharacter() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return 0;
    if (next.type != SDL_TEXTINPUT) return 0;
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    return FirstCharacter(next.text.text);
}

// SDL's event as the window message the video layer reads; WINDOW_MSG_NONE for the others.
void Translate(const SDL_Event& e, window_message_t* out, bool take_character) {
    *out = {};
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        uint32_t data = KeyCodes_DataOfScancode(e.key.keysym.scancode);
        if (!data) return;
        out->kind = WINDOW_MSG_KEY;
        out->key_data = data;
        out->down = e.type == SDL_KEYDOWN;
        if (out->down && take_character) out->character = TakeFollowingCharacter();
        return;
    }
    case SDL_DISPLAYEVENT:
        out->kind = WINDOW_MSG_DISPLAYCHANGE;
        return;
    case SDL_WINDOWEVENT:
        break;
    default:
        return;
    }
    switch (e.window.event) {
    case SDL_WINDOWEVENT_EXPOSED: out->kind = WINDOW_MSG_PAINT; break;
    case SDL_WINDOWEVENT_MOVED:
        out->kind = WINDOW_MSG_MOVE;
        out->x = e.window.data1;
        out->y = e.window.data2;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        out->kind = WINDOW_MSG_RESIZED;
        out->width = e.window.data1;
        out->height = e.window.data2;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        out->kind = WINDOW_MSG_SIZE;
        out->minimised = 1;
        break;
    case SDL_WINDOWEVENT_RESTORED: out->kind = WINDOW_MSG_SIZE; break;
    case SDL_WINDOWEVENT_MAXIMIZED: out->kind = WINDOW_MSG_MAXIMISE; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out->kind = WINDOW_MSG_ACTIVATE;
        out->active = 1;
        out->minimised = WindowMinimised(e.window.windowID);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out->kind = WINDOW_MSG_ACTIVATE;
        out->minimised = WindowMinimised(e.window.windowID);
        break;
    case SDL_WINDOWEVENT_CLOSE: out->kind = WINDOW_MSG_CLOSE; break;
    default: break;
    }
}

// Hands one SDL event to the video layer; focus loss comes as the loss and then the activation.
void Deliver(const SDL_Event& e) {
    // The sound and input devices' own rows: CD notices, the mouse's buttons and its wheel.
    if (DeviceEvents_Route(&e)) return;
    window_message_t message;
    Translate(e, &message, true);
    if (message.kind == WINDOW_MSG_NONE) return;
    if (message.kind == WINDOW_MSG_ACTIVATE && !message.active) {
        window_message_t lost{};
        lost.kind = WINDOW_MSG_KILLFOCUS;
        VID_WindowProc(&lost);
    }
    VID_WindowProc(&message);
}

bool NoBoxCanShow() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!x11 || !*x11) && (!wayland || !*wayland);
}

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
        // With a window, closing it is its own message: SDL's quit alone ends nothing.
        held_is_quit = held.type == SDL_QUIT && !window_open;
        return true;
    }
    return false;
}

int Events_DispatchHeld() {
    if (!has_held) return EVENT_NONE;
    has_held = false;
    if (held_is_quit) return EVENT_QUIT;
    Deliver(held);
    return EVENT_OTHER;
}

void Events_DispatchWindowMessages() {
    if (has_held && !held_is_quit) {
        has_held = false;
        Deliver(held);
    }
    if (!EventsRunning()) return;
    // Taken straight from the queue: polling would stop at the mark SDL left in it last time.
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) Deliver(e);
}

bool Events_NoUserDisplay() { return NoBoxCanShow(); }

void Events_SetWindowOpen(bool open) { window_open = open; }

bool Events_AskYesNo(const char* caption, const char* text) {
    if (NoBoxCanShow() || !SDL_WasInit(SDL_INIT_VIDEO)) return true;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = caption;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int answer = 1;
    if (SDL_ShowMessageBox(&box, &answer) != 0) return true;
    return answer == 1;
}

std::string Events_ClipboardText() {
    if (clipboard_provider) return clipboard_provider();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string out;
    for (const char* p = text; *p;) {
        auto b = static_cast<unsigned char>(*p);
        int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        int c = FirstCharacter(p);
        if (c) out.push_back(static_cast<char>(c));
        for (int i = 0; i < length && *p; i++) p++;
    }
    SDL_free(text);
    return out;
}

void Events_SetClipboardProvider(std::string (*provider)()) { clipboard_provider = provider; }

bool Events_CtrlHeld() {
    if (ctrl_provider) return ctrl_provider();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return (SDL_GetModState() & KMOD_CTRL) != 0;
}

void Events_SetCtrlProvider(bool (*provider)()) { ctrl_provider = provider; }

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
    if (NoBoxCanShow()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
}
