/*
 * Turns mouse reports into key events, view angles and movement, and translates window scan codes
 * into key numbers. IN_Setup clears the flags, opens mouse and joystick, and can run again after
 * IN_Close; IN_ApplyToMove then drives both devices for each move. Motion has three sources: the
 * cursor's distance from window_center, the device buffer read on the spot, or rings filled by a
 * reader thread. They meet in IN_MouseMotion, which filters, scales and applies the result. The
 * reader hands its data over through atomics and must be stopped before the device is destroyed.
 */
#include "devices/input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "client/client.h"
#include "client/keys.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "devices/joystick.h"
#include "devices/whole.h"
#include "platform/input_devices.h"
#include "render/renderer.h"

int32_t window_center[2];
window_rect_t window_rect;

int mouse_initialized;
std::atomic<int> mouse_active;
// The request for capture, kept apart from mouse_active so that one made before the device opens
// is carried out by IN_OpenMouse.
int mouse_wanted;
int using_directinput;
std::atomic<int> mouse_acquired;
int mouse_reader_active;
int cursor_shown = 1;
int mouse_wheel_message;
int input_initialized;

mouse_sample_t mouse_x_ring[MOUSE_RING_SIZE];
mouse_sample_t mouse_y_ring[MOUSE_RING_SIZE];
std::atomic<uint32_t> mouse_x_count;
std::atomic<uint32_t> mouse_y_count;
std::atomic<int32_t> wheel_up_count;
std::atomic<int32_t> wheel_down_count;
std::atomic<uint32_t> reader_buttons;

cvar_rec_t m_filter = CVAR("m_filter", "0");
cvar_rec_t m_forcewheel = CVAR("m_forcewheel", "0");
cvar_rec_t m_accel = CVAR("m_accel", "0");
cvar_rec_t m_directinput = CVAR("m_directinput", "0", 1);
cvar_rec_t cl_keypad = CVAR("cl_keypad", "0", 1);
cvar_rec_t in_keymap = CVAR("in_keymap", "1", 1);
cvar_rec_t joystick = CVAR("joystick", "0", 1);
cvar_rec_t m_rate = CVAR("m_rate", "60");
cvar_rec_t m_showrate = CVAR("m_showrate", "0");

namespace {

void KeyHandler(int key, int down) { Key_HandleKey(key, 0, down); }

// What the reader thread may look at: atomics the main thread keeps current.
std::atomic<int> reader_app_active{1};
std::atomic<int> reader_app_minimised;
std::atomic<int> reader_forcewheel;
std::thread reader;
std::atomic<bool> reader_stop;

// Main-thread state of the smoothed read.
uint32_t read_x, read_y;
int32_t previous_extra_x, previous_extra_y;
uint32_t rate_print_count;

// Buttons as the buffered paths last reported them; the system mouse's mask separately.
uint32_t device_buttons;
uint32_t sent_device_buttons;
int previous_mask;
int32_t cursor_total_x, cursor_total_y;
float previous_raw_x, previous_raw_y;

void SendKey(int key, bool down) { in_key_event(key, down ? 1 : 0); }
void ClickKey(int key) {
    SendKey(key, true);
    SendKey(key, false);
}

// Copies window and cvar state into atomics, because the reader must not touch cvars or the video
// layer itself. After a change of m_forcewheel, the reader and the device keep the old wheel
// setting until this runs.
void NoteWindowState() {
    reader_app_active = VID_IsAppActive();
    reader_app_minimised = VID_IsMinimised();
    reader_forcewheel = m_forcewheel.number != 0;
    MouseDevice_SetWheelBuffered(using_directinput && m_forcewheel.number != 0);
}

void ForceCenterView_f() { cl.aim_angles[0] = 0; }

// The stop flag is set before the signal so that the loop finds it when it wakes, and join ensures
// that no device read is under way on return. Without a running thread this does nothing.
void StopReader() {
    if (!reader.joinable()) return;
    reader_stop = true;
    MouseDevice_Signal();
    reader.join();
}

void IN_MouseReaderThread() {
    constexpr int IDLE_MS = 50;
    while (!reader_stop) {
        MouseDevice_WaitForSignal(IDLE_MS);
        if (reader_stop) break;
        if (!reader_app_active || reader_app_minimised || !mouse_active || !mouse_acquired) {
            std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_MS));
            continue;
        }
        for (;;) {
            mouse_entry_t entry;
            mouse_read_t result = MouseDevice_Read(&entry);
            if (result == MOUSE_READ_NOT_ACQUIRED) {
                // Losing the device sends the loop back to idling; only the main thread acquires
                // it again and sets the flag.
                mouse_acquired = 0;
                break;
            }
            if (result != MOUSE_READ_ENTRY) break;
            IN_ReaderTakeEntry(entry);
        }
    }
}

