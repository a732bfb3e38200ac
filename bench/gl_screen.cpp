// The OpenGL screen on an X display (Xvfb with Mesa's software rasteriser in ./test's setting):
// the console redraw at 640 x 480 (background, 40 lines, swap) in frames per second, beside a
// clear and a swap alone. Run: xvfb-run -a build/bench/bench_gl_screen
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/wad.h"
#include "gl/screen_update.h"
#include "gl/video.h"
#include "platform/gl_context.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/support/harness.h"

namespace {
// Times a full screen refresh with the console as the key destination, and a bare clear and swap
// as the floor to compare it with. Ready() sets up the window and the drawing, key, console,
// screen and menu code once, then points the screen's three hooks at the two functions here:
// present swaps the buffers, while scene rendering and frame capture do nothing.
// SCR_RefreshScreen() thus runs its usual path without a 3D view.
void Swap(view_rect_t*) { GLContext_SwapBuffers(); }
void Nothing() {}

bool Ready() {
    // Runs on the first call only, and its result is kept for both benchmarks, failure included.
    static const bool ready = [] {
        if (!std::getenv("DISPLAY")) return false;
        Harness_BootCore("bench_gl_screen", 64 * 1024 * 1024, false, {"-basedir", MORVEK_SAMPLE_DIR});
        cl_conn.state = CONN_DISCONNECTED;
        COM_SetupSearchPath();
        // Loaded ahead of Draw_Setup(), which is where the 2D drawing code starts up, and after
        // the search path that the file is found through.
        W_LoadWadFile("gfx.wad");
        host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
        host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!GLContext_StartVideo() || !GLContext_OpenWindow("GLMorvek", 640, 480) || !GLContext_CreateContext() ||
            !GLContext_MakeCurrent())
            return false;
        // Both benchmarks swap in each iteration, so waiting for the display's refresh would hide
        // the cost being measured.
        GLContext_SetSwapInterval(0);
        GL_SetDefaultState();
        gl_video.draw_width = 640;
        gl_video.draw_height = 480;
        gl_video.usable = true;
        VID_ApplyPalette(host_palette);
        vid.width = 640;
        vid.height = 480;
        Draw_Setup();
        Key_Setup();
        Console_Setup();
        SCR_Setup();
        M_SetupMenus();
        R_Setup();
        R_RegisterViewVariables();
        // Set after the setup calls, so that nothing in them can replace these hooks.
        gl_screen_io.present = Swap;
        gl_screen_io.render_scene = Nothing;
        gl_screen_io.capture_frame = Nothing;
        key_dest = KEYDEST_CONSOLE;
        // Fills the console with text, since an empty one would leave hardly any characters to
        // draw. The number makes each line different.
        for (int i = 0; i < 40; i++) Console_Print("Console line %d of the benchmark, long enough to fill a row.\n", i);
        return true;
    }();
    return ready;
}

void BM_ConsoleRedraw(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no X display with OpenGL");
        return;
    }
    // The swap is part of the timing, as the refresh reaches it through the present hook.
    for (auto _ : state) SCR_RefreshScreen();
    // Comes after the timed loop: drawing still queued is finished here and not left to run into
    // the next benchmark.
    glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsoleRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearAndSwap(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no X display with OpenGL");
        return;
    }
    // Takes the same swap as the refresh, so the gap between the two results is the console's own
    // drawing.
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLContext_SwapBuffers();
    }
    glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
