// Screen layout helpers: view size, centre print, icons, console slide, loading plaque, modal query.
#pragma once

#include <cstdint>

// The view being rendered; the fields read outside the renderers so far.
struct view_def_t {
    float eye_origin[3];
    float eye_angles[3];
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
