// The span rasteriser's shared state and its set-up: the draw target and row tables, the gradient
// set every perspective drawer reads, the mip choice, the particle parameters, and the surface
// drawer that draws each surface of the edge scan by its kind.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "render/renderer.h"
#include "soft/raster_records.h"

struct world_face_t;

// Where the 3D view is drawn: the warp buffer while warping, else the frame buffer.
extern uint8_t* d_target_buffer;
extern int32_t d_target_stride;
// Byte offset of each target row, and the start of each depth row, as of the last view change.
// One entry more than the tallest frame, for drawers that stop one row past the view.
extern int32_t d_row_offsets[VID_MAX_HEIGHT + 1];
extern int16_t* d_depth_buffer;
extern int16_t* d_depth_rows[VID_MAX_HEIGHT + 1];
extern int32_t d_depth_row_bytes;
extern int32_t d_depth_width;

// The gradient set of the surface being drawn: s/z, t/z and 1/z at screen (u, v) are
// origin + u x step_u + v x step_v; s and t are in texels of d_texels, 16.16 once offset.
extern float d_s_over_z_step_u;
extern float d_s_over_z_step_v;
extern float d_s_over_z_origin;
extern float d_t_over_z_step_u;
extern float d_t_over_z_step_v;
extern float d_t_over_z_origin;
extern float d_inv_z_step_u;
extern float d_inv_z_step_v;
extern float d_inv_z_origin;
extern int32_t d_s_offset;
extern int32_t d_t_offset;
extern int32_t d_s_limit; // largest s allowed: block width << 16, minus 1
extern int32_t d_t_limit;
extern uint8_t* d_texels;
extern int32_t d_texel_stride;

constexpr float D_MIP_BASE_THRESHOLDS[3] = {1.0f, 0.4f, 0.2f};
extern int32_t d_surface_mip;
extern int32_t d_mip_floor;
extern float d_mip_thresholds[3];
extern float d_mip_view_scale;

// Particle squares: sizes, the row doubling of tall pixels, and the columns and rows a square
// may start on so that it ends inside the view.
extern int32_t d_dot_size_min;
extern int32_t d_dot_size_max;
extern int32_t d_dot_size_shift;
extern int32_t d_dot_row_shift;
extern int32_t d_dot_left;
extern int32_t d_dot_top;
extern int32_t d_dot_right;
extern int32_t d_dot_bottom;

using span_drawer_t = void (*)(const span_rec_t* spans);
extern span_drawer_t d_span_drawer;
// The eye in the current model's space, on the current view axes.
extern float d_view_eye[3];
// The surface cache's rover at frame start and whether it wrapped since; its allocator reads and
// sets both to detect thrashing.
extern uint32_t d_cache_rover_at_frame;
extern int32_t d_cache_rover_wrapped;
extern int32_t r_drawn_surface_count;

// Drawing modes the scene and model code read; fixed by D_Setup.
extern int32_t r_draw_as_polygons;
extern int32_t r_world_back_to_front;
extern int32_t r_model_recursive_tris;

extern cvar_rec_t d_subdiv16;
extern cvar_rec_t d_mipcap;
extern cvar_rec_t d_mipscale;

void D_Setup();
void D_OnViewChange();
void D_UnprotectModelCode();
void D_StartFrame();
void D_DrawSurfaceList();
int32_t D_PickMipLevel(float scale);
void D_SetupSurfaceGradients(const world_face_t* face);
void D_FillSurfaceSpans(const span_surface_t* surface, int32_t colour);
// Around direct access to the frame buffer (screen update, screenshots, capture).
void D_BeginBufferAccess();
void D_EndBufferAccess();
