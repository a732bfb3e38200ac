/*
 * Turns the alias model of currententity into screen triangles for the rasterizer.
 * R_AliasCullByBox tests the frame's bounding box and leaves its verdict in trivial_accept;
 * R_AliasDrawModel reads that verdict, so the cull has to run first for the same entity. Drawing
 * sets up skin, transform, lighting and pose in globals, then takes one of two paths: a box wholly
 * in view is projected in one pass and submitted as one job, while other models are tested and
 * clipped triangle by triangle. Both paths hand their work over through model_tri_job, and the
 * globals hold one model at a time.
 */
#include "soft/alias.h"

#include <cmath>
#include <cstddef>

#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/vertex_normals.h"
#include "render/renderer.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/view_geometry.h"

// Base address for the AliasAt offsets used here, including those stored inside skin and frame
// groups.
alias_cache_hdr_t* model_cache_hdr;
alias_file_hdr_t* model_file_hdr;
packed_vertex_t* model_frame_verts;
// Maps packed vertex bytes to view space: row 0 right, row 1 down, row 2 depth. Outside the
// clipping path the rows also carry the projection scale.
float model_transform[3][4];
float model_axis_forward[3], model_axis_right[3], model_axis_up[3];
// Shades run backwards: a smaller number is brighter, so directed light is subtracted from this.
int32_t model_ambient_shade;
float model_directed_shade;
float model_light_dir[3];
float model_depth_scale;
alignas(32) model_final_vert_t model_final_verts[ALIAS_MAX_VERTICES];
// View-space twins of model_final_verts under the same index, filled only on the clipping path,
// where the near clip needs positions from before projection.
model_view_point_t model_view_points[ALIAS_MAX_VERTICES];

