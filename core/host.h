// The host: brings every subsystem up in order, runs one frame of the whole engine, abandons a
// frame on a host error and takes the subsystems down once.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/sys/sys.h"

// Raised by Host_Error and Host_EndGame; caught at the start of the frame.
struct host_abort_t {};

constexpr int32_t HOST_MIN_MEMORY = 0x550000;
constexpr int32_t HOST_MIN_MEMORY_EXPANSION = 0x650000;
constexpr int HOST_FORMAT_SIZE = 1024;

extern host_params_t host_params;
extern int host_initialized;
extern double host_elapsed_time;
extern double host_previous_time;
extern double host_frame_delta;
extern double host_game_time;
extern int32_t host_frame_number;
extern int host_hunk_mark;
extern int host_in_error;
// Set while a frame runs: Host_Error and Host_EndGame may unwind to its start. Tests that raise
// host errors outside a frame set it themselves.
extern int host_frame_active;
extern int host_shutting_down;
extern double port_rerun_time;
extern int demo_on_command_line;
extern uint8_t demorvek_table[256];
// The palette (768 bytes) and colour map (64 rows of 256) loaded at start-up by a client.
extern uint8_t* host_palette;
extern uint8_t* host_colormap;

extern cvar_rec_t host_framerate;
extern cvar_rec_t host_speeds;
extern cvar_rec_t host_timescale;
extern cvar_rec_t sys_ticrate;
extern cvar_rec_t serverprofile;
extern cvar_rec_t fraglimit;
extern cvar_rec_t timelimit;
extern cvar_rec_t teamplay;
extern cvar_rec_t samelevel;
extern cvar_rec_t noexit;
extern cvar_rec_t skill;
extern cvar_rec_t developer;
extern cvar_rec_t deathmatch;
extern cvar_rec_t coop;
extern cvar_rec_t pausable;
extern cvar_rec_t temp1;
extern cvar_rec_t calyrix;
extern cvar_rec_t cx_spam_rate;
extern cvar_rec_t cx_spam_grace;
extern cvar_rec_t cx_tempmute;
extern cvar_rec_t cx_showedict;
extern cvar_rec_t cx_demorvek;
extern cvar_rec_t cx_maxfps;
extern cvar_rec_t cx_logbinds;

void Host_Init(host_params_t* params);
// Puts the host's frame, timing and error state back as it is before start-up: clocks and frame
// counts, the error and shutdown marks, the "port" re-run time, the timing prints and traffic
// playback's clock. Start-up's products (parameters, palette, hunk mark, tables) are kept.
void Host_ResetState();
void Host_AdvanceFrame(float elapsed);
[[noreturn]] void Host_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Safe before Host_Init: a fatal error during start-up runs it.
void Host_ShutdownAll();
void Host_ShutdownServer(int crash);
void Host_DropClient(int crash);
void Host_ReleaseLevelMemory();
void Host_ClientPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_BroadcastPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_ClientStuffText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_ParseMaxClients();
void Host_BuildDemorvekTable();
void Host_RegisterVariables();
// Whether the frame runs.
int Host_PaceFrame(double elapsed);
void Host_RunOneFrame(double elapsed);
void Host_RunServerFrame();
void Host_PollConsoleInput();
// A local server runs (its changes of "server" variables are announced to its players).
bool Host_LocalServerActive();
// The program runs as a dedicated server (no client).
bool Host_IsDedicated();
