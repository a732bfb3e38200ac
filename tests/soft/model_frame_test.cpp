// Whole frames of the start map with its models: players in their colours (near ones by edge
// walking, a far one by subdivision), the view weapon, a sprite, the water and the sky window;
// one from under the water with the warp. Both are compared byte for byte with reviewed
// pictures; with a colour map that changes nothing each player's shirt shows its own colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/parse.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/pcx_encode.h"
#include "soft/scene.h"
#include "soft/view_geometry.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"
#include "tools/lib/palette.h"

namespace {

constexpr int W = 320, H = 200;
constexpr int PLAYERS = 4;
player_score_t scores[PLAYERS];

class ModelFrame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void SetUp() override {
        SceneWorld_Reset();
        SceneWorld_SetFrame(W, H);
        world_ = SceneWorld_LoadSampleMap("maps/start.bsp");
        SceneWorld_ShowMap(world_);
        const float zero[3] = {0, 0, 0};
        for (int i = 1; i < world_->submodel_count; i++)
            SceneWorld_AddBrushEntity(("*" + std::to_string(i)).c_str(), zero, zero);
        cl.maxclients = PLAYERS;
        cl.scores = scores;
        cl.stats[0] = 100;
        cl.items = 0;
        cl.time = 3.3;
        scr_view_rect = {0, 0, W, H, nullptr};
    }

    void TearDown() override {
        Cvar_Set("r_waterwarp", "0");
        Cvar_Set("r_aliastransbase", "200");
        Cvar_Set("r_aliastransadj", "100");
        cl.view_weapon = scene_entity_t{};
        cl.maxclients = 1;
        cl.scores = nullptr;
        SceneWorld_Reset();
    }

    scene_entity_t* Player(int slot, int colours, float x, float y, float z, float yaw, int frame = 0) {
        cl.scores[slot].colors = colours;
        CL_NewTranslation(slot);
        const float origin[3] = {x, y, z}, angles[3] = {0, yaw, 0};
        scene_entity_t* e = SceneWorld_AddEntity("progs/player.mdl", origin, angles);
        e->colormap = cl.scores[slot].translation[0];
        e->frame = frame;
        return e;
    }

    void Weapon(const float eye[3], const float angles[3]) {
        cl.view_weapon = scene_entity_t{};
        cl.view_weapon.model = Mod_FindAndLoad("progs/v_blaster.mdl", 1);
        VectorCopy(eye, cl.view_weapon.origin);
        // As the view code sets it: the eye's yaw, its pitch the other way.
        cl.view_weapon.angles[0] = -angles[0];
        cl.view_weapon.angles[1] = angles[1];
        cl.view_weapon.colormap = SceneWorld_Colormap();
    }

    std::vector<uint8_t> Render(const float eye[3], const float angles[3]) {
        SceneWorld_SetEye(eye, angles);
        SceneWorld_FillFrame(0);
        SceneWorld_Render();
        EXPECT_TRUE(SceneWorld_GuardIntact());
        return SceneWorld_Frame();
    }

    void ExpectGolden(const std::vector<uint8_t>& frame, const char* name) {
        const std::vector<uint8_t> palette = tool::PaletteBytes(tool::SamplePalette());
        const std::vector<uint8_t> pcx = SCR_EncodePCX(frame.data(), W, H, W, palette.data());
        const std::string path = std::string(MORVEK_SOURCE_DIR "/tests/soft/golden/") + name;
        if (std::getenv("MORVEK_UPDATE_GOLDEN"))
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()),
                                                        static_cast<std::streamsize>(pcx.size()));
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(pcx == golden) << "the frame differs from " << path;
    }

    // The hall's players and things, seen from its south-west corner towards the pool.
    void Populate() {
        players_[0] = Player(0, 0x26, -60, -40, 24, 200);  // shirt 2, trousers 6
        players_[1] = Player(1, 0xC4, 40, -120, 24, 160, 3); // shirt 12 (a ramp that runs the other way), trousers 4
        players_[2] = Player(2, 0x3D, 230, 230, 24, 200);   // far, past the detail distance
        const float spark[3] = {-40, -40, 60};
        const float zero[3] = {0, 0, 0};
        SceneWorld_AddEntity("progs/spark.spr", spark, zero);
        const float orb[3] = {120, 60, 40};
        SceneWorld_AddEntity("progs/orb.mdl", orb, zero);
    }

    model_rec_t* world_ = nullptr;
    scene_entity_t* players_[3] = {};
};

