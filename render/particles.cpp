#include "render/particles.h"

#include "client/protocol.h"

void R_ReadParticleMessage() {
    proto_particle_t particle;
    // A cut message spawns nothing; the parser reports it.
    if (!Proto_ReadParticle(&particle)) return;
    R_SpawnParticleEffect(particle.origin, particle.direction, particle.color, particle.count);
}

void R_SpawnParticleEffect(const float*, const float*, int, int) {}
void R_SpawnExplosion(const float*) {}
void R_SpawnColorExplosion(const float*, int, int) {}
void R_SpawnBlobExplosion(const float*) {}
void R_SpawnLavaSplash(const float*) {}
void R_SpawnTeleportSplash(const float*) {}
void R_SpawnTrail(float*, const float*, int) {}
void R_SpawnEntityParticles(const scene_entity_t*) {}
