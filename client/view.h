// View effects and the chase camera.
#pragma once

#include "core/cvar.h"

// Stereo split of the view; read by the screen code, the video layer and the renderer.
extern cvar_rec_t lcd_x;
extern cvar_rec_t chase_active;

void V_Setup();
void Chase_Setup();
// The 3D view of one screen refresh.
void V_RenderScene();
// The colour shift of the contents the eye is in.
void V_SetContentsShift(int contents);
