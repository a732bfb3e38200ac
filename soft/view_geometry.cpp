/*
 * Turns the view size and field of view into the numbers the renderer projects and clips with.
 * R_UpdateViewGeometry raises r_view_changed, gets the rectangle from R_ComputeViewRect and passes
 * it to R_SetViewDefinition, which fills r_viewdef and the projection globals. The field of view
 * and the centre fractions are read from r_viewdef, so they must be set before the call. Order
 * matters inside too: the screen-edge normals and model scales build on values computed a few
 * lines earlier.
 */
#include "soft/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/client.h"
#include "client/view.h"
#include "core/mathlib.h"
#include "render/renderer.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"

float r_proj_fov_scale_y;
float r_model_center_x, r_model_center_y;
float r_model_scale_x, r_model_scale_y;
float r_model_far_depth;
float r_model_size_factor;
float r_screen_edge_normals[4][3];
int32_t r_view_changed;

namespace {
constexpr int kMinViewWidth = 96;
// The view size the alias level of detail was tuned for: 320 x 152.
constexpr float kModelDetailPixels = 48640.0f;
} // namespace

// With a 320x200 area, 48 status lines and a view size of 50, the view is 160x100 at x 80, y 26,
// centred in the 152 lines left.
view_rect_t R_ComputeViewRect(const view_rect_t& full, int status_lines) {
    float size = std::min(scr_viewsize.number, 100.0f);
    if (cl.intermission) {
        size = 100;
        status_lines = 0;
    }
    size /= 100;
    int available = full.height - status_lines;

    view_rect_t r{};
    r.width = static_cast<int>(full.width * size);
    if (r.width < kMinViewWidth) {
        // The size is worked out again from the minimum width so that the height shrinks in step:
        // 96 of 320 gives 0.3.
        size = static_cast<float>(kMinViewWidth) / static_cast<float>(full.width);
        r.width = kMinViewWidth;
    }
    r.width &= ~7;
    int height = std::min(static_cast<int>(full.height * size), available);
    r.height = height & ~1;
    r.x = full.x + (full.width - r.width) / 2;
    r.y = full.y + (available - r.height) / 2;
    if (lcd_x.number != 0) {
        r.y /= 2;
        r.height = height / 2;
    }
    return r;
}

void R_UpdateViewGeometry(const view_rect_t& full, int status_lines, float aspect) {
    r_view_changed = 1;
    R_SetViewDefinition(R_ComputeViewRect(full, status_lines), aspect);
}

void R_SetViewDefinition(const view_rect_t& view, float aspect) {
    view_def_t& d = r_viewdef;
    d.view_rect = view;
    const view_rect_t& v = d.view_rect;

    // The whole rectangle is copied first and then scaled; next is cleared below so the copy
    // carries no link from the original.
    d.model_clip_rect = v;
    d.model_clip_rect.x = static_cast<int32_t>(v.x * r_model_tex_scale);
    d.model_clip_rect.y = static_cast<int32_t>(v.y * r_model_tex_scale);
    d.model_clip_rect.width = static_cast<int32_t>(v.width * r_model_tex_scale);
    d.model_clip_rect.height = static_cast<int32_t>(v.height * r_model_tex_scale);
    d.model_clip_rect.next = nullptr;
    d.rect_right = v.x + v.width;
    d.rect_bottom = v.y + v.height;
    d.model_rect_right = d.model_clip_rect.x + d.model_clip_rect.width;
    d.model_rect_bottom = d.model_clip_rect.y + d.model_clip_rect.height;
    d.right_edge = static_cast<float>(v.x + v.width) - 0.99f;
    d.rect_x_f = static_cast<float>(v.x);
    d.rect_y_f = static_cast<float>(v.y);
    d.rect_x_adj = static_cast<float>(v.x) - 0.5f;
    d.rect_y_adj = static_cast<float>(v.y) - 0.5f;
    // The frame is at most 1280 wide, so 12.20 fixed point fits 32 bits.
    d.rect_x_12_20 = (v.x << 20) + 0x7FFFF;
    d.rect_right_12_20 = ((v.x + v.width) << 20) + 0x7FFFF;
    d.rect_right_adj = static_cast<float>(v.x + v.width) - 0.5f;
    d.rect_bottom_adj = static_cast<float>(v.y + v.height) - 0.5f;
    d.rect_right_f = static_cast<float>(v.x + v.width);
    d.rect_bottom_f = static_cast<float>(v.y + v.height);
    // Twice the tangent of half the angle, so 90 degrees gives 2, and a view 320 wide then has
    // r_proj_scale_x = 160.
    d.fov_scale = static_cast<float>(2.0 * std::tan(d.horizontal_fov * std::numbers::pi / 360.0));

    float width = static_cast<float>(v.width), height = static_cast<float>(v.height);
    r_proj_fov_scale_y = d.fov_scale / (width * aspect / height);
    // The half pixel puts coordinates at pixel centres: 320 columns from 0 have their middle at
    // 159.5.
    r_proj_center_x = width * 0.5f + static_cast<float>(v.x) - 0.5f;
    r_proj_center_y = height * 0.5f + static_cast<float>(v.y) - 0.5f;
    r_proj_scale_x = width / d.fov_scale;
    r_proj_inv_scale_x = 1.0f / r_proj_scale_x;
    r_proj_scale_y = aspect * r_proj_scale_x;
    r_proj_inv_scale_y = 1.0f / r_proj_scale_y;
    r_proj_shrunk_scale_x = (width - 6) / d.fov_scale;
    r_proj_shrunk_scale_y = aspect * r_proj_shrunk_scale_x;
    r_proj_aspect = aspect;
    r_model_center_x = r_proj_center_x * r_model_tex_scale;
    r_model_center_y = r_proj_center_y * r_model_tex_scale;
    r_model_scale_x = r_proj_scale_x * r_model_tex_scale;
    r_model_scale_y = r_proj_scale_y * r_model_tex_scale;

    float(&n)[4][3] = r_screen_edge_normals;
    // The centre fractions have to lie strictly between 0 and 1, or a divisor here becomes zero or
    // negative.
    n[0][0] = -1.0f / (d.x_center * d.fov_scale);
    n[0][1] = 0;
    n[0][2] = 1;
    n[1][0] = 1.0f / ((1.0f - d.x_center) * d.fov_scale);
    n[1][1] = 0;
    n[1][2] = 1;
    n[2][0] = 0;
    n[2][1] = -1.0f / (d.y_center * r_proj_fov_scale_y);
    n[2][2] = 1;
    n[3][0] = 0;
    n[3][1] = 1.0f / ((1.0f - d.y_center) * r_proj_fov_scale_y);
    n[3][2] = 1;
    for (auto& normal : n) VectorMakeUnit(normal);

    // At 320x152 and 90 degrees t is 1 and the thresholds equal the variables; doubling both sides
    // doubles t.
    const float t = std::sqrt(height * width / kModelDetailPixels) * 2.0f / d.fov_scale;
    r_model_far_depth = t * r_aliastransbase.number;
    r_model_size_factor = t * r_aliastransadj.number;

    // The lit block builders take the colour map with the rest of the view-dependent values.
    D_OnViewChange();
}
