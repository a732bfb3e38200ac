// Per-client messages and entity updates: each spawned client's frame datagram, the reliable
// streams, keep-alives and the drops they lead to.
#pragma once

#include <cstdint>

struct client_slot_t;
struct edict_rec_t;
struct sizebuf;

void SV_SendAllClientMessages();
// False when the client was dropped.
bool SV_SendClientFrame(client_slot_t* slot);
void SV_WriteClientState(edict_rec_t* player, sizebuf* out);
void SV_WriteEntityUpdates(edict_rec_t* player, sizebuf* out);
void SV_RelayReliableUpdates();
void SV_SendKeepAlive(client_slot_t* slot);
void SV_ClearMuzzleFlashes();
// The items word of a player's client data.
uint32_t SV_ClientItemsWord(edict_rec_t* player);
