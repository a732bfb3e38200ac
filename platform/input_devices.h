// Mouse and joystick on SDL2.
//
// Mouse: an SDL event watch (it runs where an event is queued: in the pump, on the main thread)
// moves a virtual cursor by every motion, and while the buffered device is acquired it also
// stores relative data (motion, buttons and, when asked, the wheel) in a 16-entry buffer, each
// entry stamped with the time the pump took it. The buffer is the only thing another thread
// reads; a mutex guards it. Capture is SDL's relative mode where the driver has one, else a grab
// of the window; the desktop's own mouse settings are never touched.
//
// Joystick: the first SDL joystick that opens, its six axes as 0..65535 positions.
#pragma once

#include <cstdint>

union SDL_Event;

constexpr int MOUSE_DEVICE_BUFFER_SIZE = 16;
// Byte offsets of the buffered device's data format.
enum : int32_t { MOUSE_OFFSET_X = 0, MOUSE_OFFSET_Y = 4, MOUSE_OFFSET_WHEEL = 8, MOUSE_OFFSET_BUTTON0 = 12 };
constexpr int MOUSE_DEVICE_BUTTONS = 8;
constexpr int32_t MOUSE_WHEEL_STEP = 120; // one wheel click
constexpr int32_t MOUSE_BUTTON_DOWN = 0x80;

struct mouse_entry_t {
    int32_t offset;
    int32_t data;
    double time; // the clock when the pump took the event
};

enum mouse_read_t : int { MOUSE_READ_ENTRY, MOUSE_READ_EMPTY, MOUSE_READ_NOT_ACQUIRED };

// Starts SDL's events and the watch; the clock stamps buffered entries.
bool MouseDevice_Open(double (*clock)());
void MouseDevice_Close();
// The virtual cursor the system-cursor path reads and puts back to the window centre.
void MouseDevice_GetCursor(int* x, int* y);
void MouseDevice_SetCursor(int x, int y);
// Buttons as the watch last saw them: bit 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
int MouseDevice_ButtonMask();
// The bit of an SDL button in that mask, -1 for the others.
int MouseDevice_ButtonBit(uint8_t sdl_button);
void MouseDevice_Capture(bool capture);
void MouseDevice_ShowCursor(bool show);

// The buffered device.
void MouseDevice_CreateBuffered();
void MouseDevice_DestroyBuffered();
void MouseDevice_Acquire(bool acquire);
bool MouseDevice_Acquired();
void MouseDevice_SetWheelBuffered(bool buffered);
mouse_read_t MouseDevice_Read(mouse_entry_t* entry);
// The event the watch signals after adding entries (auto-reset): a wait takes one signal, or
// gives up after the time.
void MouseDevice_Signal();
void MouseDevice_WaitForSignal(int milliseconds);
// Tests: adds an entry as the watch would.
void MouseDevice_AddEntry(int32_t offset, int32_t data);

// Joystick.
constexpr int JOY_DEVICE_AXES = 6;
constexpr uint32_t JOY_POV_CENTERED = 0xFFFF;
constexpr uint32_t JOY_AXIS_CENTRE = 32768;
constexpr int JOY_DEVICE_BUTTON_BITS = 32;

struct joy_position_t {
    uint32_t axes[JOY_DEVICE_AXES]; // X Y Z R U V, 0..65535 (a missing axis centred)
    uint32_t buttons;                // the first 32 buttons, bit i for button i
    uint32_t pov;                    // hundredths of a degree from up, or JOY_POV_CENTERED
};

// Devices SDL knows, 0 when its joystick support cannot start.
int JoyDevice_Count();
bool JoyDevice_Open(int index);
void JoyDevice_Close();
void JoyDevice_Capabilities(int* buttons, bool* has_pov);
bool JoyDevice_Poll(joy_position_t* position);
