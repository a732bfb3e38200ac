// Whole frames of the start map on a real context (./test gives an X server with Xvfb) against
// pictures checked in beside this file (TGA; with MORVEK_UPDATE_GOLDEN set they are written
// instead: look at them before checking them in). The eye stands at the start, looking north.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "core/zone.h"
#include "gl/lightmaps.h"
#include "gl/scene.h"
#include "gl/screen_update.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "platform/gl_context.h"
#include "render/light.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/gl/sample_map.h"
#include "tests/gl/shared_window.h"
#include "tests/support/engine.h"

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 480;

bool SetUpOnce() {
    TestEngine_Init();
    static std::string basedir = MORVEK_SAMPLE_DIR;
    static char program[] = "morvek-test";
    static char option[] = "-basedir";
    static char* args[] = {program, option, basedir.data()};
    COM_SetupArgs(3, args);
    cl_conn.state = CONN_DISCONNECTED;
    COM_SetupSearchPath();
    host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
    host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!GLTest_OpenSharedWindow(kWidth, kHeight)) return false;
    GL_SetDefaultState();
    gl_video.usable = true;
    VID_ApplyPalette(host_palette);
    Mod_InitNoVis();
    GL_TextureSetup();
    if (!Cvar_Lookup(r_norefresh.name)) R_Setup();
    for (cvar_rec_t* v : {&gl_ztrick, &chase_active})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
    if (!Cvar_Lookup("gl_contrast")) R_RegisterViewVariables();
    return true;
}

