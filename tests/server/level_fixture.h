// Levels for the world and built-in tests: a program and a compiled box map, set up as the
// server's spawn does it, and calls of single built-ins from the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/msg.h"
#include "server/world.h"
#include "tests/server/vm_fixture.h"
#include "tools/lib/bsp_file.h"

// What every level here needs once per test program (the model table's commands, the default
// texture, the server's variables), below every level; call it before mounting anything that
// must outlive levels. Level_Start calls it too.
void Level_Init();

// Each text is compiled once per test program.
const std::vector<uint8_t>& Level_CompileMap(const std::string& box_text);
bsp_file_t Level_CompileMapFile(const std::string& box_text);

// Frees the last level and starts a new one: the program (assembler text), then the map under
// the path (an empty model table first), then the rest of the spawn (Harness_StartLevel).
void Level_Start(const std::string& program, const std::vector<uint8_t>& bsp, int player_slots = 1,
                 const char* path = "maps/test.bsp");
void Level_Start(const std::string& program, const std::string& box_text, int player_slots = 1);
// An empty model table, then the map loaded under the path (what Level_Start does before the
// rest of the spawn).
model_rec_t* Level_LoadMap(const std::vector<uint8_t>& bsp, const char* path);
// The same with "progs.dat" and the map from the mounted search path.
void Level_StartFromSearchPath(const char* map_path, int player_slots = 1);
model_rec_t* Level_Map();

// The built sample game mounted as the search path, below every level started from it.
struct level_sample_mount_t {
    const char* saved_basedir;
    int mark;
};
level_sample_mount_t Level_MountSample();
void Level_UnmountSample(const level_sample_mount_t& mount);

// A new edict with that box, solid kind and state flags, linked without touches.
edict_rec_t* Level_Entity(const float* position, const float* box_min, const float* box_max, int solid_kind,
                          int state_flags = 0);
edict_rec_t* Level_Box(float x, float y, float z, float half_size, int solid_kind, int state_flags = 0);
// A new SOLID_BSP, MOVETYPE_PUSH edict of the map's submodel ("*1"...) at its own place, linked.
edict_rec_t* Level_BrushEntity(const char* submodel);

// Built-in calls from the test: set the arguments, then call inside a frame.
void Level_ArgFloat(int n, float value);
void Level_ArgVector(int n, float x, float y, float z);
void Level_ArgEntity(int n, const edict_rec_t* edict);
void Level_ArgString(int n, const char* text); // the text must outlive the call
vm_run_t Level_CallBuiltin(int number, int arg_count);
float Level_ResultFloat();
const float* Level_ResultVector();
int32_t Level_ResultWord();
const char* Level_ResultString();

std::vector<uint8_t> Level_Bytes(const sizebuf& buffer);
std::string Level_Hex(const std::vector<uint8_t>& bytes); // "0C 05 61"
