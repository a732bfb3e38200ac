// Temporary entities: the game program's short-lived effects.
#pragma once

// The seven impact and explosion sounds; once at client start-up.
void CL_LoadTempEntitySounds();
// svc_temp_entity.
void CL_ParseTEnt();
// Per frame, after the entities.
void CL_UpdateTempEntities();
