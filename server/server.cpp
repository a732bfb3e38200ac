#include "server/server.h"

server_level_t server_level;
server_persistent_t server_persistent;
client_slot_t* current_client;
edict_rec_t* current_player;
int level_skill;

void SV_RegisterCvars() {}
void SV_SpawnServer(const char*) {}
void Host_CheckForNewClients() {}
void SV_ResetFrameDatagram() {}
