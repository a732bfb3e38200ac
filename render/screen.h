// Screen layout helpers: view size, centre print, icons, console slide, loading plaque, modal query.
#pragma once

#include <cstdint>

// A screen rectangle; lists of them are what the video layer presents.
struct view_rect_t {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    view_rect_t* next;
};

// The view being rendered. The software renderer derives the rectangle fields at each view
// change; both renderers read the rectangle, the eye and the fields of view.
struct view_def_t {
    view_rect_t view_rect;
    view_rect_t model_clip_rect;
    int32_t rect_right;
    int32_t rect_bottom;
    int32_t model_rect_right;
    int32_t model_rect_bottom;
    float right_edge;
    float rect_x_f;
    float rect_y_f;
    float rect_x_adj;
    float rect_y_adj;
    int32_t rect_x_12_20;
    int32_t rect_right_12_20;
    float rect_right_adj;
    float rect_bottom_adj;
    float rect_right_f;
    float rect_bottom_f;
    float fov_scale;
    float x_center;
    float y_center;
    float eye_origin[3];
    float eye_angles[3];
    float horizontal_fov;
    float vertical_fov;
    int32_t ambient_level;
};

// Screen refreshes are suspended (loading plaque, shutdown, prints without redraw).
extern int32_t scr_disabled_for_loading;
// The console fills the screen because no game is shown.
extern int32_t scr_console_forced_up;
// The present must copy the top of the frame (notify lines, centre print).
extern int32_t scr_copy_top;

void SCR_Setup();
void SCR_StartLoadingPlaque();
void SCR_StopLoadingPlaque();
void SCR_SetCenterMessage(const char* text);
