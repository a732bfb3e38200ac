// The sample game's program as the build packs it, run with the engine's built-ins on the built
// sample maps, loaded through the search path as a level is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/filesys.h"
#include "core/host.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/server/level_fixture.h"
#include "tests/server/vm_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/harness.h"

namespace {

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
{ "spawn_class" "walker" "position" "-160 128 40" }
)";

class SampleProgram : public testing::Test {
protected:
    void SetUp() override {
        mount_ = Level_MountSample();
        StartLevel("maps/start.bsp");
        deathmatch.number = 0;
    }
    void TearDown() override { Level_UnmountSample(mount_); }
    // A level with one player slot, taken and in the game, so that prints reach it.
    static void StartLevel(const char* map) {
        Level_StartFromSearchPath(map);
        Harness_TakeSlot(0);
        server_persistent.client_slots[0].in_game = 1;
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
    // Spawns the text (the map's own entities when none is given), then lets the level run.
    static void SpawnMap(const char* text = nullptr) {
        static const char* spawning;
        spawning = text ? text : server_level.map_model->entity_text;
        vm_run_t run = Vm_InFrame([] { ED_LoadFromFile(spawning); });
        ASSERT_FALSE(run.aborted) << run.out;
        // Nothing but the file system's note of the models it read.
        std::string rest;
        for (size_t at = 0; at < run.out.size();) {
            size_t end = run.out.find('\n', at);
            end = end == std::string::npos ? run.out.size() : end + 1;
            if (run.out.compare(at, 10, "PackFile: ") != 0) rest += run.out.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(rest, "");
        server_level.phase = LEVEL_ACTIVE;
    }
    static bool Precached(const char* const* list, const char* name) {
        for (int i = 0; i < PRECACHE_SLOTS && list[i]; i++)
            if (std::strcmp(list[i], name) == 0) return true;
        return false;
    }
    static std::string ReliableText() {
        const sizebuf& out = server_persistent.client_slots[0].reliable_out;
        return std::string(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.length));
    }
    level_sample_mount_t mount_{};
};

TEST_F(SampleProgram, NamesEveryEntryPointAndSpawnFunction) {
    const func_t* entry = &pr_global_struct->frame_start_fn;
    for (int i = 0; i < 9; i++) {
        EXPECT_GT(entry[i], 0) << "word " << 83 + i;
        ASSERT_LT(entry[i], pr_progs.function_count) << "word " << 83 + i;
        EXPECT_GE(pr_function_table[entry[i]].entry_statement, 0) << "word " << 83 + i;
    }
    for (const char* cls :
         {"world", "player_start", "deathmatch_start", "light", "door", "platform", "walker", "viewthing"}) {
        const progs_function_t* f = ED_FunctionByName(cls);
        ASSERT_NE(f, nullptr) << cls;
        EXPECT_GE(f->entry_statement, 0) << cls;
    }
    for (const char* field : {"light_lev", "gravity", "items2"}) EXPECT_NE(ED_FieldDefByName(field), nullptr) << field;
}

TEST_F(SampleProgram, TheWorldPrecachesAndTheClassesSetThemselvesUp) {
    SpawnMap(kSampleMap);
    EXPECT_TRUE(Precached(server_level.model_names, "progs/player.mdl"));
    EXPECT_TRUE(Precached(server_level.model_names, "progs/walker.mdl"));
    EXPECT_STREQ(server_level.sound_names[1], "misc/h2ohit1.wav");
    EXPECT_STREQ(server_level.sound_names[2], "demon/dland2.wav");
    EXPECT_EQ(server_level.sound_names[3], nullptr);
    EXPECT_STREQ(server_level.light_patterns[0], "m");
    EXPECT_STREQ(server_level.light_patterns[2], "ghijklmnopqrqponmlkjih");
    EXPECT_EQ(Spawned("light"), nullptr); // lights are for the map compiler only

    edict_rec_t* door = Spawned("door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->v.solid_kind, SOLID_BSP);
    EXPECT_EQ(door->v.motion_kind, MOVETYPE_PUSH);
    EXPECT_STREQ(PR_GetString(door->v.model_path), "*1");
    EXPECT_EQ(door->v.touch_fn, Vm_Function("door_touch"));
    EXPECT_EQ(door->v.blocked_fn, Vm_Function("door_blocked"));

    edict_rec_t* platform = Spawned("platform");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->v.position[2], -8);
    EXPECT_EQ(platform->v.think_time, 2);
    // Nothing gives way under the platform: it holds over what is there.
    EXPECT_EQ(platform->v.blocked_fn, 0);
    edict_rec_t* viewthing = Spawned("viewthing");
    EXPECT_STREQ(PR_GetString(viewthing->v.model_path), "progs/player.mdl");
    const model_rec_t* player = Mod_FindAndLoad("progs/player.mdl", 1);
    EXPECT_EQ(viewthing->v.box_min[2], player->bounds_min[2]);
    EXPECT_EQ(viewthing->v.box_max[0], player->bounds_max[0]);
}

TEST_F(SampleProgram, EveryEntityOfBothMapsSpawnsWithKnownKeys) {
    for (const char* map : {"maps/start.bsp", "maps/arena.bsp"}) {
        StartLevel(map);
        SpawnMap();
        EXPECT_NE(Spawned("player_start"), nullptr) << map;
        EXPECT_STRNE(PR_GetString(EDICT_NUM(0)->v.message_text), "") << map;
        EXPECT_TRUE(Precached(server_level.model_names, "progs/player.mdl")) << map;
    }
}

TEST_F(SampleProgram, BrushMoversAreLinkedWithTheirSubmodelBoxes) {
    SpawnMap();
    struct Mover {
        const char* cls;
        const char* model;
    };
    for (Mover m : {Mover{"door", "*1"}, Mover{"platform", "*2"}}) {
        edict_rec_t* e = Spawned(m.cls);
        ASSERT_NE(e, nullptr) << m.cls;
        EXPECT_EQ(e->v.solid_kind, SOLID_BSP) << m.cls;
        EXPECT_NE(e->area_link.prev_link, nullptr) << m.cls;
        EXPECT_GT(e->leaf_count, 0) << m.cls;
        const model_rec_t* sub = server_level.model_refs[static_cast<int>(e->v.model_number)];
        ASSERT_NE(sub, nullptr) << m.cls;
        EXPECT_STREQ(sub->name, m.model);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(e->v.box_min[i], sub->bounds_min[i]) << m.cls;
            EXPECT_EQ(e->v.box_max[i], sub->bounds_max[i]) << m.cls;
        }
    }
    const float zero[3] = {0, 0, 0}, hall[3] = {0, 200, 48}, corridor[3] = {0, 320, 48};
    trace_result_t t = SV_TraceMove(hall, zero, zero, corridor, TRACE_ALL, nullptr);
    EXPECT_EQ(t.hit_entity, Spawned("door"));
    EXPECT_FLOAT_EQ(t.end_position[1], 260 - DIST_EPSILON);
}

