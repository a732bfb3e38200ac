// The particle system: one fixed pool shared by both renderers, the spawners the client calls
// for effects, trails and the server's particle message, the point file, and the motion walk
// each renderer runs once a frame with its own plotter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/particle.h"

struct scene_entity_t;

constexpr int PARTICLE_DEFAULT_COUNT = 2048;
constexpr int PARTICLE_MIN_COUNT = 512;
constexpr int PARTICLE_ENTITY_NORMALS = 162;

// The pool (on the low hunk, named "particles") and its two lists.
extern particle_rec_t* particle_pool;
extern int32_t particle_count;
extern particle_rec_t* free_particles;
extern particle_rec_t* active_particles;
// Counts the tracer particles, whose colour and side follow it.
extern int32_t particle_tracer_count;

// The pool size "-particles" asks for (fatal when it cannot be held), or the default.
int R_ParticleCountFromArgs();
void R_AllocParticles();
// All particles free; each new map.
void R_ResetParticles();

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

// Frees the expired particles, plots each kept one and moves it by its kind over dt seconds,
// `gravity` being the server's gravity setting.
using particle_plot_fn = void (*)(const particle_rec_t* particle);
void R_AdvanceParticles(float dt, float gravity, particle_plot_fn plot);

// The "pointfile" command: the local map's leak trail as still particles.
void R_PointFile_f();
// One point of a point file's text: a line of three finite numbers. Reads the line at `cursor`
// and moves past it; false at the end or at the first line that is no point.
bool R_NextPoint(const uint8_t** cursor, const uint8_t* end, float point[3]);
