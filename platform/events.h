// Process signals and the window event pump. Works with SDL not started: then only the quit
// signals count as events.
#pragma once

#include <cstdint>
#include <string>

enum : int { EVENT_NONE = 0, EVENT_QUIT = 1, EVENT_OTHER = 2 };

// What the window procedure of the video layer is handed: SDL's window, key, wheel and mouse
// button events in the terms the video layer works in.
enum window_message_kind_t : int32_t {
    WINDOW_MSG_NONE = 0,
    WINDOW_MSG_KEY,          // key_data, character, down
    WINDOW_MSG_WHEEL,        // delta: positive away from the user
    WINDOW_MSG_MOUSE,        // buttons: bit 0 left, 1 right, 2 middle, 3 and 4 the extra two
    WINDOW_MSG_MOVE,         // x, y: the client area's new place on the screen
    WINDOW_MSG_SIZE,         // minimised
    WINDOW_MSG_ACTIVATE,     // active, minimised
    WINDOW_MSG_KILLFOCUS,
    WINDOW_MSG_PAINT,        // exposed: the whole window must be drawn again
    WINDOW_MSG_RESIZED,      // width, height: the client area was resized from outside
    WINDOW_MSG_CLOSE,
    WINDOW_MSG_DISPLAYCHANGE,
    WINDOW_MSG_MAXIMISE,
};

struct window_message_t {
    window_message_kind_t kind;
    uint32_t key_data; // set-1 scan code in bits 16-23, the extended flag in bit 24
    int32_t character; // what the keyboard layout gives for the key, 0 for none
    int32_t down;
    int32_t delta;
    int32_t buttons;
    int32_t x, y;
    int32_t width, height;
    int32_t active;
    int32_t minimised;
};

// SIGINT, SIGTERM and SIGHUP become a quit request that the pump reads; a second one while the
// first is still unanswered ends the program at once. SIGPIPE is ignored (a closed output must
// not kill a server). Install before SDL starts, so SDL keeps these handlers.
void Events_InstallSignalHandlers();
bool Events_QuitRequested();
// Tests: raise or forget a quit request without a signal.
void Events_SetQuitRequested(bool requested);

// Whether an event is waiting; it is held until Events_DispatchHeld takes it.
bool Events_Pending();
// Takes the held event: EVENT_QUIT for a quit request (a signal, or SDL's own quit while no
// window exists); otherwise the event went to the video layer (VID_WindowProc) as a window
// message and the result is EVENT_OTHER.
int Events_DispatchHeld();

// Hands every waiting window message to the video layer now; quit requests stay pending for
// the main loop's pump.
void Events_DispatchWindowMessages();
// SDL's dummy or offscreen driver, or no display: no one can answer a question in the window.
bool Events_NoUserDisplay();

// Waits for window input at most the given time (a plain sleep without a window); a quit signal
// ends the wait early.
void Events_WaitForInput(int milliseconds);
void Events_Sleep(int milliseconds);

// An error box for the fatal error, shown only when a display is reachable and SDL's video
// driver is not "dummy" or "offscreen". Returns whether it was shown.
bool Events_ShowErrorBox(const char* caption, const char* text);

// Asks a yes/no question in a box; true for yes. Where no box can be shown (the rule of
// Events_ShowErrorBox) the answer is yes.
bool Events_AskYesNo(const char* caption, const char* text);

// The clipboard's text as bytes below 256 (UTF-8 decoded; other characters dropped). Tests
// replace the provider; null restores the system clipboard.
std::string Events_ClipboardText();
void Events_SetClipboardProvider(std::string (*provider)());
// Whether a CTRL key is held now, from the system's keyboard state. Tests replace it likewise.
bool Events_CtrlHeld();
void Events_SetCtrlProvider(bool (*provider)());
// Whether the pump sees a window of the program: SDL's quit event then is no quit of its own,
// the window's close message is.
void Events_SetWindowOpen(bool open);