namespace {

// A cut through one corner replaces one vertex with two, so the near plane and the four screen
// sides can grow a triangle to 3 + 5 = 8 vertices.
constexpr int CLIP_BUFFER_SIZE = 8;
alignas(32) model_final_vert_t clip_buffers[2][CLIP_BUFFER_SIZE];
// The view points of the first clip buffer's three vertices, for the near clip.
model_view_point_t clip_view_points[3];

constexpr float TWO_TO_31 = 2147483648.0f;
// Three times 2^31, so on the clipping path the view weapon gets three times the inv_z of another
// model at the same depth and counts as nearer.
constexpr float WEAPON_DEPTH_SCALE = 6442450944.0f;

int32_t ClipStateOf(const scene_entity_t* entity) { return entity->trivial_accept; }

// A group's entry at the client's time: the first whose cumulative end lies past the phase.
int GroupEntry(const float* intervals, int count, float anim_phase) {
    // The last cumulative end is the length of the whole cycle, so count must be at least 1.
    const double full = intervals[count - 1];
    const double time = cl.time + anim_phase;
    // Takes whole cycles off the time. With ends 0.5, 1.0 and 1.5 and time 3.75, 3.75 / 1.5
    // truncates to 2, the phase is 0.75 and entry 1 is chosen.
    const double phase = time - std::trunc(time / full) * full;
    for (int i = 0; i < count - 1; i++)
        if (intervals[i] > phase) return i;
    // The last entry needs no test: it takes whatever phase the earlier ends did not claim.
    return count - 1;
}

// The bounds themselves count as inside, so a vertex cut exactly onto an edge is not flagged for
// that edge again.
int32_t ScreenFlags(const model_final_vert_t& v) {
    const view_def_t& d = r_viewdef;
    int32_t flags = 0;
    if (v.u < d.model_clip_rect.x) flags |= MV_CLIP_LEFT;
    if (v.v < d.model_clip_rect.y) flags |= MV_CLIP_TOP;
    if (v.u > d.model_rect_right) flags |= MV_CLIP_RIGHT;
    if (v.v > d.model_rect_bottom) flags |= MV_CLIP_BOTTOM;
    return flags;
}

void R_AliasTransformPoint(const float in[3], float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = model_transform[i][0] * in[0] + model_transform[i][1] * in[1] + model_transform[i][2] * in[2] +
                 model_transform[i][3];
}

// Adds to the flags rather than setting them, so the caller must initialise them first. The depth
// must not be zero; both callers pass MODEL_NEAR_DEPTH or more.
void R_AliasProjectVertex(model_final_vert_t& fv, const model_view_point_t& p) {
    const float z = p.depth;
    fv.inv_z = D_Truncate(model_depth_scale / z);
    fv.u = D_Truncate(p.x * r_model_scale_x / z + r_model_center_x);
    fv.v = D_Truncate(p.y * r_model_scale_y / z + r_model_center_y);
    fv.flags |= ScreenFlags(fv);
}

void R_AliasTransformAndLightVertex(model_final_vert_t& fv, model_view_point_t& p, const packed_vertex_t& packed,
                                    const alias_texcoord_t& tc) {
    const float in[3] = {static_cast<float>(packed.v[0]), static_cast<float>(packed.v[1]),
                         static_cast<float>(packed.v[2])};
    float out[3];
    R_AliasTransformPoint(in, out);
    p = {out[0], out[1], out[2]};
    fv.s = tc.s;
    fv.t = tc.t;
    fv.flags = tc.seam_flag ? MV_ON_SEAM : 0;
    fv.light = R_AliasShade(packed.normal_index);
    fv.spare = 0;
    // Dividing by a depth near or below zero would give meaningless screen positions, so such a
    // vertex gets zeros and no screen-side flags. Its view point is kept, and the near clip builds
    // real vertices from it.
    if (p.depth < MODEL_NEAR_DEPTH) {
        fv.flags |= MV_CLIP_NEAR;
        fv.u = fv.v = fv.inv_z = 0;
    } else {
        R_AliasProjectVertex(fv, p);
    }
}

using clip_edge_t = void (*)(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out);

// Walks the edges from previous vertex j to i, starting with the closing edge, and keeps the
// winding order. With only vertex 0 outside, edge 2-0 gives a cut, edge 0-1 a cut and vertex 1,
// edge 1-2 vertex 2: four vertices. Returns 0 when the whole polygon is outside. The two buffers
// must differ.
int R_AliasClipPolygon(const model_final_vert_t* in, model_final_vert_t* out, int32_t flag, int count,
                       clip_edge_t clip) {
    int k = 0;
    for (int i = 0, j = count - 1; i < count; j = i, i++) {
        const bool j_out = (in[j].flags & flag) != 0;
        const bool i_out = (in[i].flags & flag) != 0;
        if (j_out && i_out) continue;
        if (j_out != i_out) {
            clip(in[j], in[i], out[k]);
            // A cut vertex may still lie outside another side, so it gets fresh flags for the
            // later cuts. Vertices that are kept carry their old flags along.
            out[k].flags = ScreenFlags(out[k]);
            k++;
        }
        if (!i_out) out[k++] = in[i];
    }
    return k;
}

// Interpolates integers through their difference: base + trunc(difference x scale).
inline int32_t Lerp(int32_t base, int32_t other, float scale) {
    // The difference is taken in 64 bits because two int32 values can lie further apart than an
    // int32 holds.
    return D_WrapAdd(base, D_Truncate(static_cast<float>(static_cast<int64_t>(other) - base) * scale));
}

// From the vertex in front of the near plane toward the one behind it: the cut depends on the
// edge alone, so two triangles sharing it cut it alike.
void R_AliasClipNearEdge(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out) {
    const bool a_front = !(a.flags & MV_CLIP_NEAR);
    const model_final_vert_t& base = a_front ? a : b;
    const model_final_vert_t& other = a_front ? b : a;
    // The vertex's place in the first clip buffer finds its view point, so this clip works only on
    // input in clip_buffers[0] and has to come before the screen sides.
    const model_view_point_t& pb = clip_view_points[&base - clip_buffers[0]];
    const model_view_point_t& po = clip_view_points[&other - clip_buffers[0]];
    // The base is at or beyond the near depth and the other end is short of it, so the divisor
    // cannot be zero. A base 3 beyond and an end 1 short give -3 / -4 = 0.75.
    const float scale = (MODEL_NEAR_DEPTH - pb.depth) / (po.depth - pb.depth);
    // Depth is set to the plane itself instead of interpolated, so rounding cannot move the cut
    // off it.
    const model_view_point_t p = {pb.x + (po.x - pb.x) * scale, pb.y + (po.y - pb.y) * scale, MODEL_NEAR_DEPTH};
    out.s = Lerp(base.s, other.s, scale);
    out.t = Lerp(base.t, other.t, scale);
    out.light = Lerp(base.light, other.light, scale);
    out.flags = 0;
    out.spare = 0;
    // Screen position and inv_z are projected from the cut point, since the vertex behind the
    // plane has only zeros to interpolate from.
    R_AliasProjectVertex(out, p);
}

// Adding 0.5 before truncation rounds results from zero up to the nearest integer: halfway from 10
// to 13 is 11.5 and gives 12, where Lerp gives 11.
inline int32_t LerpRounded(int32_t base, int32_t other, float scale) {
    return D_Truncate(static_cast<float>(base) + static_cast<float>(static_cast<int64_t>(other) - base) * scale + 0.5f);
}

// Cuts an edge where the chosen coordinate, u or v, meets the bound. Starting from the end with
// the smaller v makes the result the same for either direction of the edge, unless both v are
// equal. The flags of out are left to R_AliasClipPolygon.
void ClipScreenEdge(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out,
                    int32_t model_final_vert_t::*axis, int32_t bound) {
    const model_final_vert_t& base = a.v < b.v ? a : b;
    const model_final_vert_t& other = a.v < b.v ? b : a;
    // One end is flagged outside and the other is not, so their coordinates differ and the divisor
    // is not zero. From u 10 to u 30 with the bound at 15, the scale is 5 / 20 = 0.25.
    const float scale = static_cast<float>(static_cast<int64_t>(bound) - base.*axis) /
                        static_cast<float>(static_cast<int64_t>(other.*axis) - base.*axis);
    out.u = LerpRounded(base.u, other.u, scale);
    out.v = LerpRounded(base.v, other.v, scale);
    out.s = LerpRounded(base.s, other.s, scale);
    out.t = LerpRounded(base.t, other.t, scale);
    out.light = LerpRounded(base.light, other.light, scale);
    out.inv_z = LerpRounded(base.inv_z, other.inv_z, scale);
    out.spare = 0;
}

void R_AliasClipLeftEdge(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out) {
    ClipScreenEdge(a, b, out, &model_final_vert_t::u, r_viewdef.model_clip_rect.x);
}
void R_AliasClipRightEdge(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out) {
    ClipScreenEdge(a, b, out, &model_final_vert_t::u, r_viewdef.model_rect_right);
}
void R_AliasClipTopEdge(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out) {
    ClipScreenEdge(a, b, out, &model_final_vert_t::v, r_viewdef.model_clip_rect.y);
}
void R_AliasClipBottomEdge(const model_final_vert_t& a, const model_final_vert_t& b, model_final_vert_t& out) {
    ClipScreenEdge(a, b, out, &model_final_vert_t::v, r_viewdef.model_rect_bottom);
}

// Projects without a near test or screen flags, so it serves only models whose box was found
// wholly in view. It expects the transform with the projection scale already in its rows.
void R_AliasProjectAllVertices(model_final_vert_t* out, const alias_texcoord_t* texcoords) {
    const int count = model_file_hdr->vertex_count;
    for (int i = 0; i < count; i++) {
        const packed_vertex_t& packed = model_frame_verts[i];
        const float p[3] = {static_cast<float>(packed.v[0]), static_cast<float>(packed.v[1]),
                            static_cast<float>(packed.v[2])};
        const float(&m)[3][4] = model_transform;
        const float z = m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2] + m[2][3];
        // The depth row was divided by 2^31, so a depth of 64 gives w = 2^25, which is stored as
        // inv_z. In u and v the same factor cancels out.
        const float w = 1.0f / z;
        model_final_vert_t& fv = out[i];
        fv.s = texcoords[i].s;
        fv.t = texcoords[i].t;
        fv.flags = texcoords[i].seam_flag ? MV_ON_SEAM : 0;
        fv.light = R_AliasShade(packed.normal_index);
        fv.u = D_Truncate((m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2] + m[0][3]) * w + r_model_center_x);
        fv.v = D_Truncate((m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2] + m[1][3]) * w + r_model_center_y);
        fv.inv_z = D_Truncate(w);
        fv.spare = 0;
    }
}

