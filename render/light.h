// Light styles, dynamic lights and light sampling.
#pragma once

#include <cstdint>

constexpr int LIGHT_STYLE_SLOTS = 64;

// The level of each light style this frame; 256 is normal light.
extern int32_t r_light_style_levels[LIGHT_STYLE_SLOTS];

// Adds the dynamic lights marked on the face of the lit block being built into its light block.
void R_AddDynamicLightsToBlock();
