/*
 * Draws the two kinds of span that are not plain textured surfaces, warped liquid and scrolling
 * sky. Both compute exact texel coordinates at run ends and step linearly between them, 16 pixels
 * at a time for liquid and 32 for sky. R_BuildSineTables must have run before liquid is drawn. The
 * sky drawer reads r_sky_image and r_sky_time, so the sky frame must be started and composed
 * first.
 */
#include "soft/special_spans.h"

#include <cmath>
#include <cstddef>

#include "client/client.h"
#include "core/mathlib.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/sky.h"

int32_t turb_wave_table[SINE_TABLE_SIZE];
int32_t view_wave_table[SINE_TABLE_SIZE];

namespace {

constexpr int TURB_RUN = 16;
constexpr int SKY_RUN = 32;
constexpr int32_t TURB_TEXTURE_SIDE = 64;

// One warped span's scratch, shared with D_TurbulentRun.
struct turbulent_state_t {
    uint8_t* dest;
    // Texel positions and steps are 16.16 fixed point.
    int32_t s;
    int32_t t;
    int32_t s_step;
    int32_t t_step;
    int32_t pixels;
    // The phase reaches 127 and the index adds up to 127 more, so the table needs at least 255
    // entries.
    const int32_t* wave; // turb_wave_table at the time phase
};
turbulent_state_t turb;

void D_TurbulentRun() {
    const uint8_t* texels = d_texels;
    const int32_t* wave = turb.wave;
    for (int i = 0; i < turb.pixels; i++) {
        // Each coordinate is shifted by a wave looked up with the other one, which bends the
        // texture both ways. With s at texel 60 and a wave of 8 texels, the sum 68 wraps to column
        // 4.
        int32_t sx = (D_WrapAdd(turb.s, wave[(turb.t >> 16) & 127]) >> 16) & (TURB_TEXTURE_SIDE - 1);
        int32_t tx = (D_WrapAdd(turb.t, wave[(turb.s >> 16) & 127]) >> 16) & (TURB_TEXTURE_SIDE - 1);
        *turb.dest++ = texels[tx * TURB_TEXTURE_SIDE + sx];
        turb.s = D_WrapAdd(turb.s, turb.s_step);
        turb.t = D_WrapAdd(turb.t, turb.t_step);
    }
}

// A run's end in the liquid: clamped to 16..limit (1/4096 texel up), as the start is to 0..limit.
inline int32_t TurbulentRunEnd(float s_over_z, float z, int32_t offset, int32_t limit) {
    int32_t value = D_WrapAdd(D_Truncate(s_over_z * z), offset);
    // The lower bound is applied last, so it wins even if the limit is below 16.
    if (value > limit) value = limit;
    if (value < 16) value = 16;
    return value;
}

// Time phases of the waves: twenty steps a second, round the table's 128-entry cycle.
int32_t WavePhase() { return D_Truncate(cl.time * 20.0) & 127; }

} // namespace

void R_BuildSineTables() {
    // In double from the five-digit pi: a float sine differs in hundreds of entries.
    for (int i = 0; i < SINE_TABLE_SIZE; i++) {
        double wave = std::sin(i * 3.14159 / 64) + 1;
        // The added 1 keeps entries from going negative. Entry 0 is 524288, which is 8 texels in
        // 16.16, so the shift swings between 0 and about 16 texels.
        turb_wave_table[i] = D_Truncate(wave * 524288);
        view_wave_table[i] = D_Truncate(wave * 3);
    }
}

void D_DrawTurbulentSpans(const span_rec_t* spans) {
    // The phase is read once, so the spans of one call share the same moment of the wave.
    turb.wave = turb_wave_table + WavePhase();
    turb.s_step = 0;
    turb.t_step = 0;
    const float run = static_cast<float>(TURB_RUN);
    const float run_s = run * d_s_over_z_step_u;
    const float run_t = run * d_t_over_z_step_u;
    const float run_z = run * d_inv_z_step_u;

    for (const span_rec_t* span = spans; span; span = D_NextSpan(span)) {
        turb.dest = d_target_buffer + static_cast<ptrdiff_t>(span->v) * d_target_stride + span->u;
        int32_t remaining = span->count;
        const float du = static_cast<float>(span->u);
        const float dv = static_cast<float>(span->v);
        float s_over_z = d_s_over_z_origin + dv * d_s_over_z_step_v + du * d_s_over_z_step_u;
        float t_over_z = d_t_over_z_origin + dv * d_t_over_z_step_v + du * d_t_over_z_step_u;
        float inv_z = d_inv_z_origin + dv * d_inv_z_step_v + du * d_inv_z_step_u;
        // The factor 65536 makes the products with z come out directly in 16.16.
        float z = 65536.0f / inv_z;
        turb.s = D_Clamp(D_WrapAdd(D_Truncate(s_over_z * z), d_s_offset), 0, d_s_limit);
        turb.t = D_Clamp(D_WrapAdd(D_Truncate(t_over_z * z), d_t_offset), 0, d_t_limit);

        while (remaining > 0) {
            int32_t pixels = remaining < TURB_RUN ? remaining : TURB_RUN;
            remaining -= pixels;
            int32_t s_next;
            int32_t t_next;
            if (remaining > 0) {
                s_over_z += run_s;
                t_over_z += run_t;
                inv_z += run_z;
                z = 65536.0f / inv_z;
                s_next = TurbulentRunEnd(s_over_z, z, d_s_offset, d_s_limit);
                t_next = TurbulentRunEnd(t_over_z, z, d_t_offset, d_t_limit);
                // When more pixels follow, the run's end is the first pixel of the next run, 16
                // steps away, hence the shift by 4. The steps are taken before the positions are
                // masked below, so the mask does not change the distance.
                turb.s_step = D_WrapSub(s_next, turb.s) >> 4;
                turb.t_step = D_WrapSub(t_next, turb.t) >> 4;
            } else {
                float k = static_cast<float>(pixels - 1);
                s_over_z += k * d_s_over_z_step_u;
                t_over_z += k * d_t_over_z_step_u;
                inv_z += k * d_inv_z_step_u;
                z = 65536.0f / inv_z;
                s_next = TurbulentRunEnd(s_over_z, z, d_s_offset, d_s_limit);
                t_next = TurbulentRunEnd(t_over_z, z, d_t_offset, d_t_limit);
                if (pixels > 1) {
                    // The last run ends on its own last pixel, so a span of 20 pixels is a run of
                    // 16 and then one of 4 divided by 3. A single pixel skips this, which also
                    // avoids dividing by zero.
                    turb.s_step = D_WrapSub(s_next, turb.s) / (pixels - 1);
                    turb.t_step = D_WrapSub(t_next, turb.t) / (pixels - 1);
                }
            }
            // Two texel repeats of the 64-texel liquid fit in 0..128 texels.
            turb.s &= 0x7FFFFF;
            turb.t &= 0x7FFFFF;
            turb.pixels = pixels;
            D_TurbulentRun();
            // Restarting from the computed end keeps rounding in the steps from building up along
            // the span.
            turb.s = s_next;
            turb.t = t_next;
        }
    }
}

