// View effects and the chase camera.
#pragma once

#include "core/cvar.h"

extern cvar_rec_t chase_active;

void V_Setup();
void Chase_Setup();
// Stops the pitch drift back to level (keys, mouse and joystick looking).
void V_CancelPitchDrift();
// Starts the drift back to level ("centerview").
void V_StartPitchDrift();
// svc_damage.
void V_ParseDamageMessage();
