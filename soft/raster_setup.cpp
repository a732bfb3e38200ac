/*
 * Turns the frame's list of surfaces and their spans into pixels and depth values. D_OnViewChange
 * derives the per-view tables and limits, D_StartFrame picks the target buffer, mip thresholds and
 * span drawer, and D_DrawSurfaceList then walks the surface pool, sending each surface that has
 * spans down the sky, background, warped or textured path. The paths hand their input to the span
 * drawers through the d_ globals, so gradients, texels and stride have to be set before a drawer
 * runs. Surfaces from a submodel switch the view state to their entity and back around the
 * drawing.
 */
#include "soft/raster_setup.h"

#include <cstddef>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "soft/depth_fill.h"
#include "soft/lit_blocks.h"
#include "soft/raster_math.h"
#include "soft/scene.h"
#include "soft/sky.h"
#include "soft/span_drawers.h"
#include "soft/special_spans.h"
#include "soft/surface_cache.h"

uint8_t* d_target_buffer;
int32_t d_target_stride;
int32_t d_row_offsets[VID_MAX_HEIGHT + 1];
int16_t* d_depth_buffer;
int16_t* d_depth_rows[VID_MAX_HEIGHT + 1];
int32_t d_depth_row_bytes;
int32_t d_depth_width;

// s/z and t/z are linear across the screen: at column u and row v, s/z is origin + u x step_u + v
// x step_v, in texels of the current mip level.
float d_s_over_z_step_u;
float d_s_over_z_step_v;
float d_s_over_z_origin;
float d_t_over_z_step_u;
float d_t_over_z_step_v;
float d_t_over_z_origin;
float d_inv_z_step_u;
float d_inv_z_step_v;
float d_inv_z_origin;
// 16.16 offsets that turn coordinates measured from the eye into ones measured from the face's
// texel minimum; the limits are the largest 16.16 values still inside the face.
int32_t d_s_offset;
int32_t d_t_offset;
int32_t d_s_limit;
int32_t d_t_limit;
uint8_t* d_texels;
int32_t d_texel_stride;

int32_t d_surface_mip;
int32_t d_mip_floor;
// Smallest scales that still get level 0, 1 and 2; anything below the last gets level 3.
float d_mip_thresholds[3];
float d_mip_view_scale;

int32_t d_dot_size_min;
int32_t d_dot_size_max;
int32_t d_dot_size_shift;
int32_t d_dot_row_shift;
int32_t d_dot_left;
int32_t d_dot_top;
int32_t d_dot_right;
int32_t d_dot_bottom;

span_drawer_t d_span_drawer = D_TexturedSpans16;
// The eye relative to the current entity's origin, along the view axes; the world's value is kept
// in world_view_eye.
float d_view_eye[3];
uint32_t d_cache_rover_at_frame;
int32_t d_cache_rover_wrapped;
int32_t r_drawn_surface_count;

int32_t r_draw_as_polygons;
int32_t r_world_back_to_front;
int32_t r_model_recursive_tris;

cvar_rec_t d_subdiv16 = CVAR("d_subdiv16", "1");
cvar_rec_t d_mipcap = CVAR("d_mipcap", "0", 1);
cvar_rec_t d_mipscale = CVAR("d_mipscale", "1");

