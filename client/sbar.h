// Status bar and scoreboards.
#pragma once

#include <cstdint>

#include "core/cvar.h"

constexpr int SBAR_HEIGHT = 24;
constexpr int SBAR_SORT_SLOTS = 16;

extern cvar_rec_t cx_teamscores;
extern cvar_rec_t cx_timer;
extern cvar_rec_t cx_scoreboard_pings;

// Presents the bar has been drawn for since it last changed; it is drawn while this is below the
// video page count.
extern int32_t sb_updates;
// Held by "+showscores".
extern int32_t sb_showscores;
// The slots (players) or team records (teams) of the last sort, best first.
extern int32_t sb_sorted_slots[SBAR_SORT_SLOTS];
extern int32_t sb_sorted_count;

void Sbar_Setup();
void Sbar_LoadPictures();
// Forces the bar to be drawn again on every display page.
void Sbar_MarkDirty();
void Sbar_Render();
void Sbar_DrawIntermission();
void Sbar_DrawFinale();

// The value's decimal text right-aligned in `width` big digits (only its last `width`
// characters when longer), in the normal (colour 0) or alternate (1) set; bar coordinates.
void Sbar_DrawNumber(int x, int y, int32_t value, int width, int colour);
// The same at screen coordinates.
void Sbar_DrawNumberAbsolute(int x, int y, int32_t value, int width, int colour);
int Sbar_ColorOfMap(int row);
void Sbar_SortPlayers();
void Sbar_SortTeams();
