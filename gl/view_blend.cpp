/*
 * Mixes the client's colour shifts into v_blend and puts that tint on screen, along with gamma and
 * contrast. Where hardware gamma is allowed, V_ComputeBlendColor fades and mixes the shifts, and
 * V_BuildHardwareGammaRamp folds the result into the ramp. Otherwise V_ApplyBlendShifts does the
 * fading and mixes again only after a change, and R_DrawViewBlend draws the tint as a quad. Both
 * ways share v_blend, so the mix must come before the ramp or the drawing. R_BoostContrast
 * brightens the picture by blending while the ramp is not active.
 */
#include "gl/view_blend.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/host.h"
#include "gl/video.h"
#include "platform/gl_context.h"
#include "render/renderer.h"

float v_blend[4];
cvar_rec_t gl_hwblend = CVAR("gl_hwblend", "1");
cvar_rec_t gl_gamma = CVAR("gl_gamma", "0.7", 1);
cvar_rec_t gl_contrast = CVAR("gl_contrast", "1", 1);
cvar_rec_t gl_cshiftpercent = CVAR("gl_cshiftpercent", "100");
extern cvar_rec_t gl_polyblend;

namespace {
// Percentage points lost per second: a damage shift of 150 is gone after at most one second.
constexpr double kDamageFade = 150;
constexpr double kBonusFade = 100;

// What the last ramp was built from. Blend parts lie in 0..1 and gamma and contrast are held above
// 0, so the -1 values match nothing and the first call builds a ramp.
struct ramp_inputs_t {
    float blend[4] = {-1, -1, -1, -1};
    float gamma = -1, contrast = -1, hwblend = -1;
    bool active = false;
};
ramp_inputs_t last_ramp;
uint16_t ramp[3 * GL_GAMMA_RAMP_SIZE];
color_shift_t previous_shifts[COLOR_SHIFT_COUNT];

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Only damage and bonus fade with time; contents and power-up keep their percentages here.
void FadeShifts() {
    double dt = host_frame_delta;
    cl.color_shifts[CSHIFT_DAMAGE].percent = V_FadePercent(cl.color_shifts[CSHIFT_DAMAGE].percent, dt, kDamageFade);
    cl.color_shifts[CSHIFT_BONUS].percent = V_FadePercent(cl.color_shifts[CSHIFT_BONUS].percent, dt, kBonusFade);
}

void WhiteOrGreyQuad(float grey) {
    glColor3f(grey, grey, grey);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(float(vid.width), 0);
    glVertex2f(float(vid.width), float(vid.height));
    glVertex2f(0, float(vid.height));
    glEnd();
}
} // namespace

float V_ShiftStrength(float percent, float cshiftpercent) {
    float p = std::clamp(Finite(percent), 0.0f, 256.0f);
    float c = Finite(cshiftpercent);
    // Worked out in double, where a huge cvar value times 256 cannot overflow. 128 percent at
    // gl_cshiftpercent 100 gives 128 / 255, about 0.5.
    double s = double(p) * c * 0.01 / 255;
    return static_cast<float>(std::clamp(std::isfinite(s) ? s : 0.0, 0.0, 1.0));
}

void V_MixShift(float* colour, float* alpha, const int32_t* destination, float s) {
    // Written as a negation so that a strength that is not a number is skipped too. Otherwise the
    // shift is laid over the earlier ones: alpha 0.5 with strength 0.5 becomes 0.75, and the new
    // colour gets 0.5 / 0.75, two thirds of the mix. The order of calls therefore matters.
    if (!(s > 0)) return;
    *alpha = *alpha + s * (1 - *alpha);
    // Strength above 0 makes the mixed alpha above 0: the division is safe.
    float f = s / *alpha;
    for (int i = 0; i < 3; i++) {
        float d = static_cast<float>(std::clamp(destination[i], 0, 255));
        colour[i] = colour[i] * (1 - f) + d * f;
    }
}

