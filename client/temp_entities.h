// Temporary entities: the game program's short-lived effects (impacts, explosions, splashes) and
// its beams, drawn each frame as chains of model segments.
#pragma once

#include <cstdint>

struct scene_entity_t;

// Temporary entities handed out this frame.
extern int32_t cl_temp_entities_used;

// The seven impact and explosion sounds; once at client start-up.
void CL_LoadTempEntitySounds();
// svc_temp_entity.
void CL_ParseTEnt();
// A cleared temporary entity already in the render list, or null when the list or the frame's
// temporary entities are full.
scene_entity_t* CL_TakeTempEntity();
// Per frame, after the entities: the beams' segments.
void CL_UpdateTempEntities();
