// Host commands: game control, players and chat. Typed locally on a connected client most of
// them go to the server; run for a client they act on the sender (current_client).
#pragma once

#include <cstdio>

#include "core/cvar.h"

struct edict_rec_t;
struct model_rec_t;

extern cvar_rec_t cl_confirmquit;

// Reads the random-message files, then registers every host command and cl_confirmquit.
void Host_RegisterCommands();

void Host_Quit_f();
void Host_Status_f();
void Host_God_f();
void Host_Notarget_f();
void Host_Fly_f();
void Host_Map_f();
void Host_Restart_f();
void Host_Changelevel_f();
void Host_Connect_f();
void Host_Reconnect_f();
void Host_Name_f();
void Host_Noclip_f();
void Host_Version_f();
void Host_Say_f();
void Host_SayTeam_f();
void Host_Tell_f();
void Host_Color_f();
void Host_Kill_f();
void Host_Pause_f();
void Host_Spawn_f();
void Host_Begin_f();
void Host_PreSpawn_f();
void Host_Kick_f();
void Host_Ping_f();
// Empty until games can be saved.
void Host_Load_f();
void Host_Save_f();
void Host_Give_f();
void Host_Startdemos_f();
void Host_Demos_f();
void Host_Stopdemo_f();
void Host_Viewmodel_f();
void Host_Viewframe_f();
void Host_Viewnext_f();
void Host_Viewprev_f();
void Host_Identify_f();
// "say_rand0" to "say_rand9".
void Host_SayRandom_f();

// The body of "say" (team false) and "say_team" (team true).
void Host_SayText(bool team);
// The pattern occurs in the name, compared through the name-matching table; an empty name
// matches nothing.
bool Host_NamesMatchDemorvek(const char* pattern, const char* name);
// A demo name the demo loop may put on a command line: no quote, no ';', no control byte.
bool Host_DemoNameIsSafe(const char* name);
// The first edict of class "viewthing"; null after printing that there is none.
edict_rec_t* Host_LocateViewEntity();
void Host_ShowModelFrame(model_rec_t* model, int frame);

// The random messages: each "msgrand<n>.txt" of the game directory that exists registers
// "say_rand<n>". Reading one file replaces what that number held.
void Host_LoadRandomMessages();
void Host_ReadRandomMessages(std::FILE* file, int file_number);
int Host_RandomMessageCount(int file_number);
