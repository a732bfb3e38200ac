// Whole OpenGL frames of the start map through R_RenderView at 640 x 480 on an X display (Xvfb
// with Mesa's software rasteriser in ./test's setting), each ended by glFinish, in frames per
// second, from the software scene benchmark's three eyes: the world alone, then with its door and
// platform. Beside each, the software renderer's figure for the same eye and size, measured by
// running bench_scene in the same run ("soft_fps"). Run: xvfb-run -a build/bench/bench_gl_world
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "platform/gl_context.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/support/harness.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct eye_t {
    const char* name;
    float origin[3];
    float yaw;
};
// The software scene benchmark's eyes (bench/scene.cpp), in its order.
const eye_t EYES[] = {{"start", {0, -160, 46}, 90}, {"lava", {0, 520, 96}, 90}, {"west", {-560, -420, 64}, 237}};

scene_entity_t* AddBrushEntity(int slot, const char* name) {
    scene_entity_t* entity = &cl_entity_slots[slot];
    *entity = scene_entity_t{};
    entity->model = Mod_FindAndLoad(name, 1);
    cl_render_list.entities[cl_render_list.count++] = entity;
    return entity;
}

bool Ready() {
    static const bool ready = [] {
        if (!std::getenv("DISPLAY")) return false;
        Harness_BootCore("bench_gl_world", 64 * 1024 * 1024, false, {"-basedir", MORVEK_SAMPLE_DIR});
        cl_conn.state = CONN_DISCONNECTED;
        COM_SetupSearchPath();
        host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!GLContext_StartVideo() || !GLContext_OpenWindow("GLMorvek", kWidth, kHeight) ||
            !GLContext_CreateContext() || !GLContext_MakeCurrent())
            return false;
        GLContext_SetSwapInterval(0);
        GL_ReadDriverFacts();
        gl_video.draw_width = kWidth;
        gl_video.draw_height = kHeight;
        gl_video.usable = true;
        gl_video.gamma_allowed = true;
        VID_ApplyPalette(host_palette);
        vid.width = kWidth;
        vid.height = kHeight;
        GL_TextureSetup();
        Mod_InitNoVis();
        R_InitDefaultTexture();
        R_RegisterViewVariables();
        R_Setup();
        V_ComputeGammaTable(1.0f);
        model_rec_t* world = Mod_FindAndLoad("maps/start.bsp", 1);
        cl.world = world;
        cl.maxclients = 1;
        cl.stats[CSTAT_HEALTH] = 100;
        cl.precached_models[1] = world;
        cl.precached_models[2] = Mod_FindAndLoad("*1", 1);
        cl.precached_models[3] = Mod_FindAndLoad("*2", 1);
        R_StartMap();
        AddBrushEntity(2, "*1");
        AddBrushEntity(3, "*2");
        Cvar_Set("r_drawviewmodel", "0");
        return true;
    }();
    return ready;
}

// The software renderer's frames a second for the eye at 640 x 480, from bench_scene's JSON.
double SoftwareFps(int eye, bool entities) {
    static std::map<int, double> figures;
    const int key = eye * 2 + entities;
    if (figures.count(key)) return figures[key];
    char command[512];
    std::snprintf(command, sizeof(command),
                  "%s/../bench/bench_scene --benchmark_filter='BM_SceneFrame/size:1/eye:%d/entities:%d$' "
                  "--benchmark_format=json 2>/dev/null",
                  MORVEK_BIN_DIR, eye, entities ? 1 : 0);
    double fps = 0;
    if (FILE* pipe = popen(command, "r")) {
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
        const size_t at = out.find("\"fps\":");
        if (at != std::string::npos) fps = std::atof(out.c_str() + at + 6);
    }
    return figures[key] = fps;
}

void BM_GlWorldFrame(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no X display with OpenGL");
        return;
    }
    const eye_t& eye = EYES[state.range(0)];
    const bool entities = state.range(1) != 0;
    Cvar_Set("r_drawentities", entities ? "1" : "0");
    r_viewdef.view_rect = {0, 0, kWidth, kHeight, nullptr};
    r_viewdef.horizontal_fov = 90;
    r_viewdef.vertical_fov = 73.74f;
    for (int i = 0; i < 3; i++) {
        r_viewdef.eye_origin[i] = eye.origin[i];
        r_viewdef.eye_angles[i] = 0;
    }
    r_viewdef.eye_angles[1] = eye.yaw;
    R_RenderView(); // light maps built, textures resident
    glFinish();
    for (auto _ : state) {
        R_RenderView();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["soft_fps"] = SoftwareFps(static_cast<int>(state.range(0)), entities);
    state.SetLabel(std::string(eye.name) + (entities ? " +door +platform" : " world only") + " on " + gl_video.renderer);
    Cvar_Set("r_drawentities", "1");
}
BENCHMARK(BM_GlWorldFrame)
    ->ArgNames({"eye", "entities"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
