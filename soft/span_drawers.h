// Perspective-correct textured spans: exact texel coordinates every 8 or 16 pixels, linear in
// between, from the gradient set into the draw target.
#pragma once

#include "soft/raster_records.h"

void D_TexturedSpans8(const span_rec_t* spans);
void D_TexturedSpans16(const span_rec_t* spans);
