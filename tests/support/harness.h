// The core brought up the same way for every program that is not the engine itself (tests, fuzz
// targets, benchmarks, tools): the command line, one heap with its hunk, zone and cache, the
// command buffer, commands and console variables.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The words after the program name become the command line (kept for the whole run). With
// dedicated, prints go to the dedicated console (standard output).
void Harness_BootCore(const char* program, int heap_size, bool dedicated,
                      const std::vector<std::string>& args = {});

// Runs the body as if inside a host frame (a host error unwinds to here, the connection state
// stays as it is); true when it ended normally, false when a host error ended it.
bool Harness_Guarded(const std::function<void()>& body);

struct model_rec_t;

// The rest of a level as the server's spawn makes it, once the program is loaded and the edict
// block exists: the map's precache entries (named by path), the area tree, the three frame
// buffers, `player_slots` client slots that no connection has taken, the world edict and the
// engine's built-ins. The level is loading (precaching allowed) at level time 1.
void Harness_StartLevel(model_rec_t* map, const char* map_path, int player_slots);
// Takes slot n (0-based) as a new connection does: its reliable stream, overflow allowed.
void Harness_TakeSlot(int slot);
// For programs that are neither tests nor the engine (benchmarks, tools): boots the core with a
// 64 MB heap, mounts the game under the base directory, loads its progs.dat and starts the map
// with one player slot as above. A missing map is fatal.
model_rec_t* Harness_StartGameLevel(const char* program, const char* basedir, const char* map_path);
