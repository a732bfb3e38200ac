// The particle system's records.
#pragma once

#include <cstdint>

struct particle_rec_t {
    float origin[3];
    float color; // palette index
    // Links the record into the free or the active list.
    particle_rec_t* next;
    float velocity[3];
    // Fractional index into the colour table of the fire and burst kinds.
    float ramp;
    float die_time;
    int32_t kind;
};

enum : int32_t {
    PARTICLE_STILL = 0,
    PARTICLE_FALL = 1,
    PARTICLE_SLOW_FALL = 2,
    PARTICLE_FIRE = 3,
    PARTICLE_BURST = 4,
    PARTICLE_BURST_FAST = 5,
    PARTICLE_BLOB = 6,
    PARTICLE_BLOB_FAST = 7,
};
