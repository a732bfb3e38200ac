/*
 * Turns joystick readings into key events, movement and view angles, all through the shared state
 * in joy. IN_OpenJoystick takes the first device that opens and answers a poll. IN_JoystickMotion
 * polls again and applies each axis as axis_map says, a table Joy_AdvancedUpdate_f builds from the
 * cvars. IN_JoystickButtons doesn't poll: it compares the last reading with the state it sent
 * before.
 */
#include "devices/joystick.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "devices/input.h"
#include "devices/whole.h"

joystick_state_t joy;

cvar_rec_t joy_name = CVAR("joyname", "joystick");
cvar_rec_t joy_advanced = CVAR("joyadvanced", "0");
cvar_rec_t joy_advaxis[JOY_MAX_AXES] = {CVAR("joyadvaxisx", "0"), CVAR("joyadvaxisy", "0"), CVAR("joyadvaxisz", "0"),
                                        CVAR("joyadvaxisr", "0"), CVAR("joyadvaxisu", "0"), CVAR("joyadvaxisv", "0")};
cvar_rec_t joy_forwardthreshold = CVAR("joyforwardthreshold", "0.15");
cvar_rec_t joy_sidethreshold = CVAR("joysidethreshold", "0.15");
cvar_rec_t joy_flythreshold = CVAR("joyflythreshold", "0.15");
cvar_rec_t joy_pitchthreshold = CVAR("joypitchthreshold", "0.15");
cvar_rec_t joy_yawthreshold = CVAR("joyyawthreshold", "0.15");
cvar_rec_t joy_forwardsensitivity = CVAR("joyforwardsensitivity", "-1.0");
cvar_rec_t joy_sidesensitivity = CVAR("joysidesensitivity", "-1.0");
cvar_rec_t joy_flysensitivity = CVAR("joyflysensitivity", "-1.0");
cvar_rec_t joy_pitchsensitivity = CVAR("joypitchsensitivity", "1.0");
cvar_rec_t joy_yawsensitivity = CVAR("joyyawsensitivity", "-1.0");
cvar_rec_t joy_wwhack1 = CVAR("joywwhack1", "0.0");
cvar_rec_t joy_wwhack2 = CVAR("joywwhack2", "0.0");

namespace {

// Hat directions in hundredths of a degree, one key each from AUX29.
constexpr uint32_t POV_DIRECTIONS[JOY_POV_KEYS] = {0, 9000, 18000, 27000};

void RegisterOnce() {
    static bool registered;
    if (registered) return;
    registered = true;
    Cvar_RegisterVariable(&joy_name, nullptr);
    Cvar_RegisterVariable(&joy_advanced, nullptr);
    for (cvar_rec_t& axis : joy_advaxis) Cvar_RegisterVariable(&axis, nullptr);
    for (cvar_rec_t* v : {&joy_forwardthreshold, &joy_sidethreshold, &joy_flythreshold, &joy_pitchthreshold,
                          &joy_yawthreshold, &joy_forwardsensitivity, &joy_sidesensitivity, &joy_flysensitivity,
                          &joy_pitchsensitivity, &joy_yawsensitivity, &joy_wwhack1, &joy_wwhack2}) {
        Cvar_RegisterVariable(v, nullptr);
    }
    Cmd_AddCommand("joyadvancedupdate", Joy_AdvancedUpdate_f);
}

void SendKey(int key, bool down) { in_key_event(key, down ? 1 : 0); }

// Called once after the axis loop, because several axes may turn the pitch. The limits equal those
// of PitchLimit in the mouse code and must stay in step with them.
void LimitPitch() {
    bool full = Cvar_ValueOf("cx_fullpitch") != 0;
    cl.aim_angles[0] = std::clamp(cl.aim_angles[0], full ? -90.0f : -70.0f, full ? 90.0f : 80.0f);
}

// Looking with an axis: past the threshold it turns the pitch; inside it the view drifts back to
// level only with "lookspring".
void LookWithAxis(float v, float rate) {
    if (std::fabs(v) > joy_pitchthreshold.number) {
        // The deflection counts in full once past the threshold: 0.2 with a threshold of 0.15
        // turns by 0.2, not 0.05.
        cl.aim_angles[0] += v * joy_pitchsensitivity.number * rate;
        V_CancelPitchDrift();
    } else if (lookspring.number == 0) {
        V_CancelPitchDrift();
    }
}

} // namespace