alias_texcoord_t* Texcoords() { return AliasAt<alias_texcoord_t>(model_cache_hdr, model_cache_hdr->texcoord_ofs); }
alias_triangle_t* Triangles() { return AliasAt<alias_triangle_t>(model_cache_hdr, model_cache_hdr->triangle_ofs); }

// An index out of range falls back to frame 0, and the entity keeps its bad number, so the next
// call reports it again. The argument only selects which report is printed; its text is not used.
// The cull and the draw both choose through here, so the tested box belongs to the drawn frame.
int32_t FrameIndex(const char* message) {
    int32_t frame = currententity->frame;
    if (frame < 0 || frame >= model_file_hdr->frame_count) {
        if (message) Console_DevPrint("R_AliasSetupFrame: no such frame %d\n", frame);
        else Console_DevPrint("No such frame %d %s\n", frame, currententity->model->name);
        frame = 0;
    }
    return frame;
}

} // namespace

// Only normals facing against the light direction, with a negative cosine, are lit beyond the
// ambient. An ambient shade of 9920, a directed shade of 3200 and a cosine of -0.5 give 9920 -
// 1600 = 8320. The result stops at 0, the brightest.
int32_t R_AliasShade(int normal_index) {
    const float cosine = DotProduct(vertex_shade_normals.n[normal_index & 0xFF], model_light_dir);
    int32_t shade = model_ambient_shade;
    if (std::signbit(cosine)) {
        shade = D_WrapAdd(shade, D_Truncate(model_directed_shade * cosine));
        if (shade < 0) shade = 0;
    }
    return shade;
}