// Relies on a single writer, so the count can be loaded relaxed; the release store publishes the
// finished sample. The count wraps at 2^32, which the ring size of 64 divides, so the slot order
// stays unbroken across the wrap.
void PushSample(mouse_sample_t* ring, std::atomic<uint32_t>& count, int32_t delta, double time) {
    uint32_t n = count.load(std::memory_order_relaxed);
    mouse_sample_t& sample = ring[n % MOUSE_RING_SIZE];
    sample.delta.store(delta, std::memory_order_relaxed);
    sample.time.store(time, std::memory_order_relaxed);
    count.store(n + 1, std::memory_order_release);
}

// Sums the entries since the last read; more than a ring's worth since then are lost.
int32_t SumSince(const mouse_sample_t* ring, uint32_t count, uint32_t* read) {
    // Unsigned subtraction keeps the distance right across a wrap of the count. With 100 read and
    // 200 written, the distance of 100 exceeds 64, so the sum starts at 136 and covers the newest
    // 64 entries.
    uint32_t start = *read;
    if (count - start > MOUSE_RING_SIZE) start = count - MOUSE_RING_SIZE;
    int64_t sum = 0;
    for (uint32_t i = start; i != count; i++) sum += ring[i % MOUSE_RING_SIZE].delta.load(std::memory_order_relaxed);
    *read = count;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Needs at least two samples; after a single one, the second index would name a slot not yet
// written.
double LastInterval(const mouse_sample_t* ring, uint32_t count) {
    return ring[(count - 1) % MOUSE_RING_SIZE].time.load(std::memory_order_relaxed) -
           ring[(count - 2) % MOUSE_RING_SIZE].time.load(std::memory_order_relaxed);
}

// The motion the last report suggests since it arrived, while reports come at about "m_rate".
int32_t Extrapolate(const mouse_sample_t* ring, uint32_t count, double now, double low, double high) {
    if (count < 2) return 0;
    const mouse_sample_t& last = ring[(count - 1) % MOUSE_RING_SIZE];
    double interval = LastInterval(ring, count);
    double age = now - last.time.load(std::memory_order_relaxed);
    // Since low is above zero, this also rules out a zero interval before the division. At a rate
    // of 60 the window is about 0.0117 to 0.02 s: an interval of 0.016, an age of 0.008 and a last
    // delta of 10 give a guess of 5.
    if (!(low < interval && interval < high && age < high)) return 0;
    return WholeSaturated(age * last.delta.load(std::memory_order_relaxed) / interval);
}

// Compares against the last state sent, so a held button gives one event. With 5 now and 1 before,
// only bit 2 differs and KEY_MOUSE1 + 2 goes down.
void SendChangedButtons(uint32_t buttons) {
    for (int i = 0; i < MOUSE_BUTTONS; i++) {
        uint32_t bit = 1u << i;
        if ((buttons ^ sent_device_buttons) & bit) SendKey(KEY_MOUSE1 + i, buttons & bit);
    }
    sent_device_buttons = buttons;
}

// Reads every buffered entry now (the buffered device without the reader).
void ReadDeviceBuffer(int* x, int* y) {
    for (;;) {
        mouse_entry_t entry;
        mouse_read_t result = MouseDevice_Read(&entry);
        if (result == MOUSE_READ_NOT_ACQUIRED) {
            // A lost device is acquired again, but reading ends for this call and resumes with the
            // next.
            MouseDevice_Acquire(true);
            mouse_acquired = 1;
            break;
        }
        if (result != MOUSE_READ_ENTRY) break;
        if (entry.offset == MOUSE_OFFSET_X) {
            *x += entry.data;
        } else if (entry.offset == MOUSE_OFFSET_Y) {
            *y += entry.data;
        } else if (entry.offset == MOUSE_OFFSET_WHEEL) {
            if (m_forcewheel.number != 0 && entry.data != 0) ClickKey(entry.data < 0 ? KEY_MWHEELDOWN : KEY_MWHEELUP);
        } else if (entry.offset >= MOUSE_OFFSET_BUTTON0 && entry.offset < MOUSE_OFFSET_BUTTON0 + MOUSE_BUTTONS) {
            uint32_t bit = 1u << (entry.offset - MOUSE_OFFSET_BUTTON0);
            device_buttons = entry.data & MOUSE_BUTTON_DOWN ? device_buttons | bit : device_buttons & ~bit;
        }
    }
}

bool MouseLook() { return freelook.number != 0 || (button_mlook.state & BUTTON_HELD); }

// Negative pitch looks up, so the upper limit is the negative one.
float PitchLimit(bool up) {
    bool full = Cvar_ValueOf("cx_fullpitch") != 0;
    return up ? (full ? -90.0f : -70.0f) : (full ? 90.0f : 80.0f);
}

} // namespace

