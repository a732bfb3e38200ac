// The map loader and the map queries on the sample game's start level: loading it from memory
// (the hunk reset each round), point-to-leaf and the server's hull point-contents walk on seeded
// points.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "render/texture.h"
#include "server/world.h"
#include "tests/support/harness.h"
#include "tools/lib/bsp_file.h"

namespace {

// The map file's bytes, held outside the hunk so that cutting the hunk back between loads leaves
// them intact.
std::vector<uint8_t> start_map;
// The hunk's low mark after Setup; each load starts again from here.
int level_mark;

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Harness_BootCore("bench_model", 64 * 1024 * 1024, false);
    host_params.basedir = MORVEK_SAMPLE_DIR;
    COM_SetupSearchPath();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    // The file is read once into the zone, copied out and freed, so the timed loads touch no disk.
    // The size is taken from com_filesize straight after the load, before another load can change
    // it.
    unsigned char* data = COM_LoadFile("maps/start.bsp", COM_LOAD_ZONE);
    if (!data) Sys_FatalError("bench_model: the sample game has no maps/start.bsp");
    start_map.assign(data, data + com_filesize);
    Z_Free(data);
    // Taken last, so that whatever the steps above put at the hunk's low end lies below the mark
    // and survives each reset.
    level_mark = Hunk_GetLowUsed();
}

// The model table is cleared before the hunk is cut back, since its records may refer to memory
// above the mark. The model returned holds good until the next reset to level_mark.
model_rec_t* LoadStart() {
    Mod_ClearModels();
    Hunk_FreeToLowMark(level_mark);
    return Mod_LoadFromBytes(Mod_ForName("maps/start.bsp"), start_map.data(), static_cast<int>(start_map.size()));
}

// The start level with a texture table of 60,000 slots that all name one 16x16 animated
// miptex: the animation chaining must stay linear in the slots.
const std::vector<uint8_t>& SharedTextureMap() {
    // Built on the first call: the start map is parsed, its texture lump is replaced and the rest
    // is encoded again as it was.
    static const std::vector<uint8_t> bytes = [] {
        bsp_file_t file;
        std::string error;
        if (!BSP_Read(start_map, &file, &error)) Sys_FatalError("bench_model: %s", error.c_str());
        bsp_miptex_rec lava;
        lava.name = "+0lava";
        lava.width = lava.height = 16;
        // Room for four mip levels, each a quarter of the one before: 256 + 64 + 16 + 4 = 340
        // texels, which is 256 * 85 / 64.
        lava.texels.assign(16 * 16 * 85 / 64, 7);
        bsp_lumps_t lumps = BSP_EncodeLumps(file);
        lumps[LUMP_TEXTURES] = BSP_SharedTextureLump(lava, 60000);
        return BSP_WriteLumps(BSP_TOOL_VERSION, lumps);
    }();
    return bytes;
}

void BM_LoadSharedTextureMap(benchmark::State& state) {
    Setup();
    // Fetched before the loop, so that building the map stays out of the timing.
    const std::vector<uint8_t>& map = SharedTextureMap();
    for (auto _ : state) {
        Mod_ClearModels();
        Hunk_FreeToLowMark(level_mark);
        benchmark::DoNotOptimize(Mod_LoadFromBytes(Mod_ForName("maps/t.bsp"), map.data(), static_cast<int>(map.size())));
    }
}
BENCHMARK(BM_LoadSharedTextureMap)->Unit(benchmark::kMillisecond);

// The fixed seed gives the same points in each run. They are spread evenly over the world's
// bounding box, so solid and empty space can both be hit.
std::vector<std::array<float, 3>> Points(const model_rec_t* world) {
    std::mt19937 rng(1);
    std::vector<std::array<float, 3>> points(4096);
    for (auto& p : points)
        for (int j = 0; j < 3; j++)
            p[j] = std::uniform_real_distribution<float>(world->bounds_min[j], world->bounds_max[j])(rng);
    return points;
}

void BM_LoadStartMap(benchmark::State& state) {
    Setup();
    // The figure includes clearing the model table and resetting the hunk, as LoadStart does both.
    for (auto _ : state) benchmark::DoNotOptimize(LoadStart());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(start_map.size()));
}
BENCHMARK(BM_LoadStartMap);

void BM_PointInLeaf(benchmark::State& state) {
    Setup();
    model_rec_t* world = LoadStart();
    auto points = Points(world);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mod_PointInLeaf(points[i].data(), world));
        // The mask wraps 4095 back to 0; it works because the number of points, 4096, is a power
        // of two.
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PointInLeaf);

void BM_HullPointContents(benchmark::State& state) {
    Setup();
    model_rec_t* world = LoadStart();
    auto points = Points(world);
    // The argument picks one of the world's first three hulls. The reference stays good because
    // nothing reloads the map inside the loop.
    const collision_hull_t& hull = world->hulls[state.range(0)];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SV_HullPointContentsUnchecked(&hull, hull.root_node, points[i].data()));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HullPointContents)->Arg(0)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
