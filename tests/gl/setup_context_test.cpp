// The renderer set-up on a real context (an X server: ./test runs these under Xvfb): the
// particle texture and a player's translated skin read back, and "envmap"'s six views.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "gl/model_alias.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "platform/gl_context.h"
#include "render/renderer.h"
#include "tests/gl/sample_map.h"
#include "tests/gl/shared_window.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {
// These tests load real models and maps from the sample game directory, let the set-up code build
// textures or write files, and compare the results with values worked out separately. The engine's
// paths, palette, window and subsystems are set up once for the process, in an order where each
// step needs the ones before it. Textures are read back from the context after binding them. Tests
// that cause files to be written point com_gamedir at a temporary directory first and restore it
// afterwards.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The arguments give the base directory, the search path is built from them, and the palette file
// is found through that path. The window must be open before any OpenGL state is set, and the
// palette is applied after that. On false the renderer has not been set up.
bool SetUpOnce() {
    TestEngine_Init();
    static std::string basedir = MORVEK_SAMPLE_DIR;
    static char program[] = "morvek-test";
    static char option[] = "-basedir";
    // The strings and the array are static so that they stay valid after this function returns,
    // and writable because an argument list holds plain char pointers.
    static char* args[] = {program, option, basedir.data()};
    COM_SetupArgs(3, args);
    cl_conn.state = CONN_DISCONNECTED;
    COM_SetupSearchPath();
    host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
    // Must come before the window opens, since SDL reads the variable when it starts video.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!GLTest_OpenSharedWindow(kWidth, kHeight)) return false;
    GL_SetDefaultState();
    gl_video.draw_width = kWidth;
    gl_video.draw_height = kHeight;
    gl_video.usable = true;
    gl_video.gamma_allowed = false;
    VID_ApplyPalette(host_palette);
    vid.width = kWidth;
    vid.height = kHeight;
    // The program's other context tests may have set these up already.
    if (!Cmd_IsCommand("mcache")) Mod_InitNoVis();
    // One known name stands for the whole group that its set-up call registers.
    if (!Cvar_Lookup("gl_max_size")) GL_TextureSetup();
    if (!Cmd_IsCommand("envmap")) R_Setup();
    return true;
}

class GlSetupContext : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        // Runs the set-up for the first test and keeps its result, success or failure, for the
        // others.
        static const bool ready = SetUpOnce();
        ASSERT_TRUE(ready) << GLContext_Error();
        ASSERT_TRUE(GLContext_MakeCurrent());
        // A binding remembered from another test must not make the next bind look unnecessary.
        gl_textures.bound = -1;
    }
    // Reads level 0 of whatever texture is bound, so the caller binds first. The result has four
    // bytes a texel with no padding between rows: texel (x, y) starts at (y * width + x) * 4.
    static std::vector<uint8_t> BoundTexels(int* width, int* height) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
        std::vector<uint8_t> texels(size_t(*width) * size_t(*height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }
};

TEST_F(GlSetupContext, TheParticleTextureIsAWhiteDotWithAlpha) {
    GL_BindTextureNumber(gl_particle_texture);
    int w = 0, h = 0;
    std::vector<uint8_t> texels = BoundTexels(&w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 8);
    // A picture of the alpha channel, with # for 255 and a dot for 0. The spot fills the corner at
    // the start of the data, not the middle of the texture.
    const char* alpha[8] = {".##.....", "####....", "####....", ".##.....", "........", "........", "........", "........"};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(texels[(y * 8 + x) * 4 + 3], alpha[y][x] == '#' ? 255 : 0) << x << "," << y;
    // The red byte of texel (1, 1), which lies inside the spot.
    EXPECT_EQ(texels[(1 * 8 + 1) * 4], 255);
}

