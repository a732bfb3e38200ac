// GLMorvek's screen update: the view rectangle and fields of view, the 3D view, the 2D layers in
// their fixed order, gamma and contrast, the screenshot and the present; and the console size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/cvar.h"
#include "render/screen.h"

constexpr int TGA_HEADER_SIZE = 18;

// The other subsystems' entry points the refresh draws through, replaced by recorders in tests.
struct gl_screen_io_t {
    void (*render_scene)();
    void (*present)(view_rect_t* rects);
    void (*capture_frame)();
    void (*sbar_render)();
    void (*sbar_intermission)();
    void (*sbar_finale)();
    void (*darken_screen)();
    void (*modal_text)();
    void (*loading_plaque)();
    void (*crosshair)();
    void (*ram_icon)();
    void (*net_icon)();
    void (*turtle_icon)();
    void (*pause_plaque)();
    void (*frame_rate)();
    void (*speed_meter)();
    void (*center_message)();
    void (*volume_bar)();
    void (*console_layer)();
    void (*menus)();
    void (*matrix)();
};
extern gl_screen_io_t gl_screen_io;

struct gl_screen_state_t {
    int32_t draw_x = 0, draw_y = 0, draw_width = 0, draw_height = 0;
    float old_fov = -1, old_viewsize = -1;
    view_rect_t crosshair_rect{};
    bool applying = false;
    bool suppressed = false;
    bool screenshot_pending = false;
};
extern gl_screen_state_t gl_screen;

extern cvar_rec_t vid_conwidth;
extern cvar_rec_t vid_conheight;
extern cvar_rec_t gl_triplebuffer;
extern cvar_rec_t r_drawviewmodel;
extern cvar_rec_t gl_ringalpha;
extern cvar_rec_t gl_clear;
extern cvar_rec_t gl_polyblend;

void SCR_ComputeRefdef();
void SCR_ApplyConsoleSize();
void SCR_ConWidthChanged();
void SCR_ConHeightChanged();
void SCR_FovChanged();
void SCR_DefaultFovChanged();
void SCR_FillViewBorders();
void SCR_DrawCrosshair();
// The 18 header bytes of an uncompressed 24-bit TGA of that size.
void SCR_TgaHeader(uint8_t* header, int width, int height);
// Writes the next free "morvekNNNN.tga" of the directory from bottom-up blue, green, red rows;
// the name written, or "" with the failure printed.
std::string SCR_WriteScreenshot(const char* directory, const uint8_t* pixels, int width, int height);
