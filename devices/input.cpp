#include "devices/input.h"

void IN_Setup() {}
void IN_JoystickButtons() {}
void IN_Close() {}
