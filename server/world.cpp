#include "server/world.h"

void SV_UnlinkEdict(edict_rec_t*) {}
