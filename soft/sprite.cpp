/*
 * Turns the current entity's sprite into pixels in stages that pass their results on through
 * r_sprite_to_draw and shared globals, so one sprite must be finished before the next begins.
 * R_DrawSprite chooses the frame, the axes and the origin; R_SetupAndDrawSprite builds the quad
 * from them, clips it against four planes and projects it. D_RasterizeSprite then sets the texture
 * and depth gradients and walks the two sides of the polygon into a span list, which
 * D_DrawSpriteRuns fills using those gradients.
 */
#include "soft/sprite.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "soft/edge_list.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/span_stepping.h"

sprite_draw_desc_t r_sprite_to_draw;

namespace {

// View depths below this are raised to it before the division, so 1/depth stays positive and no
// more than about 100, even for a point at or behind the eye.
constexpr float SPRITE_MIN_DEPTH = 0.01f;
// Within about a degree of straight up or down an upright sprite is seen edge-on.
constexpr float SPRITE_UPRIGHT_LIMIT = 0.999848f;

// The two alternating clip buffers: x, y, z, s, t per point.
float clip_points[2][SPRITE_POINT_ROOM][5];
sprite_point_t projected[SPRITE_POINT_ROOM + 1];
// The sprite's origin for this draw, a beam's moved along its forward.
float sprite_origin[3];

int32_t sprite_height;

// Walks the edges once, keeping the points whose distance to the plane is 0 or more and adding a
// new point where an edge passes from one side to the other. The result goes to out, which must
// not be the same buffer as in; a polygon wholly outside gives 0.
int R_ClipSpritePolygon(const float (*in)[5], float (*out)[5], int count, const float* normal, float distance) {
    float d[SPRITE_POINT_ROOM + 1];
    for (int i = 0; i < count; i++) d[i] = DotProduct(in[i], normal) - distance;
    // Closes the ring, so that the last edge can read d[i + 1] like the others.
    d[count] = d[0];
    int k = 0;
    for (int i = 0; i < count; i++) {
        const float* p0 = in[i];
        const float* p1 = in[i + 1 < count ? i + 1 : 0];
        if (d[i] >= 0) {
            if (k >= SPRITE_MAX_POINTS) Sys_FatalError("R_SetupAndDrawSprite: too many points");
            std::memcpy(out[k++], p0, sizeof(float) * 5);
        }
        // An end lying exactly on the plane is kept as a vertex in its own right, so a crossing
        // here would add it twice.
        if (d[i] == 0 || d[i + 1] == 0) continue;
        if ((d[i] > 0) == (d[i + 1] > 0)) continue;
        // The two distances have opposite signs, so the divisor is not zero and f lies between 0
        // and 1: distances 3 and -1 give 0.75, three quarters of the way to p1.
        const float f = d[i] / (d[i] - d[i + 1]);
        if (k >= SPRITE_MAX_POINTS) Sys_FatalError("R_SetupAndDrawSprite: too many points");
        for (int j = 0; j < 5; j++) out[k][j] = p0[j] + f * (p1[j] - p0[j]);
        k++;
    }
    return k;
}

// A coordinate kept to low..high; NaN takes low.
inline float ClampCoordinate(float value, float low, float high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

// Expresses s/z, t/z and 1/z as linear functions of the screen position, an origin plus a step per
// column and per row, which the span drawer evaluates at a pixel. R_SetupAndDrawSprite has already
// turned away an eye whose dot product with forward is 0 or more, so f divides by a positive
// number.
void D_SpriteSetupGradients() {
    const sprite_draw_desc_t& d = r_sprite_to_draw;
    float n[3], a[3], b[3], p[3];
    R_VectorToViewAxes(d.forward, n);
    R_VectorToViewAxes(d.right, a);
    R_VectorToViewAxes(d.up, b);
    // Texel rows run downwards while the sprite's up axis points upwards.
    VectorFlip(b);
    const float* e = r_model_eye;
    const float kx = r_proj_inv_scale_x, ky = r_proj_inv_scale_y;
    const float cx = r_proj_center_x, cy = r_proj_center_y;
    const float f = 1.0f / -DotProduct(e, d.forward);
    d_s_over_z_step_u = a[0] * kx;
    d_t_over_z_step_u = b[0] * kx;
    d_s_over_z_step_v = -a[1] * ky;
    d_t_over_z_step_v = -b[1] * ky;
    d_inv_z_step_u = n[0] * kx * f;
    d_inv_z_step_v = -n[1] * ky * f;
    // The value at pixel (0, 0): at the projection centre only the depth component counts, and the
    // steps lead back from there.
    d_s_over_z_origin = a[2] - cx * d_s_over_z_step_u - cy * d_s_over_z_step_v;
    d_t_over_z_origin = b[2] - cx * d_t_over_z_step_u - cy * d_t_over_z_step_v;
    d_inv_z_origin = n[2] * f - cx * d_inv_z_step_u - cy * d_inv_z_step_v;
    R_VectorToViewAxes(e, p);
    const int32_t width = d.frame->width, height = d.frame->height;
    // The axes measure from the sprite's origin but texels count from the image's corner, so half
    // the image is added: a width of 64 adds 32 texels in 16.16.
    d_s_offset = D_WrapAdd(D_Truncate(DotProduct(p, a) * 65536.0f + 0.5f), D_ShiftLeft(width >> 1, 16));
    d_t_offset = D_WrapAdd(D_Truncate(DotProduct(p, b) * 65536.0f + 0.5f), D_ShiftLeft(height >> 1, 16));
    // The largest coordinate still inside the image: a width of 64 gives 4194303, just under 64
    // texels.
    d_s_limit = D_ShiftLeft(width, 16) - 1;
    d_t_limit = D_ShiftLeft(height, 16) - 1;
}

// The rows of one side of the polygon, from the top vertex to the bottom one in the given
// direction round it; every vertex's row is kept to the view, and so are its columns. Calls
// row(span index, u in 16.16, row) for each row, up to room rows. Returns the rows walked.
template <typename RowFn>
int WalkSide(int top, int bottom, int direction, int room, RowFn&& row) {
    const sprite_draw_desc_t& d = r_sprite_to_draw;
    const view_def_t& view = r_viewdef;
    const int count = d.point_count;
    auto v_of = [&](int i) { return ClampCoordinate(d.points[i].v, view.rect_y_adj, view.rect_bottom_adj); };
    auto u_of = [&](int i) { return ClampCoordinate(d.points[i].u, view.rect_x_adj, view.rect_right_adj); };
    int rows = 0;
    int i = top;
    float vtop = std::ceil(v_of(i));
    while (i != bottom) {
        const int next = direction < 0 ? (i == 0 ? count - 1 : i - 1) : (i + 1 == count ? 0 : i + 1);
        const float vbottom = std::ceil(v_of(next));
        // An edge that reaches no new row, or runs upwards, adds nothing. Passing this test also
        // means v1 is greater than v0, so the slope's divisor is not zero.
        if (vtop < vbottom) {
            const float u0 = u_of(i), v0 = v_of(i);
            const float u1 = u_of(next), v1 = v_of(next);
            const float slope = (u1 - u0) / (v1 - v0);
            const int32_t u_step = D_Truncate(slope * 65536.0f);
            // Starts at the edge's column on row vtop, not at the vertex itself. The added 0xFFFF
            // makes the later shift by 16 round up: 10.25 becomes column 11, while exactly 10
            // stays 10.
            int32_t u = D_WrapAdd(D_Truncate((u0 + slope * (vtop - v0)) * 65536.0f), 0xFFFF);
            for (int32_t r = D_Truncate(vtop); r < D_Truncate(vbottom) && rows < room; r++, rows++) {
                row(rows, u, r);
                u = D_WrapAdd(u, u_step);
            }
        }
        // The next edge begins on the row where this one stopped, so the row at a shared vertex is
        // not walked twice.
        vtop = vbottom;
        i = next;
    }
    return rows;
}

} // namespace

void D_DrawSpriteRuns(const sprite_span_t* spans) {
    const uint8_t* texels = d_texels;
    // 1/z is scaled by 2^31 so that its upper 16 bits are the depth value: 0.5 gives 16384. Larger
    // means nearer.
    const int32_t iz_step = D_Truncate(d_inv_z_step_u * 2147483648.0f);
    const view_def_t& view = r_viewdef;
    for (const sprite_span_t* span = spans; span->count >= 0; span++) {
        if (span->count == 0) continue;
        // Spans come from a polygon kept to the view; one outside it is never drawn.
        if (span->v < view.view_rect.y || span->v >= view.rect_bottom || span->u < view.view_rect.x ||
            span->u + static_cast<int64_t>(span->count) > view.rect_right)
            continue;
        uint8_t* dest = d_target_buffer + d_row_offsets[span->v] + span->u;
        // The row offset is in bytes and the column in 16-bit entries, hence the cast between the
        // two additions.
        int16_t* z = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(d_depth_buffer) +
                                                static_cast<ptrdiff_t>(span->v) * d_depth_row_bytes) +
                     span->u;
        const float inv_z = d_inv_z_origin + static_cast<float>(span->v) * d_inv_z_step_v +
                            static_cast<float>(span->u) * d_inv_z_step_u;
        int32_t iz = D_Truncate(inv_z * 2147483648.0f);
        // The lambda gets the span as runs of pixels; dest, z and iz are captured by reference, so
        // a run carries on where the one before it ended.
        span_stepping::StepSpan(span->u, span->v, span->count, 3,
                                [&](span_stepping::texel_walk_t& walk, int pixels) {
                                    for (int i = 0; i < pixels; i++) {
                                        const uint8_t texel = texels[walk.p];
                                        const int16_t depth = static_cast<int16_t>(iz >> 16);
                                        // A transparent texel leaves the depth entry alone too, so
                                        // something farther away can still be drawn through the
                                        // hole later.
                                        if (depth >= *z && texel != 255) {
                                            *z = depth;
                                            *dest = texel;
                                        }
                                        dest++;
                                        z++;
                                        iz = D_WrapAdd(iz, iz_step);
                                        span_stepping::Step(walk);
                                    }
                                });
    }
}

