// View effects and the chase camera.
#pragma once

#include "core/cvar.h"

extern cvar_rec_t cl_rollspeed;
extern cvar_rec_t cl_rollangle;

void V_Setup();
void Chase_Setup();
// The roll a sideways velocity gives a body facing along the angles (the view's and the
// server's players' lean).
float V_RollForVelocity(const float* angles, const float* velocity);
