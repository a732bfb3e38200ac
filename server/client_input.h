// Server-side handling of client input: every client's messages each frame, its movement
// command turned into player velocity, and the client commands it may run.
#pragma once

struct edict_rec_t;

void SV_RunAllClients();
// False when the client must be dropped.
bool SV_ReadClientMessage();
void SV_ReadMoveMessage();
// True when a client's command line may run: its first word is an allowed command's name.
bool SV_ClientCommandAllowed(const char* text);
void SV_PlayerThink();
// The pitch a player on a slope looks at, from probes of the floor ahead.
void SV_UpdateIdealPitch(edict_rec_t* player);
void SV_DecayViewKick();
void SV_PlayerFriction();
void SV_PlayerAccelerate();
void SV_PlayerAirAccelerate(const float* wish_velocity);
void SV_PlayerWaterMove();
void SV_ContinueWaterJump();
void SV_PlayerAirMove();