// Combines three steps, applied right to left: packed bytes to model units, model axes and
// position relative to the eye, then the view axes. It also leaves the model axes for
// R_AliasPrepareLighting, which therefore has to run later.
void R_AliasBuildTransform(int32_t clip_state) {
    const scene_entity_t* e = currententity;
    const float angles[3] = {-e->angles[0], e->angles[1], e->angles[2]};
    AnglesToVectors(angles, model_axis_forward, model_axis_right, model_axis_up);

    float scale[3][4] = {};
    for (int i = 0; i < 3; i++) {
        // With a scale of 0.5 and an offset of -16, a packed byte of 40 becomes 4.
        scale[i][i] = model_file_hdr->scale[i];
        scale[i][3] = model_file_hdr->scale_offset[i];
    }
    float placement[3][4];
    for (int i = 0; i < 3; i++) {
        placement[i][0] = model_axis_forward[i];
        placement[i][1] = -model_axis_right[i];
        placement[i][2] = model_axis_up[i];
        // No entity origin is added, so r_model_eye must already be the eye's position relative to
        // the entity.
        placement[i][3] = -r_model_eye[i];
    }
    float model[3][4];
    Matrix3x4Multiply(placement, scale, model);
    float view[3][4] = {};
    for (int j = 0; j < 3; j++) {
        view[0][j] = r_view_right[j];
        // Up is negated because v grows toward the bottom of the screen.
        view[1][j] = -r_view_up[j];
        view[2][j] = r_view_forward[j];
    }
    Matrix3x4Multiply(view, model, model_transform);
    // The clipping path compares depth with MODEL_NEAR_DEPTH and interpolates view points, so it
    // needs the rows unscaled.
    if (clip_state != ALIAS_CLIP_NEEDED) {
        // The division by depth then also gives 1/depth x 2^31.
        const float row_scale[3] = {r_model_scale_x / TWO_TO_31, r_model_scale_y / TWO_TO_31, 1.0f / TWO_TO_31};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) model_transform[i][j] *= row_scale[i];
    }
}

