// The view rectangle and the projection it gives, recomputed when the view size, the field of
// view or the warp state changes: the scales and centre, the four screen-edge planes the walk
// clips against, and the alias models' level-of-detail thresholds.
#pragma once

#include <cstdint>

#include "render/screen.h"

// The vertical field-of-view scale and the alias rasteriser's projection.
extern float r_proj_fov_scale_y;
extern float r_model_center_x, r_model_center_y;
extern float r_model_scale_x, r_model_scale_y;
// Alias models farther than this draw with the simpler rasteriser, and its size factor.
extern float r_model_far_depth;
extern float r_model_size_factor;
// The four screen edges (left, right, top, bottom) on the view axes: x right, y up, z forward.
extern float r_screen_edge_normals[4][3];
// Set when the view geometry changed since the scene last looked.
extern int32_t r_view_changed;

// The 3D view's rectangle inside the full one for the view size and status-bar lines.
view_rect_t R_ComputeViewRect(const view_rect_t& full, int status_lines);
void R_UpdateViewGeometry(const view_rect_t& full, int status_lines, float aspect);
// Everything that follows from the view rectangle: the view definition's edges, the projection,
// the screen-edge planes, the level-of-detail thresholds and the rasteriser's tables.
void R_SetViewDefinition(const view_rect_t& view, float aspect);
