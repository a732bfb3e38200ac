// Mouse, joystick and key translation.
#pragma once

struct move_cmd_t;

void IN_Setup();
void IN_JoystickButtons();
// Safe before IN_Setup.
void IN_Close();
// Adds the mouse's and the joystick's share to this frame's move and view angles.
void IN_ApplyToMove(move_cmd_t* move);
