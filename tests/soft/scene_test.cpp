// The scene's frame set-up: the view rectangle and projection, the warp view, the per-map pools
// the variables ask for, the rules of a game of more than one player, the statistics prints and
// "timerefresh".
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/bsp_walk.h"
#include "soft/edge_list.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/surface_cache.h"
#include "soft/view_geometry.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"

namespace {

// These tests render the start map and then read back what the renderer left in its globals: view
// rectangle, projection, pools, counters and printed text. The fixture loads the map, shows it,
// sets a 320x200 frame and places the eye before each test, so a test changes only the variables
// it is about and calls SceneWorld_Render. Pool sizes are the exception: they are read when a map
// starts, so StartMapWith sets them and shows the map again. Variables and renderer globals
// outlive a test, which is why TearDown writes the defaults back before it resets the world.
class Scene : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void SetUp() override {
        SceneWorld_Reset();
        // The map is loaded after the reset and kept in world_, because tests show it again or put
        // it back after clearing cl.world.
        world_ = SceneWorld_LoadSampleMap("maps/start.bsp");
        SceneWorld_ShowMap(world_);
        SceneWorld_SetFrame(320, 200);
        LookFrom(0, -160, 46, 90);
    }

    void TearDown() override {
        // Runs even when an ASSERT ends a test early, so a variable in this table cannot leak into
        // the next test. A test that changes a variable missing here, such as r_ambient,
        // r_draworder or chase_active, has to put it back itself.
        const char* defaults[][2] = {{"r_maxedges", "100000"}, {"r_maxsurfs", "100000"}, {"r_waterwarp", "0"},
                                     {"r_fullbright", "0"},     {"r_numsurfs", "0"},       {"r_numedges", "0"},
                                     {"r_speeds", "0"},         {"r_dspeeds", "0"},        {"r_polymodelstats", "0"},
                                     {"r_reportedgeout", "0"},  {"r_reportsurfout", "0"},  {"viewsize", "100"},
                                     {"r_timegraph", "0"},      {"r_graphheight", "10"}};
        for (auto& [name, text] : defaults) Cvar_Set(name, text);
        scr_sbar_lines = 0;
        SceneWorld_Reset();
    }

    void LookFrom(float x, float y, float z, float yaw, float pitch = 0) {
        const float eye[3] = {x, y, z}, angles[3] = {pitch, yaw, 0};
        SceneWorld_SetEye(eye, angles);
    }

    // The pools R_StartMap places for the variables, as the next frame uses them.
    void StartMapWith(const char* edges, const char* surfaces) {
        // Both variables must be set before the map is shown, since the pools are placed at that
        // moment; a change made afterwards would leave the old pools in use. The frame that
        // follows lets the pool pointers and cursors be read as a drawn frame leaves them.
        Cvar_Set("r_maxedges", edges);
        Cvar_Set("r_maxsurfs", surfaces);
        SceneWorld_ShowMap(world_);
        SceneWorld_Render();
    }

    static std::string HunkName(const void* data) {
        // Steps back from the data to the header in front of it, so the pointer must be the start
        // of a hunk block. Callers assert OnHunk first; for a pool elsewhere these bytes would not
        // be a header.
        const auto* header = reinterpret_cast<const hunk_header_t*>(static_cast<const uint8_t*>(data) - HUNK_HEADER_SIZE);
        // The length is bounded by the field's size, so a name that fills the field without a
        // closing zero is still read correctly.
        return std::string(header->name, strnlen(header->name, HUNK_NAME_SIZE));
    }
    static bool OnHunk(const void* data) {
        const auto* p = static_cast<const uint8_t*>(data);
        // Only the used low part of the heap counts: the range starts at heap_base and stops
        // before heap_base + low_used.
        return p >= memory_state.heap_base && p < memory_state.heap_base + memory_state.low_used;
    }

    model_rec_t* world_ = nullptr;
};

TEST_F(Scene, TheViewSizeShrinksTheViewInsideTheStatusBarsRoom) {
    Cvar_Set("viewsize", "30");
    // The size is 30% of the whole rectangle, 320 x 0.3 = 96 and 240 x 0.3 = 72, while the
    // centring uses the room above the 48 status bar lines: x = (320 - 96) / 2 = 112 and y = (240
    // - 48 - 72) / 2 = 60.
    const view_rect_t view = R_ComputeViewRect(view_rect_t{0, 0, 320, 240, nullptr}, 48);
    EXPECT_EQ(view.x, 112);
    EXPECT_EQ(view.y, 60);
    EXPECT_EQ(view.width, 96);
    EXPECT_EQ(view.height, 72);
}

