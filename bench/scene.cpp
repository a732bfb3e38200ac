// Whole frames of the start map through R_RenderView, in frames per second, from three eyes at
// 320 x 200 and 640 x 480: the world alone, then with its door and platform. Beside each, the
// frame rate of the cheapest thing that touches the same pixels, one table lookup per pixel
// (dest[i] = table[src[i]]), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/model.h"
#include "render/renderer.h"
#include "soft/scene.h"
#include "tests/support/harness.h"
#include "tests/support/scene_world.h"

namespace {

struct eye_t {
    const char* name;
    float origin[3];
    float yaw;
};
const eye_t EYES[] = {{"start", {0, -160, 46}, 90}, {"lava", {0, 520, 96}, 90}, {"west", {-560, -420, 64}, 237}};
const int SIZES[][2] = {{320, 200}, {640, 480}};

// Seconds of this process's processor time: other work on the machine does not count.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The start map with its door and platform, loaded once.
void Boot() {
    static bool once = [] {
        Harness_BootCore("bench_scene", 48 * 1024 * 1024, true);
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
        model_rec_t* world = SceneWorld_LoadSampleMap("maps/start.bsp");
        SceneWorld_ShowMap(world);
        const float zero[3] = {0, 0, 0};
        SceneWorld_AddBrushEntity("*1", zero, zero);
        SceneWorld_AddBrushEntity("*2", zero, zero);
        return true;
    }();
    (void)once;
}

// Frames a second of the one-lookup fill of a frame of the size, measured once per size.
double FillRate(int width, int height) {
    static std::map<int, double> rates;
    const int key = width * 10000 + height;
    if (rates.count(key)) return rates[key];
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> source(pixels), dest(pixels);
    uint8_t table[256];
    for (size_t i = 0; i < pixels; i++) source[i] = static_cast<uint8_t>(i * 13);
    for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(255 - i);
    const int frames = 2000;
    const double start = CpuSeconds();
    for (int f = 0; f < frames; f++) {
        for (size_t i = 0; i < pixels; i++) dest[i] = table[source[i]];
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    return rates[key] = frames / (CpuSeconds() - start);
}

void BM_SceneFrame(benchmark::State& state) {
    Boot();
    const int width = SIZES[state.range(0)][0];
    const int height = SIZES[state.range(0)][1];
    const eye_t& eye = EYES[state.range(1)];
    const bool entities = state.range(2) != 0;

    Cvar_Set("r_drawentities", entities ? "1" : "0");
    SceneWorld_SetFrame(width, height);
    const float angles[3] = {0, eye.yaw, 0};
    SceneWorld_SetEye(eye.origin, angles);
    SceneWorld_Render(); // the surface cache filled

    const double start = CpuSeconds();
    for (auto _ : state) {
        SceneWorld_Render();
        benchmark::DoNotOptimize(vid.buffer);
    }
    const double fps = static_cast<double>(state.iterations()) / (CpuSeconds() - start);
    const double fill = FillRate(width, height);
    state.counters["fps"] = fps;
    state.counters["fill_fps"] = fill;
    state.counters["pct_of_fill"] = 100.0 * fps / fill;
    state.SetLabel(std::string(eye.name) + (entities ? " +door +platform" : " world only"));
    Cvar_Set("r_drawentities", "1");
}

void SceneArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "eye", "entities"});
    for (int size = 0; size < 2; size++)
        for (int eye = 0; eye < 3; eye++)
            for (int entities = 0; entities < 2; entities++) b->Args({size, eye, entities});
}
BENCHMARK(BM_SceneFrame)->Apply(SceneArguments)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
