// The world simulation of one server frame, and the monster movement the built-ins reach.
#pragma once

#include "server/world.h"

struct edict_rec_t;
struct cvar_rec_t;

constexpr int MAX_BUMPS = 4;
constexpr int MAX_CLIP_PLANES = 5;
constexpr float STOP_EPSILON = 0.1f;
constexpr float STEP_HEIGHT = 18;
// A plane steeper than this is a wall, not a floor.
constexpr float FLOOR_NORMAL_Z = 0.7f;

// Bits of a slide move's result.
enum : int {
    BLOCKED_FLOOR = 1,
    BLOCKED_WALL = 2,    // or a step: a plane whose normal has z exactly 0
    BLOCKED_TRAPPED = 3, // the move lay wholly in solid, or ran out of clip planes
    BLOCKED_CORNER = 7,  // no direction along the planes was left
};

extern cvar_rec_t sv_maxvelocity;
extern cvar_rec_t sv_gravity;
extern cvar_rec_t sv_nostep;

// One physics frame: the program's frame start, every edict moved by its kind, level time on.
void SV_Physics();

// The pieces of a frame, each on one edict.
void SV_BoundVelocity(edict_rec_t* edict);
// False when the think freed the edict.
bool SV_RunDueThink(edict_rec_t* edict);
void SV_TouchPair(edict_rec_t* first, edict_rec_t* second);
int SV_SlideVelocity(const float* in, const float* normal, float* out, float overbounce);
// The step trace receives the last wall (or step face) hit, when asked for.
int SV_FlyMove(edict_rec_t* edict, float time, trace_result_t* step_trace);
void SV_ApplyGravity(edict_rec_t* edict);
trace_result_t SV_ShoveEntity(edict_rec_t* edict, const float* push);
void SV_MovePusher(edict_rec_t* pusher, float move_time);
void SV_RunPusher(edict_rec_t* pusher);
void SV_FreeStuckPlayer(edict_rec_t* edict);
// True when the waist is under water.
bool SV_UpdateWaterLevel(edict_rec_t* edict);
void SV_ApplyWallFriction(edict_rec_t* edict, const trace_result_t* trace);
int SV_TryUnwedge(edict_rec_t* edict, const float* old_velocity);
void SV_PlayerWalkMove(edict_rec_t* edict);
void SV_Physics_client(edict_rec_t* edict, int number);
void SV_RunNone(edict_rec_t* edict);
void SV_RunNoclip(edict_rec_t* edict);
void SV_TrackWaterTransition(edict_rec_t* edict);
void SV_RunToss(edict_rec_t* edict);
void SV_RunStep(edict_rec_t* edict);

// Monster movement (server/monster.cpp).
// 1 when the edict stands on ground under all four bottom corners (built-in 40).
int SV_IsOnSolidGround(edict_rec_t* edict);
// 1 when the move was made; relinks with touches when asked.
int SV_TryStepMove(edict_rec_t* edict, const float* move, bool relink);
// Built-in 67: self_entity toward its move_goal by the distance in argument 0.
void SV_MoveToGoalBuiltin();
