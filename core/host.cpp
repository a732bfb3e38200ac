#include "core/host.h"

host_params_t host_params;
int host_initialized;
cvar_rec_t developer = CVAR("developer", "0");

void Host_Init(host_params_t* params) { host_params = *params; }
void Host_AdvanceFrame(float) {}
void Host_ShutdownAll() {}
void Host_BroadcastPrint(const char*, ...) {}
