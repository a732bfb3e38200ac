// Particles and the view's drawing in software frames: an explosion and a teleport splash over
// the start map, byte for byte; the shutter-glasses view's two passes on alternate rows inside
// the frame; the crosshair and the volume bar drawn only inside the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/model.h"
#include "devices/sound.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/pcx_encode.h"
#include "soft/view_geometry.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"
#include "tests/support/screen_fixture.h"
#include "tools/lib/palette.h"

namespace {

class ParticleFrame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }
    void SetUp() override {
        SceneWorld_Reset();
        SceneWorld_ShowMap(SceneWorld_LoadSampleMap("maps/start.bsp"));
        SceneWorld_SetFrame(320, 200);
        const float eye[3] = {0, -160, 46}, angles[3] = {0, 90, 0};
        SceneWorld_SetEye(eye, angles);
        cl.time = 1;
        cl.prev_time = 1;
    }
    void TearDown() override {
        Cvar_Set("lcd_x", "0");
        Cvar_Set("lcd_yaw", "0");
        r_view_changed = 1;
        R_ResetParticles();
        SceneWorld_Reset();
    }
};

// The hall from the player's start, a quarter of a second after an explosion in front of the
// door and a teleport splash to its right: an orange and yellow burst of square dots, larger
// near the eye, and a column of grey sparks.
TEST_F(ParticleFrame, AnExplosionAndATeleportSplashMatchTheirGoldenPicture) {
    COM_SeedRand(22);
    const float burst[3] = {0, -40, 56};
    R_SpawnExplosion(burst);
    const float splash[3] = {48, -60, 40};
    R_SpawnTeleportSplash(splash);
    for (int frame = 0; frame < 16; frame++) {
        cl.prev_time = cl.time;
        cl.time += 1.0 / 64;
        SceneWorld_Render();
    }
    ASSERT_TRUE(SceneWorld_GuardIntact());
    const std::vector<uint8_t> frame = SceneWorld_Frame();
    const std::vector<uint8_t> palette = tool::PaletteBytes(tool::SamplePalette());
    const std::vector<uint8_t> pcx = SCR_EncodePCX(frame.data(), 320, 200, 320, palette.data());
    const std::string path = MORVEK_SOURCE_DIR "/tests/soft/golden/particles_start.pcx";
    if (std::getenv("MORVEK_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()),
                                                    static_cast<std::streamsize>(pcx.size()));
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(pcx == golden) << "the frame differs from " << path;
}

TEST_F(ParticleFrame, ShutterGlassesDrawTwoHalfHeightPassesOnAlternateRows) {
    cl.view_ent_num = 1;
    cl.maxclients = 1;
    cl.stats[CSTAT_HEALTH] = 100;
    cl.view_height = 22;
    cl_entity_slots[1] = scene_entity_t{};
    cl_entity_slots[1].origin[1] = -160;
    cl_entity_slots[1].origin[2] = 24;
    cl.shown_view_angles[1] = 90;
    Cvar_Set("crosshair", "0");
    Cvar_Set("lcd_x", "1");
    Cvar_Set("lcd_yaw", "10");
    SceneWorld_FillFrame(SCENE_SENTINEL);
    V_RenderScene();
    Cvar_Set("crosshair", "1");
    ASSERT_TRUE(SceneWorld_GuardIntact());

    const std::vector<uint8_t> frame = SceneWorld_Frame();
    int undrawn_even = 0, undrawn_odd = 0, differing = 0;
    for (int y = 0; y + 1 < 200; y += 2) {
        for (int x = 0; x < 320; x++) {
            const uint8_t even = frame[static_cast<size_t>(y) * 320 + x];
            const uint8_t odd = frame[static_cast<size_t>(y + 1) * 320 + x];
            undrawn_even += even == SCENE_SENTINEL;
            undrawn_odd += odd == SCENE_SENTINEL;
            differing += even != odd;
        }
    }
    // Both eyes drew their rows over the whole view (all but the sky and the pool's water, which
    // the scene does not draw yet), turned apart from each other. The sound mixed between the
    // scene's phases locks the frame again in the middle of each pass; the liquid and sky spans
    // must still land on the pass's rows (under the address sanitizer a stride doubled twice
    // shows as a write far past the frame).
    EXPECT_LT(undrawn_even, 320 * 100 / 10);
    EXPECT_LT(undrawn_odd, 320 * 100 / 10);

    EXPECT_GT(differing, 1000);
    // The frame as it was, and the rectangle the two images cover together.
    EXPECT_EQ(vid.row_stride, SceneWorld_Width() + 2 * 16);
    EXPECT_EQ(r_viewdef.view_rect.height, 200);
}

class ViewDrawing : public ScreenTest {};

TEST_F(ViewDrawing, TheCrosshairAndTheVolumeBarStayInsideTheFrame) {
    UseFrame(320, 200);
    const std::vector<uint8_t> blank = FrameBytes();
    // The offsets' limits put the '+' wholly outside on either side: nothing is drawn.
    R_DrawCrosshair(160 + 320 - 4, 100 + 200 - 4);
    R_DrawCrosshair(160 - 320 - 4, 100 - 200 - 4);
    EXPECT_TRUE(FrameBytes() == blank);
    EXPECT_TRUE(GuardIntact());
    // Half off the bottom right corner: the part inside only.
    R_DrawCrosshair(316, 196);
    EXPECT_TRUE(GuardIntact());
    R_DrawCrosshair(156, 96);
    int lit = 0;
    for (int y = 96; y < 104; y++)
        for (int x = 156; x < 164; x++) lit += Pixel(x, y) != 0;
    EXPECT_GT(lit, 0);

    volume.number = 0.7f;
    volume_changed = 1;
    V_DrawVolumeBar();
    EXPECT_TRUE(GuardIntact());
    int bar = 0, label = 0;
    for (int x = 232; x < 312; x++) {
        for (int y = 8; y < 16; y++) bar += Pixel(x, y) != 0;
        for (int y = 16; y < 24; y++) label += Pixel(x, y) != 0;
    }
    EXPECT_GT(bar, 0);
    EXPECT_GT(label, 0);
}

} // namespace
