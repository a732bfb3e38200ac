// 2048 live particles of mixed kinds (an explosion, a teleport splash and trails) before a fixed
// eye on the start map, in particles per second: the shared walk alone (free, move by kind), and
// with the software plotter into 320 x 200 and 640 x 480 frames. Beside them, in the same run,
// the cheapest thing that moves as many points: a plain array loop, origin += velocity x dt and
// z velocity -= g.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/model.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "soft/depth_fill.h"
#include "tests/support/harness.h"
#include "tests/support/scene_world.h"

namespace {

constexpr int kParticles = 2048;
constexpr float kStep = 1.0f / 64;
// The walk changes the particles; they are put back this often, outside the timing.
constexpr int kRestoreEvery = 32;

std::vector<particle_rec_t> saved_pool;
particle_rec_t* saved_active;
particle_rec_t* saved_free;

void Boot() {
    static bool once = [] {
        Harness_BootCore("bench_particles", 48 * 1024 * 1024, true);
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
        SceneWorld_ShowMap(SceneWorld_LoadSampleMap("maps/start.bsp"));
        // In front of the eye at (0, -160, 46) looking along +y.
        cl.time = 1;
        const float burst[3] = {0, 0, 60};
        R_SpawnExplosion(burst);
        const float splash[3] = {40, 40, 40};
        R_SpawnTeleportSplash(splash);
        for (int kind = 0; kind < 7 && free_particles; kind++) {
            float start[3] = {-60.0f + kind * 20, -40, 30};
            const float end[3] = {-60.0f + kind * 20, 200, 30};
            R_SpawnTrail(start, end, kind);
        }
        int live = 0;
        for (particle_rec_t* p = active_particles; p; p = p->next) {
            p->die_time = 1e6f; // none expires while measured
            live++;
        }
        if (live != kParticles || particle_count != kParticles) std::abort();
        saved_pool.assign(particle_pool, particle_pool + particle_count);
        saved_active = active_particles;
        saved_free = free_particles;
        return true;
    }();
    (void)once;
}

void Restore() {
    std::memcpy(particle_pool, saved_pool.data(), saved_pool.size() * sizeof(particle_rec_t));
    active_particles = saved_active;
    free_particles = saved_free;
}

void Measure(benchmark::State& state, particle_plot_fn plot) {
    int since = 0;
    for (auto _ : state) {
        if (++since == kRestoreEvery) {
            state.PauseTiming();
            Restore();
            since = 0;
            state.ResumeTiming();
        }
        R_AdvanceParticles(kStep, 800, plot);
        benchmark::ClobberMemory();
    }
    state.counters["particles_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kParticles, benchmark::Counter::kIsRate);
    Restore();
}

void BM_ParticleWalk(benchmark::State& state) {
    Boot();
    Measure(state, nullptr);
}
BENCHMARK(BM_ParticleWalk)->Unit(benchmark::kMicrosecond);

void BM_ParticleWalkAndPlot(benchmark::State& state) {
    Boot();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    SceneWorld_SetFrame(width, height);
    const float eye[3] = {0, -160, 46};
    const float angles[3] = {0, 90, 0};
    SceneWorld_SetEye(eye, angles);
    // One frame sets the projection, the depth buffer and the particles' projection vectors.
    SceneWorld_Render();
    Restore();
    Measure(state, D_PlotParticle);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}
BENCHMARK(BM_ParticleWalkAndPlot)->Args({320, 200})->Args({640, 480})->Unit(benchmark::kMicrosecond);

void BM_PlainArrayAdvance(benchmark::State& state) {
    std::vector<float> origin(kParticles * 3), velocity(kParticles * 3);
    for (int i = 0; i < kParticles * 3; i++) velocity[i] = static_cast<float>(i % 97) - 48;
    const float g = kStep * 800 * 0.05f;
    for (auto _ : state) {
        for (int i = 0; i < kParticles; i++) {
            for (int k = 0; k < 3; k++) origin[i * 3 + k] += velocity[i * 3 + k] * kStep;
            velocity[i * 3 + 2] -= g;
        }
        benchmark::DoNotOptimize(origin.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kParticles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainArrayAdvance)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
