// View effects and the chase camera.
#pragma once

#include "core/cvar.h"

// Stereo split of the view; read by the screen code and the video layer.
extern cvar_rec_t lcd_x;

void V_Setup();
void Chase_Setup();
// The 3D view of one screen refresh.
void V_RenderScene();
// Palette and gamma for this refresh.
void V_ApplyPaletteShifts();
void V_DrawVolumeBar();
