// The OpenGL scene on a real context (./test gives an X server with Xvfb) over a hand-built floor
// world: the viewport and frustum, the depth halves, alias lighting and shading rows, the light
// glows, the view weapon's alpha, the mirror's reflected eye, "r_speeds" and "timerefresh".
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "gl/model_alias.h"
#include "gl/scene.h"
#include "gl/screen_update.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "platform/gl_context.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/time_refresh.h"
#include "core/mathlib.h"
#include "tests/gl/shared_window.h"
#include "tests/support/engine.h"
#include "tests/render/tiny_world.h"

namespace {
// Each test sets up global engine state by hand, calls one scene function on the real context, and
// then reads the result back from OpenGL state, from pixels or from the renderer's globals. One
// window and context serve the whole process, so the fixture puts the client, variables, view and
// screen into a known state before a test and gives the variables their old texts back afterwards.
// Tests that compare pixels clear with R_ClearBuffers, draw with R_DrawScene and then read the
// middle of the back buffer. Pointers that a test puts into engine globals must be taken out
// before the objects behind them go away.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The bit of cl.items that the view weapon test sets to have the weapon drawn with gl_ringalpha.
constexpr int32_t kInvisibility = 0x80000;

// The variable table outlives a single test, so a name already registered is left alone. A
// variable added here gets no change callback.
void RegisterOnce(cvar_rec_t* v) {
    if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
}

// SetUp resets this count but not present_buffer, so the buffer means something once presents is
// at least 1.
int presents = 0;
GLint present_buffer = 0;
// Takes the place of the window's present step through gl_screen_io. It notes the draw buffer in
// force at the moment of the call, which shows whether the code had already switched back from the
// front buffer.
void CountPresent(view_rect_t*) {
    presents++;
    glGetIntegerv(GL_DRAW_BUFFER, &present_buffer);
}

// Runs once for the process, from a static in SetUp. SDL reads the driver name when video starts,
// so the variable is set before the window opens, and GL_SetDefaultState needs the context that
// comes with the window. On false nothing after the window has been set up.
bool ContextOnce() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!GLTest_OpenSharedWindow(kWidth, kHeight)) return false;
    GL_SetDefaultState();
    gl_video.usable = true;
    // The set-up's variables in its own order (other tests check that order in this process).
    if (!Cvar_Lookup(r_norefresh.name)) R_Setup();
    // SetUp takes the text of both names through Cvar_Lookup, so they have to be registered by
    // then.
    for (cvar_rec_t* v : {&gl_ztrick, &chase_active}) RegisterOnce(v);
    if (!Cvar_Lookup("gl_contrast")) R_RegisterViewVariables();
    return true;
}

