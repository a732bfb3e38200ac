// Status bar and scoreboards.
#pragma once

#include "core/cvar.h"

extern cvar_rec_t cx_timer;
extern cvar_rec_t cx_scoreboard_pings;

void Sbar_Setup();
// Forces the bar to be drawn again on every display page.
void Sbar_MarkDirty();
void Sbar_Render();
void Sbar_DrawIntermission();
void Sbar_DrawFinale();
