// The view blend: the client's four colour shifts as one colour with an alpha, drawn over the
// view or folded with gamma and contrast into the display's gamma ramp.
#pragma once

#include <cstdint>

#include "core/cvar.h"

struct color_shift_t;

extern float v_blend[4]; // red, green, blue 0..1, alpha 0..1
extern cvar_rec_t gl_hwblend;
extern cvar_rec_t gl_gamma;
extern cvar_rec_t gl_contrast;
extern cvar_rec_t gl_cshiftpercent;

// A shift's strength: percent x cshiftpercent x 0.01 / 255 with the percent read as 0..256 and
// the result held to 0..1 (0 for a number that is no number).
float V_ShiftStrength(float percent, float cshiftpercent);
// Mixes a destination colour (each read as 0..255) in with strength s into colour and alpha.
void V_MixShift(float* colour, float* alpha, const int32_t* destination, float s);
// The blend of four shifts (contents, damage, bonus, power-up).
void V_BlendOfShifts(const color_shift_t* shifts, bool gamma_allowed, float cshiftpercent, bool polyblend, float* out);
// A percentage lowered by elapsed seconds at rate per second: trunc(p - dt x rate), not below 0.
int32_t V_FadePercent(int32_t percent, double seconds, double rate);
// The 3 x 256 ramp of a blend strength a and colour, gamma (0.3..3) and contrast (1..3).
void V_BuildGammaRampFrom(const float* blend, float a, float gamma, float contrast, uint16_t* ramp);
float V_HeldGamma(float value);
float V_HeldContrast(float value);

void V_ComputeBlendColor();
void V_BuildHardwareGammaRamp();
// The screen update's pass without hardware gamma.
void V_ApplyBlendShifts();
// The 2D halves of the view blend and the contrast passes.
void R_DrawViewBlend();
void R_BoostContrast();