// A floor world (z = 0, light samples of 128) with one alias model: a single triangle facing the
// eye 50 units ahead, covering the middle of the view, textured white.
class GlScene : public TinyWorld {
protected:
    // The display check comes before anything that needs OpenGL, so a machine without an X server
    // skips the test. The old variable texts are saved before the overrides run, and the triangle
    // is built last, when textures can be loaded.
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        TinyWorld::SetUp();
        // The first test opens the context and the later ones reuse the result. A failure is
        // remembered too: later tests then stop at the assertion without a second try.
        static const bool ready = ContextOnce();
        ASSERT_TRUE(ready) << GLContext_Error();
        ASSERT_TRUE(GLContext_MakeCurrent());
        w_.model.nodes = &w_.nodes[2];
        cl_entity_slots[0].model = &w_.model;
        // With one client, slot 1 is the player: the alias light test expects the player's minimum
        // light there, and the mirror test expects that slot to be added.
        cl.maxclients = 1;
        cl.items = 0;
        cl.stats[CSTAT_HEALTH] = 100;
        cl.view_ent_num = 1;
        cl_render_list.count = 0;
        // A tint left by an earlier test would mix into v_blend, where the glow test expects exact
        // values.
        for (auto& c : cl.color_shifts) c.percent = 0;
        V_ComputeGammaTable(1.0f);
        saved_.clear();
        for (const char* name : {"gl_ztrick", "gl_clear", "gl_cull", "r_drawentities", "r_drawviewmodel", "gl_ringalpha",
                                 "r_mirroralpha", "gl_flashblend", "r_speeds", "r_shadows", "chase_active",
                                 "gl_polyblend", "gl_contrast"})
            saved_.emplace_back(name, Cvar_Lookup(name)->text);
        // The common starting point. gl_ztrick 0 uses the whole depth range, gl_clear 1 wipes the
        // colours so that pixels can be compared with a bare background, and r_speeds 0 keeps
        // captured output free of its line. Tests change single values from here.
        for (const char* line : {"gl_ztrick 0", "gl_clear 1", "gl_cull 0", "r_drawentities 1", "r_drawviewmodel 1",
                                 "gl_ringalpha 0.4", "r_mirroralpha 1", "gl_flashblend 1", "r_speeds 0",
                                 "r_shadows 0", "chase_active 0", "gl_polyblend 1", "gl_contrast 1"})
            Cmd_RunString(line, CMD_SOURCE_LOCAL);
        gl_video.usable = true;
        gl_video.gamma_allowed = true;
        gl_video.gamma_active = false;
        // No texture has the number -1, so a binding remembered from an earlier test cannot pass
        // for the current one.
        gl_textures.bound = -1;
        vid.width = kWidth;
        vid.height = kHeight;
        // This wipes the whole screen state, so the drawing size has to be filled in after it.
        gl_screen = {};
        gl_screen.draw_width = kWidth;
        gl_screen.draw_height = kHeight;
        gl_screen_io.present = CountPresent;
        presents = 0;
        r_envmap_active = 0;
        // Zero angles look along +x from 50 units above the floor, which is why the tests place
        // what they want seen at positive x and z 50.
        SetView(kHeight, {0, 0, 50}, {0, 0, 0});
        BuildTriangleModel();
    }
    // GoogleTest calls this even when SetUp skipped or failed. The saved list may then be empty
    // and the cache pointer null, and both steps cope with that.
    void TearDown() override {
        // Other tests of this process read the set-up's starting values.
        for (const auto& [name, text] : saved_) Cvar_Set(name.c_str(), text.c_str());
        // The cache block was allocated for triangle_.cache, a member of this fixture, so it is
        // released while that member still exists.
        if (triangle_.cache.data) Cache_Free(&triangle_.cache);
        cl_entity_slots[0].model = nullptr;
        cl.view_weapon.model = nullptr;
        TinyWorld::TearDown();
    }

    // Both fields of view are 90 degrees whatever the height, so the four side planes lie 45
    // degrees from the view direction. The width comes from vid.width, which must be set before
    // the call.
    static void SetView(int height, std::array<float, 3> origin, std::array<float, 3> angles) {
        r_viewdef.view_rect = {0, 0, vid.width, height, nullptr};
        r_viewdef.horizontal_fov = 90;
        r_viewdef.vertical_fov = 90;
        for (int i = 0; i < 3; i++) {
            r_viewdef.eye_origin[i] = origin[i];
            r_viewdef.eye_angles[i] = angles[i];
        }
    }

    // Builds the model as one cache block: the header, then the command list, then the vertices.
    // The header holds byte offsets from its own start, not pointers.
    void BuildTriangleModel() {
        std::strcpy(triangle_.name, "progs/triangle.mdl");
        triangle_.kind = MODEL_ALIAS;
        for (int i = 0; i < 3; i++) {
            triangle_.bounds_min[i] = -16;
            triangle_.bounds_max[i] = 16;
        }
        const int32_t head_size = GL_AliasHeaderSize(1);
        const int32_t commands = head_size;                 // -3 (a fan), three (s, t), 0
        // The list has eight 4-byte words: the count, six floats and the closing 0. The vertices
        // therefore start 32 bytes after it.
        const int32_t poses = commands + 8 * 4;             // one pose of 3 vertices
        // A packed vertex takes 4 bytes, three for the position and one for the normal's index, so
        // three of them need 3 * 4 bytes.
        auto* head = static_cast<gl_alias_hdr_t*>(Cache_Alloc(&triangle_.cache, poses + 3 * 4, "triangle"));
        ASSERT_NE(head, nullptr);
        std::memset(head, 0, poses + 3 * 4);
        for (int i = 0; i < 3; i++) head->scale[i] = 1;
        // Packed positions are unsigned bytes. With a scale of 1, an origin of -100 turns the
        // stored 0..200 into -100..100 for y and z, while x keeps its stored value.
        head->scale_origin[1] = head->scale_origin[2] = -100;
        head->skin_count = 1;
        head->vertex_count = 3;
        head->triangle_count = 1;
        head->frame_count = 1;
        head->pose_count = 1;
        head->pose_vertex_count = 3;
        head->command_list = commands;
        head->pose_data = poses;
        // First pose 0, one pose, 0.1 seconds a pose. The animation test later overwrites this
        // entry with a group of three.
        head->frames[0] = {0, 1, 0.1f, "tri"};
        // Index 254 reads white, whatever the palette.
        for (int k = 0; k < 4; k++) gl_video.table_8to24[254 * 4 + k] = 255;
        const std::vector<uint8_t> white(64, 254);
        const int texture = GL_LoadTexture("scene-white", 8, 8, white.data(), 0, 0);
        // A skin has four texture numbers that take turns with the clock. Giving all four the same
        // texture makes the drawing independent of cl.time.
        for (int& n : head->texture_numbers[0]) n = texture;
        int32_t* words = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(head) + commands);
        const float st = 0.5f;
        words[0] = -3;
        // The list mixes integers and floats in 32-bit words, so the floats are copied bit for
        // bit. All vertices use (0.5, 0.5), the middle of the white texture.
        for (int k = 0; k < 6; k++) std::memcpy(&words[1 + k], &st, 4);
        words[7] = 0;
        auto* v = reinterpret_cast<packed_vertex_t*>(reinterpret_cast<uint8_t*>(head) + poses);
        // After scale and origin the corners are (50, -100, -100), (50, 100, -100) and (50, 0,
        // 100). At 50 units a 90 degree view reaches 50 units to each side, and at eye level the
        // triangle is exactly that wide, so the middle pixel is well inside it. The shared normal
        // index 0 gives one even shade.
        v[0] = {{50, 0, 0}, 0};
        v[1] = {{50, 200, 0}, 0};
        v[2] = {{50, 100, 200}, 0};
    }

    // Takes y from the top, while OpenGL counts rows from the bottom: y 240 reads row 480 - 1 -
    // 240 = 239. The bytes come back as ints, so differences can go negative and failures print as
    // numbers.
    static std::vector<int> Pixel(int x, int y) {
        uint8_t rgb[3];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // Uses the same top-down y as Pixel. The starting -1 lies outside the depth range, so a read
    // that delivers nothing cannot look like a real depth.
    static float DepthAt(int x, int y) {
        float d = -1;
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }

    model_rec_t triangle_{};
    // Name and text of each variable that SetUp overrides. The texts are copies, since the
    // overrides replace the originals.
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Checks the scaling from 2D units to drawing pixels, the flip to OpenGL's bottom-up origin, and
// that the extra pixel never reaches past the drawing's edge.
TEST_F(GlScene, TheViewportFollowsTheViewRectangleWithAPixelOfSlack) {
    // A 320 x 200 2D area on a 640 x 480 drawing: 0, 24 and 48 status-bar lines.
    vid.width = 320;
    vid.height = 200;
    struct {
        int sbar_lines;
        GLint viewport[4];
    } cases[] = {{0, {0, 0, 640, 480}}, {24, {0, 56, 640, 424}}, {48, {0, 114, 640, 366}}};
    // The scales are 640 / 320 = 2 and 480 / 200 = 2.4. With 24 status-bar lines the view ends 24
    // * 2.4 = 57.6 pixels above the bottom, cut to 57 and lowered by one to 56, which leaves 480 -
    // 56 = 424 rows. With 48 lines it is 115.2, so 114 and 366.
    for (const auto& c : cases) {
        r_viewdef.view_rect = {0, 0, 320, 200 - c.sbar_lines, nullptr};
        R_SetupViewTransform();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(c.viewport, c.viewport + 4))
            << c.sbar_lines;
    }
    // A smaller view is widened by one pixel on every side inside the drawing.
    r_viewdef.view_rect = {40, 20, 240, 150, nullptr};
    // Left 40 * 2 = 80 becomes 79 and right 280 * 2 = 560 becomes 561, a width of 482. The bottom
    // is (200 - 170) * 2.4 = 72, so 71, and the top 180 * 2.4 = 432, so 433, a height of 362.
    int viewport[4];
    R_ViewportOf(640, 480, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{79, 71, 482, 362}));
    // During envmap the view is the 256 x 256 corner.
    r_envmap_active = 1;
    // The small view rectangle from above is still set, so the flag alone must select the corner.
    // SetUp puts the flag back to 0 for the next test.
    R_SetupViewTransform();
    GLint envmap[4];
    glGetIntegerv(GL_VIEWPORT, envmap);
    EXPECT_EQ(std::vector<GLint>(envmap, envmap + 4), (std::vector<GLint>{0, 0, 256, 256}));
}