// Returns false when the box is wholly behind the near plane or off one side of the screen.
// Otherwise trivial_accept tells the draw which path to take; it starts as ALIAS_CLIP_NEEDED and
// is relaxed only once the whole box has proved to be inside.
bool R_AliasCullByBox() {
    scene_entity_t* e = currententity;
    e->trivial_accept = ALIAS_CLIP_NEEDED;
    model_cache_hdr = static_cast<alias_cache_hdr_t*>(Mod_Extradata(e->model));
    model_file_hdr = AliasAt<alias_file_hdr_t>(model_cache_hdr, model_cache_hdr->header_ofs);
    R_AliasBuildTransform(ALIAS_CLIP_NEEDED);

    const alias_frame_entry_t& frame = AliasFrameEntries(model_cache_hdr)[FrameIndex(nullptr)];
    const uint8_t* lo = frame.box_min.v;
    const uint8_t* hi = frame.box_max.v;
    const uint8_t corners[8][3] = {{lo[0], lo[1], lo[2]}, {lo[0], hi[1], lo[2]}, {lo[0], hi[1], hi[2]},
                                   {lo[0], lo[1], hi[2]}, {hi[0], hi[1], lo[2]}, {hi[0], lo[1], lo[2]},
                                   {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}};
    float points[8 + 12][3];
    bool near_clipped[8];
    int near_count = 0;
    // Whole-number depth of the nearest corner in front of the near plane, capped at 9999 for
    // boxes that lie further away.
    int32_t nearest = 9999;
    for (int i = 0; i < 8; i++) {
        const float in[3] = {static_cast<float>(corners[i][0]), static_cast<float>(corners[i][1]),
                             static_cast<float>(corners[i][2])};
        R_AliasTransformPoint(in, points[i]);
        near_clipped[i] = points[i][2] < MODEL_NEAR_DEPTH;
        if (near_clipped[i]) near_count++;
        else if (points[i][2] < static_cast<float>(nearest)) nearest = D_Truncate(points[i][2]);
    }
    if (near_count == 8) return false;

    int point_count = 0;
    // Room for eight corners and one near-plane crossing on each of the twelve edges.
    float projected[8 + 12][2];
    auto project = [&](const float* p) {
        projected[point_count][0] = p[0] * r_proj_scale_x / p[2] + r_proj_center_x;
        projected[point_count][1] = p[1] * r_proj_scale_y / p[2] + r_proj_center_y;
        point_count++;
    };
    for (int i = 0; i < 8; i++)
        if (!near_clipped[i]) project(points[i]);
    if (near_count > 0) {
        // Pairs of corner indices, tied to the order of the corners table: the last four edges
        // join the low-x face to the high-x face.
        static constexpr int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                             {6, 7}, {7, 4}, {0, 5}, {1, 4}, {2, 7}, {3, 6}};
        for (const auto& edge : edges) {
            const float* a = points[edge[0]];
            const float* b = points[edge[1]];
            // Both ends on the same side of the plane: no crossing, and the division below could
            // have a zero divisor.
            if (near_clipped[edge[0]] == near_clipped[edge[1]]) continue;
            const float f = (MODEL_NEAR_DEPTH - a[2]) / (b[2] - a[2]);
            const float cut[3] = {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, MODEL_NEAR_DEPTH};
            project(cut);
        }
    }

    // A side left in all has every point beyond it, so the box cannot be seen. Points flagged left
    // and left-top leave left and cull the box; points flagged left and top leave nothing, and it
    // goes on to clipping.
    int32_t all = MV_CLIP_LEFT | MV_CLIP_TOP | MV_CLIP_RIGHT | MV_CLIP_BOTTOM;
    int32_t any = 0;
    for (int i = 0; i < point_count; i++) {
        int32_t flags = 0;
        if (projected[i][0] < r_viewdef.rect_x_f) flags |= MV_CLIP_LEFT;
        if (projected[i][1] < r_viewdef.rect_y_f) flags |= MV_CLIP_TOP;
        if (projected[i][0] > r_viewdef.rect_right_f) flags |= MV_CLIP_RIGHT;
        if (projected[i][1] > r_viewdef.rect_bottom_f) flags |= MV_CLIP_BOTTOM;
        all &= flags;
        any |= flags;
    }
    if (all) return false;
    // A box that crosses the near plane needs clipping even if its projected points are all on
    // screen.
    if (any == 0 && near_count == 0) {
        e->trivial_accept = ALIAS_INSIDE;
        // Larger models must be further away before they count as far.
        if (static_cast<float>(nearest) > r_model_far_depth + model_file_hdr->size * r_model_size_factor)
            e->trivial_accept = ALIAS_INSIDE_FAR;
    }
    return true;
}