void (*in_key_event)(int key, int down) = KeyHandler;

void IN_Setup() {
    static bool registered;
    // Registration happens once per process, because IN_DirectInputChanged runs this function
    // again.
    if (!registered) {
        registered = true;
        Cvar_RegisterVariable(&m_filter, nullptr);
        Cvar_RegisterVariable(&m_forcewheel, nullptr);
        Cvar_RegisterVariable(&m_accel, nullptr);
        Cvar_RegisterVariable(&m_directinput, IN_DirectInputChanged);
        if (COM_FindArg("-dinput")) Cvar_Set("m_directinput", "1");
        Cvar_RegisterVariable(&cl_keypad, nullptr);
        Cvar_RegisterVariable(&in_keymap, Key_KeymapChanged);
        Cvar_RegisterVariable(&joystick, nullptr);
        Cmd_AddCommand("force_centerview", ForceCenterView_f);
        Console_Print("Input startup initialized\n");
    }
    // Must come before IN_OpenMouse, which returns early with "-nomouse" or a failed device and
    // then leaves the flags at zero. mouse_wanted isn't cleared, so an earlier request survives.
    IN_ClearMouseFlags();
    IN_OpenMouse();
    IN_OpenJoystick();
    input_initialized = 1;
}

void IN_ClearMouseFlags() {
    mouse_wheel_message = 0;
    mouse_acquired = 0;
    mouse_initialized = 0;
    mouse_active = 0;
    using_directinput = 0;
}

