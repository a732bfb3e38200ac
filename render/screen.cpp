#include "render/screen.h"

int32_t scr_disabled_for_loading;
int32_t scr_console_forced_up;
int32_t scr_copy_top;

void SCR_Setup() {}
void SCR_StartLoadingPlaque() {}
void SCR_StopLoadingPlaque() {}
void SCR_SetCenterMessage(const char*) {}