void R_AliasSetupSkin() {
    int32_t index = currententity->skin;
    if (index < 0 || index >= model_file_hdr->skin_count) {
        Console_DevPrint("R_AliasSetupSkin: no such skin # %d\n", index);
        index = 0;
    }
    alias_skin_entry_t* entry = &AliasAt<alias_skin_entry_t>(model_cache_hdr, model_cache_hdr->skin_ofs)[index];
    // From here a group's chosen member stands in for the entry, so single and grouped skins share
    // the code below.
    if (entry->kind == 1) {
        auto* group = AliasAt<alias_skin_group_t>(model_cache_hdr, entry->data_ofs);
        const float* intervals = AliasAt<float>(model_cache_hdr, group->intervals_ofs);
        entry = &AliasSkinGroupEntries(group)[GroupEntry(intervals, group->count, currententity->anim_phase)];
    }
    model_tri_job.skin_entry = entry;
    model_tri_job.skin_texels = AliasAt<uint8_t>(model_cache_hdr, entry->data_ofs);
    model_tri_job.skin_width = model_file_hdr->skinwidth;
    // Half the skin width in 16.16 fixed point: a width of 200 gives 100 x 65536 = 6553600.
    model_tri_job.seam_offset = D_ShiftLeft(model_file_hdr->skinwidth >> 1, 16);
    model_tri_job.skin_rows = model_file_hdr->skin_rows;
}

void R_AliasSetupFrame() {
    const alias_frame_entry_t& entry = AliasFrameEntries(model_cache_hdr)[FrameIndex("")];
    // Kind 0 is a single pose; any other kind is read as a group and resolved by time.
    if (entry.kind == 0) {
        model_frame_verts = AliasAt<packed_vertex_t>(model_cache_hdr, entry.data_ofs);
        return;
    }
    auto* group = AliasAt<alias_frame_group_t>(model_cache_hdr, entry.data_ofs);
    const float* intervals = AliasAt<float>(model_cache_hdr, group->intervals_ofs);
    const alias_group_frame_t& member =
        AliasGroupFrames(group)[GroupEntry(intervals, group->count, currententity->anim_phase)];
    model_frame_verts = AliasAt<packed_vertex_t>(model_cache_hdr, member.data_ofs);
}

