// The stepping shared by the perspective span drawers: a texel position with 16-bit fractions
// whose carries move it by a texel or a row, exact coordinates at each run's end and linear steps
// in between, the last run divided through the reciprocal table.
#pragma once

#include <cstdint>

#include "soft/raster_math.h"
#include "soft/raster_setup.h"

namespace span_stepping {

// The texel position as an offset from d_texels, so that the step past a run's last pixel, which
// may leave the block, is plain arithmetic; the fractions hold the low 16 bits of s and t in their
// upper half, and their carries move the position by a texel or a row.
struct texel_walk_t {
    int64_t p;
    uint32_t s_frac;
    uint32_t t_frac;
    uint32_t sf;
    uint32_t tf;
    int64_t base;  // texels per pixel without a row carry
    int64_t extra; // with one
};

inline void SetSteps(texel_walk_t& walk, int32_t si, uint32_t sf, int32_t ti, uint32_t tf, int64_t stride) {
    walk.sf = sf;
    walk.tf = tf;
    walk.base = static_cast<int64_t>(ti) * stride + si;
    walk.extra = walk.base + stride;
}

// A run's end is never taken below `low` (1/32 or 1/16 texel): the steps towards it then never
// leave the block even where the reciprocal rounds down.
inline int32_t ClampRunEnd(int32_t value, int32_t low, int32_t limit) {
    if (value < low) value = low;
    if (value > limit) value = limit;
    return value;
}

struct divide_t {
    float s_over_z;
    float t_over_z;
    float inv_z;
    float z; // 65536 / inv_z
};

// Moves the divide to the pixel the next run ends on: N further for a full run, else the span's
// last pixel; a single pixel needs none.
inline void PrepareDivide(divide_t& d, int32_t remaining, int run, const float run_steps[3]) {
    if (remaining > run) {
        d.s_over_z += run_steps[0];
        d.t_over_z += run_steps[1];
        d.inv_z += run_steps[2];
        d.z = 65536.0f / d.inv_z;
    } else if (remaining >= 2) {
        float k = static_cast<float>(remaining - 1);
        d.s_over_z += k * d_s_over_z_step_u;
        d.t_over_z += k * d_t_over_z_step_u;
        d.inv_z += k * d_inv_z_step_u;
        d.z = 65536.0f / d.inv_z;
    }
}

// Advances the texel position by one pixel.
inline void Step(texel_walk_t& walk) {
    uint32_t t_frac = walk.t_frac + walk.tf;
    bool t_carry = t_frac < walk.t_frac;
    walk.t_frac = t_frac;
    uint32_t s_frac = walk.s_frac + walk.sf;
    bool s_carry = s_frac < walk.s_frac;
    walk.s_frac = s_frac;
    walk.p += (t_carry ? walk.extra : walk.base) + (s_carry ? 1 : 0);
}

// One span of count pixels from (u, v) in runs of 2^log2_run: draw_run(walk, pixels) draws each
// run from the walk's position and leaves the walk after it.
template <typename DrawRunFn>
inline void StepSpan(int32_t u, int32_t v, int32_t count, const int log2_run, DrawRunFn&& draw_run) {
    const int run = 1 << log2_run;
    const int32_t run_low = 1 << (8 + log2_run);
    const float n = static_cast<float>(run);
    const float run_steps[3] = {n * d_s_over_z_step_u, n * d_t_over_z_step_u, n * d_inv_z_step_u};
    const int64_t stride = d_texel_stride;
    const float du = static_cast<float>(u);
    const float dv = static_cast<float>(v);
    divide_t d;
    d.s_over_z = d_s_over_z_origin + dv * d_s_over_z_step_v + du * d_s_over_z_step_u;
    d.t_over_z = d_t_over_z_origin + dv * d_t_over_z_step_v + du * d_t_over_z_step_u;
    d.inv_z = d_inv_z_origin + dv * d_inv_z_step_v + du * d_inv_z_step_u;
    d.z = 65536.0f / d.inv_z;
    int32_t remaining = count;

    int32_t s = D_Clamp(D_WrapAdd(D_Truncate(d.s_over_z * d.z), d_s_offset), 0, d_s_limit);
    int32_t t = D_Clamp(D_WrapAdd(D_Truncate(d.t_over_z * d.z), d_t_offset), 0, d_t_limit);
    texel_walk_t walk{};
    walk.p = (s >> 16) + static_cast<int64_t>(t >> 16) * stride;
    walk.s_frac = static_cast<uint32_t>(s) << 16;
    walk.t_frac = static_cast<uint32_t>(t) << 16;

    PrepareDivide(d, remaining, run, run_steps);

    while (remaining > run) {
        int32_t s_next = D_WrapAdd(D_Truncate(d.s_over_z * d.z), d_s_offset);
        int32_t t_next = D_WrapAdd(D_Truncate(d.t_over_z * d.z), d_t_offset);
        remaining -= run;
        s_next = ClampRunEnd(s_next, run_low, d_s_limit);
        t_next = ClampRunEnd(t_next, run_low, d_t_limit);
        int32_t sd = D_WrapSub(s_next, s);
        int32_t td = D_WrapSub(t_next, t);
        SetSteps(walk, sd >> (16 + log2_run), static_cast<uint32_t>(sd) << (16 - log2_run),
                 td >> (16 + log2_run), static_cast<uint32_t>(td) << (16 - log2_run), stride);
        PrepareDivide(d, remaining, run, run_steps);
        draw_run(walk, run);
        s = s_next;
        t = t_next;
    }

    const int k = remaining - 1;
    if (k == 0) {
        draw_run(walk, 1);
        return;
    }
    int32_t s_next = ClampRunEnd(D_WrapAdd(D_Truncate(d.s_over_z * d.z), d_s_offset), run_low, d_s_limit);
    int32_t t_next = ClampRunEnd(D_WrapAdd(D_Truncate(d.t_over_z * d.z), d_t_offset), run_low, d_t_limit);
    int32_t sd = D_WrapSub(s_next, s);
    int32_t td = D_WrapSub(t_next, t);
    if (k >= 2) {
        sd = D_RunStep(sd, k);
        td = D_RunStep(td, k);
    }
    SetSteps(walk, sd >> 16, static_cast<uint32_t>(sd) << 16, td >> 16, static_cast<uint32_t>(td) << 16, stride);
    draw_run(walk, k + 1);
}

} // namespace span_stepping
