// Monster movement: stepping with the ground and height rules, turning toward a yaw before
// stepping along it, and the goal chase in 45-degree directions. The entry points the built-ins
// reach (SV_IsOnSolidGround, SV_TryStepMove, SV_MoveToGoalBuiltin) are declared with physics.
#pragma once

#include "server/physics.h"

struct edict_rec_t;

// The chase's "no direction".
constexpr float CHASE_NO_DIRECTION = -1;

// Told each direction the chase tries, in order; null in the engine.
extern void (*sv_chase_observer)(float yaw);
// No observer.
void SV_ResetMonsters();

// (cos(yaw) x distance, sin(yaw) x distance, 0), the yaw in degrees.
void SV_YawStepVector(float yaw, float distance, float* move);
// Turns self_entity toward the yaw and steps the edict along it unless it is still turned too
// far away; 1 when the move itself succeeded.
int SV_StepTowardYaw(edict_rec_t* edict, float yaw, float distance);
void SV_PickChaseDirection(edict_rec_t* edict, edict_rec_t* goal, float distance);
// True when the goal's world box lies within the distance of the edict's on every axis.
bool SV_WithinReach(const edict_rec_t* edict, const edict_rec_t* goal, float distance);
