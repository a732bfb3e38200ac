// Mouse input: the system cursor re-centred every frame, or the buffered device, optionally
// drained by a reader thread into time-stamped rings ("-m_smooth"); buttons and the wheel become
// key events, motion goes into the move and the view angles.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/cvar.h"
#include "devices/joystick.h"

struct move_cmd_t;
struct mouse_entry_t;

constexpr int MOUSE_BUTTONS = 8;
constexpr int KEY_MOUSE1 = 200;
constexpr int KEY_MWHEELUP = 244;
constexpr int KEY_MWHEELDOWN = 245;
constexpr int MOUSE_RING_SIZE = 64;
constexpr float MOUSE_RATE_FLOOR = 10.0f;

struct window_rect_t {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// One time-stamped delta of the reader's rings. The reader may overwrite the oldest entry while
// the main thread reads it (a report that is lost anyway), so each field is atomic.
struct mouse_sample_t {
    std::atomic<int32_t> delta;
    std::atomic<double> time;
};

// Set by the video layer.
extern int32_t window_center[2];
extern window_rect_t window_rect;

extern int mouse_initialized;
extern std::atomic<int> mouse_active;
extern int mouse_wanted;
extern int using_directinput;
extern std::atomic<int> mouse_acquired;
extern int mouse_reader_active;
extern int cursor_shown;
extern int mouse_wheel_message;
extern int input_initialized;

// The reader's rings: written only by the reader (entry first, then the count with release
// order), read by the main thread (count first, with acquire order).
extern mouse_sample_t mouse_x_ring[MOUSE_RING_SIZE];
extern mouse_sample_t mouse_y_ring[MOUSE_RING_SIZE];
extern std::atomic<uint32_t> mouse_x_count;
extern std::atomic<uint32_t> mouse_y_count;
extern std::atomic<int32_t> wheel_up_count;
extern std::atomic<int32_t> wheel_down_count;
extern std::atomic<uint32_t> reader_buttons;

extern cvar_rec_t m_filter;
extern cvar_rec_t m_forcewheel;
extern cvar_rec_t m_accel;
extern cvar_rec_t m_directinput;
extern cvar_rec_t cl_keypad;
extern cvar_rec_t in_keymap;
extern cvar_rec_t joystick;
extern cvar_rec_t m_rate;
extern cvar_rec_t m_showrate;

// Where mouse and joystick key events go: the key handler, or a test's recorder.
extern void (*in_key_event)(int key, int down);

void IN_Setup();
// Safe before IN_Setup.
void IN_Close();
void IN_OpenMouse();
void IN_ClearMouseFlags();
bool IN_CreateDirectInputMouse();
void IN_StartMouseReader();

void IN_CaptureMouse();
void IN_ReleaseMouse();
void IN_RecaptureMouse();
void IN_ResetMouse();
void IN_RevealCursor();
void IN_ConcealCursor();
void IN_ReclipCursor();
// The window procedure's button mask of the system mouse (bit 0 left, 1 right, 2 middle, 3 and
// 4 the side buttons).
void IN_MouseButtons(int mask);
// True while the wheel reaches the game through the buffered device, so the window procedure
// sends no wheel keys of its own.
bool IN_WheelIsBuffered();

void IN_ApplyToMove(move_cmd_t* move);
void IN_MouseMotion(move_cmd_t* move);
void IN_AccumulateCursor();
bool IN_MouseSmoothingActive();
void IN_DirectInputChanged();

// The smoothed read of the reader's rings: this frame's motion and the wheel's key events.
void IN_ReadSmoothedMouse(int* x, int* y);
// What the reader does with one device entry (tests feed it directly).
void IN_ReaderTakeEntry(const mouse_entry_t& entry);

// The engine's key number for a window key message's data word (set-1 scan code in bits 16-23,
// the extended flag in bit 24); 0 for keys it does not know.
int IN_TranslateScanCode(uint32_t data);
