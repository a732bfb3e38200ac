// The renderer set-up without a context: its variables, map start, the player colour
// translation and skin sizes, particle sizes and the refused remote "envmap".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "gl/model_alias.h"
#include "gl/scene.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "render/light.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "tests/gl/gl_model_fixture.h"

namespace {

// One expected variable: `start` is compared with the variable's text, not its number, so "0.4"
// must match character for character, and `archived` is compared with save_flag as an exact 0 or
// 1.
struct variable_row_t {
    const char* name;
    const char* start;
    int archived;
};
// The table holds for a set-up without multitexture: gl_texsort starts at "1" here, and R_Setup
// leaves it at 0 when multitexture is present.
const variable_row_t kVariables[] = {
    {"r_norefresh", "0", 0},       {"r_lightmap", "0", 0},       {"r_fullbright", "0", 0},
    {"r_drawentities", "1", 0},    {"r_drawviewmodel", "1", 1},  {"gl_ringalpha", "0.4", 1},
    {"r_truegunangle", "0", 1},    {"r_shadows", "0", 0},        {"r_mirroralpha", "1", 0},
    {"r_wateralpha", "1", 1},      {"r_dynamic", "1", 0},        {"r_novis", "0", 1},
    {"r_speeds", "0", 0},          {"r_waterwarp", "1", 1},      {"gl_finish", "0", 0},
    {"gl_clear", "0", 0},          {"gl_texsort", "1", 0},       {"gl_cull", "1", 0},
    {"gl_smoothmodels", "1", 0},   {"gl_affinemodels", "0", 0},  {"gl_polyblend", "1", 1},
    {"gl_flashblend", "1", 1},     {"gl_playermip", "0", 1},     {"gl_nocolors", "0", 0},
    {"gl_keeptjunctions", "0", 0}, {"gl_reporttjunctions", "0", 0}, {"gl_doubleeyes", "1", 0},
};

// Runs R_Setup in a child process, which exits 0 when the check holds.
void SetupThen(bool multitexture, const std::function<bool()>& check) {
    // A fresh process for the set-up: earlier tests of the program may hold a context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit status alone: 0 when the check holds, 3 when it does not,
    // so a failure does not say which part of the check was wrong. What R_Setup registers and
    // reserves dies with the child, which lets one test call this twice with different flags.
    EXPECT_EXIT(
        {
            TestEngine_Init();
            gl_video.multitexture = multitexture;
            gl_video.usable = false;
            R_Setup();
            std::_Exit(check() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GlSetup, RegistersTheRenderersVariablesWithTheirStartsAndArchiveFlags) {
    SetupThen(false, [] {
        for (const variable_row_t& row : kVariables) {
            // An unregistered name gives null and fails the check before its text is read.
            const cvar_rec_t* v = Cvar_Lookup(row.name);
            if (!v || std::string(v->text) != row.start || v->save_flag != row.archived) return false;
        }
        return Cmd_IsCommand("envmap") && Cmd_IsCommand("timerefresh") && Cmd_IsCommand("pointfile") && particle_pool != nullptr;
    });
}

TEST(GlSetup, TexsortIsOffWithMultitextureAndOnWithout) {
    SetupThen(true, [] { return gl_texsort.number == 0; });
    SetupThen(false, [] { return gl_texsort.number == 1; });
}

TEST(GlSetup, TheParticleAndPlayerTexturesGetNumbersWithoutAContext) {
    SetupThen(false, [] {
        // The numbers are consecutive: with the particle texture at n, the player skins hold n + 1
        // to n + 16 and the next reservation starts at n + 17. GL_ReserveTextureNumbers takes a
        // number itself, so it comes last, after the two comparisons.
        return gl_particle_texture > 0 && gl_player_skin_texture_base == gl_particle_texture + 1 &&
               GL_ReserveTextureNumbers(1) == static_cast<uint32_t>(gl_player_skin_texture_base + 16);
    });
}

TEST(GlPlayerSkin, ColoursFillTheShirtAndTrousersRowsReversedFrom128) {
    uint8_t t[256];
    // The high four bits pick the shirt's palette row and the low four the trousers'. 0x4D gives
    // row 4, starting at 64 and copied in order, and row 13, 208 to 223, copied backwards because
    // it lies at or above 128.
    R_BuildPlayerTranslation(0x4D, t);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(t[16 + i], 64 + i);
        EXPECT_EQ(t[96 + i], 223 - i);
    }
    // The entries on either side of the two replaced rows, 16 to 31 and 96 to 111, still map to
    // themselves.
    EXPECT_EQ(t[15], 15);
    EXPECT_EQ(t[32], 32);
    EXPECT_EQ(t[95], 95);
    EXPECT_EQ(t[112], 112);
    // The opposite pairing: row 9 is reversed for the shirt and row 3, starting at 48, runs
    // forward for the trousers.
    R_BuildPlayerTranslation(0x93, t);
    EXPECT_EQ(t[16], 159); // 0x90 is 144: reversed
    EXPECT_EQ(t[31], 144);
    EXPECT_EQ(t[96], 48);
    EXPECT_EQ(t[111], 63);
}

TEST(GlPlayerSkin, SizesFollowMaxSizeAndPlayermipAndNeverReachZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The size starts from 512 x 256, is limited to max_size and only then shifted down by
    // playermip. The {256, 1} row shows the order: both sides are first held to 256 and then
    // halved to 128, while halving first would leave 256 x 128. A playermip of 2.9 counts as 2, a
    // negative one as 0, and a NaN limit ends at 1 x 1.
    struct {
        float max_size, playermip;
        int width, height;
    } cases[] = {
        {1024, 0, 512, 256}, {256, 1, 128, 128}, {256, 0, 256, 256}, {1024, -1, 512, 256}, {1024, 30, 1, 1},
        {0, 0, 1, 1},        {-5, 0, 1, 1},      {nan, nan, 1, 1},   {1024, 2.9f, 128, 64}, {1e30f, 0, 512, 256},
    };
    for (const auto& c : cases) {
        gl_max_size.number = c.max_size;
        gl_playermip.number = c.playermip;
        // Zero is never an expected size, so a side left unwritten fails the comparison.
        int w = 0, h = 0;
        R_PlayerSkinSize(&w, &h);
        EXPECT_EQ(w, c.width) << c.max_size << " " << c.playermip;
        EXPECT_EQ(h, c.height) << c.max_size << " " << c.playermip;
    }
    // These are globals shared with the other tests of the program, so the last case must not stay
    // in them.
    gl_max_size.number = 1024;
    gl_playermip.number = 0;
}

TEST(GlPlayerSkin, ResamplingTakesTheNearestTexelThroughTheTranslation) {
    // 4 x 2 skin; the translation adds 100.
    const uint8_t skin[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t translation[256];
    for (int i = 0; i < 256; i++) translation[i] = static_cast<uint8_t>(i + 100);
    uint8_t out[8 * 4];
    // Both sides double, so each skin texel fills a 2 x 2 block: texel 1 becomes 101 in columns 0
    // and 1 of the first two output rows.
    R_ResamplePlayerSkin(skin, 4, 2, translation, out, 8, 4);
    const uint8_t want[32] = {101, 101, 102, 102, 103, 103, 104, 104, 101, 101, 102, 102, 103, 103, 104, 104,
                              105, 105, 106, 106, 107, 107, 108, 108, 105, 105, 106, 106, 107, 107, 108, 108};
    EXPECT_EQ(std::memcmp(out, want, sizeof(want)), 0);
    uint8_t half[2];
    // The single output row comes from skin row 0, whose texels 2 and 4 become 102 and 104; row 1
    // would give 106 and 108.
    R_ResamplePlayerSkin(skin, 4, 2, translation, half, 2, 1);
    EXPECT_EQ(half[0], 102); // step 2: columns 1 and 3
    EXPECT_EQ(half[1], 104);
}

TEST(GlParticles, TheScaleIsOneNearTheEyeAndGrowsWithTheDistance) {
    // The view direction is global, so it is put back at the end of the test.
    float saved[3] = {r_view_forward[0], r_view_forward[1], r_view_forward[2]};
    r_view_origin[0] = r_view_origin[1] = r_view_origin[2] = 100;
    r_view_forward[0] = 0, r_view_forward[1] = 1, r_view_forward[2] = 0;
    // With the view along +y from (100, 100, 100), `near` is 10 ahead, `far` is 500 ahead with
    // offsets of 200 and 50 to the sides, and `behind` is at -500. A point behind the eye gets the
    // scale 1 and not a smaller or negative one.
    const float near[3] = {100, 110, 100}, far[3] = {300, 600, 50}, behind[3] = {100, -400, 100};
    EXPECT_FLOAT_EQ(R_ParticleScale(near), 1);
    EXPECT_FLOAT_EQ(R_ParticleScale(far), 3);
    EXPECT_FLOAT_EQ(R_ParticleScale(behind), 1);
    for (int i = 0; i < 3; i++) r_view_forward[i] = saved[i];
}

TEST(GlParticles, TheTextureIsARoundDotInTheTopLeftCorner) {
    uint8_t texels[8 * 8 * 4];
    R_BuildParticleTexels(texels);
    // A '#' stands for alpha 255 and a '.' for alpha 0, one string for each row of texels from the
    // first in memory.
    const char* alpha[8] = {".##.....", "####....", "####....", ".##.....", "........", "........", "........", "........"};
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            const uint8_t* t = texels + (y * 8 + x) * 4;
            // The three bytes and together to 255 only if each is 255, so the transparent texels
            // must be white as well.
            EXPECT_EQ(t[0] & t[1] & t[2], 255);
            EXPECT_EQ(t[3], alpha[y][x] == '#' ? 255 : 0) << x << "," << y;
        }
    }
}

TEST_F(GlModelTest, MapStartSetsEveryStyleTheWorldEntityAndTheSpecialTextures) {
    model_rec_t world{};
    // Sized once and never grown, so the pointers put into `list` stay valid.
    std::vector<world_texture_t> textures(4);
    std::vector<world_texture_t*> list;
    const char* names[4] = {"floor", "sky1", "window02_1", "sky2"};
    for (int i = 0; i < 4; i++) {
        std::snprintf(textures[i].name, sizeof(textures[i].name), "%s", names[i]);
        list.push_back(&textures[i]);
    }
    // The null slot is counted in numtextures, so R_StartMap has to pass over it when it compares
    // names.
    list.push_back(nullptr);
    world.numtextures = 5;
    world.textures = list.data();
    world_leaf_t leaves[2]{};
    entity_frag_t fragment{};
    leaves[1].fragments = &fragment;
    world.leaves = leaves;
    world.leaf_total = 2;
    cl.world = &world;
    // The old frame, like the fragment on leaf 1, is there to show that R_StartMap clears what an
    // earlier map left behind.
    cl_entity_slots[0].frame = 7;
    r_light_style_levels[255] = 3;
    R_StartMap();
    for (int style = 0; style < LIGHT_STYLE_VALUES; style++) ASSERT_EQ(r_light_style_levels[style], 264) << style;
    EXPECT_EQ(cl_entity_slots[0].model, &world);
    EXPECT_EQ(cl_entity_slots[0].frame, 0);
    EXPECT_EQ(leaves[1].fragments, nullptr);
    EXPECT_EQ(r_view_leaf, nullptr);
    EXPECT_EQ(r_sky_texture_number, 3); // the last of those beginning "sky"
    EXPECT_EQ(r_mirror_texture_number, 2);
    // `world` lives on this test's stack, and both cl.world and entity slot 0 point at it, so both
    // are reset before it goes.
    cl.world = nullptr;
    cl_entity_slots[0] = scene_entity_t{};
}

TEST_F(GlModelTest, AnInvalidPlayerSkinIsReportedAndSkinZeroUsed) {
    // An empty result means that the model was accepted, so the later Mod_ForName finds a usable
    // player model.
    ASSERT_EQ(PeerError("progs/p.mdl", MDL_Write(GlTestModel(4, 8, 4))), "");
    player_score_t scores[2]{};
    scores[1].colors = 0x4D;
    cl.scores = scores;
    cl.maxclients = 2;
    // Player n is drawn from entity slot n + 1, since slot 0 is the world: player 1 has scores[1]
    // and slot 2.
    cl_entity_slots[2].model = Mod_ForName("progs/p.mdl");
    cl_entity_slots[2].skin = 5;
    TestEngine_BeginCapture();
    R_TranslateSkin(1);
    std::string out = TestEngine_EndCapture();
    EXPECT_NE(out.find("(1): Invalid player skin #5\n"), std::string::npos) << out;
    // Slots outside the players and entities without an alias model do nothing.
    TestEngine_BeginCapture();
    // With maxclients at 2 the valid players are 0 and 1. One capture spans all three calls, so a
    // message from any of them fails the test.
    R_TranslateSkin(2);
    R_TranslateSkin(-1);
    cl_entity_slots[2].model = nullptr;
    R_TranslateSkin(1);
    EXPECT_EQ(TestEngine_EndCapture(), "");
    // The scores are a local array, so the client must let go of them before the test returns.
    cl.scores = nullptr;
    cl.maxclients = 0;
    cl_entity_slots[2] = scene_entity_t{};
}

TEST_F(GlModelTest, EnvmapFromAServerOrDemoIsRefusedAndWritesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // R_Setup runs in the child because it registers the command there. The text is queued with a
    // remote source and then run, and exit status 0 needs both the refusal message and the absence
    // of the first image file.
    EXPECT_EXIT(
        {
            gl_video.usable = false;
            R_Setup();
            TestEngine_BeginCapture();
            Cbuf_AddTextFrom("envmap\n", CMD_SOURCE_REMOTE);
            Cbuf_RunText();
            std::string out = TestEngine_EndCapture();
            bool refused = out.find("envmap can only be used from the local console\n") != std::string::npos;
            std::_Exit(refused && !base_.Exists("zu1/env0.rgb") ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
