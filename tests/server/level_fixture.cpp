/*
 * Puts a program and a compiled map on the engine's memory stack as one level, then lets a test
 * place edicts in it and run built-ins by number. One-time setup goes lowest, a mounted sample
 * game above it and the level on top, so freeing a level leaves the layers under it in place. A
 * built-in call has three stages that share the program's global block: the argument setters write
 * it, the call runs in a frame, and the result getters read it.
 */
#include "tests/server/level_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "core/filesys.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "render/texture.h"
#include "server/server.h"
#include "tests/support/box_map.h"
#include "tests/support/engine.h"
#include "tests/support/harness.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

void Level_Init() {
    static bool done;
    if (done) return;
    done = true;
    // Any level is dropped first, so that the mark taken at the end has only this setup beneath it
    // and not a level's data as well.
    Vm_ReleaseLevel();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    SV_RegisterCvars();
    Vm_ReleaseAll(Hunk_GetLowUsed());
}

namespace {

// Nothing of the previous level's models survives: its brush data went with the hunk.
void ResetModels() { Mod_ClearModels(); }

} // namespace

bsp_file_t Level_CompileMapFile(const std::string& box_text) { return CompileBoxMap(box_text, false); }

// The key is the whole map text. A std::map never moves its elements, so a returned reference
// stays good while later maps are added.
const std::vector<uint8_t>& Level_CompileMap(const std::string& box_text) {
    static std::map<std::string, std::vector<uint8_t>> compiled;
    auto it = compiled.find(box_text);
    if (it == compiled.end()) it = compiled.emplace(box_text, BSP_Write(Level_CompileMapFile(box_text))).first;
    return it->second;
}

model_rec_t* Level_LoadMap(const std::vector<uint8_t>& bsp, const char* path) {
    ResetModels();
    return Mod_LoadFromBytes(Mod_ForName(path), bsp.data(), static_cast<int>(bsp.size()));
}

void Level_Start(const std::string& program, const std::vector<uint8_t>& bsp, int player_slots, const char* path) {
    Level_Init();
    Vm_Load(program);
    Harness_StartLevel(Level_LoadMap(bsp, path), path, player_slots);
}

void Level_Start(const std::string& program, const std::string& box_text, int player_slots) {
    Level_Start(program, Level_CompileMap(box_text), player_slots);
}

void Level_StartFromSearchPath(const char* map_path, int player_slots) {
    Level_Init();
    Vm_LoadFromSearchPath();
    ResetModels();
    Harness_StartLevel(Mod_FindAndLoad(map_path, 1), map_path, player_slots);
}

model_rec_t* Level_Map() { return server_level.map_model; }

level_sample_mount_t Level_MountSample() {
    TestEngine_Init();
    Level_Init();
    // Braced initializers run left to right: the old base directory is saved, then the level is
    // released and its mark kept. Level_Init has to run before this, or its one-time data would
    // lie above the mark and go with the unmount.
    level_sample_mount_t mount{host_params.basedir, Vm_ReleaseLevel()};
    host_params.basedir = MORVEK_SAMPLE_DIR;
    host_params.cachedir = nullptr;
    COM_SetupSearchPath();
    return mount;
}

void Level_UnmountSample(const level_sample_mount_t& mount) {
    COM_ShutdownSearchPath();
    Vm_ReleaseAll(mount.mark);
    host_params.basedir = mount.saved_basedir;
}

edict_rec_t* Level_Entity(const float* position, const float* box_min, const float* box_max, int solid_kind,
                          int state_flags) {
    edict_rec_t* e = ED_Alloc();
    VectorCopy(position, e->v.position);
    VectorCopy(box_min, e->v.box_min);
    VectorCopy(box_max, e->v.box_max);
    VectorSubtract(box_max, box_min, e->v.box_size);
    e->v.solid_kind = static_cast<float>(solid_kind);
    e->v.state_flags = static_cast<float>(state_flags);
    // Linking comes last because it files the edict by the position and box set above. A later
    // change to either needs another relink.
    SV_RelinkEntity(e, false);
    return e;
}

edict_rec_t* Level_Box(float x, float y, float z, float half_size, int solid_kind, int state_flags) {
    const float position[3] = {x, y, z};
    const float box_min[3] = {-half_size, -half_size, -half_size};
    const float box_max[3] = {half_size, half_size, half_size};
    return Level_Entity(position, box_min, box_max, solid_kind, state_flags);
}

edict_rec_t* Level_BrushEntity(const char* submodel) {
    edict_rec_t* e = ED_Alloc();
    e->v.solid_kind = SOLID_BSP;
    e->v.motion_kind = MOVETYPE_PUSH;
    // The scan stops at the first empty slot. The name must be among the level's precached models,
    // as the slot found also picks the bounds below.
    for (int i = 0; i < PRECACHE_SLOTS && server_level.model_names[i]; i++)
        if (std::strcmp(server_level.model_names[i], submodel) == 0) e->v.model_number = static_cast<float>(i);
    const model_rec_t* model = server_level.model_refs[static_cast<int>(e->v.model_number)];
    VectorCopy(model->bounds_min, e->v.box_min);
    VectorCopy(model->bounds_max, e->v.box_max);
    VectorSubtract(e->v.box_max, e->v.box_min, e->v.box_size);
    SV_RelinkEntity(e, false);
    return e;
}

void Level_ArgFloat(int n, float value) { pr_global_struct->args[n][0] = value; }

void Level_ArgVector(int n, float x, float y, float z) {
    pr_global_struct->args[n][0] = x;
    pr_global_struct->args[n][1] = y;
    pr_global_struct->args[n][2] = z;
}

void Level_ArgEntity(int n, const edict_rec_t* edict) {
    // Entities and strings go in as integer words, not floats. Argument n starts GLOBAL_ARG_WORDS
    // * n words after the first.
    pr_global_block[GLOBAL_ARG0 + GLOBAL_ARG_WORDS * n].i = EDICT_TO_PROG(edict);
}

void Level_ArgString(int n, const char* text) {
    pr_global_block[GLOBAL_ARG0 + GLOBAL_ARG_WORDS * n].i = PR_SetEngineString(text);
}

// The number indexes the table directly, with no range check. A run error inside the built-in
// comes back as the run's aborted flag.
vm_run_t Level_CallBuiltin(int number, int arg_count) {
    return Vm_InFrame([number, arg_count] {
        pr_arg_count = arg_count;
        pr_builtin_table[number]();
    });
}

float Level_ResultFloat() { return pr_global_struct->result[0]; }
// Points into the live globals, so the next call that returns something overwrites what it shows.
const float* Level_ResultVector() { return pr_global_struct->result; }
int32_t Level_ResultWord() { return pr_global_block[GLOBAL_RESULT].i; }
const char* Level_ResultString() { return PR_GetString(Level_ResultWord()); }

std::vector<uint8_t> Level_Bytes(const sizebuf& buffer) {
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.length);
}

std::string Level_Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02X", b);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}
