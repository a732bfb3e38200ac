// Host commands: game control, players and chat.
#pragma once

#include "core/cvar.h"

extern cvar_rec_t cl_confirmquit;

void Host_RegisterCommands();
void Host_Quit_f();
void Host_Connect_f();
void Host_Reconnect_f();
