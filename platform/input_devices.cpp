/*
 * Turns SDL's mouse events into a running cursor position, a button mask and a ring buffer of
 * timed entries, and reads one joystick by polling. An event watch sees each mouse event as it is
 * queued, before the main loop takes it, and may run on another thread, hence the atomics and the
 * two mutexes. Entries are stored only while the buffered device exists and is acquired; storing
 * one raises a signal that a reader can wait on before it drains the buffer. The joystick part
 * shares nothing with the mouse and has no lock.
 */
#include "platform/input_devices.h"

#include <SDL2/SDL.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// ---------------------------------------------------------------------------------------------
// Mouse

bool mouse_open;
// May be null; entries then carry time 0.
double (*mouse_clock)();
// The sum of relative motion since the last MouseDevice_SetCursor. It is not the system pointer's
// place and is not limited to any window.
std::atomic<int> cursor_x, cursor_y;
std::atomic<int> button_mask;

// The buffered device; the watch adds, the reader (or the main thread) takes.
std::mutex buffer_mutex;
mouse_entry_t buffer[MOUSE_DEVICE_BUFFER_SIZE];
// The oldest entry's index; with buffer_count it describes the ring. Both are changed under
// buffer_mutex.
int buffer_first;
int buffer_count;
std::atomic<bool> buffered;
std::atomic<bool> acquired;
std::atomic<bool> wheel_buffered;

std::mutex signal_mutex;
std::condition_variable signal_condition;
// Remembers a signal that arrives while no one waits, so the next wait returns at once. Guarded by
// signal_mutex.
bool signalled;

// A full buffer drops the newest data, as a device buffer does.
bool AddLocked(int32_t offset, int32_t data, double time) {
    // The caller must hold buffer_mutex.
    if (buffer_count == MOUSE_DEVICE_BUFFER_SIZE) return false;
    // The slot wraps: with size N, a first index of N-1 and two entries held, the new one goes to
    // slot 1.
    buffer[(buffer_first + buffer_count) % MOUSE_DEVICE_BUFFER_SIZE] = {offset, data, time};
    buffer_count++;
    return true;
}

int ButtonBit(Uint8 button) { return MouseDevice_ButtonBit(button); }

} // namespace

// SDL numbers the middle button before the right one, while the bits here put right at 1 and
// middle at 2. Callers must test for -1 before shifting by the result.
int MouseDevice_ButtonBit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

namespace {

int SDLCALL MouseWatch(void*, SDL_Event* event) {
    // Read once, so that both axes of one motion event are treated alike.
    bool take = buffered.load() && acquired.load();
    double time = 0;
    bool added = false;
    auto add = [&](int32_t offset, int32_t data) {
        if (!take) return;
        // The clock is read at the first entry and kept, which gives the X and Y entries of one
        // motion the same time.
        if (!time && mouse_clock) time = mouse_clock();
        std::lock_guard<std::mutex> hold(buffer_mutex);
        added |= AddLocked(offset, data, time);
    };

    switch (event->type) {
    case SDL_MOUSEMOTION:
        cursor_x += event->motion.xrel;
        cursor_y += event->motion.yrel;
        if (event->motion.xrel) add(MOUSE_OFFSET_X, event->motion.xrel);
        if (event->motion.yrel) add(MOUSE_OFFSET_Y, event->motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int bit = ButtonBit(event->button.button);
        if (bit < 0) break;
        bool down = event->type == SDL_MOUSEBUTTONDOWN;
        if (down) {
            // The mask follows the buttons even when no buffered device takes the entries.
            button_mask |= 1 << bit;
        } else {
            button_mask &= ~(1 << bit);
        }
        add(MOUSE_OFFSET_BUTTON0 + bit, down ? MOUSE_BUTTON_DOWN : 0);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports the opposite sign, so it is turned back: y = -1 flipped counts
        // as 1 and is stored as one MOUSE_WHEEL_STEP.
        int y = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
        if (y && wheel_buffered.load()) add(MOUSE_OFFSET_WHEEL, y * MOUSE_WHEEL_STEP);
        break;
    }
    case SDL_WINDOWEVENT:
        // Losing the focus loses the device, which the next read reports.
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) acquired = false;
        break;
    default: break;
    }
    // One signal per event, however many entries it stored, and sent after buffer_mutex is
    // released.
    if (added) MouseDevice_Signal();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Joystick

bool joystick_subsystem;
SDL_Joystick* joystick;

} // namespace

bool MouseDevice_Open(double (*clock)()) {
    // A second open keeps the first clock and does not add the watch again.
    if (mouse_open) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    // Set before the watch is added, since the watch may read it straight away.
    mouse_clock = clock;
    SDL_AddEventWatch(MouseWatch, nullptr);
    mouse_open = true;
    return true;
}

void MouseDevice_Close() {
    if (!mouse_open) return;
    MouseDevice_DestroyBuffered();
    // The watch is removed before the event subsystem is given back; that last call balances the
    // start in MouseDevice_Open.
    SDL_DelEventWatch(MouseWatch, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    mouse_open = false;
}

void MouseDevice_GetCursor(int* x, int* y) {
    *x = cursor_x;
    *y = cursor_y;
}

// Changes only the stored position; the system pointer does not move.
void MouseDevice_SetCursor(int x, int y) {
    cursor_x = x;
    cursor_y = y;
}

int MouseDevice_ButtonMask() { return button_mask; }

void MouseDevice_Capture(bool capture) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window) window = SDL_GetMouseFocus();
    if (capture) {
        // Relative mode is preferred; grabbing the focused window is the fallback where it is
        // refused.
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0 && window) SDL_SetWindowGrab(window, SDL_TRUE);
    } else {
        // Both are undone, because nothing records which of the two the capture used.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        if (window) SDL_SetWindowGrab(window, SDL_FALSE);
    }
}

