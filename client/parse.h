// The server message parser: one block of messages from the network receive buffer applied to
// the client state, with server information and precaches, entity updates, client data,
// baselines, static entities and sounds, colour translations, light styles and the keep-alive
// while a level loads.
#pragma once

struct scene_entity_t;

void CL_ParseServerMessage();
// The slot of an entity number, growing entity_count to it.
scene_entity_t* CL_EntityNum(int number);
void CL_ReadServerInfo();
void CL_ParseModel(int bits);
void CL_ReadClientData();
void CL_NewTranslation(int slot);
void CL_ReadStaticEntity();
void CL_ReadStaticSound();
void CL_ParseStartSoundPacket();
void CL_KeepaliveMessage();
