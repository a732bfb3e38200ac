// World collision on the sample game's start level with 64 linked box entities: traces of a
// point and of the player's box through the area tree, the world hull alone, and point contents
// (beside bench_model's walk of each hull). Inputs are seeded, so runs compare.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "core/model.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/harness.h"

namespace {

constexpr int POINT_COUNT = 4096;
constexpr int BOX_ENTITIES = 64;
const float kPlayerMin[3] = {-16, -16, -24}, kPlayerMax[3] = {16, 16, 32}, kZero[3] = {0, 0, 0};

// Parallel lists: starts[i] and ends[i] are the two ends of one move.
std::vector<std::array<float, 3>> starts, ends;

// Does its work once, however many benchmarks call it, so they share the same level, boxes and
// moves.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    model_rec_t* map = Harness_StartGameLevel("bench_world", MORVEK_SAMPLE_DIR, "maps/start.bsp");

    std::mt19937 rng(11);
    // Draws a coordinate within the map's bounds on one axis. The calls share one generator, so
    // adding or reordering draws changes the inputs that follow.
    auto inside = [&](int axis) {
        return std::uniform_real_distribution<float>(map->bounds_min[axis], map->bounds_max[axis])(rng);
    };
    // Boxes where the player's box fits, so they stand in the open as monsters would.
    int placed = 0;
    while (placed < BOX_ENTITIES) {
        // A braced list is evaluated left to right, so x, y and z are drawn in a fixed order.
        const float at[3] = {inside(0), inside(1), inside(2)};
        // A move of no length serves as an occupancy test. A rejected spot does not count, so the
        // loop runs until 64 boxes stand.
        if (SV_TraceMove(at, kPlayerMin, kPlayerMax, at, TRACE_ALL, nullptr).started_solid) continue;
        edict_rec_t* e = ED_Alloc();
        std::memcpy(e->v.position, at, sizeof(at));
        std::memcpy(e->v.box_min, kPlayerMin, sizeof(kPlayerMin));
        std::memcpy(e->v.box_max, kPlayerMax, sizeof(kPlayerMax));
        // The size is the difference of the corners: 32 x 32 x 56.
        for (int j = 0; j < 3; j++) e->v.box_size[j] = kPlayerMax[j] - kPlayerMin[j];
        e->v.solid_kind = SOLID_SLIDING_BOX;
        // Linked only after position, box and solid kind are set, so the area tree gets the
        // finished box, and later placements are tested against it.
        SV_RelinkEntity(e, false);
        placed++;
    }
    // An end lies up to 256 units from its start on each axis, at most about 443 in a straight
    // line, and may fall outside the map. Unlike the boxes, starts are not tested for solid.
    std::uniform_real_distribution<float> step(-256, 256);
    for (int i = 0; i < POINT_COUNT; i++) {
        std::array<float, 3> a{inside(0), inside(1), inside(2)}, b{};
        for (int j = 0; j < 3; j++) b[j] = a[j] + step(rng);
        starts.push_back(a);
        ends.push_back(b);
    }
}

void BM_TraceMovePoint(benchmark::State& state) {
    Setup();
    size_t i = 0;
    for (auto _ : state) {
        // Zero for both corners of the box makes this a point trace.
        benchmark::DoNotOptimize(SV_TraceMove(starts[i].data(), kZero, kZero, ends[i].data(), TRACE_ALL, nullptr));
        // Wraps after 4096 moves, so longer runs repeat the same sequence.
        i = (i + 1) % POINT_COUNT;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TraceMovePoint);

void BM_TraceMovePlayerBox(benchmark::State& state) {
    Setup();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            SV_TraceMove(starts[i].data(), kPlayerMin, kPlayerMax, ends[i].data(), TRACE_ALL, nullptr));
        i = (i + 1) % POINT_COUNT;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TraceMovePlayerBox);

// The map's hull 1 alone, without the area tree.
void BM_RecursiveHullCheckWorld(benchmark::State& state) {
    Setup();
    const collision_hull_t* hull = &server_level.map_model->hulls[1];
    size_t i = 0;
    for (auto _ : state) {
        // The record is both input and output of the check, so it is reset for each move;
        // otherwise one result would leak into the next. The reset is part of the measured time.
        trace_result_t trace;
        std::memset(&trace, 0, sizeof(trace));
        trace.completed_fraction = 1;
        trace.fully_solid = 1;
        // The fractions 0 and 1 cover the whole move, starting from the hull's root node.
        benchmark::DoNotOptimize(
            SV_RecursiveHullCheck(hull, hull->root_node, 0, 1, starts[i].data(), ends[i].data(), &trace));
        benchmark::DoNotOptimize(trace);
        i = (i + 1) % POINT_COUNT;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecursiveHullCheckWorld);

void BM_ContentsAtPoint(benchmark::State& state) {
    Setup();
    size_t i = 0;
    for (auto _ : state) {
        // Only the start points are used here; the ends play no part.
        benchmark::DoNotOptimize(SV_ContentsAtPoint(starts[i].data()));
        i = (i + 1) % POINT_COUNT;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ContentsAtPoint);

} // namespace

BENCHMARK_MAIN();