void IN_OpenJoystick() {
    // Cleared first, so that each early return leaves the joystick off.
    joy.available = 0;
    if (!COM_FindArg("-joy")) return;
    RegisterOnce();

    int count = JoyDevice_Count();
    if (count <= 0) {
        Console_Print("\njoystick not found -- driver not present\n\n");
        return;
    }
    int device = -1;
    for (int i = 0; i < count && device < 0; i++) {
        // Opening isn't enough: a device that gives no reading is passed over, and the search ends
        // at the first that does.
        if (JoyDevice_Open(i) && JoyDevice_Poll(&joy.position)) device = i;
    }
    if (device < 0) {
        Console_DevPrint("joystick not found -- no valid joysticks (%x)\n", JOY_ERROR_UNPLUGGED);
        return;
    }
    bool has_pov = false;
    JoyDevice_Capabilities(&joy.buttons, &has_pov);
    joy.device = device;
    joy.has_pov = has_pov;
    // With nothing recorded as down, a button still held at the first IN_JoystickButtons is sent
    // as a press.
    joy.old_buttons = 0;
    joy.old_pov = 0;
    // The axis map is built at the first motion, so cvars set until then still count.
    joy.advanced_pending = 1;
    joy.available = 1;
    Console_Print("\njoystick detected\n\n");
}

void Joy_AdvancedUpdate_f() {
    // Starts from an empty map so that axes dropped from the configuration don't linger. Changed
    // axis cvars take effect only when this runs.
    for (int i = 0; i < JOY_MAX_AXES; i++) {
        joy.axis_map[i] = AXIS_NONE;
        joy.axis_flags[i] = 0;
    }
    if (joy_advanced.number != 0) {
        if (std::strcmp(joy_name.text, "joystick") != 0) Console_Print("\n%s configured\n\n", joy_name.text);
        for (int i = 0; i < JOY_MAX_AXES; i++) {
            // The low four bits choose the action and JOY_RELATIVE_AXIS is tested separately: 18
            // gives map number 2. A number without a case in IN_JoystickMotion does nothing.
            uint32_t value = static_cast<uint32_t>(WholeSaturated(joy_advaxis[i].number));
            joy.axis_map[i] = static_cast<int>(value & 0xF);
            joy.axis_flags[i] = value & JOY_RELATIVE_AXIS;
        }
    } else {
        joy.axis_map[JOY_AXIS_X] = AXIS_TURN;
        joy.axis_map[JOY_AXIS_Y] = AXIS_FORWARD;
    }
    joy.request = JOY_RETURN_BASE;
    for (int i = 0; i < JOY_MAX_AXES; i++) {
        if (joy.axis_map[i] != AXIS_NONE) joy.request |= JOY_RETURN_AXIS[i];
    }
}

bool IN_PollJoystick() {
    if (!JoyDevice_Poll(&joy.position)) return false;
    if (joy_wwhack1.number != 0) joy.position.axes[JOY_AXIS_U] += 100;
    return true;
}

bool IN_JoystickAxisValue(int axis, uint32_t* value) {
    if (axis < 0 || axis >= JOY_MAX_AXES) return false;
    *value = joy.position.axes[axis];
    return true;
}

void IN_JoystickButtons() {
    if (!joy.available) return;
    uint32_t buttons = joy.position.buttons;
    int count = std::min(joy.buttons, JOY_KEY_BUTTONS);
    for (int i = 0; i < count; i++) {
        uint32_t bit = 1u << i;
        if (!((buttons ^ joy.old_buttons) & bit)) continue;
        // The AUX number follows the button index and doesn't restart: the button with index
        // JOY_NAMED_BUTTONS sends KEY_AUX1 + JOY_NAMED_BUTTONS.
        SendKey(i < JOY_NAMED_BUTTONS ? KEY_JOY1 + i : KEY_AUX1 + i, buttons & bit);
    }
    joy.old_buttons = buttons;

    if (!joy.has_pov) return;
    uint32_t pov_bits = 0;
    for (int i = 0; i < JOY_POV_KEYS; i++) {
        // Only exact directions match. 9000 sets bit 1, while a diagonal such as 4500 sets none
        // and so releases the key held before.
        if (joy.position.pov == POV_DIRECTIONS[i]) pov_bits |= 1u << i;
    }
    for (int i = 0; i < JOY_POV_KEYS; i++) {
        uint32_t bit = 1u << i;
        if ((pov_bits ^ joy.old_pov) & bit) SendKey(KEY_AUX29 + i, pov_bits & bit);
    }
    joy.old_pov = pov_bits;
}

