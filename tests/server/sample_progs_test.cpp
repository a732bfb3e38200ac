// The sample game's program as the build packs it, run with the engine's built-ins on the built
// sample maps, loaded through the search path as a level is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/msg.h"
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

// Runs the packed program without the engine's frame loop. SetUp starts a level, SpawnMap runs the
// spawn functions over the map's own entities or over kSampleMap, Join brings a player in, and Run
// calls one program function with self and other set. Since no physics runs in between, tests move
// entities and clocks by hand and call touch, think and blocked functions directly.
class SampleProgram : public testing::Test {
protected:
    void SetUp() override {
        // The mount comes first because the map and the program are found through the search path
        // it sets up.
        mount_ = Level_MountSample();
        StartLevel("maps/start.bsp");
        // Resets the cvar after an earlier test; the deathmatch tests set the program's own
        // deathmatch_mode instead.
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
        // Entity values are pool offsets, so 0 is edict 0, the world, and stands for having no
        // other entity.
        pr_global_struct->other_entity = other ? EDICT_TO_PROG(other) : 0;
        vm_run_t run = Vm_Call(f);
        EXPECT_FALSE(run.aborted) << run.out;
    }
    // Spawns the text (the map's own entities when none is given), then lets the level run.
    static void SpawnMap(const char* text = nullptr) {
        // Static so that the lambda below can read it without a capture.
        static const char* spawning;
        spawning = text ? text : server_level.map_model->entity_text;
        vm_run_t run = Vm_InFrame([] { ED_LoadFromFile(spawning); });
        ASSERT_FALSE(run.aborted) << run.out;
        // Nothing but the file system's note of the models it read.
        std::string rest;
        // Goes through the output line by line and keeps what does not start with the ten
        // characters of \"PackFile: \"; a last line without a newline runs to the end. Whatever is
        // left, such as a complaint about a key, fails the test.
        for (size_t at = 0; at < run.out.size();) {
            size_t end = run.out.find('\n', at);
            end = end == std::string::npos ? run.out.size() : end + 1;
            if (run.out.compare(at, 10, "PackFile: ") != 0) rest += run.out.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(rest, "");
        // Set after the spawn functions, so they run in the phase the level start left.
        server_level.phase = LEVEL_ACTIVE;
    }
    // The level's clock and the program's view of it.
    static void Advance(double seconds) {
        server_level.level_time += seconds;
        pr_global_struct->server_time = static_cast<float>(server_level.level_time);
    }
    // A player as the engine brings one in: the new parms, the connect, then the spawn.
    static void Join(edict_rec_t* player) {
        // The parms have to be filled before the spawn, which hands out the weapons and ammunition
        // they hold.
        Run(pr_global_struct->new_parms_fn, player);
        Run(pr_global_struct->client_connect_fn, player);
        Run(pr_global_struct->client_spawn_fn, player);
    }
    static bool Precached(const char* const* list, const char* name) {
        for (int i = 0; i < PRECACHE_SLOTS && list[i]; i++)
            if (std::strcmp(list[i], name) == 0) return true;
        return false;
    }
    static std::string ReliableText() {
        // Built from the buffer's length, because the messages in it contain zero bytes that would
        // cut a C string short.
        const sizebuf& out = server_persistent.client_slots[0].reliable_out;
        return std::string(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.length));
    }
    level_sample_mount_t mount_{};
};

