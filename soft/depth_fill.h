// The depth buffer's format and its two simplest writers. An entry is the upper 16 bits of
// truncate(1/z x 2^31), compared as a signed number: larger is nearer.
#pragma once

#include "soft/raster_records.h"

struct particle_rec_t;

// The particle projection: view right and up times the shrunk scales, and view forward; set
// each frame before the particles are drawn.
extern float r_particle_right[3];
extern float r_particle_up[3];
extern float r_particle_forward[3];

// Writes every pixel of the spans' depth from the current 1/z gradients.
void D_FillSpanDepth(const span_rec_t* spans);
// A depth-tested square whose size follows the particle's distance, or nothing.
void D_PlotParticle(const particle_rec_t* particle);