TEST_F(GlSetupContext, APlayersSkinIsTheModelsSkinThroughItsColours) {
    TempDir game;
    char saved_gamedir[COM_PATH_SIZE];
    std::memcpy(saved_gamedir, com_gamedir, sizeof(saved_gamedir));
    // The mesh cache file goes to the test's own directory, not into the build's sample.
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", game.path().c_str());
    model_rec_t* model = nullptr;
    {
        mod_peer_scope_t scope;
        model = Mod_FindAndLoad("progs/player.mdl", 1);
    }
    // Restored before the first assertion, since a test that stops early would otherwise leave the
    // path pointing at a deleted directory.
    std::memcpy(com_gamedir, saved_gamedir, sizeof(saved_gamedir));
    auto* header = static_cast<gl_alias_hdr_t*>(Mod_Extradata(model));
    player_score_t scores[1]{};
    // The high half is the shirt and the low half the trousers: 4 * 16 = 64 starts the shirt's
    // row, and 13 * 16 = 208 starts the trousers' row.
    scores[0].colors = 0x4D;
    cl.scores = scores;
    cl.maxclients = 1;
    cl_entity_slots[1].model = model;
    cl_entity_slots[1].skin = 0;
    // The largest size of 256 halved once by gl_playermip 1 gives the 128 x 128 expected below.
    Cvar_Set("gl_max_size", "256");
    Cvar_Set("gl_playermip", "1");
    R_TranslateSkin(0);
    GL_BindTextureNumber(gl_player_skin_texture_base);
    int w = 0, h = 0;
    std::vector<uint8_t> texels = BoundTexels(&w, &h);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 128);
    // Shirt (16..31) becomes 64..79, trousers (96..111) 223..208: sampled nearest, the
    // columns stepped in 16.16.
    const uint8_t* skin = GL_AliasSkinTexels(header, 0);
    const int sw = header->skin_width, sh = header->skin_height;
    size_t differ = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // The step is the skin's width over the texture's in 16.16 fixed point, and sampling
            // starts half a step in. For a skin 256 wide the step would be 2.0, so columns 1, 3, 5
            // and so on are read.
            int64_t step = int64_t(sw) * 65536 / w;
            int index = skin[(y * sh / h) * sw + ((step / 2 + x * step) >> 16)];
            if (index >= 16 && index < 32) index = 64 + (index - 16);
            else if (index >= 96 && index < 112) index = 223 - (index - 96);
            // Compares red, green and blue but not alpha. Differences are counted, so a wrong skin
            // gives one failure instead of thousands.
            if (std::memcmp(&texels[(size_t(y) * w + x) * 4], gl_video.table_8to24 + index * 4, 3) != 0) differ++;
        }
    }
    EXPECT_EQ(differ, 0u);
    Cvar_Set("gl_max_size", "1024");
    Cvar_Set("gl_playermip", "0");
    // The scores array is local to the test, so the client must not keep a pointer to it.
    cl.scores = nullptr;
    cl.maxclients = 0;
    cl_entity_slots[1] = scene_entity_t{};
}

TEST_F(GlSetupContext, EnvmapWritesSixViewsAndLeavesTheViewAsItWas) {
    TempDir game;
    char saved_gamedir[COM_PATH_SIZE];
    std::memcpy(saved_gamedir, com_gamedir, sizeof(saved_gamedir));
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", game.path().c_str());
    GlShowSampleMap("maps/start.bsp");
    // Position, angles and rectangle differ from what envmap uses for its own views, so a value it
    // failed to put back would show in the comparison.
    r_viewdef.view_rect = {8, 16, 320, 200, nullptr};
    r_viewdef.eye_origin[0] = 0;
    r_viewdef.eye_origin[1] = -160;
    r_viewdef.eye_origin[2] = 46;
    r_viewdef.eye_angles[0] = 5;
    r_viewdef.eye_angles[1] = 33;
    const view_def_t before = r_viewdef;
    Cmd_RunString("envmap", CMD_SOURCE_LOCAL);
    EXPECT_EQ(std::memcmp(&r_viewdef, &before, sizeof(before)), 0);
    EXPECT_EQ(r_envmap_active, 0);
    // 256 * 256 pixels of four bytes are 262144, with no header in the file.
    for (int i = 0; i < 6; i++) EXPECT_EQ(game.Read("env" + std::to_string(i) + ".rgb").size(), 262144u) << i;
    // The first view is what the scene draws at yaw 0 into the 256 x 256 corner.
    r_envmap_active = 1;
    r_viewdef.view_rect = {0, 0, 256, 256, nullptr};
    r_viewdef.eye_angles[0] = r_viewdef.eye_angles[1] = r_viewdef.eye_angles[2] = 0;
    // Draws the first view again by hand, with the same eye position, for a byte for byte
    // comparison with env0.rgb.
    R_RenderView();
    std::vector<uint8_t> direct(262144);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, direct.data());
    r_envmap_active = 0;
    // The copy taken before the command also undoes the changes made for this direct drawing.
    r_viewdef = before;
    EXPECT_EQ(game.Read("env0.rgb"), std::string(direct.begin(), direct.end()));
    std::memcpy(com_gamedir, saved_gamedir, sizeof(saved_gamedir));
    // The sample map was shown for this test, so the world and its entity are let go for the tests
    // that follow.
    cl.world = nullptr;
    cl_entity_slots[0].model = nullptr;
}

} // namespace