// The first floor limits how dark the ambient can be, the second how bright. An ambient of 200, if
// above the floor, gives (255 - 200) x 64 = 3520. A negative directed light counts as none.
void R_AliasPrepareLighting(const model_lighting_t* lighting) {
    const int32_t a = lighting->ambient < MODEL_SHADE_FLOOR ? MODEL_SHADE_FLOOR : lighting->ambient;
    model_ambient_shade = (255 - a) * 64;
    if (model_ambient_shade < MODEL_SHADE_FLOOR) model_ambient_shade = MODEL_SHADE_FLOOR;
    model_directed_shade = static_cast<float>(lighting->directed < 0 ? 0 : lighting->directed) * 64.0f;
    const float* d = lighting->direction;
    // Turning the light into the model's axes once lets each packed normal be used unrotated. The
    // right axis is negated to match its column in the transform.
    model_light_dir[0] = DotProduct(d, model_axis_forward);
    model_light_dir[1] = -DotProduct(d, model_axis_right);
    model_light_dir[2] = DotProduct(d, model_axis_up);
}

void R_AliasDrawClippedTriangle(const alias_triangle_t& triangle) {
    model_final_vert_t* in = clip_buffers[0];
    model_final_vert_t* out = clip_buffers[1];
    for (int k = 0; k < 3; k++) {
        // Works on copies, because the seam shift and the cuts must not reach other triangles that
        // share these vertices.
        in[k] = model_final_verts[triangle.vertex[k]];
        clip_view_points[k] = model_view_points[triangle.vertex[k]];
        // A back-facing triangle takes its seam vertices from the other half of the skin. The
        // shift comes before clipping so that cut vertices interpolate between the final s values.
        if (!triangle.front_facing && (in[k].flags & MV_ON_SEAM))
            in[k].s = D_WrapAdd(in[k].s, model_tri_job.seam_offset);
    }
    int count = 3;
    int32_t flags = in[0].flags | in[1].flags | in[2].flags;
    // Near comes first: vertices behind the plane have no screen position yet, so the sides can be
    // judged only afterwards.
    if (flags & MV_CLIP_NEAR) {
        count = R_AliasClipPolygon(in, out, MV_CLIP_NEAR, count, R_AliasClipNearEdge);
        if (count == 0) return;
        // Every output vertex: the near clip may give four.
        flags = 0;
        for (int k = 0; k < count; k++) flags |= out[k].flags;
        std::swap(in, out);
    }
    static constexpr struct {
        int32_t flag;
        clip_edge_t clip;
    } sides[4] = {{MV_CLIP_LEFT, R_AliasClipLeftEdge},
                  {MV_CLIP_RIGHT, R_AliasClipRightEdge},
                  {MV_CLIP_BOTTOM, R_AliasClipBottomEdge},
                  {MV_CLIP_TOP, R_AliasClipTopEdge}};
    for (const auto& side : sides) {
        if (!(flags & side.flag)) continue;
        count = R_AliasClipPolygon(in, out, side.flag, count, side.clip);
        if (count == 0) return;
        std::swap(in, out);
    }
    // The skin coordinates stay inside the skin and its seam half, whatever the numbers the cuts
    // were made from (a pose from a file may be NaN or out of range).
    const int32_t s_max = D_ShiftLeft(model_tri_job.skin_width + (model_tri_job.skin_width >> 1), 16);
    const int32_t t_max = D_ShiftLeft(model_tri_job.skin_rows, 16);
    const view_def_t& d = r_viewdef;
    for (int k = 0; k < count; k++) {
        model_final_vert_t& v = in[k];
        // Holds u and v within the model rectangle, bounds included, whatever the rounding of the
        // cuts produced.
        if (v.u < d.model_clip_rect.x) v.u = d.model_clip_rect.x;
        else if (v.u > d.model_rect_right) v.u = d.model_rect_right;
        if (v.v < d.model_clip_rect.y) v.v = d.model_clip_rect.y;
        else if (v.v > d.model_rect_bottom) v.v = d.model_rect_bottom;
        v.s = D_Clamp(v.s, 0, s_max);
        v.t = D_Clamp(v.t, 0, t_max);
        // The seam shift is already in s, so no seam mark may go along with it.
        v.flags = 0;
    }
    // The job points at this local and at a clip buffer, so both have to stay in place until the
    // last draw call below.
    alias_triangle_t fan = {triangle.front_facing, {0, 0, 0}};
    model_tri_job.vertices = in;
    model_tri_job.triangles = &fan;
    model_tri_job.triangle_count = 1;
    // Fans out from vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4). Fewer than three
    // draw nothing.
    for (int i = 1; i < count - 1; i++) {
        fan.vertex[1] = i;
        fan.vertex[2] = i + 1;
        D_DrawModelTriangles();
    }
}

