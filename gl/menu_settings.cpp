// The OpenGL program's rows of the options and preferences pages: brightness through the display's
// gamma ramp, the modes a command line fixed, and its own weapon, vsync and frame-rate rows.
#include "core/common.h"
#include "core/cvar.h"
#include "gl/video.h"
#include "render/renderer.h"

namespace {
// The palette carries a "-gamma" from the command line; the ramp is not used then.
bool GammaFromCommandLine() { return COM_FindArg("-gamma") != 0; }

float Value(const char* name) { return Cvar_ValueOf(name); }

// 0 off, 1 always, 2 on.
int WeaponState() {
    // A zero r_drawviewmodel wins over gl_ringalpha. With it non-zero, an alpha of 1 or more reads
    // as state 2 and a lower one, such as 0.4, as state 1.
    if (Value("r_drawviewmodel") == 0) return 0;
    return Value("gl_ringalpha") >= 1 ? 2 : 1;
}

// Exact matches only: a value set elsewhere, such as 144, shows as "custom".
const char* FrameRateText() {
    float fps = Value("cx_maxfps");
    if (fps == 72) return "72 fps";
    if (fps == 120) return "120 fps";
    if (fps == 200) return "200 fps";
    if (fps == 250) return "250 fps";
    return "custom";
}

// Rounds a custom rate up to the next listed step, with 3 for everything above 200, then moves one
// place and wraps. From 144 the step is 2, so up gives 250 and down gives 120.
const char* NextFrameRate(int direction) {
    float fps = Value("cx_maxfps");
    int step = fps <= 72 ? 0 : fps <= 120 ? 1 : fps <= 200 ? 2 : 3;
    static const char* const kUp[] = {"120", "200", "250", "72"};
    static const char* const kDown[] = {"250", "72", "120", "200"};
    return direction < 0 ? kDown[step] : kUp[step];
}
} // namespace

const char* R_BrightnessVariable() { return GammaFromCommandLine() ? "gamma" : "gl_gamma"; }

// Null means the brightness row may be changed; otherwise the text is what to show instead.
const char* R_BrightnessLockedText() {
    if (!GammaFromCommandLine()) return nullptr;
    return "Brightness adjustment cannot\nbe done in-game if using the\n-gamma command line parameter.\n\n\n"
           "Remove -gamma from your command\nline to use in-game brightness.\n\nPress Y or N to continue.";
}

const char* VID_ModesLockedText() {
    if (!gl_video.locked) return nullptr;
    return "Video options are disabled when\nusing the -window command\nline parameter.\n\n"
           "Remove -window from your command\nline to enable in-game\nresolution changing.\n\nPress Y or N to continue.";
}

int VID_IsWindowed() { return gl_video.display_state == VIDMODE_WINDOW; }

// The row numbers here must match those in R_ChangePreference, or a row would show one setting and
// change another.
const char* R_PreferenceValue(int row) {
    switch (row) {
    case 3: {
        static const char* const kWeapon[] = {"off", "always", "on"};
        return kWeapon[WeaponState()];
    }
    case 14: return Value("vid_vsync") != 0 ? "on" : "off";
    case 15: return FrameRateText();
    default: return "n/a";
    }
}

void R_ChangePreference(int row, int direction) {
    switch (row) {
    case 3: {
        // Adding 2 modulo 3 steps back without going negative: from 0 it gives 2, "on".
        int next = (WeaponState() + (direction < 0 ? 2 : 1)) % 3;
        Cvar_Set("r_drawviewmodel", next == 0 ? "0" : "1");
        // Only state 1 needs an alpha below 1, since WeaponState tells 1 and 2 apart by it.
        Cvar_Set("gl_ringalpha", next == 1 ? "0.4" : "1");
        break;
    }
    // With two values the direction makes no difference.
    case 14: Cvar_Set("vid_vsync", Value("vid_vsync") != 0 ? "0" : "1"); break;
    case 15: Cvar_Set("cx_maxfps", NextFrameRate(direction)); break;
    default: break;
    }
}
