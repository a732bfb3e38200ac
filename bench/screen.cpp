// The software screen's costs, each beside a plain copy of the same frame: the console redraw
// (a 640 x 480 console background and 40 lines of text) and the present (palette conversion and
// SDL's window update, dummy driver) at 640 x 480 and 1280 x 1024.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/wad.h"
#include "platform/video_kit.h"
#include "render/renderer.h"
#include "tests/support/harness.h"

namespace {
// The target of the console redraw only; the present benchmark works on surfaces it gets from the
// video kit.
std::vector<uint8_t> frame_640(640 * 480);

// Does its work on the first call only. The size is fixed at 640 x 480, so the console benchmark
// takes no arguments.
void StartDrawing() {
    static bool started = false;
    if (started) return;
    started = true;
    Harness_BootCore("bench_screen", 32 * 1024 * 1024, true, {"-basedir", MORVEK_SAMPLE_DIR});
    host_params.basedir = MORVEK_SAMPLE_DIR;
    COM_SetupSearchPath();
    W_LoadWadFile("gfx.wad");
    Draw_Setup();
    vid.buffer = vid.console_buffer = frame_640.data();
    vid.row_stride = vid.console_stride = vid.width = vid.console_width = 640;
    vid.height = vid.console_height = 480;
}

void BM_ConsoleRedraw(benchmark::State& state) {
    StartDrawing();
    for (auto _ : state) {
        // The background goes first because the text is drawn over it; both are repeated on every
        // pass.
        Draw_ConsoleBack(480);
        for (int line = 0; line < 40; line++)
            for (int column = 0; column < 78; column++) Draw_CharAt(8 + column * 8, line * 8 + 152, 33 + (line + column) % 90);
        benchmark::DoNotOptimize(frame_640.data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsoleRedraw);

void BM_CopyFrame(benchmark::State& state) {
    // 307,200 bytes for the first size and 1,310,720 for the second, matching the two sizes
    // presented below.
    size_t bytes = static_cast<size_t>(state.range(0) * state.range(1));
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyFrame)->Args({640, 480})->Args({1280, 1024});

void BM_Present(benchmark::State& state) {
    // The final 0 keeps a driver already chosen in the environment. It has to be set before the
    // kit starts SDL's video.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const video_kit_t* kit = &sdl_video_kit;
    // The window is tried only if the start succeeded; if either fails, the case is reported as
    // skipped.
    if (!kit->start_windowed() || !kit->create_window("bench", w, h)) {
        state.SkipWithError("no SDL video");
        return;
    }
    kit->resize_window(w, h);
    kit_context_t* window = kit->create_window_context();
    kit_context_t* memory = kit->create_memory_context(w, h);
    // 256 entries of four bytes, the fourth left at zero. The casts wrap, so entry 100 is 100,
    // 155, 44, 0.
    uint8_t entries[1024];
    for (int i = 0; i < 256; i++) {
        entries[i * 4] = static_cast<uint8_t>(i);
        entries[i * 4 + 1] = static_cast<uint8_t>(255 - i);
        entries[i * 4 + 2] = static_cast<uint8_t>(i * 3);
        entries[i * 4 + 3] = 0;
    }
    kit->set_palette(window, entries);
    // One palette index per pixel, written as w * h consecutive bytes. As 13 is odd, every run of
    // 256 pixels uses each index once, so the conversion reads the whole palette.
    for (int i = 0; i < w * h; i++) memory->surface[i] = static_cast<uint8_t>(i * 13);
    // Only this copy is timed; creating the window, the palette and the picture stays outside the
    // loop.
    for (auto _ : state) kit->copy_rect(window, memory, 0, 0, w, h, 0, 0, false);
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Both contexts go before the window they were made for.
    kit->destroy_context(memory);
    kit->destroy_context(window);
    kit->destroy_window();
}
BENCHMARK(BM_Present)->Args({640, 480})->Args({1280, 1024});
} // namespace

BENCHMARK_MAIN();