TEST_F(Scene, ANinetyDegreeViewProjectsWithItsScalesPlanesAndDetailThresholds) {
    r_viewdef.horizontal_fov = 90;
    R_UpdateViewGeometry(view_rect_t{0, 0, 320, 192, nullptr}, 0, 1.0f);
    // The scale is 2 x tan(45 degrees) = 2, so the projection scale is 320 / 2 = 160 both ways at
    // aspect 1. The centres lie half a pixel before the middle, 160 - 0.5 and 96 - 0.5.
    EXPECT_FLOAT_EQ(r_viewdef.fov_scale, 2.0f);
    EXPECT_FLOAT_EQ(r_proj_scale_x, 160.0f);
    EXPECT_FLOAT_EQ(r_proj_scale_y, 160.0f);
    EXPECT_FLOAT_EQ(r_proj_center_x, 159.5f);
    EXPECT_FLOAT_EQ(r_proj_center_y, 95.5f);
    // Three pixels less than the full scale of 160, as if the view were 320 - 6 = 314 wide.
    EXPECT_FLOAT_EQ(r_proj_shrunk_scale_x, 157.0f);
    EXPECT_NEAR(r_screen_edge_normals[0][0], -0.70711f, 1e-5);
    EXPECT_EQ(r_screen_edge_normals[0][1], 0.0f);
    EXPECT_NEAR(r_screen_edge_normals[0][2], 0.70711f, 1e-5);
    EXPECT_NEAR(r_screen_edge_normals[1][0], 0.70711f, 1e-5);
    // The half height is 96 pixels at a scale of 160, a slope of 0.6. The normal (-1, 0.6) divided
    // by its length, sqrt(1.36) = 1.16619, gives -0.85749 and 0.51450. The side planes have slope
    // 1, hence 0.70711.
    EXPECT_NEAR(r_screen_edge_normals[2][1], -0.85749f, 1e-5);
    EXPECT_NEAR(r_screen_edge_normals[2][2], 0.51450f, 1e-5);
    EXPECT_NEAR(r_screen_edge_normals[3][1], 0.85749f, 1e-5);
    // sqrt(320 x 192 / 48640) x 2 / 2 = 1.12390, times the two detail variables.
    EXPECT_NEAR(r_model_far_depth, 1.12390f * 200, 1e-3);
    EXPECT_NEAR(r_model_size_factor, 1.12390f * 100, 1e-3);
    // With 20 fraction bits half a pixel is 0x80000, so 0x7FFFF is one unit less than half. The
    // right edge adds the same amount to 320 whole pixels.
    EXPECT_EQ(r_viewdef.rect_x_12_20, 0x7FFFF);
    EXPECT_EQ(r_viewdef.rect_right_12_20, (320 << 20) + 0x7FFFF);
    EXPECT_FLOAT_EQ(r_viewdef.rect_right_adj, 319.5f);
    EXPECT_FLOAT_EQ(r_viewdef.rect_bottom_adj, 191.5f);
    EXPECT_FLOAT_EQ(r_viewdef.right_edge, 319.01f);
}

TEST_F(Scene, EachPlanesCornersAreTheBoxCornersFarthestInFrontAndBehind) {
    // Indexes into (min x, min y, min z, max x, max y, max z): the reject corner lies farthest in
    // front (a box is behind the plane only when even that corner is), the accept corner farthest
    // behind (a box is wholly in front only when even that corner is).
    const float normals[4][3] = {{1, -1, 0}, {-0.5f, 0.5f, -1}, {0, 0, 1}, {-1, -1, -1}};
    // Each row holds the reject corner's x, y, z and then the accept corner's. For the normal (1,
    // -1, 0) the reject corner takes max x (3), min y (1) and, as a zero counts as positive, max z
    // (5); the accept corner takes the opposite three, 0, 4 and 2.
    const int corners[4][6] = {{3, 1, 5, 0, 4, 2}, {0, 4, 2, 3, 1, 5}, {3, 4, 5, 0, 1, 2}, {0, 1, 2, 3, 4, 5}};
    // Only the normals are filled in, because the choice of corners depends on their signs and not
    // on the plane distances.
    for (int i = 0; i < 4; i++) VectorCopy(normals[i], r_clip_planes[i].normal);
    R_BuildFrustumCornerIndexes();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 6; j++) EXPECT_EQ(r_frustum_corners[i][j], corners[i][j]) << i << " " << j;
}