void IN_OpenMouse() {
    if (COM_FindArg("-nomouse")) return;
    if (!MouseDevice_Open(Sys_Seconds)) return;
    // A new device starts with no motion behind it and no button down.
    previous_raw_x = previous_raw_y = 0;
    cursor_total_x = cursor_total_y = 0;
    device_buttons = sent_device_buttons = 0;
    previous_mask = 0;
    // The wheel's own message, which this platform's window procedure never needs apart.
    mouse_wheel_message = 1;
    mouse_initialized = 1;
    if (m_directinput.number != 0) {
        using_directinput = IN_CreateDirectInputMouse();
        if (using_directinput) {
            Console_Print("DirectInput initialized\n");
            if (mouse_reader_active) Console_Print("Mouse smoothing initialized\n");
        } else {
            Console_Print("DirectInput not initialized\n");
        }
    }
    if (mouse_wanted) IN_CaptureMouse();
    // The first setup leaves m_forcewheel as configured, since input_initialized is still 0; each
    // later one derives it from the buffered path and the fullscreen state. NoteWindowState
    // follows to pass the result on.
    if (input_initialized) Cvar_Set("m_forcewheel", using_directinput && VID_IsKitFullscreen() ? "1" : "0");
    NoteWindowState();
}

bool IN_CreateDirectInputMouse() {
    MouseDevice_CreateBuffered();
    IN_StartMouseReader();
    return true;
}

void IN_StartMouseReader() {
    // Stays 0 without "-m_smooth", which makes IN_MouseMotion read the device buffer itself.
    mouse_reader_active = 0;
    if (!COM_FindArg("-m_smooth")) return;
    // One reader at a time: a second start replaces the first.
    StopReader();
    reader_stop = false;
    // Starting from the current counts skips reports left by an earlier reader. This belongs
    // between the stop and the new thread, while the rings have no writer.
    read_x = mouse_x_count;
    read_y = mouse_y_count;
    previous_extra_x = previous_extra_y = 0;
    reader = std::thread(IN_MouseReaderThread);
    static bool registered;
    if (!registered) {
        registered = true;
        Cvar_RegisterVariable(&m_rate, nullptr);
        Cvar_RegisterVariable(&m_showrate, nullptr);
    }
    mouse_reader_active = 1;
}

// Motion is queued with its time, wheel steps are counted, and buttons are kept as a mask of what
// is down. The main thread turns the last two into key events, so the reader never calls
// in_key_event.
void IN_ReaderTakeEntry(const mouse_entry_t& entry) {
    switch (entry.offset) {
    case MOUSE_OFFSET_X: PushSample(mouse_x_ring, mouse_x_count, entry.data, entry.time); break;
    case MOUSE_OFFSET_Y: PushSample(mouse_y_ring, mouse_y_count, entry.data, entry.time); break;
    case MOUSE_OFFSET_WHEEL:
        // The sign gives the direction: away from the player is up.
        if (reader_forcewheel && entry.data < 0) wheel_down_count++;
        if (reader_forcewheel && entry.data > 0) wheel_up_count++;
        break;
    default:
        if (entry.offset >= MOUSE_OFFSET_BUTTON0 && entry.offset < MOUSE_OFFSET_BUTTON0 + MOUSE_BUTTONS) {
            uint32_t bit = 1u << (entry.offset - MOUSE_OFFSET_BUTTON0);
            if (entry.data & MOUSE_BUTTON_DOWN) {
                reader_buttons |= bit;
            } else {
                reader_buttons &= ~bit;
            }
        }
        break;
    }
}