TEST_F(SampleProgram, NamesEveryEntryPointAndSpawnFunction) {
    // Treats nine function globals in a row as an array, which holds as long as the struct keeps
    // them adjacent and in this order. They are words 83 to 91, the last of the 92 globals the
    // loader insists on.
    const func_t* entry = &pr_global_struct->frame_start_fn;
    for (int i = 0; i < 9; i++) {
        EXPECT_GT(entry[i], 0) << "word " << 83 + i;
        ASSERT_LT(entry[i], pr_progs.function_count) << "word " << 83 + i;
        // A negative entry would be a built-in; these have to be functions with code in the
        // program.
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
    for (const char* model : {"progs/v_blaster.mdl", "progs/v_launcher.mdl", "progs/orb.mdl"})
        EXPECT_TRUE(Precached(server_level.model_names, model)) << model;
    for (const char* sound : {"misc/h2ohit1.wav", "demon/dland2.wav", "weapons/blaster.wav", "weapons/orb.wav",
                              "player/pain.wav", "player/death.wav", "player/spawn.wav", "monster/pain.wav",
                              "monster/death.wav", "monster/bite.wav"})
        EXPECT_TRUE(Precached(server_level.sound_names, sound)) << sound;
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
    // The box is compared with the model's own bounds, not with constants, so the model may change
    // shape without breaking this.
    EXPECT_EQ(viewthing->v.box_min[2], player->bounds_min[2]);
    EXPECT_EQ(viewthing->v.box_max[0], player->bounds_max[0]);
}

TEST_F(SampleProgram, EveryEntityOfBothMapsSpawnsWithKnownKeys) {
    // Each map names a next map that exists, so a finished match never ends the game.
    struct Map {
        const char* path;
        const char* next;
    };
    for (Map m : {Map{"maps/start.bsp", "start"}, Map{"maps/arena.bsp", "pillars"}, Map{"maps/pillars.bsp", "arena"}}) {
        // A new level for each map, so entities counted below are not left over from the one
        // before.
        StartLevel(m.path);
        SpawnMap();
        EXPECT_NE(Spawned("player_start"), nullptr) << m.path;
        EXPECT_NE(Spawned("intermission"), nullptr) << m.path;
        EXPECT_STRNE(PR_GetString(EDICT_NUM(0)->v.message_text), "") << m.path;
        EXPECT_TRUE(Precached(server_level.model_names, "progs/player.mdl")) << m.path;
        int starts = 0;
        for (int n = 0; n < server_level.num_edicts; n++)
            starts += !EDICT_NUM(n)->is_free && std::strcmp(PR_GetString(EDICT_NUM(n)->v.spawn_class), "deathmatch_start") == 0;
        EXPECT_GE(starts, 4) << m.path;
        // The world's key is the default; a map with an exit entity is judged by the exit's key
        // instead. Start leads back to itself, while arena and pillars lead to each other.
        const char* next = PR_GetString(Vm_Field(EDICT_NUM(0), "next_map").i);
        edict_rec_t* exit = Spawned("exit");
        if (exit) {
            // A single-player exit: its box, never drawn.
            next = PR_GetString(Vm_Field(exit, "next_map").i);
            EXPECT_EQ(exit->v.solid_kind, SOLID_TOUCH_ONLY) << m.path;
            EXPECT_STREQ(PR_GetString(exit->v.model_path), "") << m.path;
            EXPECT_GT(exit->v.box_max[0], exit->v.box_min[0]) << m.path;
        }
        EXPECT_STREQ(next, m.next) << m.path;
        std::string file = std::string("maps/") + next + ".bsp";
        int handle = -1;
        // The name is turned into a path and opened as the engine would find it, and the handle is
        // closed again if one was given out.
        EXPECT_GE(COM_OpenFileHandle(file.c_str(), &handle), 0) << file;
        if (handle >= 0) COM_CloseFileHandle(handle);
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
        // A set link means the entity is in the world's area lists, where traces look for it, and
        // a leaf count above 0 that it touches the map's leaves.
        EXPECT_NE(e->area_link.prev_link, nullptr) << m.cls;
        EXPECT_GT(e->leaf_count, 0) << m.cls;
        // The model number is a float field that indexes the level's model table, hence the cast.
        const model_rec_t* sub = server_level.model_refs[static_cast<int>(e->v.model_number)];
        ASSERT_NE(sub, nullptr) << m.cls;
        EXPECT_STREQ(sub->name, m.model);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(e->v.box_min[i], sub->bounds_min[i]) << m.cls;
            EXPECT_EQ(e->v.box_max[i], sub->bounds_max[i]) << m.cls;
        }
    }
    // The trace is a point moving along y from 200 to 320 at height 48. The closed door's near
    // face is at y 260, and a trace stops DIST_EPSILON short of what it hits. An unlinked door
    // would let it run on.
    const float zero[3] = {0, 0, 0}, hall[3] = {0, 200, 48}, corridor[3] = {0, 320, 48};
    trace_result_t t = SV_TraceMove(hall, zero, zero, corridor, TRACE_ALL, nullptr);
    EXPECT_EQ(t.hit_entity, Spawned("door"));
    EXPECT_FLOAT_EQ(t.end_position[1], 260 - DIST_EPSILON);
}

