// World collision: area nodes and hull traces.
#pragma once

struct edict_rec_t;

void SV_UnlinkEdict(edict_rec_t* edict);
