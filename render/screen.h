// Screen layout helpers: view size, centre print, icons, console slide, loading plaque, modal query.
#pragma once

#include <cstdint>

#include "core/cvar.h"

// A screen rectangle; lists of them are what the video layer presents.
struct view_rect_t {
    int32_t x, y, width, height;
    view_rect_t* next;
};

// The view being rendered: rectangles with their derived edges, field of view, origin, angles.
struct view_def_t {
    view_rect_t view_rect;
    view_rect_t model_clip_rect;
    int32_t rect_right, rect_bottom;
    int32_t model_rect_right, model_rect_bottom;
    float right_edge;
    float rect_x_f, rect_y_f;
    float rect_x_adj, rect_y_adj;
    int32_t rect_x_12_20, rect_right_12_20;
    float rect_right_adj, rect_bottom_adj;
    float rect_right_f, rect_bottom_f;
    float fov_scale;
    float x_center, y_center;
    float eye_origin[3];
    float eye_angles[3];
    float horizontal_fov, vertical_fov;
    int32_t ambient_level;
};

constexpr int SCR_CENTER_TEXT_SIZE = 1024; // 1023 characters at most
constexpr int SCR_CENTER_LINE_CHARS = 40;
constexpr double SCR_LOADING_TIMEOUT = 60.0;

// Screen refreshes are suspended (loading plaque, shutdown, prints without redraw).
extern int32_t scr_disabled_for_loading;
extern double scr_disabled_time;
// The console fills the screen because no game is shown.
extern int32_t scr_console_forced_up;
// What the present must copy: the whole screen, or the part above the status bar.
extern int32_t scr_copy_everything;
extern int32_t scr_copy_top;
// Redraw counters: each counts presents up to the page count after being reset to 0.
extern int32_t scr_full_update;
extern int32_t scr_console_clear_count;
extern int32_t scr_notify_clear_count;
extern int32_t scr_center_erase_count;
// Rows the centre erase clears: 8 x the most lines the centre text showed.
extern int32_t scr_center_erase_lines;
// The console's target and current height in pixels.
extern float scr_con_target;
extern float scr_con_current;
// The loading plaque is being drawn; the modal query and its text.
extern int32_t scr_drawing_loading_plaque;
extern int32_t scr_drawing_query;
extern const char* scr_query_text;
// The view rectangle of the current view size, and the status-bar lines (0, 24 or 48).
extern view_rect_t scr_view_rect;
extern int32_t scr_sbar_lines;
extern int32_t scr_initialized;

// The centre print.
extern char scr_center_text[SCR_CENTER_TEXT_SIZE];
extern double scr_center_start;
extern float scr_center_time_left;
extern int32_t scr_center_lines;

extern cvar_rec_t default_fov;
extern cvar_rec_t scr_fov;
extern cvar_rec_t scr_viewsize;
extern cvar_rec_t scr_conspeed;
extern cvar_rec_t scr_showram;
extern cvar_rec_t scr_showturtle;
extern cvar_rec_t scr_showpause;
extern cvar_rec_t scr_centertime;
extern cvar_rec_t scr_printspeed;
extern cvar_rec_t cx_drawfps;
extern cvar_rec_t show_speed;

// 8-pixel characters from x on row y; no line breaks are read.
void Draw_Text(int x, int y, const char* text);

void SCR_Setup();
void SCR_SetCenterMessage(const char* text);
void SCR_DrawCenterMessage();
// The vertical field of view for a horizontal one on a view of that size ("Bad fov" is fatal).
float SCR_ComputeFovY(float fov_x, float width, float height);
void SCR_DrawRamIcon();
void SCR_DrawTurtleIcon();
void SCR_DrawNetIcon();
void SCR_DrawFrameRate();
void SCR_DrawSpeedMeter();
void SCR_DrawPausePlaque();
void SCR_DrawLoadingPlaque();
void SCR_PositionConsole();
void SCR_DrawConsoleLayer();
void SCR_StartLoadingPlaque();
void SCR_StopLoadingPlaque();
// Shows the text and waits for 'y', 'n' or Escape, or the timeout when it is not 0; true only for
// a 'y' in time. Answered yes at once on a dedicated server.
bool SCR_ModalQuery(const char* text, double timeout_seconds);
void SCR_DrawModalText();
// Centred lines of at most 40 characters from row y, as many characters as count allows (-1: all),
// kept inside the screen.
void SCR_DrawCenteredLines(const char* text, int y, int count);
