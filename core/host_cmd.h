// Host commands: game control, players and chat.
#pragma once

#include "core/cvar.h"

extern cvar_rec_t cl_confirmquit;

void Host_RegisterCommands();
void Host_Quit_f();
void Host_Map_f();
void Host_Name_f();
void Host_Color_f();
void Host_PreSpawn_f();
void Host_Spawn_f();
void Host_Begin_f();