class GlSceneFrame : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        static const bool ready = SetUpOnce();
        ASSERT_TRUE(ready) << GLContext_Error();
        ASSERT_TRUE(GLContext_MakeCurrent());
        gl_video.usable = true;
        gl_video.gamma_allowed = true;
        gl_video.gamma_active = false;
        GL_SetDefaultState();
        // One texture unit, the palette's colours and light maps as a start gives them.
        multitexture_ = gl_video.multitexture;
        gl_video.multitexture = false;
        VID_ApplyPalette(host_palette);
        GL_ChooseLightmapFormat();
        gl_textures.bound = -1;
        vid.width = kWidth;
        vid.height = kHeight;
        vid.colormap = host_colormap;
        gl_screen = {};
        gl_screen.draw_width = kWidth;
        gl_screen.draw_height = kHeight;
        r_envmap_active = 0;
        for (const char* name : {"gl_ztrick", "gl_clear", "gl_flashblend", "r_shadows", "gl_polyblend"})
            saved_.emplace_back(name, Cvar_Lookup(name)->text);
        Cvar_Set("gl_ztrick", "0");
        Cvar_Set("gl_clear", "1");
        V_ComputeGammaTable(1.0f);
        for (auto& c : cl.color_shifts) c.percent = 0;

        // Models and textures as at a program's start: other tests of this process loaded some
        // without a context, or in a context of their own.
        Mod_ClearModels();
        mark_ = Hunk_GetLowUsed();
        gl_textures.slots.clear();
        GlShowSampleMap("maps/start.bsp");
        cl.time = cl.prev_time = 1.0;
        host_elapsed_time = 0; // the sky's and the liquids' clock
        cl.maxclients = 2;
        cl.items = 0;
        cl.stats[CSTAT_HEALTH] = 100;
        cl.view_ent_num = 1;
        scores_ = std::make_unique<player_score_t[]>(2);
        cl.scores = scores_.get();
        std::memset(cl_dyn_lights, 0, sizeof(cl_dyn_lights));
        cl_render_list.count = 0;
        R_ResetParticles();

        r_viewdef = {};
        r_viewdef.view_rect = {0, 0, kWidth, kHeight, nullptr};
        r_viewdef.horizontal_fov = 90;
        r_viewdef.vertical_fov = static_cast<float>(2 * std::atan(0.75) * 180 / 3.14159265358979);
        r_viewdef.eye_origin[1] = -160;
        r_viewdef.eye_origin[2] = 46;
        r_viewdef.eye_angles[1] = 90;
    }
    void TearDown() override {
        for (const auto& [name, text] : saved_) Cvar_Set(name.c_str(), text.c_str());
        for (int i = 0; i < 3; i++) cl_entity_slots[i] = scene_entity_t{};
        cl.view_weapon = scene_entity_t{};
        cl_render_list.count = 0;
        cl.scores = nullptr;
        cl.world = nullptr;
        for (model_rec_t*& m : cl.precached_models) m = nullptr;
        R_ResetParticles();
        Mod_ClearModels();
        Hunk_FreeToLowMark(mark_);
        gl_video.multitexture = multitexture_;
    }

    // An entity of the model, facing the eye, in the frame's list.
    scene_entity_t* Show(scene_entity_t* entity, const char* model, float x, float y, float z) {
        *entity = scene_entity_t{};
        entity->model = Mod_FindAndLoad(model, 1);
        entity->origin[0] = x;
        entity->origin[1] = y;
        entity->origin[2] = z;
        entity->angles[1] = 270;
        entity->colormap = vid.colormap;
        cl_render_list.entities[cl_render_list.count++] = entity;
        return entity;
    }
    // Player slot n (1 or 2) in the colours, its skin translated.
    void ShowPlayer(int n, int colours, float x, float y) {
        scene_entity_t* player = Show(&cl_entity_slots[n], "progs/player.mdl", x, y, 24);
        cl.scores[n - 1].colors = colours;
        player->colormap = cl.scores[n - 1].translation[0];
        R_TranslateSkin(n - 1);
    }
    void ShowViewWeapon() {
        cl.view_weapon = scene_entity_t{};
        cl.view_weapon.model = Mod_FindAndLoad("progs/v_blaster.mdl", 1);
        for (int i = 0; i < 3; i++) {
            cl.view_weapon.origin[i] = r_viewdef.eye_origin[i];
            cl.view_weapon.angles[i] = r_viewdef.eye_angles[i];
        }
        cl.view_weapon.colormap = vid.colormap;
    }
    static void Render() {
        R_PushDynamicLights();
        R_RenderView();
    }

    static std::string Frame() {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
        GL_ReadDrawingRectangle(pixels.data(), kWidth, kHeight);
        uint8_t header[TGA_HEADER_SIZE];
        SCR_TgaHeader(header, kWidth, kHeight);
        return std::string(reinterpret_cast<char*>(header), TGA_HEADER_SIZE) +
               std::string(reinterpret_cast<char*>(pixels.data()), pixels.size());
    }
    // Whether the frame matches the picture (or, with MORVEK_UPDATE_GOLDEN, was written as it);
    // what differs is printed.
    static bool MatchesGolden(const std::string& name, bool exact) {
        const std::string frame = Frame();
        const std::string path = std::string(MORVEK_SOURCE_DIR) + "/tests/gl/golden/" + name;
        if (std::getenv("MORVEK_UPDATE_GOLDEN")) {
            FILE* out = std::fopen(path.c_str(), "wb");
            if (!out) return false;
            std::fwrite(frame.data(), 1, frame.size(), out);
            std::fclose(out);
            return true;
        }
        FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            std::fprintf(stderr, "%s is missing\n", path.c_str());
            return false;
        }
        std::string golden;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) golden.append(buffer, n);
        std::fclose(in);
        if (golden.size() != frame.size() || golden.compare(0, TGA_HEADER_SIZE, frame, 0, TGA_HEADER_SIZE) != 0) {
            std::fprintf(stderr, "%s: another size\n", name.c_str());
            return false;
        }
        if (exact) {
            size_t first = TGA_HEADER_SIZE;
            while (first < frame.size() && golden[first] == frame[first]) first++;
            if (first == frame.size()) return true;
            std::fprintf(stderr, "%s: differs from byte %zu\n", name.c_str(), first);
            return false;
        }
        // Channels within 2: rasterisers may round a blend or an edge differently.
        size_t off = 0;
        for (size_t i = TGA_HEADER_SIZE; i < frame.size(); i++)
            if (std::abs(int(uint8_t(golden[i])) - int(uint8_t(frame[i]))) > 2) off++;
        if (off > frame.size() / 1000) {
            std::fprintf(stderr, "%s: %zu channels off by more than 2\n", name.c_str(), off);
            return false;
        }
        return true;
    }
    // Each frame is drawn in a process of its own, as the program draws it: other tests of this
    // process leave textures, tables and models of their own behind.
    template <typename F>
    void ExpectFrame(const char* name, F draw, bool exact = false) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                draw();
                Render();
                std::_Exit(MatchesGolden(name, exact) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << name;
    }

    std::vector<std::pair<std::string, std::string>> saved_;
    std::unique_ptr<player_score_t[]> scores_;
    int mark_ = 0;
    bool multitexture_ = false;
};

