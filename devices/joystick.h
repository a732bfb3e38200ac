// Joystick: buttons and the point-of-view hat as key events, up to six axes as movement,
// turning and looking, in a basic mode (X turns, Y moves) or set up axis by axis.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "platform/input_devices.h"

struct move_cmd_t;

enum : int { JOY_AXIS_X, JOY_AXIS_Y, JOY_AXIS_Z, JOY_AXIS_R, JOY_AXIS_U, JOY_AXIS_V, JOY_MAX_AXES };
enum : int { AXIS_NONE, AXIS_FORWARD, AXIS_LOOK, AXIS_SIDE, AXIS_TURN, AXIS_FLY };
constexpr uint32_t JOY_RELATIVE_AXIS = 0x10;
constexpr uint32_t JOY_RETURN_AXIS[JOY_MAX_AXES] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20};
constexpr uint32_t JOY_RETURN_BASE = 0x4C0; // centred positions, buttons and the hat
constexpr int KEY_JOY1 = 208;
constexpr int KEY_AUX1 = 212;
constexpr int KEY_AUX29 = 240;
constexpr int JOY_NAMED_BUTTONS = 4; // JOY1..JOY4; the rest are AUX keys
// Buttons past the 32nd would run into the hat's and the wheel's keys.
constexpr int JOY_KEY_BUTTONS = 32;
constexpr int JOY_POV_KEYS = 4;
constexpr uint32_t JOY_ERROR_UNPLUGGED = 0xA7;

struct joystick_state_t {
    int available;
    int device;
    int buttons;
    int has_pov;
    uint32_t old_buttons;
    uint32_t old_pov;
    int axis_map[JOY_MAX_AXES];
    uint32_t axis_flags[JOY_MAX_AXES];
    uint32_t request;
    int advanced_pending;
    joy_position_t position;
};

extern joystick_state_t joy;

extern cvar_rec_t joy_name;
extern cvar_rec_t joy_advanced;
extern cvar_rec_t joy_advaxis[JOY_MAX_AXES];
extern cvar_rec_t joy_forwardthreshold;
extern cvar_rec_t joy_sidethreshold;
extern cvar_rec_t joy_flythreshold;
extern cvar_rec_t joy_pitchthreshold;
extern cvar_rec_t joy_yawthreshold;
extern cvar_rec_t joy_forwardsensitivity;
extern cvar_rec_t joy_sidesensitivity;
extern cvar_rec_t joy_flysensitivity;
extern cvar_rec_t joy_pitchsensitivity;
extern cvar_rec_t joy_yawsensitivity;
extern cvar_rec_t joy_wwhack1;
extern cvar_rec_t joy_wwhack2;

void IN_OpenJoystick();
void IN_JoystickButtons();
void IN_JoystickMotion(move_cmd_t* move);
bool IN_PollJoystick();
// The axis's position in the last poll; false for an axis outside 0..5.
bool IN_JoystickAxisValue(int axis, uint32_t* value);
// "joyadvancedupdate".
void Joy_AdvancedUpdate_f();
