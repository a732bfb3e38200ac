// The particle system: the spawners the client calls for effects, trails and the server's
// particle message.
#pragma once

struct scene_entity_t;

// Reads svc_particle's payload and spawns its particles.
void R_ReadParticleMessage();
// A count of 1024 makes an explosion.
void R_SpawnParticleEffect(const float origin[3], const float direction[3], int color, int count);
void R_SpawnExplosion(const float origin[3]);
void R_SpawnColorExplosion(const float origin[3], int first_color, int color_count);
void R_SpawnBlobExplosion(const float origin[3]);
void R_SpawnLavaSplash(const float origin[3]);
void R_SpawnTeleportSplash(const float origin[3]);
// `start` is advanced along the trail in place.
void R_SpawnTrail(float start[3], const float end[3], int kind);
void R_SpawnEntityParticles(const scene_entity_t* entity);