// Two players in their colours (0x4D: shirt 64.., trousers reversed from 223; 0x93: shirt
// reversed from 159, trousers 48..), the torch model lit full, the blaster at the lower right,
// a spark sprite, an explosion's particles 16 frames of 1/64 s after it went off, and a light's
// orange glow to the left.
TEST_F(GlSceneFrame, PlayersTorchSpriteParticlesGlowAndTheBlaster) {
    ExpectFrame("scene_entities_640x480.tga", [this] {
    ShowPlayer(1, 0x4D, -48, -60);
    ShowPlayer(2, 0x93, 48, -60);
    Show(&cl_entity_slots[3], "progs/flame2.mdl", 0, -40, 8);
    Show(&cl_entity_slots[4], "progs/spark.spr", 24, -100, 40);
    ShowViewWeapon();
    const float blast[3] = {0, -20, 60};
    COM_SeedRand(27);
    R_SpawnExplosion(blast);
    for (int i = 0; i < 16; i++) R_AdvanceParticles(1.0f / 64, 800, [](const particle_rec_t*) {});
    cl_dyn_lights[0] = {{-30, -90, 60}, 150, 10, 0, 0, 0};
    });
}

// The lights on the world's faces instead of glows, and shadows: the player beside the light
// (left) lit bright, the other far from it at the light of the floor only.
TEST_F(GlSceneFrame, ShadowsAndADynamicLightOnAPlayer) {
    ExpectFrame("scene_shadows_640x480.tga", [this] {
    Cvar_Set("gl_flashblend", "0");
    Cvar_Set("r_shadows", "1");
    ShowPlayer(1, 0x4D, -48, -70);
    ShowPlayer(2, 0x93, 60, -30);
    cl_dyn_lights[0] = {{-48, -90, 40}, 200, 10, 0, 0, 0};
    });
}

