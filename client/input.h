// Movement commands and buttons: held keys as "+name"/"-name" commands, the move of each frame,
// and the queue that holds each movement message back by cx_lag milliseconds.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/msg.h"

struct move_cmd_t;

constexpr int32_t BUTTON_HELD = 1;
constexpr int32_t BUTTON_PRESSED = 2;  // went down since the last move
constexpr int32_t BUTTON_RELEASED = 4; // went up since the last move
// A key place in a button held by a line typed at the console.
constexpr int32_t BUTTON_TYPED_KEY = -1;

constexpr int MOVE_QUEUE_SLOTS = 32;
constexpr int MOVE_MESSAGE_SIZE = 128;

// A held command pair ("+strafe"/"-strafe"): the keys holding it and its state bits.
struct input_button_t {
    int32_t keys[2]; // 0 free
    int32_t state;
};

struct move_queue_entry_t {
    sizebuf message;
    uint8_t bytes[MOVE_MESSAGE_SIZE];
    double due_time; // host elapsed time
};

struct move_queue_t {
    move_queue_entry_t entries[MOVE_QUEUE_SLOTS];
    uint32_t moves_queued;  // entry = counter % MOVE_QUEUE_SLOTS
    uint32_t moves_flushed;
};

extern input_button_t button_klook;
extern input_button_t button_mlook;
extern input_button_t button_moveup;
extern input_button_t button_movedown;
extern input_button_t button_left;
extern input_button_t button_right;
extern input_button_t button_forward;
extern input_button_t button_back;
extern input_button_t button_lookup;
extern input_button_t button_lookdown;
extern input_button_t button_moveleft;
extern input_button_t button_moveright;
extern input_button_t button_speed;
extern input_button_t button_strafe;
extern input_button_t button_attack;
extern input_button_t button_use;
extern input_button_t button_jump;

extern int32_t pending_impulse;
extern move_queue_t move_queue;

extern cvar_rec_t cx_lag;
extern cvar_rec_t cl_fullpitch;

void CL_RegisterInputCommands();
void CL_ButtonPress(input_button_t* button);
void CL_ButtonRelease(input_button_t* button);
// Clears the pressed and released bits.
float CL_ButtonFraction(input_button_t* button);
void CL_TurnFromKeys();
void CL_BuildBaseMove(move_cmd_t* move);
void CL_QueueMoveMessage(const move_cmd_t* move);
void CL_SendMove();
