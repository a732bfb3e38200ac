#include "render/screen.h"

int32_t scr_disabled_for_loading;
int32_t scr_console_forced_up;
int32_t scr_copy_top;
view_rect_t scr_view_rect;
int32_t scr_sbar_lines;
cvar_rec_t scr_viewsize = CVAR("viewsize", "100", 1);

void SCR_Setup() {}
void SCR_StartLoadingPlaque() {}
void SCR_StopLoadingPlaque() {}