void V_BlendOfShifts(const color_shift_t* shifts, bool gamma_allowed, float cshiftpercent, bool polyblend, float* out) {
    float colour[3] = {0, 0, 0}, alpha = 0;
    auto mix = [&](const color_shift_t& shift, float s) {
        int32_t d[3] = {shift.r, shift.g, shift.b};
        V_MixShift(colour, &alpha, d, s);
    };
    // Here gl_cshiftpercent 0 hides the contents colour as well, and polyblend is left for
    // R_DrawViewBlend to check.
    if (!gamma_allowed) {
        if (cshiftpercent != 0) {
            for (int i = 0; i < COLOR_SHIFT_COUNT; i++) mix(shifts[i], V_ShiftStrength(float(shifts[i].percent), cshiftpercent));
        }
    } else {
        // The contents colour shows whatever gl_cshiftpercent says, at percent / 25500.
        mix(shifts[CSHIFT_CONTENTS], V_ShiftStrength(float(shifts[CSHIFT_CONTENTS].percent), 1));
        if (cshiftpercent != 0 && polyblend) {
            // Starts at 1 because the contents shift has just been mixed.
            for (int i = 1; i < COLOR_SHIFT_COUNT; i++) mix(shifts[i], V_ShiftStrength(float(shifts[i].percent), cshiftpercent));
        }
    }
    for (int i = 0; i < 3; i++) out[i] = colour[i] / 255;
    out[3] = std::clamp(alpha, 0.0f, 1.0f);
}

int32_t V_FadePercent(int32_t percent, double seconds, double rate) {
    // 100 after 0.05 seconds at rate 150 is 92.5, stored as 92. The fraction is dropped on every
    // call, so any positive time takes at least one whole point off a positive percentage.
    double p = double(percent) - (std::isfinite(seconds) ? seconds : 0) * rate;
    if (!(p > 0)) return 0;
    // Negative time raises the value, so the top is held within int32_t.
    return static_cast<int32_t>(std::min(p, 2147483647.0));
}

// Infinity and not-a-number become 1, the neutral value, while a plain 0 is raised to the lower
// limit.
float V_HeldGamma(float value) { return std::clamp(Finite(value) == 0 && value != 0 ? 1.0f : value, 0.3f, 3.0f); }
float V_HeldContrast(float value) { return std::clamp(Finite(value) == 0 && value != 0 ? 1.0f : value, 1.0f, 3.0f); }

void V_BuildGammaRampFrom(const float* blend, float a, float gamma, float contrast, uint16_t* out) {
    float scale = 1 - a;
    for (int channel = 0; channel < 3; channel++) {
        float add = a * blend[channel] * 255;
        for (int i = 0; i < 256; i++) {
            // The blend comes first, then contrast, then gamma. With a at 0.5 and a full red, red
            // entry 0 has 127.5 added and reads level 127 at contrast 1.
            int j = static_cast<int>(std::min(255.0f, contrast * (i * scale + add)));
            double v = std::pow((j + 0.5) / 255.5, double(gamma)) * 255 + 0.5;
            int level = std::clamp(static_cast<int>(v), 0, 255);
            // The level fills the high byte of the 16-bit entry: 255 is stored as 65280.
            out[channel * 256 + i] = static_cast<uint16_t>(level << 8);
        }
    }
}

void V_ComputeBlendColor() {
    if (gl_video.gamma_allowed) {
        // Without a connection the contents and power-up tints are switched off, so none is left
        // over behind the menu.
        if (cl_conn.state != CONN_CONNECTED) {
            cl.color_shifts[CSHIFT_CONTENTS] = {130, 80, 50, 0};
            cl.color_shifts[CSHIFT_POWERUP].percent = 0;
        }
        // Fades only with gamma allowed. V_ApplyBlendShifts has already faded when it calls this,
        // and a second fade would double the speed.
        FadeShifts();
    }
    V_BlendOfShifts(cl.color_shifts, gl_video.gamma_allowed, Cvar_ValueOf(gl_cshiftpercent.name), gl_polyblend.number != 0, v_blend);
}