TEST_F(GlScene, TheFrustumFacesInwardAndCullsWholeBoxesOnly) {
    // A yaw of 30 degrees gives the side planes both an x and a y part, so swapped axes or a wrong
    // sign would show.
    SetView(kHeight, {0, 0, 50}, {0, 30, 0});
    R_DrawScene();
    // At 90 degrees each normal is the forward vector plus or minus right or up, scaled by the
    // square root of 1/2 to unit length. Forward is (c30, s30, 0) and right is (s30, -c30, 0), so
    // the first row is forward minus right.
    const float s = std::sqrt(0.5f);
    const float c30 = std::cos(30 * 3.14159265f / 180), s30 = std::sin(30 * 3.14159265f / 180);
    // Forward turned 45 degrees away from and toward the right axis, toward and away from up.
    const float expected[4][3] = {{s * (c30 - s30), s * (s30 + c30), 0},
                                  {s * (c30 + s30), s * (s30 - c30), 0},
                                  {s * c30, s * s30, s},
                                  {s * c30, s * s30, -s}};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(r_frustum[i].normal[j], expected[i][j], 1e-5) << i << " " << j;
        // The distance is the eye's own projection on the normal, so all four planes pass through
        // the eye.
        EXPECT_NEAR(r_frustum[i].distance, DotProduct(r_frustum[i].normal, r_viewdef.eye_origin), 1e-4);
        EXPECT_EQ(r_frustum[i].axis, 5);
    }
    // Tests a cube given by its centre and half its edge.
    auto outside = [](float x, float y, float z, float half) {
        const float mins[3] = {x - half, y - half, z - half}, maxs[3] = {x + half, y + half, z + half};
        return R_BoxOutsideFrustum(mins, maxs);
    };
    EXPECT_FALSE(outside(100 * c30, 100 * s30, 50, 16)); // ahead
    EXPECT_TRUE(outside(-100 * c30, -100 * s30, 50, 16)); // behind
    EXPECT_FALSE(outside(0, 0, 50, 16));                  // round the eye
    // The cube's lowest point is 400 - 16 - 50 = 334 units above the eye but at most about 122
    // ahead, and the top plane rises just one unit for each unit ahead.
    EXPECT_TRUE(outside(100 * c30, 100 * s30, 400, 16));  // high above the top plane
}