namespace {

// A failing face is named once per cache flush; beyond this many, the rest go unnamed.
constexpr int REPORTED_FACE_SLOTS = 32;
struct uncached_faces_t {
    const world_face_t* faces[REPORTED_FACE_SLOTS];
    int count;
    int flush_generation;
};
uncached_faces_t uncached;
int32_t unprotected;
float world_view_eye[3];

// A face that stays uncached comes here each time it is drawn, so the list holds the faces already
// named and starts empty again once d_cache_flush_count has moved.
void ReportUncachedFace(const world_face_t* face, int number) {
    if (uncached.flush_generation != d_cache_flush_count) {
        uncached.flush_generation = d_cache_flush_count;
        uncached.count = 0;
    }
    for (int i = 0; i < uncached.count; i++)
        if (uncached.faces[i] == face) return;
    // A face that can't be remembered is not printed either, or it would repeat on every draw.
    if (uncached.count == REPORTED_FACE_SLOTS) return;
    uncached.faces[uncached.count++] = face;
    Console_DevPrint("D_DrawSurfaceList: face %d (%dx%d texels) is too large for the surface cache\n", number,
                     face->tex_extent[0], face->tex_extent[1]);
}

void CopyDepthGradients(const span_surface_t* surface) {
    d_inv_z_step_u = surface->inv_z_step_u;
    d_inv_z_step_v = surface->inv_z_step_v;
    d_inv_z_origin = surface->inv_z_origin;
}

// Must run before D_SetupSurfaceGradients, which reads both d_view_eye and the view axes, and must
// be paired with ReturnToWorld.
void EnterSurfaceEntity(const span_surface_t* surface) {
    r_current_entity = surface->entity;
    if (surface->entity >= 0 && surface->entity < cl_render_list.count)
        currententity = cl_render_list.entities[surface->entity];
    float origin[3];
    float local[3];
    R_EntityOrigin(surface->entity, origin);
    VectorSubtract(r_eye_origin, origin, local);
    // On the world's axes: the rotation into the entity's frame comes after.
    R_VectorToViewAxes(local, d_view_eye);
    R_RotateBrushModel();
}

// Undoes EnterSurfaceEntity from the base copies of the view and the eye saved by
// D_DrawSurfaceList, so the next world surface is not drawn with an entity's axes.
void ReturnToWorld() {
    VectorCopy(world_view_eye, d_view_eye);
    VectorCopy(r_base_view_forward, r_view_forward);
    VectorCopy(r_base_view_up, r_view_up);
    VectorCopy(r_base_view_right, r_view_right);
    VectorCopy(r_base_model_eye, r_model_eye);
    r_current_entity = SURFACE_ENTITY_WORLD;
    currententity = &cl_entity_slots[0];
    R_RotateScreenEdges();
}

// A brush entity's faces are numbered in its own model, which for the map's doors and platforms
// shares the world's faces.
world_face_t* SurfaceFace(const span_surface_t* surface) {
    // World surfaces carry entity -1, fail the range check below and keep the world's faces.
    const model_rec_t* model = cl.world;
    if (surface->entity >= 0 && surface->entity < cl_render_list.count) {
        const model_rec_t* own = cl_render_list.entities[surface->entity]->model;
        if (own && own->kind == MODEL_BRUSH) model = own;
    }
    return &model->faces[surface->data];
}

// Wraps into the palette: 256 gives 0 and -1 gives 255.
int32_t ClearColour() { return D_Truncate(r_clearcolor.number) & 0xFF; }

void DrawTexturedSurface(span_surface_t* surface, const span_rec_t* spans) {
    if (surface->from_submodel) EnterSurfaceEntity(surface);
    world_face_t* face = SurfaceFace(surface);
    // One level serves the whole surface, chosen from its nearest point, where the most detail
    // shows. It is set before the gradients, which are scaled by it.
    d_surface_mip = D_PickMipLevel(surface->near_inv_z * d_mip_view_scale * face->texmap->mip_bias);
    surf_cache_block_t* block = D_GetSurfaceBlock(face, d_surface_mip);
    if (block) {
        d_texels = D_BlockTexels(block);
        d_texel_stride = block->width;
        D_SetupSurfaceGradients(face);
        d_span_drawer(spans);
    } else {
        // The face keeps its place in the depth buffer, so what is drawn later still sorts.
        ReportUncachedFace(face, surface->data);
        D_FillSurfaceSpans(surface, ClearColour());
    }
    D_FillSpanDepth(spans);
    if (surface->from_submodel) ReturnToWorld();
}

// Warped faces bypass the surface cache: the drawer reads the texture's full-size level directly,
// with rows 64 texels apart, so the mip is fixed at 0 before the gradients are set up.
void DrawWarpedSurface(span_surface_t* surface, const span_rec_t* spans) {
    world_face_t* face = SurfaceFace(surface);
    d_surface_mip = 0;
    d_texels = TextureMip(face->texmap->texture, 0);
    d_texel_stride = 64;
    if (surface->from_submodel) EnterSurfaceEntity(surface);
    D_SetupSurfaceGradients(face);
    D_DrawTurbulentSpans(spans);
    D_FillSpanDepth(spans);
    if (surface->from_submodel) ReturnToWorld();
}

} // namespace

void D_Setup() {
    Cvar_RegisterVariable(&d_subdiv16, nullptr);
    Cvar_RegisterVariable(&d_mipcap, nullptr);
    Cvar_RegisterVariable(&d_mipscale, nullptr);
    r_pixbytes = 1;
    r_model_tex_scale = 1.0f;
    r_draw_as_polygons = 0;
    r_world_back_to_front = 0;
    r_model_recursive_tris = 1;
}

void D_UnprotectModelCode() {
    // The model drawer reads its colour map from a variable: no code is ever made writable.
    if (unprotected) return;
    unprotected = 1;
}

