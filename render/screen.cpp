#include "render/screen.h"

int32_t scr_disabled_for_loading;

void SCR_Setup() {}
void SCR_StartLoadingPlaque() {}
void SCR_StopLoadingPlaque() {}
