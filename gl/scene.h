// GLMorvek's scene renderer: the per-frame view state the world and model drawing share, the
// frustum, and the entity transform.
#pragma once

#include <cstdint>

#include "core/model.h"

struct scene_entity_t;

// The eye of the frame being drawn (axes in render/renderer.h) and the leaf it stands in; the
// previous frame's leaf decides whether the visible leaves are marked again.
extern float r_view_origin[3];
extern world_leaf_t* r_view_leaf;
extern world_leaf_t* r_old_view_leaf;
// The four side planes of the view (any orientation), rebuilt each frame.
extern world_plane_t r_frustum[4];
// Set while the mirror pass draws the scene a second time.
extern int32_t r_in_mirror_pass;
// The frame's mirror: set by the world drawing when a visible surface uses the mirror texture,
// with that surface's plane; the mirror texture's number in the world model, found at map start
// (-1: none).
extern int32_t r_mirror_frame;
extern world_plane_t* r_mirror_plane;
extern int32_t r_mirror_texture_number;
// Polygons drawn this frame, for "r_speeds".
extern int32_t r_brush_polygon_count;
extern int32_t r_alias_polygon_count;

// The scene passes, also used by the mirror pass.
void R_DrawScene();
// True when the box lies wholly outside one of the four frustum planes.
bool R_BoxOutsideFrustum(const float* mins, const float* maxs);
// Translate to the entity's origin, rotate by yaw about z, by minus pitch about y, by roll about x.
void R_ApplyEntityTransform(const scene_entity_t* entity);