void D_RasterizeSprite() {
    sprite_draw_desc_t& d = r_sprite_to_draw;
    int top = -1, bottom = -1;
    float ymin = 999999.875f, ymax = -999999.875f;
    for (int i = 0; i < d.point_count; i++) {
        if (d.points[i].v < ymin) {
            ymin = d.points[i].v;
            top = i;
        }
        if (d.points[i].v > ymax) {
            ymax = d.points[i].v;
            bottom = i;
        }
    }
    // Nothing is drawn when no vertex passed the tests above (a NaN row fails them) or when the
    // ends round up to the same row: 10.2 and 10.9 both give 11.
    if (top < 0 || bottom < 0 || std::ceil(ymax) <= std::ceil(ymin)) return;
    d_texel_stride = d.frame->width;
    sprite_height = d.frame->height;
    d_texels = d.frame->texels;
    d.points[d.point_count] = d.points[0];
    D_SpriteSetupGradients();

    sprite_span_t spans[SPRITE_SPAN_ROOM];
    constexpr int room = SPRITE_SPAN_ROOM - 1;
    // The left side must come first: it writes the start column that the right side subtracts, and
    // its row count limits the right side, so no span is read before it is written.
    const int left_rows = WalkSide(top, bottom, -1, room, [&](int k, int32_t u, int32_t row) {
        spans[k].u = u >> 16;
        spans[k].v = row;
    });
    // The right column itself is not drawn: sides at 10 and 14 give 4 pixels, 10 to 13.
    const int right_rows = WalkSide(top, bottom, +1, left_rows, [&](int k, int32_t u, int32_t) {
        spans[k].count = (u >> 16) - spans[k].u;
    });
    spans[right_rows].count = SPRITE_SPAN_END;
    D_DrawSpriteRuns(spans);
}

