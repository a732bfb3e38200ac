// The software program's rows of the options and preferences pages.
#include "core/cvar.h"
#include "render/renderer.h"
#include "soft/video.h"

const char* R_BrightnessVariable() { return "gamma"; }
const char* R_BrightnessLockedText() { return nullptr; }
const char* VID_ModesLockedText() { return nullptr; }
int VID_IsWindowed() { return vid_layer.display_state == VIDMODE_WINDOW; }

const char* R_PreferenceValue(int row) {
    // Row 3 is the one row with a value here.
    if (row == 3) return Cvar_ValueOf("r_drawviewmodel") != 0 ? "on" : "off";
    return "n/a";
}

void R_ChangePreference(int row, int) {
    // A toggle: a non-zero value becomes 0 and zero becomes 1. The second argument is ignored, and
    // other rows change nothing.
    if (row == 3) Cvar_Set("r_drawviewmodel", Cvar_ValueOf("r_drawviewmodel") != 0 ? "0" : "1");
}
