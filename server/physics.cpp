#include "server/physics.h"

void SV_Physics() {}

int SV_IsOnSolidGround(edict_rec_t*) { return 0; }
int SV_TryStepMove(edict_rec_t*, const float*, bool) { return 0; }
void SV_MoveToGoalBuiltin() {}