void IN_ReadSmoothedMouse(int* x, int* y) {
    MouseDevice_Acquire(true);
    mouse_acquired = 1;

    uint32_t x_count = mouse_x_count.load(std::memory_order_acquire);
    uint32_t y_count = mouse_y_count.load(std::memory_order_acquire);
    int32_t sum_x = SumSince(mouse_x_ring, x_count, &read_x);
    int32_t sum_y = SumSince(mouse_y_ring, y_count, &read_y);

    if (m_showrate.number != 0 && x_count != rate_print_count && x_count >= 2) {
        rate_print_count = x_count;
        double interval = LastInterval(mouse_x_ring, x_count);
        if (interval > 0.001) Console_Print("mouse rate: %3d\n", WholeSaturated(1.0 / interval));
    }

    // The floor keeps a zero or negative m_rate from breaking the divisions: at 10 the accepted
    // interval lies between 0.07 and 0.12 s.
    double rate = std::max(m_rate.number, MOUSE_RATE_FLOOR);
    double low = 0.7 / rate, high = 1.2 / rate;
    double now = Sys_Seconds();
    int32_t extra_x = Extrapolate(mouse_x_ring, x_count, now, low, high);
    int32_t extra_y = Extrapolate(mouse_y_ring, y_count, now, low, high);
    // What was guessed last time is taken back now that the real reports have arrived.
    *x = static_cast<int>(int64_t{sum_x} + extra_x - previous_extra_x);
    *y = static_cast<int>(int64_t{sum_y} + extra_y - previous_extra_y);
    // A sum of 10 with a guess of 5 gives 15; if the next sum is 12 with no guess, that read gives
    // 12 - 5 = 7, so both together total the 22 really reported.
    previous_extra_x = extra_x;
    previous_extra_y = extra_y;

    // Counting down one at a time keeps a step the reader adds during the loop, which resetting to
    // zero could lose.
    for (; wheel_down_count > 0; wheel_down_count--) ClickKey(KEY_MWHEELDOWN);
    for (; wheel_up_count > 0; wheel_up_count--) ClickKey(KEY_MWHEELUP);
}

// Gathers raw motion from the chosen source, filters and scales it, then gives x to yaw or
// sidestepping and y to pitch, climbing or walking.
void IN_MouseMotion(move_cmd_t* move) {
    if (!mouse_active) return;
    int mx = 0, my = 0;
    if (using_directinput) {
        if (mouse_reader_active) {
            IN_ReadSmoothedMouse(&mx, &my);
            device_buttons = reader_buttons;
        } else {
            ReadDeviceBuffer(&mx, &my);
        }
        SendChangedButtons(device_buttons);
    } else {
        int cx, cy;
        MouseDevice_GetCursor(&cx, &cy);
        // Expects the cursor to have been put back on the centre after the last read. With the
        // centre at 400, the cursor at 410 and 5 accumulated, mx is 15.
        mx = cx - window_center[0] + cursor_total_x;
        my = cy - window_center[1] + cursor_total_y;
        cursor_total_x = cursor_total_y = 0;
    }

    float x = static_cast<float>(mx), y = static_cast<float>(my);
    if (m_filter.number != 0) {
        // Halving limits the previous frame to equal weight: with m_filter at 1, a raw 10 after a
        // raw 4 becomes 7.
        float f = std::clamp(m_filter.number, 0.0f, 1.0f) / 2;
        x = mx * (1 - f) + previous_raw_x * f;
        y = my * (1 - f) + previous_raw_y * f;
    }
    // The raw value is stored, not the filtered one, so motion carries over into one later frame
    // only.
    previous_raw_x = static_cast<float>(mx);
    previous_raw_y = static_cast<float>(my);

    float speed = sensitivity.number;
    // Acceleration grows with the distance moved: for x 3, y 4, a sensitivity of 3 and m_accel
    // 0.1, speed is 3 + 5 * 0.1 = 3.5.
    if (m_accel.number != 0) speed += std::sqrt(x * x + y * y) * m_accel.number;
    x *= speed;
    y *= speed;

    bool look = MouseLook();
    bool strafe = button_strafe.state & BUTTON_HELD;
    if (strafe || (lookstrafe.number != 0 && look)) {
        move->side += m_side.number * x;
    } else {
        cl.aim_angles[1] -= m_yaw.number * x;
    }
    if (look) V_CancelPitchDrift();
    if (look && !strafe) {
        cl.aim_angles[0] = std::clamp(cl.aim_angles[0] + m_pitch.number * y, PitchLimit(true), PitchLimit(false));
    } else if (strafe && noclip_angle_mode) {
        // Climbing replaces walking only with strafe held in noclip_angle_mode. Cursor y grows
        // downwards, hence the subtraction.
        move->up -= m_forward.number * y;
    } else {
        move->forward -= m_forward.number * y;
    }

    // Tests the raw motion, since filtered values can be nonzero with the mouse at rest. Without
    // re-centring, the same cursor offset would count again next frame.
    if (mx || my) MouseDevice_SetCursor(window_center[0], window_center[1]);
}

