// The particle pool placed in test memory, and what the tests read from its active list.
#pragma once

#include <vector>

#include "render/particles.h"

// n particles, all free.
inline void UseParticlePool(int n) {
    static std::vector<particle_rec_t> pool;
    pool.assign(static_cast<size_t>(n), particle_rec_t{});
    particle_pool = pool.data();
    particle_count = n;
    R_ResetParticles();
}

// The active particles, newest first.
inline std::vector<const particle_rec_t*> ActiveParticles() {
    std::vector<const particle_rec_t*> out;
    for (const particle_rec_t* p = active_particles; p; p = p->next) out.push_back(p);
    return out;
}