TEST_F(SampleProgram, APlayerSpawnsLinkedAtTheStartAndFree) {
    SpawnMap();
    edict_rec_t* player = EDICT_NUM(1);
    Run(pr_global_struct->client_spawn_fn, player);
    const edict_rec_t* start = Spawned("player_start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(player->v.position[0], start->v.position[0]);
    EXPECT_EQ(player->v.position[1], start->v.position[1]);
    EXPECT_EQ(player->v.position[2], start->v.position[2] + 1);
    EXPECT_NE(player->area_link.prev_link, nullptr);
    EXPECT_GT(player->leaf_count, 0);
    EXPECT_EQ(SV_EntityStuck(player), nullptr);
    EXPECT_EQ(player->v.solid_kind, SOLID_SLIDING_BOX);
    EXPECT_EQ(player->v.box_min[2], -24);
    EXPECT_EQ(player->v.box_max[2], 32);
}

TEST_F(SampleProgram, PlayersSpawnAtAStartWithTheirBodies) {
    SpawnMap(kSampleMap);
    edict_rec_t* player = EDICT_NUM(1);
    Run(pr_global_struct->client_spawn_fn, player);
    EXPECT_EQ(player->v.motion_kind, MOVETYPE_PLAYER);
    EXPECT_EQ(player->v.box_min[0], -16);
    EXPECT_EQ(player->v.box_max[1], 16);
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
    SpawnMap(kSampleMap);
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

TEST_F(SampleProgram, AClosingDoorBacksOffForAsLongAsItHasBeenClosing) {
    SpawnMap(kSampleMap);
    edict_rec_t* door = Spawned("door");
    edict_rec_t* player = EDICT_NUM(1);
    struct Case {
        float velocity, closes_at, velocity_after, waits;
    };
    // Closing for 0.4 s, for a moment only, and opening (which nothing stops).
    for (Case c : {Case{-96, 10.6f, 96, 0.4f}, Case{-96, 10.98f, 96, 0.1f}, Case{96, 10.5f, 96, 0.5f}}) {
        door->v.local_clock = 10;
        door->v.linear_velocity[2] = c.velocity;
        door->v.think_time = c.closes_at;
        door->v.think_fn = Vm_Function(c.velocity < 0 ? "door_closed" : "door_opened");
        Run(door->v.blocked_fn, door, player);
        EXPECT_EQ(door->v.linear_velocity[2], c.velocity_after) << c.closes_at;
        EXPECT_NEAR(door->v.think_time, 10 + c.waits, 1e-5f) << c.closes_at;
        EXPECT_EQ(door->v.think_fn, Vm_Function("door_opened")) << c.closes_at;
    }
}

TEST_F(SampleProgram, AWalkerSettlesAndGoesAfterAPlayerItSees) {
    SpawnMap(kSampleMap);
    edict_rec_t* walker = Spawned("walker");
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->v.motion_kind, MOVETYPE_MONSTER_STEP);
    EXPECT_EQ(walker->v.solid_kind, SOLID_SLIDING_BOX);
    EXPECT_EQ(PR_TruncToInt(walker->v.state_flags), ENT_IS_MONSTER | ENT_ON_GROUND);
    EXPECT_EQ(walker->v.turn_rate, 20);
    EXPECT_STREQ(PR_GetString(walker->v.model_path), "progs/walker.mdl");
    EXPECT_EQ(walker->v.box_min[2], -24);
    EXPECT_EQ(walker->v.box_max[0], 16);
    EXPECT_EQ(walker->v.position[2], 24 + DIST_EPSILON); // settled on the hall floor
    EXPECT_EQ(walker->v.think_fn, Vm_Function("walker_think"));
    EXPECT_FLOAT_EQ(walker->v.think_time, pr_global_struct->server_time + 0.1f);

    // No one in sight: it stands.
    const float start[3] = {walker->v.position[0], walker->v.position[1], walker->v.position[2]};
    Run(walker->v.think_fn, walker);
    EXPECT_EQ(walker->v.hostile_entity, 0);
    EXPECT_EQ(walker->v.anim_frame, 0);
    EXPECT_EQ(walker->v.position[0], start[0]);

    // A player in the hall: taken as enemy and goal, and stepped toward.
    edict_rec_t* player = EDICT_NUM(1);
    Run(pr_global_struct->client_spawn_fn, player);
    server_level.level_time += 0.2;
    Run(walker->v.think_fn, walker);
    EXPECT_EQ(walker->v.hostile_entity, EDICT_TO_PROG(player));
    EXPECT_EQ(walker->v.move_goal, EDICT_TO_PROG(player));
    EXPECT_EQ(walker->v.anim_frame, 1);
    float dx = walker->v.position[0] - start[0], dy = walker->v.position[1] - start[1];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 10, 1e-3f);
    for (float frame : {2, 3, 4, 1}) {
        Run(walker->v.think_fn, walker);
        EXPECT_EQ(walker->v.anim_frame, frame);
    }

    // Dead, he is forgotten.
    player->v.hit_points = 0;
    Run(walker->v.think_fn, walker);
    EXPECT_EQ(walker->v.hostile_entity, 0);
    EXPECT_EQ(walker->v.move_goal, 0);
    EXPECT_EQ(walker->v.anim_frame, 0);
}

TEST_F(SampleProgram, ConnectingAndLeavingAreAnnounced) {
    SpawnMap(kSampleMap);
    edict_rec_t* player = EDICT_NUM(1);
    player->v.player_name = PR_SetEngineString("Ranger");
    Run(pr_global_struct->client_connect_fn, player);
    Run(pr_global_struct->client_disconnect_fn, player);
    EXPECT_EQ(ReliableText(), std::string("\x08Ranger entered the game\n", 25) + '\0' +
                                  std::string("\x08Ranger left the game\n", 22) + '\0');
    Run(pr_global_struct->new_parms_fn, player);
    EXPECT_EQ(pr_global_struct->spawn_parm[0], 100);
}

} // namespace