void IN_JoystickMotion(move_cmd_t* move) {
    if (joy.advanced_pending) {
        Joy_AdvancedUpdate_f();
        joy.advanced_pending = 0;
    }
    if (!joy.available || joystick.number == 0 || !IN_PollJoystick()) return;

    float speed = button_speed.state & BUTTON_HELD ? cl_movespeedkey.number : 1.0f;
    // Frame time makes turning a rate per second; the movement values below take only speed.
    float angle_speed = speed * static_cast<float>(host_frame_delta);
    bool look = freelook.number != 0 || (button_mlook.state & BUTTON_HELD);
    bool strafe = button_strafe.state & BUTTON_HELD;

    for (int i = 0; i < JOY_MAX_AXES; i++) {
        double value = static_cast<double>(joy.position.axes[i]) - JOY_AXIS_CENTRE;
        if (joy_wwhack2.number != 0 && joy.axis_map[i] == AXIS_TURN) {
            // Reshapes the turn axis: an offset of 800 becomes 300, and from about 15400 on the
            // cap of 14000 holds v to about 0.43. The sign is put back afterwards.
            double shaped = std::min(300.0 * std::pow(std::fabs(value) / 800.0, 1.3), 14000.0);
            value = value > 0 ? shaped : -shaped;
        }
        float v = static_cast<float>(value / 32768.0);
        bool relative = joy.axis_flags[i] & JOY_RELATIVE_AXIS;

        switch (joy.axis_map[i]) {
        case AXIS_FORWARD:
            // With joy_advanced set this axis walks even while looking; otherwise looking turns it
            // into pitch, inverted when m_pitch is negative.
            if (joy_advanced.number != 0 || !look) {
                if (std::fabs(v) > joy_forwardthreshold.number)
                    move->forward += v * joy_forwardsensitivity.number * speed * cl_forwardspeed.number;
            } else {
                float sign = m_pitch.number < 0 ? -1.0f : 1.0f;
                LookWithAxis(v * sign, angle_speed * cl_pitchspeed.number);
            }
            break;
        case AXIS_LOOK:
            // A relative axis turns in proportion to 180 degrees for each call, whatever the frame
            // time; an absolute one turns at a rate per second.
            if (look) LookWithAxis(v, relative ? speed * 180.0f : angle_speed * cl_pitchspeed.number);
            break;
        case AXIS_SIDE:
            if (std::fabs(v) > joy_sidethreshold.number)
                move->side += v * joy_sidesensitivity.number * speed * cl_sidespeed.number;
            break;
        case AXIS_TURN:
            // Sidestepping here uses the side threshold and subtracts, the opposite sign of
            // AXIS_SIDE for the same deflection.
            if (strafe || (lookstrafe.number != 0 && look)) {
                if (std::fabs(v) > joy_sidethreshold.number)
                    move->side -= v * joy_sidesensitivity.number * speed * cl_sidespeed.number;
            } else if (std::fabs(v) > joy_yawthreshold.number) {
                float rate = relative ? speed * 180.0f : angle_speed * cl_yawspeed.number;
                // With v 0.5, the default sensitivity of -1, speed 1, a frame of 0.01 s and
                // cl_yawspeed 140, yaw falls by 0.7 degrees.
                cl.aim_angles[1] += v * joy_yawsensitivity.number * rate;
            }
            break;
        case AXIS_FLY:
            if (std::fabs(v) > joy_flythreshold.number)
                move->up += v * joy_flysensitivity.number * speed * cl_upspeed.number;
            break;
        default: break;
        }
    }
    LimitPitch();
}
