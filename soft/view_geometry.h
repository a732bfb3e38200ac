// The view rectangle and the projection it gives, recomputed when the view size, the field of
// view or the warp state changes.
#pragma once

#include <cstdint>

#include "render/screen.h"

// The projection of the current view beside the scene's (soft/scene.h): the vertical field-of-view
// scale and the model rasteriser's centre and scales.
extern float r_proj_fov_scale_y;
extern float r_model_center_x, r_model_center_y;
extern float r_model_scale_x, r_model_scale_y;
// Set when the view geometry changed since the scene last looked.
extern int32_t r_view_changed;

// The 3D view's rectangle inside the full one for the view size and status-bar lines.
view_rect_t R_ComputeViewRect(const view_rect_t& full, int status_lines);
void R_UpdateViewGeometry(const view_rect_t& full, int status_lines, float aspect);