void D_SkyScreenToTexel(int32_t u, int32_t v, int32_t* s, int32_t* t) {
    const int32_t view_width = r_viewdef.view_rect.width;
    const int32_t view_height = r_viewdef.view_rect.height;
    const float m = static_cast<float>(view_height > view_width ? view_height : view_width);
    // The screen's centre, not the view's.
    const int32_t du = u - (vid.width >> 1);
    // Rows count downwards while the up axis points up, so the sign is reversed.
    const int32_t dv = (vid.height >> 1) - v;
    // Half of the larger view side maps to 4096, the same length as the forward part, so that side
    // spans 90 degrees: in a view 320 wide, 160 pixels off centre gives 4096.
    const float wu = 8192.0f * static_cast<float>(du) / m;
    const float wv = 8192.0f * static_cast<float>(dv) / m;
    float d[3];
    for (int i = 0; i < 3; i++) d[i] = 4096.0f * r_view_forward[i] + wu * r_view_right[i] + wv * r_view_up[i];
    // Stretching the vertical part before normalising flattens the dome, so the texture changes
    // more slowly overhead.
    d[2] *= 3.0f;
    VectorMakeUnit(d);
    // With r_sky_time below 512 the scroll stays below 4096 texels; adding 378 still fits a 32-bit
    // 16.16 value.
    const float scroll = SKY_SPEED * r_sky_time;
    *s = D_Truncate((scroll + 378.0f * d[0]) * 65536.0f);
    *t = D_Truncate((scroll + 378.0f * d[1]) * 65536.0f);
}

void D_DrawSkySpans(const span_rec_t* spans) {
    int32_t s_step = 0;
    int32_t t_step = 0;
    for (const span_rec_t* span = spans; span; span = D_NextSpan(span)) {
        uint8_t* dest = d_target_buffer + static_cast<ptrdiff_t>(span->v) * d_target_stride + span->u;
        int32_t remaining = span->count;
        int32_t u = span->u;
        int32_t s;
        int32_t t;
        D_SkyScreenToTexel(u, span->v, &s, &t);
        while (remaining > 0) {
            int32_t pixels = remaining < SKY_RUN ? remaining : SKY_RUN;
            remaining -= pixels;
            // A one-pixel last run computes no end: nothing reads it after the run.
            int32_t s_next = 0;
            int32_t t_next = 0;
            if (remaining > 0) {
                u += pixels;
                D_SkyScreenToTexel(u, span->v, &s_next, &t_next);
                // The end lies 32 pixels on, at the start of the next run.
                s_step = D_WrapSub(s_next, s) >> 5;
                t_step = D_WrapSub(t_next, t) >> 5;
            } else if (pixels > 1) {
                u += pixels - 1;
                D_SkyScreenToTexel(u, span->v, &s_next, &t_next);
                // A span of 40 pixels has exact positions at pixels 0, 32 and 39, and its last run
                // divides by 7.
                s_step = D_WrapSub(s_next, s) / (pixels - 1);
                t_step = D_WrapSub(t_next, t) / (pixels - 1);
            }
            // The masks wrap to 128 rows and 128 columns, so the back layer in columns 128 to 255
            // is not read. Shifting t by 8 instead of 16 leaves the row already multiplied by the
            // 256-byte stride: row 3 gives 0x300.
            for (int i = 0; i < pixels; i++) {
                *dest++ = r_sky_image[((t >> 8) & 0x7F00) + ((s >> 16) & 0x7F)];
                s = D_WrapAdd(s, s_step);
                t = D_WrapAdd(t, t_step);
            }
            s = s_next;
            t = t_next;
        }
    }
}
