#include "client/sbar.h"

cvar_rec_t cx_timer = CVAR("cx_timer", "1");
cvar_rec_t cx_scoreboard_pings = CVAR("cx_scoreboard_pings", "1");

void Sbar_Setup() {
    Cvar_RegisterVariable(&cx_timer, nullptr);
    Cvar_RegisterVariable(&cx_scoreboard_pings, nullptr);
}

void Sbar_MarkDirty() {}
void Sbar_Render() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
