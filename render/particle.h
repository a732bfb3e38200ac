// The particle system's records.
#pragma once

#include <cstdint>

struct particle_rec_t {
    float origin[3];
    float color; // palette index
    particle_rec_t* next;
    float velocity[3];
    float ramp;
    float die_time;
    int32_t kind;
};
