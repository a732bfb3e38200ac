// View effects and the chase camera.
#pragma once

#include <cstdint>

#include "core/cvar.h"

// Stereo split of the view; read by the screen code, the video layer and the renderer.
extern cvar_rec_t lcd_x;
extern cvar_rec_t chase_active;
// Set when the volume changed; the volume bar shows for two seconds from the next frame.
extern int32_t volume_changed;
extern cvar_rec_t chase_active;
// Stereo split of the view; read by the screen code and the video layer.
extern cvar_rec_t lcd_x;
extern cvar_rec_t cl_rollspeed;
extern cvar_rec_t cl_rollangle;

void V_Setup();
void Chase_Setup();
// The colour shift of the contents the eye is in.
void V_SetContentsShift(int contents);
// Stops the pitch drift back to level (keys, mouse and joystick looking).
void V_CancelPitchDrift();
// Starts the drift back to level ("centerview").
void V_StartPitchDrift();
// svc_damage.
void V_ParseDamageMessage();
// The 3D view of one screen refresh.
void V_RenderScene();
// Palette and gamma for this refresh.
void V_ApplyPaletteShifts();
void V_DrawVolumeBar();
// The roll a sideways velocity gives a body facing along the angles (the view's and the
// server's players' lean).
float V_RollForVelocity(const float* angles, const float* velocity);
