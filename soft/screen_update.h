// The software screen update: what one refresh draws, in which order, and what it presents.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/screen.h"

// What the refresh draws and presents through: the other subsystems' entry points, replaced by
// recorders in tests.
struct screen_update_io_t {
    void (*render_scene)();
    void (*apply_palette_shifts)();
    void (*present)(view_rect_t* rects);
    void (*capture_frame)();
    void (*sbar_render)();
    void (*sbar_intermission)();
    void (*sbar_finale)();
    void (*darken_screen)();
    void (*modal_text)();
    void (*loading_plaque)();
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

extern screen_update_io_t screen_update_io;

// Recomputes the view definition and scr_view_rect for the current view size.
void SCR_ComputeRefdef();
void SCR_EraseCenterMessage();
enum pcx_result_t : int { PCX_WRITTEN = 0, PCX_NO_MEMORY = 1, PCX_WRITE_FAILED = 2 };
// A PCX file of the frame into the open file; the memory failure prints its own message.
pcx_result_t SCR_WritePCX(FILE* file, const uint8_t* pixels, int width, int height, int row_bytes,
                          const uint8_t* palette);
