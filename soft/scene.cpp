#include "soft/scene.h"

#include "core/mathlib.h"
#include "soft/raster_records.h"

float r_proj_center_x;
float r_proj_center_y;
float r_proj_scale_x;
float r_proj_scale_y;
float r_proj_inv_scale_x;
float r_proj_inv_scale_y;
float r_proj_shrunk_scale_x;
float r_proj_shrunk_scale_y;
float r_proj_aspect;
float r_model_tex_scale;

float r_eye_origin[3];
float r_model_eye[3];
float r_base_view_forward[3];
float r_base_view_right[3];
float r_base_view_up[3];
float r_base_model_eye[3];

int32_t r_warp_active;
uint8_t* r_warp_source;

int32_t r_frame_count;
int32_t r_cache_blocks_built;
int32_t r_current_entity = SURFACE_ENTITY_WORLD;

cvar_rec_t r_drawflat = CVAR("r_drawflat", "0");
cvar_rec_t r_clearcolor = CVAR("r_clearcolor", "2");
cvar_rec_t r_fullbright = CVAR("r_fullbright", "0");

// The frame's entity list and the brush-entity walk come with the scene; until then every
// surface is the world's, which stands at the origin unturned.
void R_EntityOrigin(int32_t, float* origin) { VectorClear(origin); }
void R_RotateBrushModel() {}
void R_RotateScreenEdges() {}
