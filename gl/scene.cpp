#include "gl/scene.h"

float r_view_origin[3];
world_leaf_t* r_view_leaf;
world_leaf_t* r_old_view_leaf;
world_plane_t r_frustum[4];
int32_t r_in_mirror_pass;
int32_t r_mirror_frame;
world_plane_t* r_mirror_plane;
int32_t r_mirror_texture_number = -1;
int32_t r_brush_polygon_count;
int32_t r_alias_polygon_count;

// Until the scene renderer exists, the scene has no passes and nothing is culled.
void R_DrawScene() {}
bool R_BoxOutsideFrustum(const float*, const float*) { return false; }
void R_ApplyEntityTransform(const scene_entity_t*) {}
