#include "client/view.h"

#include "client/client.h"

int32_t volume_changed;
cvar_rec_t lcd_x = CVAR("lcd_x", "0");

void V_Setup() {}
void Chase_Setup() {}

void V_CancelPitchDrift() {
    cl.last_stop_time = cl.time;
    cl.pitch_drift_off = 1;
    cl.pitch_drift_speed = 0;
}

void V_RenderScene() {}
void V_ApplyPaletteShifts() {}
void V_DrawVolumeBar() {}
