// The sample game's program as the build packs it, loaded through the search path and run with
// stand-ins for the built-ins it calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/filesys.h"
#include "core/host.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/vm_fixture.h"
#include "tests/support/engine.h"

namespace {

std::vector<std::string> precached_models, precached_sounds, printed, light_styles;

int32_t ArgWord(int n) { return pr_global_block[GLOBAL_ARG0 + 3 * n].i; }
const float* ArgVector(int n) { return pr_global_struct->args[n]; }

void InstallBuiltins() {
    precached_models.clear();
    precached_sounds.clear();
    printed.clear();
    light_styles.clear();
    pr_builtin_table[2] = [] {
        edict_rec_t* e = PROG_TO_EDICT(ArgWord(0));
        std::memcpy(e->v.position, ArgVector(1), sizeof(e->v.position));
    };
    pr_builtin_table[3] = [] { PROG_TO_EDICT(ArgWord(0))->v.model_path = ArgWord(1); };
    pr_builtin_table[4] = [] {
        edict_rec_t* e = PROG_TO_EDICT(ArgWord(0));
        std::memcpy(e->v.box_min, ArgVector(1), sizeof(e->v.box_min));
        std::memcpy(e->v.box_max, ArgVector(2), sizeof(e->v.box_max));
    };
    pr_builtin_table[15] = [] { ED_FreeEdict(PROG_TO_EDICT(ArgWord(0))); };
    pr_builtin_table[18] = [] {
        int start = NUM_FOR_EDICT(PROG_TO_EDICT(ArgWord(0)));
        int field = ArgWord(1);
        const char* text = PR_GetString(ArgWord(2));
        pr_global_block[GLOBAL_RESULT].i = 0;
        for (int n = start + 1; n < server_level.num_edicts; n++) {
            edict_rec_t* e = EDICT_NUM(n);
            if (!e->is_free && std::strcmp(PR_GetString(ED_FieldWords(e)[field].i), text) == 0) {
                pr_global_block[GLOBAL_RESULT].i = EDICT_TO_PROG(e);
                return;
            }
        }
    };
    pr_builtin_table[19] = [] { precached_sounds.push_back(PR_GetString(ArgWord(0))); };
    pr_builtin_table[20] = [] { precached_models.push_back(PR_GetString(ArgWord(0))); };
    pr_builtin_table[23] = [] {
        std::string text;
        for (int i = 0; i < pr_arg_count; i++) text += PR_GetString(ArgWord(i));
        printed.push_back(text);
    };
    pr_builtin_table[35] = [] {
        light_styles.push_back(std::to_string(static_cast<int>(ArgVector(0)[0])) + " " + PR_GetString(ArgWord(1)));
    };
}

// The classes the sample maps use, and the keys they give.
const char* const kSampleMap = R"(
{ "spawn_class" "world" "message_text" "Sample" }
{ "spawn_class" "player_start" "position" "64 32 8" "angle" "90" }
{ "spawn_class" "deathmatch_start" "position" "0 0 0" }
{ "spawn_class" "deathmatch_start" "position" "100 0 0" "angle" "180" }
{ "spawn_class" "light" "position" "0 0 64" "light" "300" }
{ "spawn_class" "door" "model_path" "*1" }
{ "spawn_class" "platform" "model_path" "*2" "position" "0 0 -8" }
{ "spawn_class" "viewthing" "position" "10 10 10" }
)";

