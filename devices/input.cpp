#include "devices/input.h"

void IN_Setup() {}
void IN_JoystickButtons() {}
void IN_Close() {}
void IN_ApplyToMove(move_cmd_t*) {}
