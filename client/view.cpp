#include "client/view.h"

#include <cmath>

#include "client/client.h"
#include "client/protocol.h"
#include "core/mathlib.h"

int32_t volume_changed;
cvar_rec_t chase_active = CVAR("chase_active", "0");

cvar_rec_t cl_rollspeed = CVAR("cl_rollspeed", "200", 1);
cvar_rec_t cl_rollangle = CVAR("cl_rollangle", "0", 1);

void V_Setup() {
    Cvar_RegisterVariable(&cl_rollspeed, nullptr);
    Cvar_RegisterVariable(&cl_rollangle, nullptr);
}

void Chase_Setup() { Cvar_RegisterVariable(&chase_active, nullptr); }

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