void D_OnViewChange() {
    int32_t width = vid.width;
    int32_t height = vid.height;
    if (width > VID_MAX_WIDTH || height > VID_MAX_HEIGHT)
        Sys_FatalError("D_OnViewChange: %ix%i frame is larger than %ix%i", width, height, VID_MAX_WIDTH,
                       VID_MAX_HEIGHT);
    // D_StartFrame chooses the target's stride by the same flag, so the row offsets fit only while
    // r_warp_active stays as it was here.
    int32_t stride = r_warp_active ? 320 : vid.row_stride;
    int32_t view_width = r_viewdef.view_rect.width;

    d_mip_view_scale = r_proj_scale_y > r_proj_scale_x ? r_proj_scale_y : r_proj_scale_x;
    d_depth_row_bytes = 2 * width;
    d_depth_width = width;

    // Dot sizes grow with the view: 320 columns give minimum 1, maximum 4 and shift 7; 640 give 2,
    // 8 and 6.
    d_dot_size_min = view_width / 320;
    if (d_dot_size_min < 1) d_dot_size_min = 1;
    d_dot_size_max = D_Truncate(static_cast<float>(view_width) * 0.0125f + 0.5f);
    d_dot_size_shift = 8 - D_Truncate(static_cast<float>(view_width) * 0.003125f + 0.5f);
    if (d_dot_size_max < 1) d_dot_size_max = 1;
    d_dot_row_shift = r_proj_aspect > 1.4f ? 1 : 0;
    d_dot_left = r_viewdef.view_rect.x;
    d_dot_top = r_viewdef.view_rect.y;
    // The last column and row at which a dot of the largest size still fits in the view; with the
    // row shift at 1 a dot of size 4 takes 8 rows.
    d_dot_right = r_viewdef.rect_right - d_dot_size_max;
    d_dot_bottom = r_viewdef.rect_bottom - (d_dot_size_max << d_dot_row_shift);

    // Through the spare entry: the model drawers may stop one row past the frame.
    for (int32_t y = 0; y <= height; y++) {
        d_row_offsets[y] = y * stride;
        d_depth_rows[y] = d_depth_buffer ? d_depth_buffer + static_cast<ptrdiff_t>(y) * width : nullptr;
    }
    block_colormap = vid.colormap;
    R_PatchBlockColormap();
    D_UnprotectModelCode();
}

void D_StartFrame() {
    if (r_warp_active) {
        d_target_buffer = r_warp_source;
        d_target_stride = 320;
    } else {
        d_target_buffer = vid.buffer;
        d_target_stride = vid.row_stride;
    }
    d_cache_rover_wrapped = 0;
    d_cache_rover_at_frame = d_cache_rover;
    // Fractions are cut off, so 2.7 gives 2; values out of range, even those D_Truncate turns into
    // INT32_MIN, end up within 0..3.
    d_mip_floor = D_Clamp(D_Truncate(d_mipcap.number), 0, 3);
    // A larger d_mipscale raises the thresholds, so surfaces drop to coarser levels sooner.
    for (int i = 0; i < 3; i++) d_mip_thresholds[i] = D_MIP_BASE_THRESHOLDS[i] * d_mipscale.number;
    d_span_drawer = d_subdiv16.number == 0.0f ? D_TexturedSpans8 : D_TexturedSpans16;
}

// The scale grows as a surface gets nearer, and the first threshold it reaches decides. The floor
// only makes the result coarser: level 0 with a floor of 2 gives 2, while level 3 stays 3.
int32_t D_PickMipLevel(float scale) {
    int32_t level;
    if (scale >= d_mip_thresholds[0])
        level = 0;
    else if (scale >= d_mip_thresholds[1])
        level = 1;
    else if (scale >= d_mip_thresholds[2])
        level = 2;
    else
        level = 3;
    return level < d_mip_floor ? d_mip_floor : level;
}