void IN_ApplyToMove(move_cmd_t* move) {
    if (!VID_IsAppActive() || VID_IsMinimised()) return;
    NoteWindowState();
    IN_MouseMotion(move);
    IN_JoystickMotion(move);
}

// Saves cursor motion between moves, then re-centres so that the next reading doesn't include it
// again.
void IN_AccumulateCursor() {
    if (!mouse_active) return;
    int cx, cy;
    MouseDevice_GetCursor(&cx, &cy);
    cursor_total_x += cx - window_center[0];
    cursor_total_y += cy - window_center[1];
    MouseDevice_SetCursor(window_center[0], window_center[1]);
}

void IN_MouseButtons(int mask) {
    // On the buffered path SendChangedButtons already reports the buttons, so using the window's
    // mask as well would send presses twice.
    if (!mouse_active || using_directinput) return;
    for (int i = 0; i < MOUSE_BUTTONS; i++) {
        int bit = 1 << i;
        if ((mask ^ previous_mask) & bit) SendKey(KEY_MOUSE1 + i, mask & bit);
    }
    previous_mask = mask;
}

// The same condition as the one NoteWindowState hands to the device; the two must change together,
// or the window procedure and the device would disagree about who reports the wheel.
bool IN_WheelIsBuffered() { return using_directinput && m_forcewheel.number != 0; }

void IN_CaptureMouse() {
    mouse_wanted = 1;
    if (!mouse_initialized) return;
    NoteWindowState();
    if (using_directinput) {
        if (!MouseDevice_Acquired()) {
            MouseDevice_Acquire(true);
            mouse_acquired = 1;
        }
    } else {
        MouseDevice_SetCursor(window_center[0], window_center[1]);
    }
    MouseDevice_Capture(true);
    // Set last, so the reader stays idle until the device is acquired and captured.
    mouse_active = 1;
}

void IN_ReleaseMouse() {
    mouse_wanted = 0;
    if (!mouse_initialized) return;
    if (using_directinput) MouseDevice_Acquire(false);
    MouseDevice_Capture(false);
    mouse_active = 0;
}

void IN_RecaptureMouse() {
    if (mouse_wanted) IN_CaptureMouse();
}

void IN_ResetMouse() {
    if (mouse_wanted) {
        IN_ReleaseMouse();
        // IN_ReleaseMouse clears the request; it is put back so that IN_RecaptureMouse can take
        // the mouse again.
        mouse_wanted = 1;
    }
    MouseDevice_ShowCursor(true);
    MouseDevice_ShowCursor(false);
}

void IN_ReclipCursor() {
    if (mouse_initialized && mouse_active && m_directinput.number == 0) MouseDevice_Capture(true);
}

void IN_RevealCursor() {
    if (cursor_shown) return;
    MouseDevice_ShowCursor(true);
    cursor_shown = 1;
}

void IN_ConcealCursor() {
    if (!cursor_shown) return;
    MouseDevice_ShowCursor(false);
    cursor_shown = 0;
}

// Tests the acquired flag, not the reader, so it is also true on the unsmoothed buffered path once
// acquired.
bool IN_MouseSmoothingActive() { return mouse_acquired != 0; }

void IN_Close() {
    // The reader goes first: nothing may read the device once it is released.
    StopReader();
    mouse_reader_active = 0;
    IN_ReleaseMouse();
    IN_RevealCursor();
    MouseDevice_DestroyBuffered();
    MouseDevice_Close();
    mouse_acquired = 0;
    JoyDevice_Close();
}

