// View effects and the chase camera.
#pragma once

#include <cstdint>

// Set when the volume changed; the volume bar shows for two seconds from the next frame.
extern int32_t volume_changed;

void V_Setup();
void Chase_Setup();
// Stops the pitch drift back to level (keys, mouse and joystick looking).
void V_CancelPitchDrift();
