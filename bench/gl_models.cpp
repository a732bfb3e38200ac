// The OpenGL scene on an X display (Xvfb with Mesa's software rasteriser in ./test's setting):
// the start map at 640 x 480 with 64 player models (8 x 8, in view, frames cycling), R_RenderView
// and glFinish a frame, in alias models drawn per second; beside it the same frame with
// "r_drawentities 0". Run: xvfb-run -a build/bench/bench_gl_models
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "gl/scene.h"
#include "gl/screen_update.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "platform/gl_context.h"
#include "render/renderer.h"
#include "tests/gl/sample_map.h"
#include "tests/support/harness.h"

namespace {
// Ready() brings up the window, the GL state, the map and a block of player entities once, and
// reports whether that worked. Frames() then renders the fixed view repeatedly, and the two
// benchmarks differ only in the value they give "r_drawentities". The difference between their
// times is therefore what the 64 models cost. The players array is shared: Ready() puts its
// addresses in cl_render_list and Frames() changes the animation frame through it.
constexpr int kSide = 8;
scene_entity_t players[kSide * kSide];

bool Ready() {
    // The static keeps the first outcome, a failure included, so a machine without a display is
    // not tried again by the second benchmark.
    static const bool ready = [] {
        if (!std::getenv("DISPLAY")) return false;
        Harness_BootCore("bench_gl_models", 64 * 1024 * 1024, false, {"-basedir", MORVEK_SAMPLE_DIR});
        cl_conn.state = CONN_DISCONNECTED;
        COM_SetupSearchPath();
        host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
        host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
        // SDL reads the driver choice when video starts, so this has to come before the call
        // below.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Each step needs the one before it, and the chain stops at the first that fails.
        if (!GLContext_StartVideo() || !GLContext_OpenWindow("GLMorvek", 640, 480) || !GLContext_CreateContext() ||
            !GLContext_MakeCurrent())
            return false;
        // With vertical sync on, swaps would wait for the display and cap the frame rate.
        GLContext_SetSwapInterval(0);
        GL_SetDefaultState();
        gl_video.draw_width = gl_screen.draw_width = 640;
        gl_video.draw_height = gl_screen.draw_height = 480;
        gl_video.usable = true;
        VID_ApplyPalette(host_palette);
        vid.width = 640;
        vid.height = 480;
        vid.colormap = host_colormap;
        Mod_InitNoVis();
        GL_TextureSetup();
        R_Setup();
        R_RegisterViewVariables();
        for (cvar_rec_t* v : {&gl_ztrick, &chase_active}) Cvar_RegisterVariable(v, nullptr);
        Cvar_Set("gl_ztrick", "0");
        Cvar_Set("gl_clear", "1");
        V_ComputeGammaTable(1.0f);
        GlShowSampleMap("maps/start.bsp");
        model_rec_t* player = Mod_FindAndLoad("progs/player.mdl", 1);
        // Eight rows of eight, 40 units apart, ahead of an eye raised over the start.
        for (int i = 0; i < kSide * kSide; i++) {
            scene_entity_t& e = players[i];
            e.model = player;
            e.colormap = vid.colormap;
            // Columns run from -140 to 140, centred on x = 0, and rows from y = -100 to 180. The
            // eye at y = -300 looks along +y and 15 degrees down, while yaw 270 turns the players
            // to face it.
            e.origin[0] = static_cast<float>((i % kSide) - kSide / 2) * 40 + 20;
            e.origin[1] = static_cast<float>(i / kSide) * 40 - 100;
            e.origin[2] = 24;
            e.angles[1] = 270;
            // The list holds pointers, so the entities must outlive this function; the array is at
            // namespace scope for that.
            cl_render_list.entities[cl_render_list.count++] = &e;
        }
        r_viewdef.view_rect = {0, 0, 640, 480, nullptr};
        r_viewdef.horizontal_fov = 90;
        // Matches the 90 degrees across at 640 x 480: half the width has tangent 1, half the
        // height 480 / 640 = 0.75, which gives about 73.7 degrees.
        r_viewdef.vertical_fov = static_cast<float>(2 * std::atan(0.75) * 180 / 3.14159265358979);
        r_viewdef.eye_origin[1] = -300;
        r_viewdef.eye_origin[2] = 120;
        r_viewdef.eye_angles[0] = 15;
        r_viewdef.eye_angles[1] = 90;
        return true;
    }();
    return ready;
}

void Frames(benchmark::State& state, const char* drawentities) {
    if (!Ready()) {
        state.SkipWithError("no X display with OpenGL");
        return;
    }
    Cvar_Set("r_drawentities", drawentities);
    // The model is set by Ready(), so this must stay after the check above.
    const int frames = players[0].model->frame_count;
    int frame = 0;
    for (auto _ : state) {
        // Wraps to 0 after the last frame. All players show the same one, starting from 1 where
        // the model has more than one.
        frame = (frame + 1) % frames;
        for (scene_entity_t& e : players) e.frame = frame;
        R_RenderView();
        // GL calls may return before the drawing is done; waiting here charges each frame's work
        // to its own iteration.
        glFinish();
    }
    state.counters["frames"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Goes by the first character of the setting: "1" counts 64 models a frame, "0" none.
    const double models = drawentities[0] == '1' ? kSide * kSide : 0;
    state.counters["models"] = benchmark::Counter(double(state.iterations()) * models, benchmark::Counter::kIsRate);
}

void BM_SixtyFourPlayers(benchmark::State& state) { Frames(state, "1"); }
// Wall-clock time, because a software rasteriser can work on other threads, whose CPU time the
// default measure leaves out.
BENCHMARK(BM_SixtyFourPlayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameFrameWithoutEntities(benchmark::State& state) { Frames(state, "0"); }
BENCHMARK(BM_SameFrameWithoutEntities)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