// With the trick on, one frame uses the near half of the depth range and the next uses the far
// half reversed, with the comparison turned round. The clear value has to follow: 1 is farthest
// under GL_LEQUAL and 0 is farthest under GL_GEQUAL.
TEST_F(GlScene, TheDepthTrickAlternatesHalvesAndStillClearsEachFrame) {
    struct half_t {
        float near_value, far_value;
        GLint function;
        float cleared;
    };
    auto frame = []() {
        // Stale depth from a frame before (or a resize) must not survive the clear.
        glClearDepth(0.3);
        glClear(GL_DEPTH_BUFFER_BIT);
        // The clear value is lasting OpenGL state. Back at 1, a reading of 0.3 afterwards can come
        // just from depth that R_ClearBuffers left behind.
        glClearDepth(1);
        R_ClearBuffers();
        float range[2];
        glGetFloatv(GL_DEPTH_RANGE, range);
        GLint function;
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        return half_t{range[0], range[1], function, DepthAt(320, 240)};
    };
    Cmd_RunString("gl_ztrick 1", CMD_SOURCE_LOCAL);
    // The counter chooses the half, so starting from a known value makes the first frame the near
    // one.
    r_ztrick_frame = 0;
    for (int i = 0; i < 2; i++) {
        // The two initialisers run left to right, so a is the earlier frame. The second round
        // shows that the halves keep alternating.
        half_t a = frame(), b = frame();
        EXPECT_FLOAT_EQ(a.near_value, 0);
        EXPECT_NEAR(a.far_value, 0.49999, 1e-6);
        EXPECT_EQ(a.function, GL_LEQUAL);
        EXPECT_FLOAT_EQ(a.cleared, 1);
        EXPECT_FLOAT_EQ(b.near_value, 1);
        EXPECT_FLOAT_EQ(b.far_value, 0.5);
        EXPECT_EQ(b.function, GL_GEQUAL);
        EXPECT_FLOAT_EQ(b.cleared, 0);
    }
    Cmd_RunString("gl_ztrick 0", CMD_SOURCE_LOCAL);
    half_t plain = frame();
    EXPECT_FLOAT_EQ(plain.near_value, 0);
    EXPECT_FLOAT_EQ(plain.far_value, 1);
    EXPECT_EQ(plain.function, GL_LEQUAL);
    EXPECT_FLOAT_EQ(plain.cleared, 1);
    // A translucent mirror keeps the near half for the scene.
    Cmd_RunString("r_mirroralpha 0.5", CMD_SOURCE_LOCAL);
    // gl_ztrick is still 0 here, so the limit of 0.5 comes from the mirror's alpha alone.
    half_t mirrored = frame();
    EXPECT_FLOAT_EQ(mirrored.far_value, 0.5);
    EXPECT_FLOAT_EQ(mirrored.cleared, 1);
}

