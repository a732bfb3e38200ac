/*
 * Writes depth for whole spans and draws particles as small depth-tested squares. Both use one
 * scale, 1/z times 2^31 with the upper 16 bits kept, so particles compare directly with the
 * surfaces' entries. The particle axes, the 1/z gradients and the eye must be set for the current
 * view before either drawer is called.
 */
#include "soft/depth_fill.h"

#include <cstddef>
#include <cstring>

#include "core/mathlib.h"
#include "render/particle.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"

float r_particle_right[3];
float r_particle_up[3];
float r_particle_forward[3];

namespace {

constexpr float TWO_TO_31 = 2147483648.0f;
// 1/z above this is stored as this: surfaces never come nearer than 0x4000.
constexpr float DEPTH_INV_Z_CAP = 0.5f;
constexpr int32_t DEPTH_CAPPED = 0x40000000;
constexpr float PARTICLE_NEAR_Z = 8.0f;

inline int16_t DepthEntry(int32_t iz) { return static_cast<int16_t>(iz >> 16); }

// The row step is in bytes, so it is applied to a byte pointer before the entries are indexed.
int16_t* DepthAt(int32_t u, int32_t v) {
    auto* row = reinterpret_cast<uint8_t*>(d_depth_buffer) + static_cast<ptrdiff_t>(v) * d_depth_row_bytes;
    return reinterpret_cast<int16_t*>(row) + u;
}

} // namespace

void D_FillSpanDepth(const span_rec_t* spans) {
    // All spans share one step, as 1/z changes linearly along a row of a flat surface.
    const int32_t step = D_Truncate(d_inv_z_step_u * TWO_TO_31);
    for (const span_rec_t* span = spans; span; span = D_NextSpan(span)) {
        float inv_z = d_inv_z_origin + static_cast<float>(span->v) * d_inv_z_step_v +
                      static_cast<float>(span->u) * d_inv_z_step_u;
        // At z = 2 the value 0.5 gives 0x40000000, entry 0x4000. The cap covers the span's first
        // pixel only; later ones follow by wrapping addition.
        int32_t iz = inv_z > DEPTH_INV_Z_CAP ? DEPTH_CAPPED : D_Truncate(inv_z * TWO_TO_31);
        int16_t* dest = DepthAt(span->u, span->v);
        int32_t count = span->count;
        // Two entries a store where the pair is aligned, the first one alone where it is not.
        if (count > 0 && (reinterpret_cast<uintptr_t>(dest) & 2)) {
            *dest++ = DepthEntry(iz);
            iz = D_WrapAdd(iz, step);
            count--;
        }
        for (; count >= 2; count -= 2) {
            int16_t pair[2] = {DepthEntry(iz), DepthEntry(D_WrapAdd(iz, step))};
            std::memcpy(dest, pair, sizeof(pair));
            dest += 2;
            iz = D_WrapAdd(iz, D_WrapAdd(step, step));
        }
        if (count == 1) *dest = DepthEntry(iz);
    }
}

void D_PlotParticle(const particle_rec_t* particle) {
    float d[3];
    VectorSubtract(particle->origin, r_eye_origin, d);
    float z = DotProduct(d, r_particle_forward);
    // A particle nearer than 8 units, or behind the eye, is dropped, which also keeps the division
    // away from zero.
    if (z < PARTICLE_NEAR_Z) return;
    float inv_z = 1.0f / z;
    float x = DotProduct(d, r_particle_right);
    float y = DotProduct(d, r_particle_up);
    int32_t u = D_Truncate(r_proj_center_x + inv_z * x + 0.5f);
    // Screen rows grow downwards, hence the minus; the half rounds to the nearest pixel.
    int32_t v = D_Truncate(r_proj_center_y - inv_z * y + 0.5f);
    // A NaN anywhere gives INT32_MIN, which the left and top bounds refuse.
    if (v > d_dot_bottom || u > d_dot_right || v < d_dot_top || u < d_dot_left) return;

    const uint8_t colour = static_cast<uint8_t>(D_Truncate(particle->color) & 0xFF);
    // 2^15 here equals 2^31 shifted down by 16: z = 8 gives 4096, the entry a surface at that
    // distance has.
    const int32_t dval = D_Truncate(inv_z * 32768.0f);
    int32_t size = dval >> d_dot_size_shift;
    if (size < d_dot_size_min) size = d_dot_size_min;
    if (size > d_dot_size_max) size = d_dot_size_max;
    const int32_t rows = size << d_dot_row_shift;
    const int16_t depth = static_cast<int16_t>(dval);

    uint8_t* pixel_row = d_target_buffer + d_row_offsets[v] + u;
    int16_t* depth_row = DepthAt(u, v);
    for (int32_t row = 0; row < rows; row++) {
        for (int32_t column = size - 1; column >= 0; column--) {
            // Equal depth passes, so of two particles at one distance the later one shows.
            if (depth_row[column] <= depth) {
                depth_row[column] = depth;
                pixel_row[column] = colour;
            }
        }
        pixel_row += d_target_stride;
        depth_row = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(depth_row) + d_depth_row_bytes);
    }
}
