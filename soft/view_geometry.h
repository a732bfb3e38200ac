// The view rectangle and the projection it gives, recomputed when the view size, the field of
// view or the warp state changes.
#pragma once

#include <cstdint>

#include "render/screen.h"

// The projection of the current view (renderer globals read by the rasteriser).
extern float r_proj_fov_scale_y;
extern float r_proj_center_x, r_proj_center_y;
extern float r_proj_scale_x, r_proj_inv_scale_x;
extern float r_proj_scale_y, r_proj_inv_scale_y;
extern float r_proj_shrunk_scale_x, r_proj_shrunk_scale_y;
extern float r_model_center_x, r_model_center_y;
extern float r_model_scale_x, r_model_scale_y;
extern float r_model_tex_scale;
// Set when the view geometry changed since the scene last looked.
extern int32_t r_view_changed;

// The 3D view's rectangle inside the full one for the view size and status-bar lines.
view_rect_t R_ComputeViewRect(const view_rect_t& full, int status_lines);
void R_UpdateViewGeometry(const view_rect_t& full, int status_lines, float aspect);