// Projects the face's texture axes onto the screen for the level in d_surface_mip. Each level
// halves the texels, so the steps, origins and eye are all scaled by f = 1 / 2^m.
void D_SetupSurfaceGradients(const world_face_t* face) {
    const int m = d_surface_mip;
    const float f = 1.0f / static_cast<float>(1 << m);
    const world_texmap_t* texmap = face->texmap;
    float a[3];
    float b[3];
    R_VectorToViewAxes(texmap->axes[0], a);
    R_VectorToViewAxes(texmap->axes[1], b);

    const float kx = r_proj_inv_scale_x * f;
    const float ky = r_proj_inv_scale_y * f;
    d_s_over_z_step_u = a[0] * kx;
    d_t_over_z_step_u = b[0] * kx;
    // Negative because rows count downward while the view's up axis points up.
    d_s_over_z_step_v = -a[1] * ky;
    d_t_over_z_step_v = -b[1] * ky;
    // Moves the origin from the projection centre, where s/z is just a[2] x f, to column 0 and row
    // 0.
    d_s_over_z_origin = a[2] * f - r_proj_center_x * d_s_over_z_step_u - r_proj_center_y * d_s_over_z_step_v;
    d_t_over_z_origin = b[2] * f - r_proj_center_x * d_t_over_z_step_u - r_proj_center_y * d_t_over_z_step_v;

    float e[3] = {d_view_eye[0] * f, d_view_eye[1] * f, d_view_eye[2] * f};
    // A minimum of -32 texels at level 1 becomes -16 in 16.16, which is -1048576.
    int32_t s_min = D_ShiftLeft(face->tex_min[0], 16) >> m;
    int32_t t_min = D_ShiftLeft(face->tex_min[1], 16) >> m;
    int32_t s_eye = D_Truncate(DotProduct(e, a) * 65536.0f + 0.5f);
    int32_t t_eye = D_Truncate(DotProduct(e, b) * 65536.0f + 0.5f);
    d_s_offset = D_Truncate(static_cast<float>(D_WrapSub(s_eye, s_min)) + texmap->axes[0][3] * 65536.0f * f);
    d_t_offset = D_Truncate(static_cast<float>(D_WrapSub(t_eye, t_min)) + texmap->axes[1][3] * 65536.0f * f);

    // One unit short of the extent keeps the whole part on the last texel: 64 texels at level 1
    // give 32 x 65536 - 1, whose whole part is 31.
    d_s_limit = (D_ShiftLeft(face->tex_extent[0], 16) >> m) - 1;
    d_t_limit = (D_ShiftLeft(face->tex_extent[1], 16) >> m) - 1;
}

// There is no clipping here, so the spans must already lie inside the target buffer.
void D_FillSurfaceSpans(const span_surface_t* surface, int32_t colour) {
    const uint8_t value = static_cast<uint8_t>(colour & 0xFF);
    for (const span_rec_t* span = D_SpanAt(surface->spans); span; span = D_NextSpan(span))
        std::memset(d_target_buffer + static_cast<ptrdiff_t>(span->v) * d_target_stride + span->u, value,
                    static_cast<size_t>(span->count));
}

// Expects D_StartFrame to have run for this frame and the surfaces' span lists to be complete;
// surfaces without spans are skipped.
void D_DrawSurfaceList() {
    r_current_entity = SURFACE_ENTITY_WORLD;
    R_VectorToViewAxes(r_model_eye, d_view_eye);
    VectorCopy(d_view_eye, world_view_eye);

    // Flat drawing needs neither textures nor the cache, but still fills depth so that later
    // drawing sorts against it. Face 300 gets colour 44.
    if (r_drawflat.number != 0.0f) {
        for (span_surface_t* surface = surface_pool + SURFACE_BACKGROUND; surface < surface_cursor; surface++) {
            const span_rec_t* spans = D_SpanAt(surface->spans);
            if (!spans) continue;
            CopyDepthGradients(surface);
            // The face number, not the record's address: the same picture on every run.
            D_FillSurfaceSpans(surface, surface->data & 0xFF);
            D_FillSpanDepth(spans);
        }
        return;
    }

    for (span_surface_t* surface = surface_pool + SURFACE_BACKGROUND; surface < surface_cursor; surface++) {
        const span_rec_t* spans = D_SpanAt(surface->spans);
        if (!spans) continue;
        r_drawn_surface_count++;
        CopyDepthGradients(surface);
        if (surface->flags & SURFACE_FLAG_SKY) {
            // Composed only when a sky surface really has spans, and not again while the flag
            // stays set.
            if (!r_sky_composed) R_ComposeSky();
            D_DrawSkySpans(spans);
            D_FillSpanDepth(spans);
        } else if (surface->flags & SURFACE_FLAG_BACKGROUND) {
            // Replaces the gradients just copied with a constant negative 1/z, which lies behind
            // everything in front of the eye, where 1/z is positive.
            d_inv_z_step_u = 0.0f;
            d_inv_z_step_v = 0.0f;
            d_inv_z_origin = -0.9f;
            D_FillSurfaceSpans(surface, ClearColour());
            D_FillSpanDepth(spans);
        } else if (surface->flags & SURFACE_FLAG_WARPED) {
            DrawWarpedSurface(surface, spans);
        } else {
            DrawTexturedSurface(surface, spans);
        }
    }
}

void D_BeginBufferAccess() { VID_LockFrameBuffer(); }
void D_EndBufferAccess() { VID_UnlockFrameBuffer(); }