TEST_F(Scene, ALargeFrameUnderWaterRendersIntoTheWarpBufferAtItsSize) {
    SceneWorld_SetFrame(640, 480);
    scr_sbar_lines = 48;
    Cvar_Set("r_waterwarp", "1");
    LookFrom(144, -144, -50, 90); // in the hall's pool
    SceneWorld_Render();
    // The warp depends on the leaf the eye is in, so the checks below mean nothing unless this
    // frame really found water there.
    ASSERT_EQ(r_view_leaf->contents, CONT_WATER);
    EXPECT_EQ(r_warp_active, 1);
    EXPECT_EQ(d_target_buffer, r_warp_source);
    EXPECT_EQ(d_target_stride, WARP_WIDTH);
    // 320 x 240 clamped to 320 x 200, with the status bar's 48 lines scaled to 20.
    EXPECT_EQ(r_viewdef.view_rect.width, 320);
    EXPECT_EQ(r_viewdef.view_rect.height, 180);
    EXPECT_EQ(r_viewdef.view_rect.y, 0);
    // The frame's 4:3 shape times the warp buffer's 200 / 320 gives 0.8333, which makes up for the
    // buffer being stretched to the frame.
    EXPECT_FLOAT_EQ(r_proj_aspect, (640.0f / 480.0f) * (200.0f / 320.0f));
    // Out of the water the frame's own view returns.
    Cvar_Set("r_waterwarp", "0");
    // The eye has not moved and is still in the pool; it is the variable at 0 that ends the warp
    // and sends drawing back to the video buffer.
    SceneWorld_Render();
    EXPECT_EQ(r_warp_active, 0);
    EXPECT_EQ(r_viewdef.view_rect.width, 640);
    EXPECT_EQ(d_target_buffer, vid.buffer);
}

TEST_F(Scene, PoolVariablesPlaceTheMapsPoolsOrKeepTheFixedOnes) {
    // A size below the fixed one, a negative, a text that is no number and the fixed size itself
    // all keep the fixed pools; only a larger request earns space on the hunk.
    for (const char* text : {"2000", "-5", "x", "2400"}) {
        SCOPED_TRACE(text);
        StartMapWith(text, "800");
        EXPECT_EQ(edge_pool_count, static_cast<uint32_t>(STACK_EDGES));
        EXPECT_FALSE(OnHunk(edge_pool));
        EXPECT_FALSE(OnHunk(surface_pool));
        // The surface pool has one entry more than the number asked for, here and on the hunk
        // alike.
        EXPECT_EQ(surface_pool_end - surface_pool, 1 + STACK_SURFACES);
    }
    StartMapWith("3000", "900");
    EXPECT_EQ(edge_pool_count, 3000u);
    ASSERT_TRUE(OnHunk(edge_pool));
    EXPECT_EQ(HunkName(edge_pool), "edges");
    ASSERT_TRUE(OnHunk(surface_pool));
    EXPECT_EQ(HunkName(surface_pool), "surfaces");
    EXPECT_EQ(surface_pool_end - surface_pool, 1 + 900);
}