class SampleProgram : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        saved_basedir_ = host_params.basedir;
        mark_ = Vm_ReleaseLevel();
        host_params.basedir = MORVEK_SAMPLE_DIR;
        host_params.cachedir = nullptr;
        COM_SetupSearchPath();
        Vm_LoadFromSearchPath();
        InstallBuiltins();
        deathmatch.number = 0;
    }
    void TearDown() override {
        COM_ShutdownSearchPath();
        Vm_ReleaseAll(mark_);
        host_params.basedir = saved_basedir_;
    }
    static edict_rec_t* Spawned(const char* cls) {
        for (int n = 0; n < server_level.num_edicts; n++) {
            edict_rec_t* e = EDICT_NUM(n);
            if (!e->is_free && std::strcmp(PR_GetString(e->v.spawn_class), cls) == 0) return e;
        }
        return nullptr;
    }
    static void Run(func_t f, edict_rec_t* self, edict_rec_t* other = nullptr) {
        pr_global_struct->self_entity = EDICT_TO_PROG(self);
        pr_global_struct->other_entity = other ? EDICT_TO_PROG(other) : 0;
        vm_run_t run = Vm_Call(f);
        EXPECT_FALSE(run.aborted) << run.out;
    }
    void SpawnMap() {
        vm_run_t run = Vm_InFrame([] { ED_LoadFromFile(kSampleMap); });
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_EQ(run.out, "");
        server_level.phase = LEVEL_ACTIVE;
    }
    const char* saved_basedir_ = nullptr;
    int mark_ = 0;
};

TEST_F(SampleProgram, NamesEveryEntryPointAndSpawnFunction) {
    const func_t* entry = &pr_global_struct->frame_start_fn;
    for (int i = 0; i < 9; i++) {
        EXPECT_GT(entry[i], 0) << "word " << 83 + i;
        ASSERT_LT(entry[i], pr_progs.function_count) << "word " << 83 + i;
        EXPECT_GE(pr_function_table[entry[i]].entry_statement, 0) << "word " << 83 + i;
    }
    for (const char* cls : {"world", "player_start", "deathmatch_start", "light", "door", "platform", "viewthing"}) {
        const progs_function_t* f = ED_FunctionByName(cls);
        ASSERT_NE(f, nullptr) << cls;
        EXPECT_GE(f->entry_statement, 0) << cls;
    }
    for (const char* field : {"light_lev", "gravity", "items2"}) EXPECT_NE(ED_FieldDefByName(field), nullptr) << field;
}

TEST_F(SampleProgram, TheWorldPrecachesAndTheClassesSetThemselvesUp) {
    SpawnMap();
    EXPECT_EQ(precached_models, std::vector<std::string>{"progs/player.mdl"});
    EXPECT_EQ(precached_sounds, (std::vector<std::string>{"misc/h2ohit1.wav", "demon/dland2.wav"}));
    ASSERT_EQ(light_styles.size(), 3u);
    EXPECT_EQ(light_styles[0], "0 m");
    EXPECT_EQ(Spawned("light"), nullptr); // lights are for the map compiler only

    edict_rec_t* door = Spawned("door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->v.solid_kind, SOLID_BSP);
    EXPECT_EQ(door->v.motion_kind, MOVETYPE_PUSH);
    EXPECT_STREQ(PR_GetString(door->v.model_path), "*1");
    EXPECT_EQ(door->v.touch_fn, Vm_Function("door_touch"));

    edict_rec_t* platform = Spawned("platform");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->v.position[2], -8);
    EXPECT_EQ(platform->v.think_time, 2);
    EXPECT_STREQ(PR_GetString(Spawned("viewthing")->v.model_path), "progs/player.mdl");
}

TEST_F(SampleProgram, PlayersSpawnAtAStartWithTheirBodies) {
    SpawnMap();
    edict_rec_t* player = EDICT_NUM(1);
    Run(pr_global_struct->client_spawn_fn, player);
    EXPECT_EQ(player->v.motion_kind, MOVETYPE_PLAYER);
    EXPECT_EQ(player->v.solid_kind, SOLID_SLIDING_BOX);
    EXPECT_EQ(player->v.box_min[0], -16);
    EXPECT_EQ(player->v.box_min[2], -24);
    EXPECT_EQ(player->v.box_max[1], 16);
    EXPECT_EQ(player->v.box_max[2], 32);
    EXPECT_EQ(player->v.eye_offset[2], 22);
    EXPECT_EQ(player->v.hit_points, 100);
    EXPECT_STREQ(PR_GetString(player->v.model_path), "progs/player.mdl");
    EXPECT_STREQ(PR_GetString(player->v.weapon_model_path), "");
    EXPECT_EQ(player->v.position[0], 64);
    EXPECT_EQ(player->v.position[2], 9);
    EXPECT_EQ(player->v.angles[1], 90);
    EXPECT_EQ(PR_TruncToInt(player->v.state_flags) & ENT_IS_CLIENT, ENT_IS_CLIENT);

    // Deathmatch hands the deathmatch starts out in turn.
    pr_global_struct->deathmatch_mode = 1;
    std::vector<float> xs;
    for (int i = 0; i < 3; i++) {
        Run(pr_global_struct->client_spawn_fn, player);
        xs.push_back(player->v.position[0]);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 100, 0}));
}