void MouseDevice_ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void MouseDevice_CreateBuffered() {
    std::lock_guard<std::mutex> hold(buffer_mutex);
    buffer_first = buffer_count = 0;
    buffered = true;
    // A new device starts unacquired, so events leave no entries until MouseDevice_Acquire(true).
    acquired = false;
}

void MouseDevice_DestroyBuffered() {
    std::lock_guard<std::mutex> hold(buffer_mutex);
    buffered = false;
    acquired = false;
    buffer_first = buffer_count = 0;
}

void MouseDevice_Acquire(bool acquire) {
    std::lock_guard<std::mutex> hold(buffer_mutex);
    if (!buffered) return;
    // Giving the device up discards unread entries, whereas a focus loss only clears the flag.
    if (!acquire) buffer_first = buffer_count = 0;
    acquired = acquire;
}

bool MouseDevice_Acquired() { return acquired; }

void MouseDevice_SetWheelBuffered(bool on) { wheel_buffered = on; }

mouse_read_t MouseDevice_Read(mouse_entry_t* entry) {
    std::lock_guard<std::mutex> hold(buffer_mutex);
    // Checked before the count, so a lost device is reported even when entries remain.
    if (!buffered || !acquired) return MOUSE_READ_NOT_ACQUIRED;
    if (!buffer_count) return MOUSE_READ_EMPTY;
    *entry = buffer[buffer_first];
    buffer_first = (buffer_first + 1) % MOUSE_DEVICE_BUFFER_SIZE;
    buffer_count--;
    return MOUSE_READ_ENTRY;
}

void MouseDevice_Signal() {
    {
        std::lock_guard<std::mutex> hold(signal_mutex);
        signalled = true;
    }
    signal_condition.notify_one();
}

void MouseDevice_WaitForSignal(int milliseconds) {
    std::unique_lock<std::mutex> hold(signal_mutex);
    // The condition is tested before sleeping and after every wake, which covers an early signal
    // and a wake without one.
    signal_condition.wait_for(hold, std::chrono::milliseconds(milliseconds), [] { return signalled; });
    // Signals do not add up: three before a wait give one wake, so the reader should read until
    // MOUSE_READ_EMPTY.
    signalled = false;
}

void MouseDevice_AddEntry(int32_t offset, int32_t data) {
    bool added;
    {
        std::lock_guard<std::mutex> hold(buffer_mutex);
        if (!buffered || !acquired) return;
        // The clock runs with buffer_mutex held and so must not call a function here that takes
        // that lock.
        added = AddLocked(offset, data, mouse_clock ? mouse_clock() : 0);
    }
    if (added) MouseDevice_Signal();
}

int JoyDevice_Count() {
    if (!joystick_subsystem) {
        // The joystick is read whatever window has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // A failed start is not remembered; the next call tries again.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
        joystick_subsystem = true;
    }
    return SDL_NumJoysticks();
}

bool JoyDevice_Open(int index) {
    // The old joystick is closed even if the new one then fails to open, which leaves none open.
    if (joystick) SDL_JoystickClose(joystick);
    joystick = SDL_JoystickOpen(index);
    return joystick != nullptr;
}

void JoyDevice_Close() {
    if (joystick) SDL_JoystickClose(joystick);
    joystick = nullptr;
    if (joystick_subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystick_subsystem = false;
}

void JoyDevice_Capabilities(int* buttons, bool* has_pov) {
    *buttons = joystick ? SDL_JoystickNumButtons(joystick) : 0;
    *has_pov = joystick && SDL_JoystickNumHats(joystick) > 0;
}

bool JoyDevice_Poll(joy_position_t* position) {
    if (!joystick || !SDL_JoystickGetAttached(joystick)) return false;
    SDL_JoystickUpdate();
    int axes = SDL_JoystickNumAxes(joystick);
    for (int i = 0; i < JOY_DEVICE_AXES; i++) {
        // Moves SDL's range of -32768 to 32767 up to 0 to 65535, so a stick reading 0 gives 32768.
        // Axes the joystick lacks read as centred.
        position->axes[i] = i < axes ? static_cast<uint32_t>(SDL_JoystickGetAxis(joystick, i) + 32768) : JOY_AXIS_CENTRE;
    }
    position->buttons = 0;
    int buttons = SDL_JoystickNumButtons(joystick);
    // Buttons beyond the mask's width are left out.
    for (int i = 0; i < buttons && i < JOY_DEVICE_BUTTON_BITS; i++) {
        if (SDL_JoystickGetButton(joystick, i)) position->buttons |= 1u << i;
    }
    position->pov = JOY_POV_CENTERED;
    if (SDL_JoystickNumHats(joystick) > 0) {
        // Only the first hat counts. Its four straight directions become clockwise angles in
        // hundredths of a degree, right being 9000; a diagonal stays JOY_POV_CENTERED.
        switch (SDL_JoystickGetHat(joystick, 0)) {
        case SDL_HAT_UP: position->pov = 0; break;
        case SDL_HAT_RIGHT: position->pov = 9000; break;
        case SDL_HAT_DOWN: position->pov = 18000; break;
        case SDL_HAT_LEFT: position->pov = 27000; break;
        default: break;
        }
    }
    return true;
}
