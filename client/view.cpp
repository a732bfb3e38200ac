#include "client/view.h"

cvar_rec_t lcd_x = CVAR("lcd_x", "0");

void V_Setup() {}
void Chase_Setup() {}
void V_RenderScene() {}
void V_ApplyPaletteShifts() {}
void V_DrawVolumeBar() {}
