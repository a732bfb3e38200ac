#include "client/view.h"

#include <cmath>

#include "client/client.h"
#include "client/protocol.h"
#include "core/mathlib.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/screen.h"

int32_t volume_changed;
cvar_rec_t chase_active = CVAR("chase_active", "0");
cvar_rec_t lcd_x = CVAR("lcd_x", "0");

cvar_rec_t cl_rollspeed = CVAR("cl_rollspeed", "200", 1);
cvar_rec_t cl_rollangle = CVAR("cl_rollangle", "0", 1);

void V_Setup() {
    Cvar_RegisterVariable(&lcd_x, nullptr);
    R_RegisterViewVariables();
    Cvar_RegisterVariable(&cl_rollspeed, nullptr);
    Cvar_RegisterVariable(&cl_rollangle, nullptr);
}

void Chase_Setup() { Cvar_RegisterVariable(&chase_active, nullptr); }

void V_RenderScene() {
    if (scr_console_forced_up) return;
    const scene_entity_t& entity = cl_entity_slots[cl.view_ent_num];
    if (cl.intermission) {
        VectorCopy(entity.origin, r_viewdef.eye_origin);
        VectorCopy(entity.angles, r_viewdef.eye_angles);
    } else {
        // Off the exact origin, so the eye never sits on a plane through it.
        for (int i = 0; i < 3; i++) r_viewdef.eye_origin[i] = entity.origin[i] + 1.0f / 32;
        r_viewdef.eye_origin[2] += cl.view_height;
        VectorCopy(cl.shown_view_angles, r_viewdef.eye_angles);
    }
    R_PushDynamicLights();
    R_RenderView();
}

// The contents colours come with the palette shifts.
void V_SetContentsShift(int) {}

void V_CancelPitchDrift() {
    cl.last_stop_time = cl.time;
    cl.pitch_drift_off = 1;
    cl.pitch_drift_speed = 0;
}

void V_StartPitchDrift() {}

void V_ParseDamageMessage() {
    proto_damage_t damage;
    // Read whole so the rest of the block stays in step; the parser reports a cut one.
    Proto_ReadDamage(&damage);
}

void V_ApplyPaletteShifts() {}
void V_DrawVolumeBar() {}
float V_RollForVelocity(const float* angles, const float* velocity) {
    float forward[3], right[3], up[3];
    AnglesToVectors(angles, forward, right, up);
    float side = DotProduct(velocity, right);
    float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    float value = cl_rollangle.number;
    // Written so that a speed limit of 0 or below gives the whole angle, never a division by it.
    if (side < cl_rollspeed.number)
        side = side * value / cl_rollspeed.number;
    else
        side = value;
    return side * sign;
}
