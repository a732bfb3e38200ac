// One physics frame of 0.1 s on the sample game's start level with 200 moving edicts: 100
// bouncing and tossed objects (thrown again once they rest), 48 flyers and 50 walkers chasing a
// player who walks round the hall, the door (opened whenever it is shut) and the platform.
// Placement and throws are seeded, so runs compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/host.h"
#include "core/model.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/harness.h"

namespace {

constexpr int TOSSED = 100, FLYERS = 48, WALKERS = 50;
// The 2 are the door and the platform: 100 + 48 + 50 + 2 = 200. The player isn't counted.
constexpr int MOVING = TOSSED + FLYERS + WALKERS + 2;
const float kPlayerMin[3] = {-16, -16, -24}, kPlayerMax[3] = {16, 16, 32};

// Placement and throws draw from this one generator in turn, so adding or reordering a draw
// changes everything placed or thrown after it.
std::mt19937 rng(12);
std::vector<edict_rec_t*> tossed;
edict_rec_t* player;
edict_rec_t* door;
// In radians; kept between calls of the benchmark, so the player's circle goes on where it
// stopped.
double circle_angle;

// Returns the lowest-numbered edict in use with that class name, so repeated calls give the same
// one until it is freed. A level without one ends the program.
edict_rec_t* Spawned(const char* cls) {
    for (int n = 0; n < server_level.num_edicts; n++) {
        edict_rec_t* e = EDICT_NUM(n);
        if (!e->is_free && std::strcmp(PR_GetString(e->v.spawn_class), cls) == 0) return e;
    }
    Sys_FatalError("bench_physics: the start level has no %s", cls);
}

// Calls a game function the way the engine does, with its self and other globals set first.
// Functions are given by their index in pr_function_table.
void Run(func_t function, edict_rec_t* self, edict_rec_t* other) {
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    pr_global_struct->other_entity = other ? EDICT_TO_PROG(other) : 0;
    PR_ExecuteProgram(function);
}

// A spot in the map where the player's box fits.
void OpenSpot(const model_rec_t* map, float* at) {
    for (;;) {
        for (int i = 0; i < 3; i++)
            at[i] = std::uniform_real_distribution<float>(map->bounds_min[i], map->bounds_max[i])(rng);
        // The trace starts and ends at the same point, so it tests just whether the box overlaps
        // something solid there. A spot that does is dropped and three new coordinates are drawn.
        if (!SV_TraceMove(at, kPlayerMin, kPlayerMax, at, TRACE_ALL, nullptr).started_solid) return;
    }
}

void Throw(edict_rec_t* e) {
    std::uniform_real_distribution<float> side(-300, 300), up(100, 400);
    // Clears ENT_ON_GROUND along with the other flags; left set, it would make Prepare throw the
    // object again each frame. The upward speed is at least 100, so the object leaves the floor.
    e->v.state_flags = 0;
    e->v.linear_velocity[0] = side(rng);
    e->v.linear_velocity[1] = side(rng);
    e->v.linear_velocity[2] = up(rng);
    e->v.spin_velocity[1] = side(rng);
}

// The position and class name are set before the spawn function runs, so that it can use them. The
// target is set afterwards, so that spawning can't overwrite it; `player` must already be set.
edict_rec_t* Walker(const model_rec_t* map, func_t spawn) {
    edict_rec_t* e = ED_Alloc();
    OpenSpot(map, e->v.position);
    e->v.spawn_class = PR_SetEngineString("walker");
    Run(spawn, e, nullptr);
    // Already after the player, wherever they stand.
    e->v.hostile_entity = e->v.move_goal = EDICT_TO_PROG(player);
    return e;
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    const model_rec_t* map = Harness_StartGameLevel("bench_physics", MORVEK_SAMPLE_DIR, "maps/start.bsp");
    Harness_TakeSlot(0);
    server_persistent.client_slots[0].in_game = 1;
    host_frame_delta = 0.1;
    try {
        // The world's own function runs on edict 0 before the map's other entities are spawned
        // from the entity text.
        Run(ED_FunctionByName("world") - pr_function_table, EDICT_NUM(0), nullptr);
        ED_LoadFromFile(map->entity_text);
        server_level.phase = LEVEL_ACTIVE;
        player = EDICT_NUM(1);
        Run(pr_global_struct->client_spawn_fn, player, nullptr);
        door = Spawned("door");
        // The result isn't needed; the call makes sure there is a platform, since MOVING counts
        // one.
        Spawned("platform");
        // Both calls find the same edict, the level's own walker. It is the first of the 50, which
        // is why the loop below starts at 1 and adds 49.
        Spawned("walker")->v.hostile_entity = Spawned("walker")->v.move_goal = EDICT_TO_PROG(player);

        func_t walker = static_cast<func_t>(ED_FunctionByName("walker") - pr_function_table);
        for (int i = 1; i < WALKERS; i++) Walker(map, walker);
        for (int i = 0; i < FLYERS; i++) {
            edict_rec_t* e = Walker(map, walker);
            // Flyers are spawned as walkers; replacing the flags outright turns them into flying
            // monsters and drops whatever the spawn function had set.
            e->v.state_flags = ENT_IS_MONSTER | ENT_FLIES;
        }
        for (int i = 0; i < TOSSED; i++) {
            edict_rec_t* e = ED_Alloc();
            OpenSpot(map, e->v.position);
            const float box_min[3] = {-4, -4, -4}, box_max[3] = {4, 4, 4};
            std::memcpy(e->v.box_min, box_min, sizeof(box_min));
            std::memcpy(e->v.box_max, box_max, sizeof(box_max));
            // The size must match the corners set above: 4 - (-4) = 8 on each axis.
            for (int j = 0; j < 3; j++) e->v.box_size[j] = 8;
            e->v.solid_kind = SOLID_BLOCK_BOX;
            e->v.motion_kind = i % 2 ? MOVETYPE_BOUNCING : MOVETYPE_FALLING;
            e->v.spawn_class = PR_SetEngineString(i % 2 ? "grenade" : "gib");
            Throw(e);
            // Linked last, once the position and box have their final values.
            SV_RelinkEntity(e, false);
            tossed.push_back(e);
        }
    } catch (const host_abort_t&) {
        Sys_FatalError("bench_physics: the level did not start");
    }
}

// The player walks a circle in the hall; what rests is thrown again; a shut door opens.
void Prepare() {
    // At 0.1 radian a frame of 0.1 s the heading turns 1 radian a second; with a speed of 150 that
    // makes a circle of radius 150, closed in about 63 frames.
    circle_angle += 0.1;
    player->v.linear_velocity[0] = static_cast<float>(-std::sin(circle_angle) * 150);
    player->v.linear_velocity[1] = static_cast<float>(std::cos(circle_angle) * 150);
    for (edict_rec_t* e : tossed)
        if (PR_TruncToInt(e->v.state_flags) & ENT_ON_GROUND) Throw(e);
    // Standing still isn't enough to count as shut: a door with a think time pending still has
    // something to do and is left alone. The player is passed as the one touching it.
    if (door->v.linear_velocity[2] == 0 && door->v.think_time == 0) Run(door->v.touch_fn, door, player);
    // Emptied each frame so that what the physics writes doesn't pile up from one iteration to the
    // next.
    SZ_Reset(&server_level.frame_datagram);
}

void BM_PhysicsFrame(benchmark::State& state) {
    Setup();
    for (auto _ : state) {
        try {
            // Inside the timed loop, so new throws and the door's touch function are part of the
            // figure.
            Prepare();
            host_frame_delta = 0.1;
            SV_Physics();
        } catch (const host_abort_t&) {
            state.SkipWithError("a frame ended in a host error");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MOVING);
    state.counters["edicts"] = MOVING;
}
BENCHMARK(BM_PhysicsFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
