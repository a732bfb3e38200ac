// The world simulation of one server frame, and the monster movement the built-ins reach.
#pragma once

struct edict_rec_t;

void SV_Physics();

// 1 when the edict stands on ground under all four bottom corners (built-in 40).
int SV_IsOnSolidGround(edict_rec_t* edict);
// 1 when the move was made; relinks with touches when asked.
int SV_TryStepMove(edict_rec_t* edict, const float* move, bool relink);
// Built-in 67: self_entity toward its move_goal by the distance in argument 0.
void SV_MoveToGoalBuiltin();
