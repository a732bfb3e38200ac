// Whole frames of the sample maps: every view pixel drawn once and nothing outside the view
// touched from many eyes and sizes; a flickering style and a dynamic light change only the faces
// they light; and one reviewed frame of the start map, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/model.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/edge_list.h"
#include "soft/pcx_encode.h"
#include "soft/scene.h"
#include "tests/soft/scene_checks.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"
#include "tools/lib/palette.h"

namespace {

class SceneFrame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void TearDown() override {
        SceneWorld_StopRecording();
        scr_sbar_lines = 0;
        Cvar_Set("viewsize", "100");
        SceneWorld_Reset();
    }

    // The map with its door and platform shown where the map puts them.
    void ShowMap(const char* name) {
        SceneWorld_Reset();
        world_ = SceneWorld_LoadSampleMap(name);
        SceneWorld_ShowMap(world_);
        const float zero[3] = {0, 0, 0};
        for (int i = 1; i < world_->submodel_count; i++) {
            const std::string sub = "*" + std::to_string(i);
            SceneWorld_AddBrushEntity(sub.c_str(), zero, zero);
        }
    }

    void LookFrom(float x, float y, float z, float yaw, float pitch = 0) {
        const float eye[3] = {x, y, z}, angles[3] = {pitch, yaw, 0};
        SceneWorld_SetEye(eye, angles);
    }

    // An eye in the open, anywhere in the map.
    void RandomEye(std::mt19937& random) {
        for (;;) {
            float p[3];
            for (int j = 0; j < 3; j++) {
                std::uniform_real_distribution<float> along(world_->bounds_min[j], world_->bounds_max[j]);
                p[j] = along(random);
            }
            const int contents = Mod_PointInLeaf(p, world_)->contents;
            if (contents == CONT_SOLID || contents == CONT_SKY) continue;
            std::uniform_real_distribution<float> yaw(0, 360), pitch(-70, 70);
            LookFrom(p[0], p[1], p[2], yaw(random), pitch(random));
            return;
        }
    }

    model_rec_t* world_ = nullptr;
};

TEST_F(SceneFrame, FromAnyEyeEveryViewPixelIsDrawnOnceAndNothingElse) {
    const struct {
        const char* map;
        int width, height, eyes, viewsize, sbar;
    } runs[] = {{"maps/start.bsp", 320, 200, 25, 100, 0}, {"maps/start.bsp", 640, 480, 25, 100, 0},
                {"maps/arena.bsp", 320, 200, 25, 100, 0}, {"maps/arena.bsp", 640, 480, 25, 100, 0},
                {"maps/start.bsp", 1280, 1024, 3, 100, 0}, {"maps/arena.bsp", 96, 72, 10, 100, 0},
                {"maps/start.bsp", 320, 200, 8, 70, 24}};
    std::mt19937 random(2020);
    for (const auto& run : runs) {
        ShowMap(run.map);
        SceneWorld_SetFrame(run.width, run.height);
        Cvar_SetFloat("viewsize", static_cast<float>(run.viewsize));
        scr_sbar_lines = run.sbar;
        for (int i = 0; i < run.eyes; i++) {
            RandomEye(random);
            SCOPED_TRACE(testing::Message() << run.map << " " << run.width << "x" << run.height << " eye "
                                            << r_viewdef.eye_origin[0] << " " << r_viewdef.eye_origin[1] << " "
                                            << r_viewdef.eye_origin[2] << " yaw " << r_viewdef.eye_angles[1]);
            // Drawn twice over two fills: a pixel nobody writes keeps the fill and differs.
            SceneWorld_FillFrame(SCENE_SENTINEL);
            SceneWorld_RecordSpans(true);
            SceneWorld_Render();
            const std::vector<uint8_t> first = SceneWorld_Frame();
            ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
            SceneWorld_FillFrame(0x5A);
            SceneWorld_Render();
            const std::vector<uint8_t> second = SceneWorld_Frame();
            ASSERT_TRUE(SceneWorld_GuardIntact());
            const view_rect_t& view = r_viewdef.view_rect;
            int unwritten = 0;
            int outside_written = 0;
            for (int y = 0; y < run.height; y++) {
                for (int x = 0; x < run.width; x++) {
                    const size_t at = static_cast<size_t>(y) * run.width + x;
                    const bool inside = x >= view.x && x < view.x + view.width && y >= view.y && y < view.y + view.height;
                    if (inside && first[at] != second[at]) unwritten++;
                    if (!inside && (first[at] != SCENE_SENTINEL || second[at] != 0x5A)) outside_written++;
                }
            }
            EXPECT_EQ(unwritten, 0);
            EXPECT_EQ(outside_written, 0);
        }
    }
}

