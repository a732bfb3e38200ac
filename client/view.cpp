#include "client/view.h"

#include "client/client.h"
#include "client/protocol.h"

int32_t volume_changed;
cvar_rec_t chase_active = CVAR("chase_active", "0");

void V_Setup() {}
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
