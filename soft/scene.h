// The software scene renderer's state that the rasteriser reads: the projection of the last view
// change, the eye and view axes of the frame, the warp target, the frame counter and the
// variables of the scene that the surface drawing follows.
#pragma once

#include <cstdint>

#include "core/cvar.h"

// Projection, recomputed at each view change.
extern float r_proj_center_x;
extern float r_proj_center_y;
extern float r_proj_scale_x;
extern float r_proj_scale_y;
extern float r_proj_inv_scale_x;
extern float r_proj_inv_scale_y;
// The scales less a three-pixel margin on each side, for the particle projection.
extern float r_proj_shrunk_scale_x;
extern float r_proj_shrunk_scale_y;
// The aspect the view change was given: the y scale over the x scale.
extern float r_proj_aspect;
// The alias rasteriser's texture-space scale of the view rectangle.
extern float r_model_tex_scale;

// The frame's eye; r_model_eye is the eye relative to the model being drawn (the world: the eye).
extern float r_eye_origin[3];
extern float r_model_eye[3];
// The frame's view axes and eye as they were before any brush entity turned them.
extern float r_base_view_forward[3];
extern float r_base_view_right[3];
extern float r_base_view_up[3];
extern float r_base_model_eye[3];

// While set, the 3D view is drawn into r_warp_source (320 x 200) instead of the frame buffer.
extern int32_t r_warp_active;
extern uint8_t* r_warp_source;

// Rendered frames; faces a dynamic light reached this frame carry this number.
extern int32_t r_frame_count;
// Surface-cache blocks built since the last "r_speeds" print.
extern int32_t r_cache_blocks_built;
// Whose faces are being drawn: SURFACE_ENTITY_WORLD or an index in the frame's entity list.
extern int32_t r_current_entity;

// Registered by R_Setup.
extern cvar_rec_t r_drawflat;
extern cvar_rec_t r_clearcolor;
extern cvar_rec_t r_fullbright;

// Where an entity of the frame's list stands.
void R_EntityOrigin(int32_t entity, float* origin);
// Turns r_view_forward, r_view_right, r_view_up and r_model_eye into the current entity's frame.
void R_RotateBrushModel();
// Turns the screen-edge clip planes into world space for the current view axes.
void R_RotateScreenEdges();