void IN_DirectInputChanged() {
    if (!host_initialized) return;
    IN_Close();
    IN_Setup();
    Console_Print("Mouse DirectInput Change\n");
    // IN_Close cleared mouse_wanted through IN_ReleaseMouse, so IN_Setup didn't capture and it has
    // to be asked for here.
    IN_CaptureMouse();
    IN_ConcealCursor();
}

namespace {
// Set-1 scan code to key number; 0 for codes without a key.
constexpr uint8_t kScanToKey[128] = {
    0,     K_ESCAPE, '1',        '2',         '3',       '4',      '5',       '6',        // 0x00
    '7',   '8',      '9',        '0',         '-',       '=',      K_BACKSPACE, K_TAB,    // 0x08
    'q',   'w',      'e',        'r',         't',       'y',      'u',       'i',        // 0x10
    'o',   'p',      '[',        ']',         K_ENTER,   K_CTRL,   'a',       's',        // 0x18
    'd',   'f',      'g',        'h',         'j',       'k',      'l',       ';',        // 0x20
    '\'',  '`',      K_SHIFT,    '\\',        'z',       'x',      'c',       'v',        // 0x28
    'b',   'n',      'm',        ',',         '.',       '/',      K_SHIFT,   K_KP_STAR,  // 0x30
    K_ALT, ' ',      K_CAPSLOCK, K_F1,        K_F1 + 1,  K_F1 + 2, K_F1 + 3,  K_F1 + 4,   // 0x38
    K_F1 + 5, K_F1 + 6, K_F1 + 7, K_F1 + 8,   K_F1 + 9,  K_PAUSE,  K_SCRLCK,  K_HOME,     // 0x40
    K_UPARROW, K_PGUP, K_KP_MINUS, K_LEFTARROW, K_KP_5,  K_RIGHTARROW, K_KP_PLUS, K_END,  // 0x48
    K_DOWNARROW, K_PGDN, K_INS,  K_DEL,       0,         0,        0,         K_F1 + 10,  // 0x50
    K_F12, 0,        0,          K_LWINKEY,   K_RWINKEY, K_POPUPMENU, 0,      0,          // 0x58
};
} // namespace

// The extended flag separates keys that share a scan code: 0x01480000 has code 0x48 with the flag
// and gives K_UPARROW, while 0x00480000 gives K_KP_UPARROW.
int IN_TranslateScanCode(uint32_t data) {
    uint32_t scan = (data >> 16) & 0xFF;
    bool extended = (data & (1u << 24)) != 0;
    // The table has 128 entries while the masked code can reach 255.
    if (scan >= 128) return 0;
    int key = kScanToKey[scan];

    if (!extended) {
        // The same codes without the extended flag come from the keypad.
        switch (key) {
        case K_UPARROW: return K_KP_UPARROW;
        case K_DOWNARROW: return K_KP_DOWNARROW;
        case K_LEFTARROW: return K_KP_LEFTARROW;
        case K_RIGHTARROW: return K_KP_RIGHTARROW;
        case K_INS: return K_KP_INS;
        case K_DEL: return K_KP_DEL;
        case K_PGDN: return K_KP_PGDN;
        case K_PGUP: return K_KP_PGUP;
        case K_HOME: return K_KP_HOME;
        case K_END: return K_KP_END;
        default: return key;
        }
    }
    // Only extended codes get here. Among them Enter, slash and the code of K_PAUSE belong to the
    // keypad, and cl_keypad gives them numbers of their own.
    if (cl_keypad.number != 0) {
        switch (key) {
        case K_ENTER: return K_KP_ENTER;
        case '/': return K_KP_SLASH;
        case K_PAUSE: return K_KP_NUMLOCK;
        default: return key;
        }
    }
    switch (key) {
    case K_KP_STAR: return '*';
    case K_KP_MINUS: return '-';
    case K_KP_PLUS: return '+';
    case K_KP_5: return '5';
    default: return key;
    }
}