// From (-200, -200, 100) looking north-east and a little up: the hall's floor and walls, the
// pool's water at the right, the sky window's clouds at the top, the three players (red-shirted
// on the left, the reversed-ramp shirt in the middle, the far one small by the north-east corner),
// the orb, the spark sprite, and the blaster at the lower right.
TEST_F(ModelFrame, TheHallWithItsPlayersMatchesItsGoldenPicture) {
    Populate();
    // The detail distance between the near players and the far one.
    Cvar_Set("r_aliastransbase", "300");
    Cvar_Set("r_aliastransadj", "0");
    const float eye[3] = {-200, -200, 80}, angles[3] = {-10, 25, 0};
    Weapon(eye, angles);
    const std::vector<uint8_t> frame = Render(eye, angles);
    // The near two by edge walking, the far one by subdivision.
    EXPECT_NE(players_[0]->trivial_accept, 3);
    EXPECT_NE(players_[1]->trivial_accept, 3);
    EXPECT_EQ(players_[2]->trivial_accept, 3);
    ExpectGolden(frame, "models_start.pcx");
}

// From inside the pool looking up and across, warped.
TEST_F(ModelFrame, FromUnderTheWaterTheWarpedViewMatchesItsGoldenPicture) {
    Populate();
    Cvar_Set("r_waterwarp", "1");
    const float eye[3] = {100, -150, -50}, angles[3] = {-30, 120, 0};
    Weapon(eye, angles);
    const std::vector<uint8_t> warped = Render(eye, angles);
    EXPECT_EQ(r_warp_active, 1);
    ExpectGolden(warped, "models_underwater.pcx");
    Cvar_Set("r_waterwarp", "0");
    EXPECT_NE(Render(eye, angles), warped);
}

// With a colour map that changes nothing, the pixels a player adds to the frame show its own
// shirt colours (16 x the top colour up) and never the other player's: the span drawer takes
// each entity's own translation.
TEST_F(ModelFrame, EachPlayerIsDrawnInItsOwnColours) {
    const float eye[3] = {-60, 0, 40}, angles[3] = {0, 0, 0};
    const std::vector<uint8_t> background = Render(eye, angles);
    std::vector<uint8_t> identity(COLORMAP_PADDED_ROWS * 256);
    for (int r = 0; r < COLORMAP_PADDED_ROWS; r++)
        for (int t = 0; t < 256; t++) identity[static_cast<size_t>(r) * 256 + t] = static_cast<uint8_t>(t);
    uint8_t* saved = vid.colormap;
    vid.colormap = identity.data();
    Player(0, 0x26, 60, 40, 24, 180);  // on the left of the view
    Player(1, 0xC4, 60, -40, 24, 180); // on the right
    vid.colormap = saved;
    const std::vector<uint8_t> frame = Render(eye, angles);
    auto in_range = [](uint8_t p, int colour) { return p >= colour * 16 && p < colour * 16 + 16; };
    int own[2] = {0, 0}, other[2] = {0, 0};
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const size_t i = static_cast<size_t>(y) * W + x;
            if (frame[i] == background[i]) continue;
            const int side = x < W / 2 ? 0 : 1;
            own[side] += in_range(frame[i], side == 0 ? 2 : 12);
            other[side] += in_range(frame[i], side == 0 ? 12 : 2);
        }
    }
    EXPECT_GT(own[0], 100);
    EXPECT_GT(own[1], 100);
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(other[1], 0);
}

} // namespace