TEST_F(SampleProgram, APlayerSpawnsLinkedAtTheStartAndFree) {
    SpawnMap();
    edict_rec_t* player = EDICT_NUM(1);
    Join(player);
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
    Join(player);
    EXPECT_EQ(player->v.motion_kind, MOVETYPE_PLAYER);
    EXPECT_EQ(player->v.box_min[0], -16);
    EXPECT_EQ(player->v.box_max[1], 16);
    EXPECT_EQ(player->v.eye_offset[2], 22);
    EXPECT_EQ(player->v.hit_points, 100);
    EXPECT_EQ(player->v.damage_mode, 2);
    EXPECT_EQ(player->v.force_view_angles, 1);
    EXPECT_STREQ(PR_GetString(player->v.model_path), "progs/player.mdl");
    // The new parms: both weapons, the blaster in hand with its shells shown.
    EXPECT_STREQ(PR_GetString(player->v.weapon_model_path), "progs/v_blaster.mdl");
    // Bit sets are stored in float fields, so they are turned into an integer before comparing.
    EXPECT_EQ(PR_TruncToInt(player->v.item_bits), 1 | 16 | 256);
    EXPECT_EQ(player->v.shells_count, 100);
    EXPECT_EQ(player->v.rockets_count, 10);
    EXPECT_EQ(player->v.shown_ammo, 100);
    // The start is at 64 32 8 and the player is put one unit above it, which makes z 9. The map's
    // single angle key ends up as the second component of angles.
    EXPECT_EQ(player->v.position[0], 64);
    EXPECT_EQ(player->v.position[2], 9);
    EXPECT_EQ(player->v.angles[1], 90);
    EXPECT_EQ(PR_TruncToInt(player->v.state_flags) & ENT_IS_CLIENT, ENT_IS_CLIENT);
}