void R_SetupAndDrawSprite() {
    sprite_draw_desc_t& d = r_sprite_to_draw;
    // An eye in the sprite's plane or on its far side sees nothing, and the gradients later divide
    // by this same dot product.
    if (DotProduct(r_model_eye, d.forward) >= 0) return;
    const sprite_image_t* f = d.frame;
    float up[3], down[3], left[3], right[3];
    VectorScaleTo(d.up, f->up, up);
    VectorScaleTo(d.up, f->down, down);
    VectorScaleTo(d.right, f->left, left);
    VectorScaleTo(d.right, f->right, right);
    const float w = static_cast<float>(f->width), h = static_cast<float>(f->height);
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // The corners run top left, top right, bottom right, bottom left, in step with the texel
    // corners above. D_RasterizeSprite relies on this order: going backwards from the top vertex
    // has to follow the left side.
    const float* vertical[4] = {up, up, down, down};
    const float* horizontal[4] = {left, right, right, left};
    float(*in)[5] = clip_points[0];
    float(*out)[5] = clip_points[1];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++) in[i][j] = sprite_origin[j] + vertical[i][j] + horizontal[i][j];
        in[i][3] = corners[i][0];
        in[i][4] = corners[i][1];
    }
    int count = 4;
    for (int i = 0; i < 4; i++) {
        count = R_ClipSpritePolygon(in, out, count, r_clip_planes[i].normal, r_clip_planes[i].distance);
        if (count < 3) return;
        // The points just written become the next plane's input, so after the loop the result is
        // in in, not out.
        std::swap(in, out);
    }
    d.near_inv_z = -999999.0f;
    for (int i = 0; i < count; i++) {
        float delta[3], local[3];
        VectorSubtract(in[i], r_eye_origin, delta);
        R_VectorToViewAxes(delta, local);
        const float depth = local[2] < SPRITE_MIN_DEPTH ? SPRITE_MIN_DEPTH : local[2];
        const float inv_z = 1.0f / depth;
        sprite_point_t& p = projected[i];
        p.u = inv_z * r_proj_scale_x * local[0] + r_proj_center_x;
        p.v = r_proj_center_y - inv_z * r_proj_scale_y * local[1];
        p.s = in[i][3];
        p.t = in[i][4];
        p.inv_z = inv_z;
        if (inv_z > d.near_inv_z) d.near_inv_z = inv_z;
    }
    d.point_count = count;
    d.points = projected;
    D_RasterizeSprite();
}