TEST_F(GlScene, TheViewBlendMixesByTheNewAlpha) {
    for (float& c : v_blend) c = 0;
    R_AddToViewBlend(1, 0.5f, 0, 0.5f);
    EXPECT_EQ(std::vector<float>(v_blend, v_blend + 4), (std::vector<float>{1, 0.5f, 0, 0.5f}));
    // The combined alpha is 0.5 + 0.5 * (1 - 0.5) = 0.75, and the new colour's share of it is 0.5
    // / 0.75 = 2/3. Red keeps 1 * 1/3, green 0.5 * 1/3 = 1/6, and blue gets 2/3. Starting from
    // alpha 0, the first call's share was 1, so its colour was taken whole.
    R_AddToViewBlend(0, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(v_blend[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(v_blend[1], 1.0f / 6);
    EXPECT_FLOAT_EQ(v_blend[2], 2.0f / 3);
    EXPECT_FLOAT_EQ(v_blend[3], 0.75f);
}

// The table gives ambient and shade before the final factor of 0.005 on shade. Ambient is capped
// first and shade is then held to 192 minus ambient, so a sample of 200 gives 128 and 192 - 128 =
// 64. The flame and bolt models are picked out by name and ignore the floor.
TEST_F(GlScene, AliasLightComesFromTheFloorWithItsFloorsAndCaps) {
    scene_entity_t* player = &cl_entity_slots[1];
    scene_entity_t monster{};
    struct {
        const char* name;
        scene_entity_t* entity;
        uint8_t sample;
        float ambient, shade;
    } cases[] = {
        {"progs/triangle.mdl", player, 0, 8, 8},                   // a player in the dark
        {"progs/triangle.mdl", &monster, 0, 0, 0},                  // anything else may be black
        {"progs/triangle.mdl", &cl.view_weapon, 0, 24, 24},        // the view weapon
        {"progs/triangle.mdl", &cl.view_weapon, 100, 100, 92},     // shade held to 192 - ambient
        {"progs/triangle.mdl", &monster, 200, 128, 64},            // ambient capped at 128
        {"progs/flame.mdl", &monster, 0, 255, 255},
        {"progs/flame2.mdl", &monster, 200, 255, 255},
        {"progs/bolt2.mdl", &monster, 10, 255, 255},
    };
    for (const auto& c : cases) {
        // The same value in all samples makes the result independent of where on the floor the
        // entity stands.
        std::memset(w_.samples, c.sample, sizeof(w_.samples));
        model_rec_t model{};
        std::strcpy(model.name, c.name);
        c.entity->model = &model;
        c.entity->origin[0] = c.entity->origin[1] = 10;
        c.entity->origin[2] = 50;
        R_AliasSetupLighting(c.entity);
        EXPECT_FLOAT_EQ(r_alias_light.ambient, c.ambient) << c.name << " " << int(c.sample);
        EXPECT_FLOAT_EQ(r_alias_light.shade, c.shade * 0.005f) << c.name << " " << int(c.sample);
        // The model is local to this pass of the loop, and the player's slot and the view weapon
        // outlive it.
        c.entity->model = nullptr;
    }
    // A live dynamic light adds its reach to both before the caps.
    std::memset(w_.samples, 0, sizeof(w_.samples));
    model_rec_t model{};
    std::strcpy(model.name, "progs/triangle.mdl");
    monster.model = &model;
    // The light is 30 units above the entity and reaches 100, so it adds 100 - 30 = 70 over the
    // black floor.
    cl_dyn_lights[3] = {{10, 10, 80}, 100, 1, 0, 0, 0};
    R_AliasSetupLighting(&monster);
    EXPECT_FLOAT_EQ(r_alias_light.ambient, 70);
    // An expiry time behind the client's clock puts the light out.
    cl_dyn_lights[3].expire_time = -1;
    R_AliasSetupLighting(&monster);
    EXPECT_FLOAT_EQ(r_alias_light.ambient, 0);
}

TEST_F(GlScene, ShadingRowsAndAnimationStepsStayInRangeForAnyClockOrYaw) {
    struct {
        float yaw;
        int row;
    } yaws[] = {{0, 0}, {22.5f, 1}, {359, 15}, {-30, 15}, {720 + 45, 2}, {1e30f, 0}, {NAN, 0}};
    // A row covers 360 / 16 = 22.5 degrees. The quotient is cut toward zero and then wrapped to
    // 0..15: -30 gives -1.33, so -1, so row 15, and 765 gives 34, so row 2. Values that fit no
    // integer, and NaN, take row 0.
    for (const auto& y : yaws) EXPECT_EQ(R_ShadeDotRowOfYaw(y.yaw), y.row) << y.yaw;

    struct {
        double steps;
        int count, index;
    } steps[] = {{12.5, 4, 0}, {-0.5, 4, 3}, {-7, 3, 2}, {1e300, 4, 0}, {-1e300, 3, 0}, {NAN, 5, 0}, {5, 1, 0}};
    // Steps are floored, unlike the yaw, and then wrapped into 0..count - 1: -0.5 becomes -1 and
    // so 3 of 4, and -7 of 3 becomes 2. Huge values and NaN give 0.
    for (const auto& s : steps) EXPECT_EQ(R_CycleIndex(s.steps, s.count), s.index) << s.steps;

    // A frame group of 3 poses at an interval too small to count, and a negative clock.
    auto* head = static_cast<gl_alias_hdr_t*>(Cache_Lookup(&triangle_.cache));
    head->frames[0] = {0, 3, 1e-30f, "group"};
    for (double t : {-1.25, 1e10, 0.0}) {
        cl.time = t;
        // With this interval the quotient is far beyond integer range, so the test asks for a
        // valid pose, not a particular one.
        const int pose = R_AliasPoseOfFrame(head, 0);
        EXPECT_GE(pose, 0);
        EXPECT_LT(pose, 3);
    }
    head->frames[0] = {0, 3, 0.1f, "group"};
    cl.time = -0.05; // floors to step -1: the last pose
    EXPECT_EQ(R_AliasPoseOfFrame(head, 0), 2);
    EXPECT_EQ(R_AliasPoseOfFrame(head, 7), 2); // no such frame: frame 0
    for (int k = 0; k < 4; k++) head->texture_numbers[0][k] = 100 + k;
    // The clock is still at -0.05, so the step is negative and wraps to the last of the four
    // textures. A skin number out of range falls back to skin 0.
    EXPECT_EQ(R_AliasSkinTexture(head, 0), 103);
    EXPECT_EQ(R_AliasSkinTexture(head, 9), 103);

    // Every row lights the normals facing its light most and repeats entry 0 past the table.
    for (int r = 0; r < SHADE_DOT_ROWS; r++) {
        // A vertex stores its normal's index in a byte, so a row must be readable at all 256
        // values. The small margins allow for float rounding.
        const float* row = R_ShadeDotRow(r);
        for (int n = 0; n < 256; n++) {
            EXPECT_GE(row[n], 0.7f - 1e-6f);
            EXPECT_LE(row[n], 2.0f + 1e-6f);
        }
        EXPECT_EQ(row[200], row[0]);
    }
}

TEST_F(GlScene, ALightGlowTintsTheViewFromInsideAndDrawsAFanFromOutside) {
    cl.time = 1;
    // Lights are global, and one left by another test would change both the tint and the pixels.
    std::memset(cl_dyn_lights, 0, sizeof(cl_dyn_lights));
    // 0.35 x 200 = 70 units: the eye is 40 units away.
    cl_dyn_lights[0] = {{40, 0, 50}, 200, 2, 0, 0, 0};
    R_DrawScene();
    EXPECT_EQ(std::vector<float>(v_blend, v_blend + 3), (std::vector<float>{1, 0.5f, 0}));
    EXPECT_FLOAT_EQ(v_blend[3], 200 * 0.0003f);
    R_ClearBuffers();
    // Read after the clear and before the scene, this is the bare background that the later
    // readings are compared with.
    const std::vector<int> background = Pixel(320, 240);
    R_DrawScene();
    EXPECT_EQ(Pixel(320, 240), background);

    // From 300 units the glow is drawn: brightest (0.2, 0.1, 0 added) at its centre.
    cl_dyn_lights[0].origin[0] = 300;
    R_ClearBuffers();
    R_DrawScene();
    EXPECT_FLOAT_EQ(v_blend[3], 0);
    const std::vector<int> glow = Pixel(320, 240);
    // The light lies straight ahead at eye height, so the middle pixel is the glow's centre.
    // Adding 0.2 gives 0.2 * 255 = 51 and 0.1 gives 25.5, with a margin of 2 for rounding.
    EXPECT_NEAR(glow[0] - background[0], 51, 2);
    EXPECT_NEAR(glow[1] - background[1], 25, 2);
    EXPECT_EQ(glow[2], background[2]);
    // Nothing at all without gl_flashblend, and no glow from a light gone out.
    Cmd_RunString("gl_flashblend 0", CMD_SOURCE_LOCAL);
    R_ClearBuffers();
    R_DrawScene();
    EXPECT_EQ(Pixel(320, 240), background);
    Cmd_RunString("gl_flashblend 1", CMD_SOURCE_LOCAL);
    // cl.time is 1, so this light ended half a second ago.
    cl_dyn_lights[0].expire_time = 0.5f;
    R_ClearBuffers();
    R_DrawScene();
    EXPECT_EQ(Pixel(320, 240), background);
}

TEST_F(GlScene, TheViewWeaponIsBlendedWithTheRingAndHiddenWhenItMustBe) {
    cl.view_weapon = {};
    cl.view_weapon.model = &triangle_;
    // The weapon sits at the eye, which puts the model's triangle 50 units ahead and over the
    // middle pixel.
    for (int i = 0; i < 3; i++) cl.view_weapon.origin[i] = r_viewdef.eye_origin[i];
    cl.view_weapon.colormap = vid.colormap;
    // Over black, a blended weapon reads as its solid value times alpha, and a hidden one reads 0.
    glClearColor(0, 0, 0, 0);
    // Draws a whole frame in order: clear, scene, then the weapon over it. Red is enough, since
    // the texture is white.
    auto shown = []() {
        R_ClearBuffers();
        R_DrawScene();
        R_DrawViewWeapon();
        return Pixel(320, 240)[0];
    };
    const int solid = shown();
    // Without this check a weapon that never drew would pass the ratio below as 0.
    EXPECT_GT(solid, 20);
    cl.items = kInvisibility;
    const int ring = shown();
    EXPECT_NEAR(ring, solid * 0.4, 2);
    // With the ring, both ends of the range, 1 and 0, hide the weapon instead of drawing it solid
    // or with no strength.
    Cmd_RunString("gl_ringalpha 1", CMD_SOURCE_LOCAL);
    EXPECT_EQ(shown(), 0);
    Cmd_RunString("gl_ringalpha 0", CMD_SOURCE_LOCAL);
    EXPECT_EQ(shown(), 0);
    cl.items = 0;
    // gl_ringalpha is still 0 here, and without the ring item it has no effect.
    EXPECT_EQ(shown(), solid);
    // Each pair holds the command that hides the weapon and the one that undoes it, so the
    // switches are tested one at a time.
    const char* const switches[][2] = {
        {"r_drawviewmodel 0", "r_drawviewmodel 1"}, {"chase_active 1", "chase_active 0"}, {"r_drawentities 0", "r_drawentities 1"}};
    for (const auto& pair : switches) {
        Cmd_RunString(pair[0], CMD_SOURCE_LOCAL);
        EXPECT_EQ(shown(), 0) << pair[0];
        Cmd_RunString(pair[1], CMD_SOURCE_LOCAL);
    }
    cl.stats[CSTAT_HEALTH] = 0;
    EXPECT_EQ(shown(), 0);
    cl.stats[CSTAT_HEALTH] = 100;
    EXPECT_EQ(shown(), solid);
    // The clear colour belongs to the shared context and SetUp does not set it, so the black is
    // replaced before the next test.
    glClearColor(0.15f, 0.15f, 0.15f, 0);
}

TEST_F(GlScene, TheLightUnderAModelHasNoAmbientFloorAndKeepsItsSpot) {
    // A view-wide ambient level that must not show up: the floor still reads 128, not more, and
    // the void reads 0, not 7.
    r_viewdef.ambient_level = 7;
    const float above[3] = {10, 20, 50};
    EXPECT_EQ(R_SampleLightAtPoint(above), 128);
    EXPECT_FLOAT_EQ(r_light_spot[0], 10);
    EXPECT_FLOAT_EQ(r_light_spot[1], 20);
    EXPECT_FLOAT_EQ(r_light_spot[2], 0);
    // The spot is the point straight below on the floor, and the plane recorded with it is the
    // floor's own.
    EXPECT_EQ(r_light_plane, &w_.planes[2]);
    // Over the void: 0, and the last spot stays.
    const float beside[3] = {1000, 10, 50};
    EXPECT_EQ(R_SampleLightAtPoint(beside), 0);
    EXPECT_FLOAT_EQ(r_light_spot[0], 10);
    // Glows replace the marks on the world's faces.
    cl_dyn_lights[0] = {{10, 10, 20}, 100, 10, 0, 0, 0};
    // A mark that matches no light frame, so it shows whether R_PushDynamicLights touched the
    // face.
    w_.faces[2].light_mark_frame = -5;
    R_PushDynamicLights();
    EXPECT_EQ(w_.faces[2].light_mark_frame, -5);
    Cmd_RunString("gl_flashblend 0", CMD_SOURCE_LOCAL);
    R_PushDynamicLights();
    EXPECT_EQ(w_.faces[2].light_mark_frame, r_dlight_frame);
}

// Reflection in the plane x = 100 moves the eye from x 0 to 2 * 100 - 0 = 200 and turns the view
// from +x to -x. The yaw may come out as 180 or -180, hence the absolute value, and the roll
// changes sign.
TEST_F(GlScene, TheMirrorReflectsTheEyeAndAddsThePlayer) {
    world_plane_t plane{{1, 0, 0}, 100, 0, 0, {}};
    r_mirror_plane = &plane;
    r_mirror_frame = 1;
    SetView(kHeight, {0, 0, 50}, {0, 0, 10});
    R_DrawScene();
    // The flag is set afresh before each R_DrawMirror, so neither the scene nor an earlier mirror
    // pass decides whether it draws.
    r_mirror_frame = 1;
    cl_render_list.count = 0;
    R_DrawMirror();
    EXPECT_FLOAT_EQ(r_viewdef.eye_origin[0], 200);
    EXPECT_NEAR(r_viewdef.eye_angles[0], 0, 1e-4);
    EXPECT_NEAR(std::fabs(r_viewdef.eye_angles[1]), 180, 1e-4);
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[2], -10);
    ASSERT_EQ(cl_render_list.count, 1);
    EXPECT_EQ(cl_render_list.entities[0], &cl_entity_slots[1]);
    // No room in the list: the player is not added.
    r_mirror_frame = 1;
    cl_render_list.count = RENDER_LIST_SIZE;
    // A full count claims all entries, so each of them has to point at a real entity.
    for (scene_entity_t*& e : cl_render_list.entities) e = &cl_entity_slots[3];
    R_DrawMirror();
    EXPECT_EQ(cl_render_list.count, RENDER_LIST_SIZE);
    cl_render_list.count = 0;
    // The plane is a local variable, so the renderer must not keep its address.
    r_mirror_plane = nullptr;
}

TEST_F(GlScene, SpeedsPrintOneLineAViewAndTimeRefreshTurnsInTheFrontBuffer) {
    Cmd_RunString("r_speeds 1", CMD_SOURCE_LOCAL);
    // The one entity in the list, whose single triangle accounts for the "1 epoly" expected below.
    cl_render_list.entities[cl_render_list.count++] = &cl_entity_slots[2];
    cl_entity_slots[2] = {};
    cl_entity_slots[2].model = &triangle_;
    cl_entity_slots[2].origin[0] = 40;
    cl_entity_slots[2].origin[2] = 50;
    TestEngine_BeginCapture();
    R_RenderView();
    const std::string line = TestEngine_EndCapture();
    // The time varies from run to run, so any number of milliseconds matches, while the two counts
    // are fixed.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"( *\d+ ms     0 wpoly    1 epoly\n)"))) << line;
    Cmd_RunString("r_speeds 0", CMD_SOURCE_LOCAL);

    // A yaw that the turn never stops at, so the check at the end cannot pass on the old value.
    r_viewdef.eye_angles[1] = 37;
    const int32_t frames = r_frame_count;
    TestEngine_BeginCapture();
    Cmd_RunString("timerefresh", CMD_SOURCE_LOCAL);
    const std::string printed = TestEngine_EndCapture();
    EXPECT_TRUE(std::regex_match(printed, std::regex(R"(\d+\.\d{6} seconds \(\d+\.\d{6} fps\)\n)"))) << printed;
    // A full turn is 128 views of 360 / 128 = 2.8125 degrees, each counted as a frame. The last
    // view is step 127, at 357.1875 degrees.
    EXPECT_EQ(r_frame_count, frames + 128);
    // The turn's last yaw stays; the frame ends shown from the back buffer again (a console
    // redraw may show it too).
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[1], 127 * 2.8125f);
    GLint buffer;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    EXPECT_EQ(buffer, GL_BACK);
    EXPECT_GE(presents, 1);
    // The draw buffer was already back to GL_BACK when the present step ran, not just after the
    // command returned.
    EXPECT_EQ(present_buffer, GL_BACK);
    cl_render_list.count = 0;
    // TearDown clears slot 0 and the view weapon but not this slot, and triangle_ ends with the
    // fixture.
    cl_entity_slots[2].model = nullptr;
}

} // namespace
