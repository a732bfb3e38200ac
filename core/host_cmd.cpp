#include "core/host_cmd.h"

cvar_rec_t cl_confirmquit = CVAR("cl_confirmquit", "0", 1);

void Host_RegisterCommands() {}
void Host_Quit_f() {}
