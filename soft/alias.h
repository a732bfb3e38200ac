// Alias model drawing: the box test, skin and frame choice, the model-to-view transform, vertex
// shading and projection, clipping against the model clip rectangle and the near plane, and the
// hand-over of screen triangles to the model triangle rasteriser.
#pragma once

#include <cstdint>

#include "soft/model_raster.h"

struct model_lighting_t;

constexpr float MODEL_NEAR_DEPTH = 5.0f;
constexpr int32_t MODEL_SHADE_FLOOR = 5;
// The entity's clip state: needs clipping, wholly inside the view, wholly inside and far.
constexpr int32_t ALIAS_CLIP_NEEDED = 0;
constexpr int32_t ALIAS_INSIDE = 1;
constexpr int32_t ALIAS_INSIDE_FAR = 3;

// A vertex in view space: x to the right, y downwards, depth forward.
struct model_view_point_t {
    float x, y, depth;
};
static_assert(sizeof(model_view_point_t) == 12);

extern alias_cache_hdr_t* model_cache_hdr;
extern alias_file_hdr_t* model_file_hdr;
extern packed_vertex_t* model_frame_verts;
extern float model_transform[3][4];
extern float model_axis_forward[3], model_axis_right[3], model_axis_up[3];
extern int32_t model_ambient_shade;
extern float model_directed_shade;
extern float model_light_dir[3];
extern float model_depth_scale;
// The renderer runs on the main thread only: the vertex arrays are its own.
extern model_final_vert_t model_final_verts[ALIAS_MAX_VERTICES];
extern model_view_point_t model_view_points[ALIAS_MAX_VERTICES];

// Reads currententity (and r_model_eye); leaves its clip state. False when it cannot be seen.
bool R_AliasCullByBox();
void R_AliasDrawModel(const model_lighting_t* lighting);

// The pieces, for the drawing above and its tests.
void R_AliasSetupSkin();
void R_AliasSetupFrame();
void R_AliasBuildTransform(int32_t clip_state);
void R_AliasPrepareLighting(const model_lighting_t* lighting);
int32_t R_AliasShade(int normal_index);
void R_AliasDrawWithClipping();
void R_AliasDrawUnclipped();
// One triangle whose vertices in model_final_verts (and model_view_points) cross the clip
// rectangle or the near plane.
void R_AliasDrawClippedTriangle(const alias_triangle_t& triangle);