void V_BuildHardwareGammaRamp() {
    float gamma = V_HeldGamma(gl_gamma.number), contrast = V_HeldContrast(gl_contrast.number);
    float hwblend = gl_hwblend.number;
    // Compares the held values, so moving gl_gamma from 4 to 5, both held to 3, does not send the
    // ramp again.
    if (std::memcmp(last_ramp.blend, v_blend, sizeof(v_blend)) == 0 && last_ramp.gamma == gamma &&
        last_ramp.contrast == contrast && last_ramp.hwblend == hwblend && last_ramp.active == gl_video.gamma_active)
        return;
    // The ramp carries the blend only while it is on the device: a ramp built before it got
    // there would leave the blend out until the blend itself changed.
    last_ramp.active = gl_video.gamma_active;
    std::memcpy(last_ramp.blend, v_blend, sizeof(v_blend));
    last_ramp.gamma = gamma;
    last_ramp.contrast = contrast;
    last_ramp.hwblend = hwblend;
    // At 0 the ramp carries only gamma and contrast. That is the case in which R_DrawViewBlend
    // draws the tint itself, so it is shown once.
    float a = gl_video.gamma_active && hwblend != 0 ? v_blend[3] : 0;
    V_BuildGammaRampFrom(v_blend, a, gamma, contrast, ramp);
    VID_SetGammaRamp(ramp);
}

void V_ApplyBlendShifts() {
    bool changed = std::memcmp(previous_shifts, cl.color_shifts, sizeof(previous_shifts)) != 0;
    // Copied before the fade, so changes made elsewhere show up in the next comparison; the fade's
    // own steps are caught by comparing percentages below.
    std::memcpy(previous_shifts, cl.color_shifts, sizeof(previous_shifts));
    int32_t damage = cl.color_shifts[CSHIFT_DAMAGE].percent, bonus = cl.color_shifts[CSHIFT_BONUS].percent;
    FadeShifts();
    changed = changed || damage != cl.color_shifts[CSHIFT_DAMAGE].percent || bonus != cl.color_shifts[CSHIFT_BONUS].percent;
    if (changed) V_ComputeBlendColor();
}

void R_DrawViewBlend() {
    if (v_blend[3] == 0) return;
    if (!gl_video.gamma_allowed) {
        if (gl_polyblend.number == 0) return;
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glLoadIdentity();
        // These turns put x ahead and z up, so the quad lies 10 units in front of the eye and
        // reaches 100 to each side, enough to cover the view.
        glRotatef(-90, 1, 0, 0);
        glRotatef(90, 0, 0, 1);
        glColor4fv(v_blend);
        glBegin(GL_QUADS);
        glVertex3f(10, 100, 100);
        glVertex3f(10, -100, 100);
        glVertex3f(10, -100, -100);
        glVertex3f(10, 100, -100);
        glEnd();
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_ALPHA_TEST);
        return;
    }
    // The ramp already holds the blend, and drawing it too would tint the view twice.
    if (gl_video.gamma_active && gl_hwblend.number != 0) return;
    const view_rect_t& r = r_viewdef.view_rect;
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4fv(v_blend);
    glBegin(GL_QUADS);
    glVertex2f(float(r.x), float(r.y));
    glVertex2f(float(r.x + r.width), float(r.y));
    glVertex2f(float(r.x + r.width), float(r.y + r.height));
    glVertex2f(float(r.x), float(r.y + r.height));
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
}

void R_BoostContrast() {
    float contrast = Finite(gl_contrast.number);
    if (gl_video.gamma_active || contrast <= 1) return;
    float b = std::min(contrast, 3.0f);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Each pass gives old x (1 + grey), so white doubles the picture. Contrast 2.5 takes a white
    // pass, halves to 1.25, then adds a pass with grey 0.25: 2 x 1.25 = 2.5.
    glBlendFunc(GL_DST_COLOR, GL_ONE);
    while (b > 1) {
        WhiteOrGreyQuad(b >= 2 ? 1.0f : b - 1);
        b *= 0.5f;
    }
    glEnable(GL_TEXTURE_2D);
    // Puts back ordinary alpha blending, which R_DrawViewBlend relies on without setting it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}