void R_DrawSprite() {
    sprite_draw_desc_t& d = r_sprite_to_draw;
    auto* sprite = static_cast<sprite_hdr_t*>(currententity->model->cache.data);
    d.frame = R_SelectSpriteFrame(sprite);
    switch (sprite->kind) {
    case 0: {
        if (r_view_forward[2] > SPRITE_UPRIGHT_LIMIT || r_view_forward[2] < -SPRITE_UPRIGHT_LIMIT) return;
        d.up[0] = d.up[1] = 0;
        d.up[2] = 1;
        // Right is the view direction turned a quarter in the horizontal plane, which keeps the
        // sprite upright. Near the vertical that vector shrinks towards zero length, hence the
        // return above.
        d.right[0] = r_view_forward[1];
        d.right[1] = -r_view_forward[0];
        d.right[2] = 0;
        VectorMakeUnit(d.right);
        break;
    }
    case 1: {
        float t[3];
        // r_model_eye runs from the sprite to the eye, so its negative is the direction in which
        // the eye sees the sprite.
        for (int j = 0; j < 3; j++) t[j] = -r_model_eye[j];
        VectorMakeUnit(t);
        if (t[2] > SPRITE_UPRIGHT_LIMIT || t[2] < -SPRITE_UPRIGHT_LIMIT) return;
        d.up[0] = d.up[1] = 0;
        d.up[2] = 1;
        d.right[0] = t[1];
        d.right[1] = -t[0];
        d.right[2] = 0;
        VectorMakeUnit(d.right);
        break;
    }
    case 2:
        VectorCopy(r_view_up, d.up);
        VectorCopy(r_view_right, d.right);
        VectorCopy(r_view_forward, d.forward);
        break;
    case 3:
        AnglesToVectors(currententity->angles, d.forward, d.right, d.up);
        break;
    case 4: {
        const double a = currententity->angles[2] * (M_PI_DOUBLE * 2 / 360);
        const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
        VectorCopy(r_view_forward, d.forward);
        for (int j = 0; j < 3; j++) {
            // Turns the screen-parallel axes by the angle: at 90 degrees right becomes the view's
            // up, and up becomes the view's right negated.
            d.right[j] = r_view_right[j] * c + r_view_up[j] * s;
            d.up[j] = r_view_up[j] * c - r_view_right[j] * s;
        }
        break;
    }
    default:
        Sys_FatalError("R_DrawSprite: Bad sprite type %d", sprite->kind);
    }
    // Kinds 0 and 1 have set only up and right. Their normal is right turned back a quarter: right
    // (0, -1, 0) gives forward (1, 0, 0).
    if (sprite->kind <= 1) {
        d.forward[0] = -d.right[1];
        d.forward[1] = d.right[0];
        d.forward[2] = 0;
    }
    VectorCopy(currententity->origin, sprite_origin);
    if (sprite->beam_span != 0) {
        // Moved for this draw only: the entity keeps its origin (a static one is never moved back).
        for (int j = 0; j < 3; j++) {
            sprite_origin[j] -= sprite->beam_span * d.forward[j];
            // r_model_eye is the eye less the origin, so it grows by what the origin loses;
            // otherwise the gradients would describe a different plane from the moved quad. It
            // stays changed after the draw.
            r_model_eye[j] += sprite->beam_span * d.forward[j];
        }
    }
    R_SetupAndDrawSprite();
}
