// Mouse, joystick and key translation.
#pragma once

void IN_Setup();
void IN_JoystickButtons();
// Safe before IN_Setup.
void IN_Close();