TEST_F(SampleProgram, ADoorOpensForPlayersAndComesBack) {
    SpawnMap();
    edict_rec_t* player = EDICT_NUM(1);
    Run(pr_global_struct->client_spawn_fn, player);
    edict_rec_t* door = Spawned("door");
    edict_rec_t* crate = ED_Alloc();

    Run(door->v.touch_fn, door, crate); // not a player
    EXPECT_EQ(door->v.linear_velocity[2], 0);

    door->v.local_clock = 10;
    Run(door->v.touch_fn, door, player);
    EXPECT_EQ(door->v.linear_velocity[2], 96);
    EXPECT_EQ(door->v.think_time, 11);
    door->v.position[2] = 96;
    door->v.local_clock = 11;
    Run(door->v.think_fn, door); // open: waits
    EXPECT_EQ(door->v.linear_velocity[2], 0);
    EXPECT_EQ(door->v.think_time, 14);
    Run(door->v.touch_fn, door, player); // already moving
    EXPECT_EQ(door->v.think_time, 14);
    Run(door->v.think_fn, door); // closes
    EXPECT_EQ(door->v.linear_velocity[2], -96);
    Run(door->v.think_fn, door); // at rest again
    EXPECT_EQ(door->v.position[2], 0);
    EXPECT_EQ(door->v.think_time, 0);
    Run(door->v.touch_fn, door, player);
    EXPECT_EQ(door->v.linear_velocity[2], 96);
}

TEST_F(SampleProgram, ConnectingAndLeavingAreAnnounced) {
    SpawnMap();
    edict_rec_t* player = EDICT_NUM(1);
    player->v.player_name = PR_SetEngineString("Ranger");
    Run(pr_global_struct->client_connect_fn, player);
    Run(pr_global_struct->client_disconnect_fn, player);
    EXPECT_EQ(printed, (std::vector<std::string>{"Ranger entered the game\n", "Ranger left the game\n"}));
    Run(pr_global_struct->new_parms_fn, player);
    EXPECT_EQ(pr_global_struct->spawn_parm[0], 100);
}

} // namespace

namespace {
// The entity text the map compiler wrote into each sample map spawns through the sample program
// without a key it does not know.
TEST_F(SampleProgram, TheSampleMapsSpawnWithKnownKeys) {
    for (const char* map : {"maps/start.bsp", "maps/arena.bsp"}) {
        const unsigned char* bsp = COM_LoadToHunk(map);
        ASSERT_NE(bsp, nullptr) << map;
        // The entity lump is the first of the directory after the version word.
        int32_t offset, length;
        std::memcpy(&offset, bsp + 4, 4);
        std::memcpy(&length, bsp + 8, 4);
        ASSERT_GT(length, 0) << map;
        ASSERT_LE(offset + length, com_filesize) << map;
        static std::string text;
        text.assign(reinterpret_cast<const char*>(bsp + offset), static_cast<size_t>(length));
        text = text.c_str();

        vm_run_t run = Vm_InFrame([] { ED_LoadFromFile(text.c_str()); });
        ASSERT_FALSE(run.aborted) << map << ": " << run.out;
        EXPECT_EQ(run.out, "") << map;
        EXPECT_NE(Spawned("player_start"), nullptr) << map;
        EXPECT_STRNE(PR_GetString(EDICT_NUM(0)->v.message_text), "") << map;
        // Frees the map with the level.
        Vm_ReleaseLevel();
        Vm_LoadFromSearchPath();
        InstallBuiltins();
    }
}
} // namespace