TEST_F(Scene, APoolTooLargeForTheHunkFallsBackWithALine) {
    TestEngine_BeginCapture();
    const int used = Hunk_GetLowUsed();
    // The edge request is cut to 1048576, which is 2 to the 20th, before it is tried, so the line
    // printed names that number; the 600000 surfaces are reported as asked.
    StartMapWith("1000000000", "600000");
    const std::string printed = TestEngine_EndCapture();
    EXPECT_NE(printed.find("R_StartMap: no room for 1048576 edges; using 2400\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("R_StartMap: no room for 600000 surfaces; using 800\n"), std::string::npos) << printed;
    // A request that does not fit must leave no part of itself on the hunk.
    EXPECT_EQ(Hunk_GetLowUsed(), used);
    EXPECT_EQ(edge_pool_count, static_cast<uint32_t>(STACK_EDGES));
    EXPECT_EQ(surface_pool_end - surface_pool, 1 + STACK_SURFACES);
}

TEST_F(Scene, UseAndShortagesArePrintedFromTheirCounters) {
    StartMapWith("2400", "800");
    // Read before the next frame, from the cursors that StartMapWith's frame left. The surface
    // count is taken from the start of the pool, so it includes the extra entry, which is why the
    // print says "of 801".
    const int32_t surfaces = static_cast<int32_t>(surface_cursor - surface_pool);
    const int32_t edges = static_cast<int32_t>(edge_cursor - EDGE_FIRST);
    Cvar_Set("r_numsurfs", "1");
    Cvar_Set("r_numedges", "1");
    TestEngine_BeginCapture();
    SceneWorld_Render();
    std::string printed = TestEngine_EndCapture();
    // Both frames look from the same eye, so the use repeats exactly and the running maximum
    // equals it.
    EXPECT_NE(printed.find("Used " + std::to_string(surfaces) + " of 801 surfs; " + std::to_string(surfaces) + " max\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Used " + std::to_string(edges) + " of 2400 edges; " + std::to_string(edges) + " max\n"),
              std::string::npos)
        << printed;

    Cvar_Set("r_numsurfs", "0");
    Cvar_Set("r_numedges", "0");
    // The shortages are written by hand and R_PrintStatistics is called directly, so no frame can
    // count them afresh.
    r_edges_short = 30;
    r_surfaces_short = 4;
    TestEngine_BeginCapture();
    R_PrintStatistics();
    EXPECT_EQ(TestEngine_EndCapture(), "");
    Cvar_Set("r_reportedgeout", "1");
    Cvar_Set("r_reportsurfout", "1");
    TestEngine_BeginCapture();
    R_PrintStatistics();
    // The 30 missing edges are printed as two thirds of that, 20, while surfaces are printed as
    // counted. The silent call before must have left both counters standing.
    EXPECT_EQ(TestEngine_EndCapture(), "Short 4 surfaces\nShort roughly 20 edges\n");
}

TEST_F(Scene, TheTimingPrintsHaveTheirShapes) {
    Cvar_Set("r_speeds", "1");
    Cvar_Set("r_dspeeds", "1");
    Cvar_Set("r_polymodelstats", "1");
    TestEngine_BeginCapture();
    SceneWorld_Render();
    const std::string printed = TestEngine_EndCapture();
    // No polygon model was added to the scene, so the count is 0, padded to three places.
    EXPECT_NE(printed.find("  0 polygon model drawn\n"), std::string::npos) << printed;
    // Times vary from run to run, so only the layout is matched, and by search because one frame
    // prints several of these lines.
    EXPECT_TRUE(std::regex_search(printed, std::regex(R"(\n? *\d+\.\d ms +\d+/ *\d+/ *\d+ poly +\d+ surf\n)")))
        << printed;
    EXPECT_TRUE(std::regex_search(printed, std::regex(R"( *\d+ +\d+\.\dp +\d+w +\d+\.\db +\d+s +\d+\.\de +\d+\.\dv\n)")))
        << printed;
    // The blocks built are counted again from the print.
    EXPECT_EQ(r_cache_blocks_built, 0);
}

TEST_F(Scene, AGameOfSeveralPlayersUndoesTheDrawingVariablesEveryFrame) {
    cl.maxclients = 2;
    const int32_t flushes = d_cache_flush_count;
    for (const char* name : {"r_fullbright", "r_drawflat", "r_ambient", "r_draworder"}) Cvar_Set(name, "1");
    SceneWorld_Render();
    for (const char* name : {"r_fullbright", "r_drawflat", "r_ambient", "r_draworder"}) {
        SCOPED_TRACE(name);
        // The text itself is put back to "0", not just the number used for the frame.
        EXPECT_STREQ(Cvar_StringOf(name), "0");
    }
    SceneWorld_Render();
    // Turning full-bright on and having it undone may cost one flush, but the second frame must
    // add none.
    EXPECT_LE(d_cache_flush_count, flushes + 1);
    EXPECT_EQ(r_viewdef.ambient_level, 0);
    cl.maxclients = 1;
    // Alone, a full-bright change flushes the cache once, and the ambient level follows.
    Cvar_Set("r_fullbright", "1");
    Cvar_Set("r_ambient", "-3");
    // Taken after the variable is set but before a frame has seen it, so the flush it causes falls
    // inside the count. The second frame shows that an unchanged value flushes nothing.
    const int32_t before = d_cache_flush_count;
    SceneWorld_Render();
    SceneWorld_Render();
    EXPECT_EQ(d_cache_flush_count, before + 1);
    EXPECT_EQ(r_viewdef.ambient_level, 0);
    Cvar_Set("r_ambient", "17.8");
    SceneWorld_Render();
    // The fraction is dropped, 17.8 to 17, and the -3 above was raised to 0.
    EXPECT_EQ(r_viewdef.ambient_level, 17);
    Cvar_Set("r_ambient", "0");
}

TEST_F(Scene, TheBackwardOrderNeedsALocalServer) {
    Cvar_Set("r_draworder", "1");
    SceneWorld_Render();
    // No server runs here: the value is 0 for the frame, the text stays.
    EXPECT_EQ(r_draworder.number, 0.0f);
    // With the value at 0 the usual span generator stays selected, although the variable's text
    // still says "1".
    EXPECT_EQ(span_generator, R_ScanLineSpans);
    Cvar_Set("r_draworder", "0");
}

TEST_F(Scene, TheTimeGraphDrawsInsideTheView) {
    Cvar_Set("r_timegraph", "1");
    Cvar_Set("r_graphheight", "1000000"); // more than the view holds
    SceneWorld_SetFrame(320, 200);
    for (int i = 0; i < 3; i++) SceneWorld_Render();
    EXPECT_TRUE(SceneWorld_GuardIntact());
    // The newest column, at (width + 100) / 2, is the graph's colours up to the view's top row: a
    // bar as tall as the frame took (none under 10 ms) from the bottom on the even rows, the
    // background above it and on every odd row.
    const int x = (320 + 100) / 2;
    // Turns false at the first even row that is not bar colour and stays so. Going upwards from
    // row 198, any bar pixel above that point then fails, which catches gaps while allowing any
    // bar height, none included.
    bool bar = true;
    for (int row = 199 - 1; row >= 1; row--) {
        int pixel = SceneWorld_Pixel(x, row);
        if (row % 2 == 1) {
            EXPECT_EQ(pixel, 0x30) << row;
            continue;
        }
        if (pixel != 0xFF) bar = false;
        EXPECT_EQ(pixel, bar ? 0xFF : 0x30) << row;
    }
    EXPECT_EQ(SceneWorld_Pixel(x, 1), 0x30);
    Cvar_Set("r_timegraph", "0");
}

TEST_F(Scene, AViewWithoutAWorldIsFatalBeforeTheWorldIsUsed) {
    // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test
    // program, and the pointer has to be put back here by hand.
    cl.world = nullptr;
    EXPECT_EXIT(R_RenderView(), testing::ExitedWithCode(1), "R_RenderView: NULL worldmodel");
    cl.world = world_;
    // The world also has to be the model of entity slot 0; cl.world alone is not enough, and the
    // message is the same.
    cl_entity_slots[0].model = nullptr;
    EXPECT_EXIT(R_RenderView(), testing::ExitedWithCode(1), "R_RenderView: NULL worldmodel");
    cl_entity_slots[0].model = world_;
}

TEST_F(Scene, TheChaseCameraLowersThePlayersPitchOnlyForTheDraw) {
    scene_entity_t* player = &cl_entity_slots[cl.view_ent_num];
    player->model = Mod_FindAndLoad("progs/player.mdl", 1);
    player->colormap = SceneWorld_Colormap();
    player->origin[1] = 100;
    // A pitch other than zero, or a lowering that was never undone could go unnoticed.
    player->angles[0] = 30;
    cl_render_list.entities[cl_render_list.count++] = player;
    Cvar_Set("chase_active", "1");
    // Three frames, so that a change left behind by one draw would add up.
    for (int i = 0; i < 3; i++) SceneWorld_Render();
    Cvar_Set("chase_active", "0");
    // A paused client never sets the angle again; it must not shrink frame by frame.
    EXPECT_EQ(player->angles[0], 30.0f);
    player->model = nullptr;
}

TEST_F(Scene, TimeRefreshTurnsOnceRoundAndPutsTheYawBack) {
    SceneWorld_Render();
    const int32_t frames = r_frame_count;
    r_viewdef.eye_angles[1] = 37;
    TestEngine_BeginCapture();
    Cmd_RunString("timerefresh", CMD_SOURCE_LOCAL);
    const std::string printed = TestEngine_EndCapture();
    // The whole output has to be this single line, so this is a match and not a search.
    EXPECT_TRUE(std::regex_match(printed, std::regex(R"(\d+\.\d{6} seconds \(\d+\.\d{6} fps\)\n)"))) << printed;
    EXPECT_EQ(r_frame_count, frames + 128);
    EXPECT_EQ(r_viewdef.eye_angles[1], 37.0f);
    // Without a map there is nothing to time.
    cl.world = nullptr;
    TestEngine_BeginCapture();
    Cmd_RunString("timerefresh", CMD_SOURCE_LOCAL);
    EXPECT_EQ(TestEngine_EndCapture(), "timerefresh: no map is shown\n");
    // The refused command draws nothing, so the count still stands at the 128 frames of the one
    // full turn.
    EXPECT_EQ(r_frame_count, frames + 128);
}

} // namespace
