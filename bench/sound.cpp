// The mixer: painting and transferring one second of 11025 Hz stereo output at a time, with 8 or
// 32 looping channels of 16- or 8-bit data, into an in-memory ring; beside it a plain copy of
// the same ring bytes. "audio_s_per_s" is seconds of audio mixed per second of running time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/zone.h"
#include "devices/sfx.h"
#include "devices/sound.h"
#include "tests/support/harness.h"
#include "tools/lib/wav.h"

namespace {

constexpr int RATE = 11025;
constexpr int RING_SAMPLES = 32768;

sound_output_t output;
std::vector<int16_t> ring(RING_SAMPLES);

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Harness_BootCore("bench_sound", 64 * 1024 * 1024, false);
    S_AllocateSfxTable();
    output.channels = 2;
    output.samplebits = 16;
    output.speed = RATE;
    output.samples = RING_SAMPLES;
    output.submission_chunk = 1;
    output.buffer = reinterpret_cast<uint8_t*>(ring.data());
    shm = &output;
    sound_started = 1;
    for (int bits : {16, 8}) {
        tool::Sound sound;
        sound.rate = RATE;
        sound.bits = bits;
        sound.loop_start = 0;
        uint32_t seed = 12345;
        for (int i = 0; i < 2 * RATE + 77; i++) {
            seed = seed * 1664525u + 1013904223u;
            sound.samples.push_back(static_cast<int16_t>(seed >> 18));
        }
        tool::Bytes file = tool::BuildWav(sound);
        sfx_t* sfx = S_FindName(bits == 16 ? "noise16.wav" : "noise8.wav");
        S_CacheSfxBytes(sfx, file.data(), static_cast<int64_t>(file.size()));
    }
}

// Channels spread over the dynamic and static slots, each at its own level and offset.
void Load(int count, int bits) {
    sfx_t* sfx = S_FindExisting(bits == 16 ? "noise16.wav" : "noise8.wav");
    sfx_data_t* data = S_CacheSfxData(sfx);
    std::memset(channels, 0, sizeof(channels));
    painted_time = 0;
    for (int i = 0; i < count; i++) {
        mix_channel_t& ch = channels[FIRST_DYNAMIC_CHANNEL + i];
        ch.sfx = sfx;
        ch.left_level = 40 + i * 5;
        ch.right_level = 200 - i * 5;
        ch.sample_position = (i * 997) % data->length;
        ch.end_time = data->length - ch.sample_position;
    }
    total_channels = FIRST_DYNAMIC_CHANNEL + count;
}

void BM_MixOneSecond(benchmark::State& state) {
    Setup();
    Load(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Well before the clocks' restart point.
        if (painted_time > 0x30000000) Load(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        S_MixChannelsUntil(painted_time + RATE);
        benchmark::DoNotOptimize(ring.data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneSecond)->ArgNames({"channels", "bits"})->Args({8, 16})->Args({8, 8})->Args({32, 16})->Args({32, 8});

// The floor: copying one second's ring bytes.
void BM_CopyOneSecond(benchmark::State& state) {
    std::vector<int16_t> from(2 * RATE, 7), to(2 * RATE);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyOneSecond);

} // namespace

BENCHMARK_MAIN();
