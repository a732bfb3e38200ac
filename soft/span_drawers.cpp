/*
 * Draws lists of textured spans by handing each to StepSpan, which supplies the texel walk while
 * the callback here copies pixels.
 */
#include "soft/span_drawers.h"

#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/span_stepping.h"

namespace {

void DrawTexturedSpans(const span_rec_t* spans, const int log2_run) {
    const uint8_t* texels = d_texels;
    for (const span_rec_t* span = spans; span; span = D_NextSpan(span)) {
        uint8_t* dest = d_target_buffer + d_row_offsets[span->v] + span->u;
        span_stepping::StepSpan(span->u, span->v, span->count, log2_run,
                                [&](span_stepping::texel_walk_t& walk, int pixels) {
                                    // Each texel is read before the step, so the position past the
                                    // last pixel is not read.
                                    for (int i = 0; i < pixels; i++) {
                                        *dest++ = texels[walk.p];
                                        span_stepping::Step(walk);
                                    }
                                });
    }
}

} // namespace

// The second argument is a power of two: 3 gives 8-pixel runs.
void D_TexturedSpans8(const span_rec_t* spans) { DrawTexturedSpans(spans, 3); }
void D_TexturedSpans16(const span_rec_t* spans) { DrawTexturedSpans(spans, 4); }
