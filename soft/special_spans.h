// Liquids and sky: spans whose texels come from the raw liquid texture, displaced by a moving
// sine, or from the sky image along each pixel's viewing direction.
#pragma once

#include <cstdint>

#include "soft/raster_records.h"

constexpr int SINE_TABLE_SIZE = 1408;
// Five times round the 128-entry cycle, plus room for an index displaced by up to 127.
extern int32_t turb_wave_table[SINE_TABLE_SIZE]; // 0 to 16 texels, 16.16
extern int32_t view_wave_table[SINE_TABLE_SIZE]; // 0 to 5 pixels

void R_BuildSineTables();
void D_DrawTurbulentSpans(const span_rec_t* spans);
void D_DrawSkySpans(const span_rec_t* spans);
// 16.16 coordinates in the sky image of screen pixel (u, v).
void D_SkyScreenToTexel(int32_t u, int32_t v, int32_t* s, int32_t* t);