// The face of every pixel of the last recorded frame (-1 for the background).
std::vector<int> FaceOfPixels(int width, int height) {
    std::vector<int> face(static_cast<size_t>(width) * height, -1);
    for (const recorded_span_t& span : SceneWorld_Spans())
        for (int u = span.u; u < span.u + span.count; u++)
            face[static_cast<size_t>(span.v) * width + u] = (span.flags & SURFACE_FLAG_BACKGROUND) ? -1 : span.face;
    return face;
}

TEST_F(SceneFrame, AFlickeringStyleChangesOnlyTheFacesItLights) {
    ShowMap("maps/start.bsp");
    SceneWorld_SetFrame(320, 200);
    LookFrom(0, 520, 96, 90, 25); // the lava room, its lights of styles 1 and 2
    // Steps 1 and 769 (0.1 s and 76.9 s): style 2, 22 letters, is 'h' at both and style 1, 20
    // letters, 'n' and then 'm'; the lava's ripple, 6.4 s round, is at the same phase.
    cl.time = 0.1;
    SceneWorld_Render();
    const std::vector<uint8_t> before = SceneWorld_Frame();
    const int32_t style1 = r_light_style_levels[1], style2 = r_light_style_levels[2];
    cl.time = 76.9;
    SceneWorld_RecordSpans(true);
    SceneWorld_Render();
    ASSERT_NE(r_light_style_levels[1], style1);
    ASSERT_EQ(r_light_style_levels[2], style2);
    const std::vector<uint8_t> after = SceneWorld_Frame();
    const std::vector<int> faces = FaceOfPixels(320, 200);
    int changed = 0;
    int elsewhere = 0;
    for (size_t i = 0; i < after.size(); i++) {
        if (before[i] == after[i]) continue;
        changed++;
        const int face = faces[i];
        const uint8_t* styles = face < 0 ? nullptr : world_->faces[face].light_styles;
        if (!styles || (styles[0] != 1 && styles[1] != 1 && styles[2] != 1 && styles[3] != 1)) elsewhere++;
    }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(SceneFrame, ADynamicLightChangesOnlyTheFacesItMarked) {
    ShowMap("maps/start.bsp");
    SceneWorld_SetFrame(320, 200);
    LookFrom(0, -160, 46, 90);
    SceneWorld_Render();
    const std::vector<uint8_t> before = SceneWorld_Frame();
    const float by_the_wall[3] = {-160, 240, 64};
    const dyn_light_t* light = SceneWorld_AddLight(by_the_wall, 180);
    const uint32_t bit = 1u << (light - cl_dyn_lights);
    SceneWorld_RecordSpans(true);
    SceneWorld_Render();
    const std::vector<uint8_t> after = SceneWorld_Frame();
    const std::vector<int> faces = FaceOfPixels(320, 200);
    int changed = 0;
    int unmarked = 0;
    for (size_t i = 0; i < after.size(); i++) {
        if (before[i] == after[i]) continue;
        changed++;
        const int face = faces[i];
        if (face < 0 || world_->faces[face].light_mark_frame != r_dlight_frame ||
            !(world_->faces[face].light_mark_bits & bit))
            unmarked++;
    }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(unmarked, 0);
}

// The start map from the player's start, looking north: the lit hall's tiled floor, the brick
// wall ahead with the closed door between two stone pillars, the blue panel on the left wall, an
// alcove on the right and the pool's stone rim at the bottom right; the sky window and the
// pool's water stay out of view.
TEST_F(SceneFrame, TheHallFromThePlayerStartMatchesItsGoldenPicture) {
    ShowMap("maps/start.bsp");
    SceneWorld_SetFrame(320, 200);
    LookFrom(0, -160, 46, 90, 0);
    SceneWorld_Render();
    const std::vector<uint8_t> frame = SceneWorld_Frame();
    const std::vector<uint8_t> palette = tool::PaletteBytes(tool::SamplePalette());
    const std::vector<uint8_t> pcx = SCR_EncodePCX(frame.data(), 320, 200, 320, palette.data());
    const std::string path = MORVEK_SOURCE_DIR "/tests/soft/golden/scene_start.pcx";
    if (std::getenv("MORVEK_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()),
                                                    static_cast<std::streamsize>(pcx.size()));
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(pcx == golden) << "the frame differs from " << path;
}

} // namespace
