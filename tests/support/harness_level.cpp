/*
 * Fills the global server state by hand in place of a map spawn. Harness_StartGameLevel boots the
 * core, loads the game's program and allocates the edict block before it calls Harness_StartLevel,
 * which writes to edicts and so needs that block. Slots start out untaken; Harness_TakeSlot claims
 * one and gives it a reliable buffer.
 */
#include <cstring>

#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "render/texture.h"
#include "server/builtins.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/harness.h"

void Harness_StartLevel(model_rec_t* map, const char* map_path, int player_slots) {
    server_level_t& level = server_level;
    level.map_model = map;
    Str_CopyBounded(level.map_model_path, map_path, sizeof(level.map_model_path));
    COM_BaseNameOf(map_path, level.map_base_name, sizeof(level.map_base_name));
    SV_FillMapPrecache();
    SV_BuildWorldAreas();

    SZ_Create(&level.frame_datagram, SERVER_DATAGRAM_MAX);
    SZ_Create(&level.frame_reliable, SERVER_DATAGRAM_MAX);
    SZ_Create(&level.signon_buffer, SIGNON_BUFFER_SIZE);

    server_persistent.player_slots = player_slots;
    server_persistent.player_slots_limit = player_slots;
    server_persistent.level_change_queued = 0;
    server_persistent.client_slots = static_cast<client_slot_t*>(
        Hunk_Alloc(static_cast<int>(sizeof(client_slot_t)) * player_slots, "clients"));
    // Edict 0 is the world, so slot i owns edict i + 1: two slots use edicts 1 and 2.
    for (int i = 0; i < player_slots; i++) server_persistent.client_slots[i].player_edict = EDICT_NUM(i + 1);
    // Raises the count but never lowers it, so edicts the caller has already counted stay counted.
    if (level.num_edicts < player_slots + 1) level.num_edicts = player_slots + 1;

    edict_rec_t* world = EDICT_NUM(0);
    ED_ZeroFields(world);
    world->v.model_path = PR_SetEngineString(level.map_model_path);
    world->v.model_number = 1;
    world->v.solid_kind = SOLID_BSP;
    world->v.motion_kind = MOVETYPE_PUSH;
    pr_global_struct->world_entity = 0;
    pr_global_struct->level_map_name = PR_SetEngineString(level.map_base_name);

    level.phase = LEVEL_LOADING;
    level.level_time = 1.0;
    PR_InstallEngineBuiltins();
}

void Harness_TakeSlot(int slot) {
    client_slot_t& c = server_persistent.client_slots[slot];
    c.slot_taken = 1;
    c.player_edict = EDICT_NUM(slot + 1);
    SZ_Create(&c.reliable_out, MAX_MSGLEN);
    c.reliable_out.allowoverflow = 1;
}

model_rec_t* Harness_StartGameLevel(const char* program, const char* basedir, const char* map_path) {
    Harness_BootCore(program, 64 * 1024 * 1024, false);
    host_params.basedir = basedir;
    COM_SetupSearchPath();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    SV_RegisterCvars();
    PR_Setup();
    PR_LoadProgs();
    server_level.edict_capacity = EDICT_LIMIT;
    // The stride is pr_edict_bytes, not sizeof(edict_rec_t), so the block is sized by that value
    // times the limit.
    server_level.edict_base = static_cast<edict_rec_t*>(Hunk_Alloc(EDICT_LIMIT * pr_edict_bytes, "edicts"));
    // The world and one player, which matches the single slot passed to Harness_StartLevel below.
    server_level.num_edicts = 2;
    model_rec_t* map = Mod_FindAndLoad(map_path, 0);
    if (!map) Sys_FatalError("%s: the game has no %s", program, map_path);
    Harness_StartLevel(map, map_path, 1);
    return map;
}
