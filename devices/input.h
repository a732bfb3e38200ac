// Mouse, joystick and key translation.
#pragma once

#include <cstdint>

void IN_Setup();
void IN_JoystickButtons();
// Safe before IN_Setup.
void IN_Close();

// The engine's key number for a window key message's data word (set-1 scan code in bits 16-23,
// the extended flag in bit 24); 0 for keys it does not know.
int IN_TranslateScanCode(uint32_t data);

// The mouse as the video layer drives it around mode changes, activation and pauses.
void IN_CaptureMouse();
void IN_RecaptureMouse();
void IN_ReleaseMouse();
void IN_ResetMouse();
void IN_ConcealCursor();
void IN_RevealCursor();
void IN_ReclipCursor();
// The button state of a window mouse message: bit 0 left, 1 right, 2 middle, 3 and 4 the extra two.
void IN_MouseButtons(int state);
