// Status bar and scoreboards.
#pragma once

#include "core/cvar.h"

extern cvar_rec_t cx_timer;
extern cvar_rec_t cx_scoreboard_pings;

void Sbar_Setup();
// Forces the bar to be drawn again.
void Sbar_MarkDirty();
