// View effects and the chase camera: the eye and the weapon placed for the renderer each
// refresh, the screen's colour shifts with the gamma table and palette they give, the pitch
// drift, the damage kick, the crosshair and the volume bar.
#pragma once

#include <cstdint>

#include "client/client.h"
#include "core/cvar.h"

// Set when the volume changed; the volume bar shows for two seconds from the next frame.
extern int32_t volume_changed;
// Host time until which the volume bar shows.
extern float volume_bar_until;
extern uint8_t gamma_table[256];
extern float applied_gamma;
// The damage kick and the smoothed eye height on stairs; they persist across levels.
extern float kick_time_left;
extern float kick_roll;
extern float kick_pitch;
extern float step_smooth_z;
// The colour shifts of the contents the eye can be in; "v_cshift" sets the empty one.
extern color_shift_t contents_shift_empty;
extern color_shift_t contents_shift_water;
extern color_shift_t contents_shift_slime;
extern color_shift_t contents_shift_lava;

// Stereo split of the view; read by the screen code, the video layer and the renderer.
extern cvar_rec_t lcd_x;
extern cvar_rec_t lcd_yaw;
extern cvar_rec_t crosshair;
extern cvar_rec_t cl_crossx;
extern cvar_rec_t cl_crossy;
extern cvar_rec_t cl_crosshaircentered;
extern cvar_rec_t scr_ofsx;
extern cvar_rec_t scr_ofsy;
extern cvar_rec_t scr_ofsz;
extern cvar_rec_t cl_rollspeed;
extern cvar_rec_t cl_rollangle;
extern cvar_rec_t cl_bob;
extern cvar_rec_t cl_bobcycle;
extern cvar_rec_t cl_bobup;
extern cvar_rec_t v_kicktime;
extern cvar_rec_t v_kickroll;
extern cvar_rec_t v_kickpitch;
extern cvar_rec_t v_idlescale;
extern cvar_rec_t v_centermove;
extern cvar_rec_t v_centerspeed;
extern cvar_rec_t v_gamma; // "gamma"
extern cvar_rec_t cx_waterblend;
extern cvar_rec_t cx_quadblend;
extern cvar_rec_t cx_pentblend;
extern cvar_rec_t cx_ringblend;
extern cvar_rec_t cx_suitblend;
extern cvar_rec_t r_polyblend;
extern cvar_rec_t chase_back;
extern cvar_rec_t chase_up;
extern cvar_rec_t chase_right;
extern cvar_rec_t chase_yaw;
extern cvar_rec_t chase_active;

void V_Setup();
void Chase_Setup();
// The colour shift of the contents the eye is in.
void V_SetContentsShift(int contents);
void V_SetPowerupShift();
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
void V_ComputeGammaTable(float g);
// Rebuilds the table when "gamma" changed (limited to 0.1..1); true when it did.
bool V_GammaChanged();
void V_DrawVolumeBar();
// Moves the eye behind the player, stopped by the world.
void Chase_PlaceCamera();
// Where a line from start to end first meets the world's hull 0; the origin when it meets nothing.
void Chase_TraceWorld(const float start[3], const float end[3], float out[3]);
// The roll a sideways velocity gives a body facing along the angles (the view's and the
// server's players' lean).
float V_RollForVelocity(const float* angles, const float* velocity);
// The view's bob this frame from the client's time and velocity; 0 while cl_bobcycle is 0.
float V_BobOffset();