TEST_F(SampleProgram, DeathmatchSpawnsAtAFreeStartElseTheOldestWithATelefrag) {
    pr_global_struct->deathmatch_mode = 1;
    SpawnMap(kSampleMap);
    edict_rec_t* a = EDICT_NUM(1);
    edict_rec_t* b = EDICT_NUM(2);
    edict_rec_t* c = EDICT_NUM(3);
    // Alone, a player comes back at either start.
    Join(a);
    // The choice is random, so it is repeated until missing a start is out of the question: with
    // two equally likely starts, 32 draws would all fall on one about once in two billion runs.
    bool seen[2] = {false, false};
    for (int i = 0; i < 32; i++) {
        Run(pr_global_struct->client_spawn_fn, a);
        ASSERT_TRUE(a->v.position[0] == 0 || a->v.position[0] == 100) << a->v.position[0];
        seen[a->v.position[0] == 100] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // Beside a living player, always at the other one.
    Join(b);
    // Moves the clock on so that a's spawns below are later than b's; without a gap the two starts
    // could not be told apart by age.
    Advance(0.5);
    for (int i = 0; i < 8; i++) {
        Run(pr_global_struct->client_spawn_fn, a);
        EXPECT_NE(a->v.position[0], b->v.position[0]);
    }
    // Both taken: the start used longest ago, and whoever stands on it dies.
    Advance(1);
    // Both starts are occupied now. A was last placed half a second after b, so c gets b's start,
    // b dies for standing there, a is untouched and the kill counts for c.
    Join(c);
    // a spawned last, so b's start is the older.
    EXPECT_EQ(c->v.position[0], b->v.position[0]);
    EXPECT_LE(b->v.hit_points, 0);
    EXPECT_GT(a->v.hit_points, 0);
    EXPECT_EQ(c->v.score, 1);
}

TEST_F(SampleProgram, ADoorOpensForPlayersAndComesBack) {
    SpawnMap(kSampleMap);
    edict_rec_t* player = EDICT_NUM(1);
    Join(player);
    edict_rec_t* door = Spawned("door");
    edict_rec_t* crate = ED_Alloc();

    Run(door->v.touch_fn, door, crate); // not a player
    EXPECT_EQ(door->v.linear_velocity[2], 0);

    // The door keeps time by its own local_clock. It travels 96 units at 96 a second, so a touch
    // at 10 sets the next think for 11.
    door->v.local_clock = 10;
    Run(door->v.touch_fn, door, player);
    EXPECT_EQ(door->v.linear_velocity[2], 96);
    EXPECT_EQ(door->v.think_time, 11);
    // No physics runs here, so the end of the travel is set by hand before the think. The open
    // door then waits 3 seconds, from 11 to 14.
    door->v.position[2] = 96;
    door->v.local_clock = 11;
    Run(door->v.think_fn, door); // open: waits
    EXPECT_EQ(door->v.linear_velocity[2], 0);
    EXPECT_EQ(door->v.think_time, 14);
    Run(door->v.touch_fn, door, player); // already moving
    EXPECT_EQ(door->v.think_time, 14);
    Run(door->v.think_fn, door); // closes
    EXPECT_EQ(door->v.linear_velocity[2], -96);
    // The test has left position at 96, so the 0 checked next is written by the program itself:
    // closing snaps the door to its rest position and leaves no think pending.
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
    // A full travel takes 1 second. Blocked at 10 with closing due at 10.6, the door has 0.6
    // seconds left and has closed for 0.4, so it opens for 0.4. With closing due at 10.98 that
    // would be 0.02, and the shortest reversal, 0.1, is used. A door already opening keeps its
    // velocity and its think at 10.5.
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
    // The map puts it at height 40. Its box reaches 24 below its origin, so on a floor at 0 the
    // origin rests at 24 plus the gap a trace leaves.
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
    Join(player);
    server_level.level_time += 0.2;
    Run(walker->v.think_fn, walker);
    EXPECT_EQ(walker->v.hostile_entity, EDICT_TO_PROG(player));
    EXPECT_EQ(walker->v.move_goal, EDICT_TO_PROG(player));
    EXPECT_EQ(walker->v.anim_frame, 1);
    float dx = walker->v.position[0] - start[0], dy = walker->v.position[1] - start[1];
    // The direction depends on how the walker turned, so the length of the step is measured: 10
    // units across the floor.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 10, 1e-3f);
    // The walk cycles through frames 1 to 4; frame 0 is kept for standing.
    for (float frame : {2, 3, 4, 1}) {
        Run(walker->v.think_fn, walker);
        EXPECT_EQ(walker->v.anim_frame, frame);
    }

    // Dead, he is forgotten.
    player->v.hit_points = 0;
    // He still stands in plain view, so it is his hit points that make the walker drop both enemy
    // and goal.
    Run(walker->v.think_fn, walker);
    EXPECT_EQ(walker->v.hostile_entity, 0);
    EXPECT_EQ(walker->v.move_goal, 0);
    EXPECT_EQ(walker->v.anim_frame, 0);
}

TEST_F(SampleProgram, ConnectingAndLeavingAreAnnounced) {
    SpawnMap(kSampleMap);
    edict_rec_t* player = EDICT_NUM(1);
    player->v.player_name = PR_SetEngineString("Ranger");
    Join(player);
    player->v.score = 3;
    Run(pr_global_struct->client_disconnect_fn, player);
    std::string text = ReliableText();
    // The match runs from the message's leading byte 8 to the zero that ends its text. The length
    // 25 is that byte, 23 characters and the newline; the zero is added separately because a plain
    // literal search would stop before it.
    EXPECT_NE(text.find(std::string("\x08Ranger entered the game\n", 25) + '\0'), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\x08Ranger left the game with 3 frags\n", 35) + '\0'), std::string::npos) << text;
    // The body stays no more: nothing to draw, hit or hurt.
    EXPECT_STREQ(PR_GetString(player->v.model_path), "");
    EXPECT_EQ(player->v.solid_kind, SOLID_PASS_THROUGH);
    EXPECT_EQ(player->v.motion_kind, MOVETYPE_FIXED);
    EXPECT_EQ(player->v.hit_points, 0);
    EXPECT_EQ(player->v.score, 0);
    // A second leave (the engine's own drop after the program's) says nothing more.
    size_t length = ReliableText().size();
    Run(pr_global_struct->client_disconnect_fn, player);
    EXPECT_EQ(ReliableText().size(), length);
}

// The own messages' values: 16-bit numbers (two's complement) as four nibble bytes, teams as one
// byte 16 + the team; every byte within 16..31, so none ends the text early.
TEST_F(SampleProgram, OwnMessageValuesTravelInNibbleBytes) {
    SpawnMap(kSampleMap);
    struct Case {
        const char* function;
        float value;
        std::vector<uint8_t> bytes;
    };
    // 300 is 0x012C, so its nibbles 0, 1, 2 and C travel as 0x10, 0x11, 0x12 and 0x1C, highest
    // first. -300 is 0xFED4 in 16 bits and gives 0x1F, 0x1E, 0x1D, 0x14. Team 13 is 16 + 13, or
    // 0x1D.
    const Case cases[] = {
        {"msg_nibble_short", 2, {0x10, 0x10, 0x10, 0x12}},  {"msg_nibble_short", 300, {0x10, 0x11, 0x12, 0x1C}},
        {"msg_nibble_short", -300, {0x1F, 0x1E, 0x1D, 0x14}}, {"msg_nibble_short", -1, {0x1F, 0x1F, 0x1F, 0x1F}},
        {"msg_nibble_short", 0, {0x10, 0x10, 0x10, 0x10}},  {"msg_nibble_byte", 255, {0x1F, 0x1F}},
        {"msg_team_byte", 13, {0x1D}},                      {"msg_team_byte", 0, {0x10}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the buffer holds just the bytes of this call.
        SZ_Reset(&server_level.frame_reliable);
        pr_global_block[GLOBAL_ARG0].f = 2; // every client, reliably
        // An argument takes GLOBAL_ARG_WORDS words whatever its type, so the second one starts
        // that far on.
        pr_global_block[GLOBAL_ARG0 + GLOBAL_ARG_WORDS].f = c.value;
        vm_run_t run = Vm_Call(c.function);
        ASSERT_FALSE(run.aborted) << run.out;
        const sizebuf& out = server_level.frame_reliable;
        EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.length), c.bytes) << c.function << " " << c.value;
    }
}

// A time limit ends the match in the first frame at or past it, wherever the frames fall.
TEST_F(SampleProgram, TheTimeLimitEndsTheMatchInTheFirstFramePastIt) {
    // Registered just when missing, since another test in the same process may have done it.
    if (!Cvar_Lookup("timelimit")) Cvar_RegisterVariable(&timelimit, nullptr);
    // The limit is in minutes and the cases place the end one second late: a limit of 1 ends the
    // match at 61, not 60, and 0.5 at 31. Times just before, at and well past that point show that
    // no exact hit is needed. A limit of 0 means none, even at 1000.
    struct Case {
        float limit_minutes, time;
        bool over;
    };
    for (Case c : {Case{1, 60.97f, false}, Case{1, 61.0f, true}, Case{1, 61.03f, true}, Case{1, 75, true},
                   Case{0.5f, 30.99f, false}, Case{0.5f, 31.01f, true}, Case{0, 1000, false}}) {
        // A fresh level puts intermission_running back, which would otherwise carry over from a
        // case that ended the match.
        StartLevel("maps/start.bsp");
        pr_global_struct->deathmatch_mode = 1;
        SpawnMap();
        Cvar_SetFloat("timelimit", c.limit_minutes);
        pr_global_struct->server_time = c.time;
        vm_run_t run = Vm_Call("check_timelimit");
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_EQ(Vm_Global("intermission_running").f, c.over ? 1 : 0) << c.limit_minutes << " at " << c.time;
    }
    // The cvar outlives the level, so the limit is taken off again for later tests.
    Cvar_SetFloat("timelimit", 0);
}

} // namespace