// The world alone (with the door and the platform the map's entities bring) on Mesa's softpipe
// without its code generator: the same bytes on any x86-64 and from every build of ours, so
// these frames are compared byte for byte. The rasteriser is chosen before the process's
// context is made: each frame is drawn in a new process, which inherits this environment.
class GlWorldFrame : public GlSceneFrame {
protected:
    void SetUp() override {
        for (const char* name : {"LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "DRAW_USE_LLVM"}) {
            const char* value = std::getenv(name);
            environment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        setenv("DRAW_USE_LLVM", "0", 1);
        GlSceneFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* name : {"r_waterwarp", "r_wateralpha", "r_drawviewmodel"})
            saved_.emplace_back(name, Cvar_Lookup(name)->text);
        Cvar_Set("r_drawviewmodel", "0");
        cl.maxclients = 1;
        // The sample game's light styles: 0 steady, 1 a flicker, 2 a slow pulse.
        const char* const styles[] = {"m", "mnmlmnomlmnmmlkmnomm", "ghijklmnopqrqponmlkjih"};
        std::memset(cl_style_ramps, 0, sizeof(cl_style_ramps));
        for (int i = 0; i < 3; i++) {
            cl_style_ramps[i].length = static_cast<int32_t>(std::strlen(styles[i]));
            std::strncpy(cl_style_ramps[i].pattern, styles[i], STYLE_PATTERN_SIZE - 1);
        }
        // The door in the hall's north wall and the lava room's platform, where the map puts them.
        cl.precached_models[2] = Mod_FindAndLoad("*1", 1);
        cl.precached_models[3] = Mod_FindAndLoad("*2", 1);
        for (int i = 0; i < 2; i++) {
            cl_entity_slots[2 + i] = scene_entity_t{};
            cl_entity_slots[2 + i].model = cl.precached_models[2 + i];
            cl_render_list.entities[cl_render_list.count++] = &cl_entity_slots[2 + i];
        }
    }
    void TearDown() override {
        GlSceneFrame::TearDown();
        cl_entity_slots[3] = scene_entity_t{};
        for (auto& [name, value] : environment_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::memset(cl_style_ramps, 0, sizeof(cl_style_ramps));
    }
    static void LookFrom(float x, float y, float z, float yaw, float pitch) {
        r_viewdef.eye_origin[0] = x;
        r_viewdef.eye_origin[1] = y;
        r_viewdef.eye_origin[2] = z;
        r_viewdef.eye_angles[0] = pitch;
        r_viewdef.eye_angles[1] = yaw;
        r_viewdef.eye_angles[2] = 0;
    }
    // Whether the frames of this process come from the pinned rasteriser.
    static bool OnSoftpipe() {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return renderer && std::strstr(renderer, "softpipe");
    }
    template <typename F>
    void ExpectWorldFrame(const char* name, F draw) {
        ExpectFrame(
            name,
            [&draw] {
                if (!OnSoftpipe()) {
                    std::fprintf(stderr, "not on softpipe: %s\n", glGetString(GL_RENDERER));
                    std::_Exit(2);
                }
                draw();
            },
            true);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
};

// The hall from the player start, turned a little east and up: the sky window's clouds at the
// top, the north brick wall lit warm and the closed door in it between the two riveted pillars,
// the stone east wall with its passage, the tiled floor, and the pool's rim and blue water at the
// lower right.
TEST_F(GlWorldFrame, TheHallFromThePlayerStart) {
    ExpectWorldFrame("world_hall_640x480.tga", [] {
        // "fov 110": the pillars, the pool and the sky window at once from where the player stands.
        r_viewdef.horizontal_fov = 110;
        r_viewdef.vertical_fov = SCR_ComputeFovY(110, kWidth, kHeight);
        LookFrom(0, -160, 46, 80, -5);
    });
}

// The lava room from its door, looking down on it with light style 1 at 'k' and style 2 at 'p'
// (step 14 of their patterns, 1.45 s): the pit's lava filling the lower half inside its stone
// rim, the striped platform beyond it before the ledge's brick front, the steps up the east side
// on the right and the ledge's trim along the top. (The door is behind the eye.)
TEST_F(GlWorldFrame, TheLavaRoomWithItsStylesAwayFromNormal) {
    ExpectWorldFrame("world_lava_640x480.tga", [] {
        cl.time = cl.prev_time = 1.45;
        LookFrom(0, 520, 96, 90, 25);
    });
}

// Under the pool's water, looking up through it with the view warped and the water half
// transparent: the hall above seen blue through the surface (the sky window's clouds, the light
// fixture, the pillars and the walls), and the pool's grey stone walls around the bottom edge,
// under the surface and so drawn clear.
TEST_F(GlWorldFrame, InsideThePoolLookingUp) {
    ExpectWorldFrame("world_pool_640x480.tga", [] {
        Cvar_Set("r_waterwarp", "1");
        Cvar_Set("r_wateralpha", "0.5");
        LookFrom(144, -200, -60, 90, -50);
    });
}
} // namespace