void R_AliasDrawWithClipping() {
    const alias_texcoord_t* texcoords = Texcoords();
    const int count = model_file_hdr->vertex_count;
    for (int i = 0; i < count; i++)
        R_AliasTransformAndLightVertex(model_final_verts[i], model_view_points[i], model_frame_verts[i], texcoords[i]);
    alias_triangle_t* triangles = Triangles();
    for (int n = 0; n < model_file_hdr->triangle_count; n++) {
        const alias_triangle_t& tri = triangles[n];
        const int32_t f0 = model_final_verts[tri.vertex[0]].flags;
        const int32_t f1 = model_final_verts[tri.vertex[1]].flags;
        const int32_t f2 = model_final_verts[tri.vertex[2]].flags;
        // The three vertices share an outside side, so no part can be visible. A triangle outside
        // by different sides goes on to the clipper, which may still reduce it to nothing.
        if (f0 & f1 & f2 & MV_CLIP_ANY) continue;
        if (((f0 | f1 | f2) & MV_CLIP_ANY) == 0) {
            model_tri_job.vertices = model_final_verts;
            model_tri_job.triangles = &triangles[n];
            model_tri_job.triangle_count = 1;
            D_DrawModelTriangles();
        } else {
            R_AliasDrawClippedTriangle(tri);
        }
    }
}

void R_AliasDrawUnclipped() {
    R_AliasProjectAllVertices(model_final_verts, Texcoords());
    if (model_tri_job.recursive) D_PlotModelVertices(model_final_verts, model_file_hdr->vertex_count);
    model_tri_job.vertices = model_final_verts;
    model_tri_job.triangles = Triangles();
    model_tri_job.triangle_count = model_file_hdr->triangle_count;
    D_DrawModelTriangles();
}

void R_AliasDrawModel(const model_lighting_t* lighting) {
    scene_entity_t* e = currententity;
    // Fetched again because the globals may by now describe another entity's model.
    model_cache_hdr = static_cast<alias_cache_hdr_t*>(Mod_Extradata(e->model));
    model_file_hdr = AliasAt<alias_file_hdr_t>(model_cache_hdr, model_cache_hdr->header_ofs);
    R_AliasSetupSkin();
    const int32_t clip_state = ClipStateOf(e);
    R_AliasBuildTransform(clip_state);
    R_AliasPrepareLighting(lighting);
    R_AliasSetupFrame();
    if (!e->colormap) Sys_FatalError("R_AliasDrawModel: !currententity->colormap");
    // The recursive method needs both a far, fully visible box and the setting; other models get
    // the entity's colormap patched in instead.
    if (clip_state == ALIAS_INSIDE_FAR && r_model_recursive_tris) {
        model_tri_job.recursive = 1;
        D_BuildSkinRowTable();
    } else {
        model_tri_job.recursive = 0;
        D_PatchModelColormap(e->colormap);
    }
    model_colormap = e->colormap;
    // Must be set before any vertex goes through R_AliasProjectVertex; the unclipped path takes
    // its depth scale from the transform.
    model_depth_scale = e == &cl.view_weapon ? WEAPON_DEPTH_SCALE : TWO_TO_31;
    if (clip_state != ALIAS_CLIP_NEEDED) R_AliasDrawUnclipped();
    else R_AliasDrawWithClipping();
}
