#include "render/screen.h"

#include "devices/capture.h"

int32_t scr_disabled_for_loading;
int32_t scr_console_forced_up;
int32_t scr_copy_top;

void SCR_Setup() { Capture_Init(); }
void SCR_StartLoadingPlaque() {}
void SCR_StopLoadingPlaque() {}
