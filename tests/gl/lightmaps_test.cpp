// Light-map placement, surface polygons and light-map texels, without a context.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/console.h"
#include "gl/scene.h"
#include "gl/world.h"
#include "tests/core/model_fixture.h"
#include "tests/gl/world_fixture.h"

namespace {

// Seven maps of 17 take columns 0 to 118, and an eighth at 119 would end at 136, past the 128
// columns. The lowest free row is then row 1, and the leftmost place in it wins.
TEST_F(WorldPureTest, SeventeenWideMapsFillARowUpTo102AndTheEighthStartsTheNextRow) {
    for (int i = 0; i < 7; i++) {
        int x = -1, y = -1;
        EXPECT_EQ(GL_AllocBlock(17, 1, &x, &y), 0);
        EXPECT_EQ(x, 17 * i);
        EXPECT_EQ(y, 0);
    }
    int x = -1, y = -1;
    EXPECT_EQ(GL_AllocBlock(17, 1, &x, &y), 0);
    EXPECT_EQ(x, 0) << "x 111 is never tried: 128 - width is the first position left out";
    EXPECT_EQ(y, 1);
    // The largest map a 512-unit face gives fits beside them.
    EXPECT_EQ(GL_AllocBlock(33, 33, &x, &y), 0);
    // Columns 0 to 16 are now two rows high and the rest at most one, so the lowest place for 33
    // columns starts at 17.
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 1);
}

// The blocks are filled first, so the one call inside PeerError is the one that finds no room. A
// map 1 wide can start no further right than column 126, and columns 0 to 126 are full in each
// block.
TEST_F(WorldPureTest, AllBlocksFullIsAHostErrorForAServersMap) {
    int x, y;
    // 127 wide and 128 high: a block each, with no column left that any map can start in.
    for (int b = 0; b < GL_LIGHTMAP_BLOCKS; b++) ASSERT_EQ(GL_AllocBlock(127, 128, &x, &y), b);
    std::string out = PeerError([&] { GL_AllocBlock(1, 1, &x, &y); });
    EXPECT_NE(out.find("Host_Error: AllocBlock: full"), std::string::npos) << out;
}

TEST_F(WorldPureTest, AllBlocksFullIsFatalForLocalData) {
    auto fill = [] {
        int x = 0;
        int y = 0;
        // The bound is inclusive on purpose: the calls before the last fill the blocks, and the
        // extra one has to fail.
        for (int b = 0; b <= GL_LIGHTMAP_BLOCKS; b++) GL_AllocBlock(127, 128, &x, &y);
    };
    // The death test runs fill in a child process, so the full blocks and the exit don't reach the
    // tests that follow.
    EXPECT_EXIT(fill(), testing::ExitedWithCode(1), FatalLine("AllocBlock: full"));
}

// The result is the union of both rectangles. In the first case the right edge stays at 15 and the
// left moves to 4, giving width 11; the rows run from 20 to 32, giving height 12. An empty
// rectangle must not count its corner at 128, or the second case would get width 124 instead of 2.
TEST(GlChangedRect, GrowsToCoverEachLightMapBuiltIntoIt) {
    struct grow_case_t {
        gl_changed_rect_t before;
        int x, y, w, h;
        gl_changed_rect_t after;
    };
    const grow_case_t cases[] = {
        {{10, 20, 5, 3}, 4, 30, 2, 2, {4, 20, 11, 12}},
        {{128, 128, 0, 0}, 4, 30, 2, 2, {4, 30, 2, 2}},   // from empty
        {{10, 20, 5, 3}, 11, 21, 1, 1, {10, 20, 5, 3}},   // inside: unchanged
        {{10, 20, 5, 3}, 0, 0, 1, 1, {0, 0, 15, 23}},     // above and left: grows by the move
    };
    for (const grow_case_t& c : cases) {
        gl_changed_rect_t r = c.before;
        GL_GrowChangedRect(&r, c.x, c.y, c.w, c.h);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.width, c.after.width);
        EXPECT_EQ(r.height, c.after.height);
    }
}

// A floor 64 x 32 whose texture space is shifted by (3, 5): extents 64 x 48 after flooring to 16.
TEST_F(WorldPureTest, APolygonTakesEachEdgesVertexAndLightMapCoordinatesFromItsPlace) {
    hand_face_t hand(Square(0, 0, 64));
    hand.texmap.axes[0][3] = 3;
    hand.texmap.axes[1][3] = 5;
    hand.face.tex_min[0] = 0;
    hand.face.tex_min[1] = 0;
    // With the shift, s runs from 3 to 67 and t from 5 to 69. Rounded outwards to steps of 16,
    // both become 0 to 80.
    hand.face.tex_extent[0] = 80;
    hand.face.tex_extent[1] = 80;
    // Edge 2 walked backwards gives its second vertex: the same corner.
    std::swap(hand.edges[2].vertex[0], hand.edges[2].vertex[1]);
    // The minus sign selects the second vertex of edge 2, which the swap made the starting corner.
    // Either change alone would give the edge's other end.
    hand.surface_edges[1] = -2;
    hand.face.lightmap_x = 17;
    hand.face.lightmap_y = 5;
    R_BuildSurfacePolygon(&hand.model, &hand.face);
    ASSERT_EQ(hand.PolygonCount(), 1);
    const gl_surface_poly_t* poly = hand.face.polygons;
    ASSERT_EQ(poly->vertex_count, 4);
    const std::vector<point3_t> corners = Square(0, 0, 64);
    for (int i = 0; i < 4; i++) {
        const float* v = GL_PolyVertex(poly, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(v[0], corners[static_cast<size_t>(i)][0]);
        EXPECT_EQ(v[1], corners[static_cast<size_t>(i)][1]);
        EXPECT_FLOAT_EQ(v[3], (v[0] + 3) / 64);
        EXPECT_FLOAT_EQ(v[4], (v[1] + 5) / 64);
        // A light-map texel covers 16 texture units, so a block 128 texels wide spans 2048. The
        // place in the block counts 16 units per texel, and the 8 moves the sample to the texel's
        // centre. At x = 0 this is (3 + 272 + 8) / 2048.
        EXPECT_FLOAT_EQ(v[5], (v[0] + 3 + 17 * 16 + 8) / 2048);
        EXPECT_FLOAT_EQ(v[6], (v[1] + 5 + 5 * 16 + 8) / 2048);
    }
    // The vertices follow the header, seven floats each: the position, two texture coordinates at
    // 3 and 4, and two light-map coordinates at 5 and 6.
    EXPECT_EQ(GL_SurfacePolyBytes(4), sizeof(gl_surface_poly_t) + 4 * 7 * sizeof(float));
}

// The vertex at (32, 0, 0) lies on the line between its neighbours, so it adds nothing to the
// outline. It goes only if both variables are 0 and the face isn't under water; any one of the
// three conditions keeps all five vertices.
TEST_F(WorldPureTest, AMidEdgeVertexIsDroppedOnlyWhenNothingWarpsOrKeepsIt) {
    struct collinear_case_t {
        const char* keeptjunctions;
        const char* waterwarp;
        bool underwater;
        int vertices;
    };
    const collinear_case_t cases[] = {
        {"0", "0", false, 4},
        {"1", "0", false, 5},
        {"0", "1", false, 5},
        {"0", "0", true, 5},
    };
    for (const collinear_case_t& c : cases) {
        hand_face_t hand({{0, 0, 0}, {32, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}});
        hand.face.flags = c.underwater ? FACE_UNDERWATER : 0;
        // The variables have to be set before the build, because that is when the vertex is
        // dropped or kept.
        Cvar_Set("gl_keeptjunctions", c.keeptjunctions);
        Cvar_Set("r_waterwarp", c.waterwarp);
        R_BuildSurfacePolygon(&hand.model, &hand.face);
        EXPECT_EQ(hand.face.polygons->vertex_count, c.vertices)
            << c.keeptjunctions << " " << c.waterwarp << " " << c.underwater;
    }
    // Every vertex on one line: the polygon keeps three rather than running out.
    hand_face_t line({{0, 0, 0}, {16, 0, 0}, {32, 0, 0}, {48, 0, 0}});
    Cvar_Set("gl_keeptjunctions", "0");
    Cvar_Set("r_waterwarp", "0");
    // Four vertices in a line allow one removal, and then the lower limit of three stops the rest.
    R_BuildSurfacePolygon(&line.model, &line.face);
    EXPECT_EQ(line.face.polygons->vertex_count, 3);
}

// A 1 x 1 light map in a world with light data.
struct one_sample_t {
    hand_face_t hand{Square(0, 0, 8)};
    std::vector<uint8_t> samples;
    model_rec_t world{};
    // Only the presence of light data in the world matters here. The light itself is read through
    // the face's own sample pointer.
    uint8_t lighting = 1;
    // Samples hold one byte for each style, in the order of the styles. An empty list becomes a
    // null pointer, which stands for a face without samples.
    explicit one_sample_t(std::vector<uint8_t> s, std::vector<int> styles) : samples(std::move(s)) {
        for (size_t i = 0; i < styles.size(); i++) hand.face.light_styles[i] = static_cast<uint8_t>(styles[i]);
        hand.face.light_samples = samples.empty() ? nullptr : samples.data();
        world.lighting_data = &lighting;
        world.lighting_size = 1;
        // The global world now points into this object, so it must stay alive and in place while
        // light maps are built.
        cl.world = &world;
    }
    // Returns the first byte of the texel, which is the light value only when a texel is one byte.
    int Build(uint8_t* texel, int row_bytes = 1) {
        R_BuildSurfaceLightmap(&hand.face, texel, row_bytes);
        return texel[0];
    }
};

// Each sample is multiplied by its style's level, the products are summed, shifted right by 7,
// capped at 255 and subtracted from 255. So 64 * 264 >> 7 = 132 gives 123, and two styles at level
// 132 reach the same sum. 128 at 264 gives 264, which is capped and becomes 0, the brightest
// value.
TEST_F(WorldPureTest, TexelsAreTheInvertedGammaOfTheStyledSums) {
    struct texel_case_t {
        const char* what;
        std::vector<uint8_t> samples;
        std::vector<int> styles;
        int level;
        const char* fullbright;
        int texel;
    };
    const texel_case_t cases[] = {
        {"64 at 264", {64}, {0}, 264, "0", 123},
        {"128 at 264 saturates", {128}, {0}, 264, "0", 0},
        {"two styles add", {64, 64}, {0, 7}, 132, "0", 123},
        {"two styles over null samples add nothing", {}, {0, 7}, 264, "0", 255},
        {"style 200 past the animated ones", {64}, {200}, 264, "0", 255},
        {"fullbright", {64}, {0}, 264, "1", 0},
    };
    for (const texel_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        one_sample_t lit(c.samples, c.styles);
        r_light_style_levels[0] = c.level;
        r_light_style_levels[7] = c.level;
        // The size check keeps the write inside the table if it has no entry 200.
        if (200 < static_cast<int>(std::size(r_light_style_levels))) r_light_style_levels[200] = 0;
        Cvar_Set("r_fullbright", c.fullbright);
        // No case expects 77, so a build that writes nothing can't pass.
        uint8_t texel = 77;
        EXPECT_EQ(lit.Build(&texel), c.texel);
        // The values built with are kept for the staleness test (fullbright keeps none).
        EXPECT_EQ(R_LightmapIsStale(&lit.hand.face), c.fullbright[0] == '1');
    }
    // A world without light data is fully lit.
    one_sample_t dark({64}, {0});
    // This must come after the constructor, which sets the world again.
    cl.world = nullptr;
    uint8_t texel = 77;
    EXPECT_EQ(dark.Build(&texel), 0);
}

// A build keeps the style levels it used, and the map is stale once a level differs from the kept
// one. A dynamic light makes it stale in a second way, through the frame number of its mark.
TEST_F(WorldPureTest, AStyleChangeMakesTheLightMapStale) {
    one_sample_t lit({64}, {1});
    uint8_t texel;
    lit.Build(&texel);
    EXPECT_FALSE(R_LightmapIsStale(&lit.hand.face));
    r_light_style_levels[1] = 0; // 'a'
    EXPECT_TRUE(R_LightmapIsStale(&lit.hand.face));
    lit.Build(&texel);
    EXPECT_EQ(texel, 255);
    EXPECT_FALSE(R_LightmapIsStale(&lit.hand.face));
    // Marked by a dynamic light this frame, and once more after.
    lit.hand.face.light_mark_frame = r_frame_count;
    EXPECT_TRUE(R_LightmapIsStale(&lit.hand.face));
    lit.Build(&texel);
    lit.hand.face.light_mark_frame = r_frame_count - 1;
    // The mark is a frame old, but the last build was made under it. One more build is needed to
    // take the light out again, and only then is the map current.
    EXPECT_TRUE(R_LightmapIsStale(&lit.hand.face));
    lit.Build(&texel);
    EXPECT_FALSE(R_LightmapIsStale(&lit.hand.face));
}

// Light goes into the alpha byte alone, so the other three must keep their starting values. The
// result is the same 123 that the one-byte format gives for 64 at level 264.
TEST_F(WorldPureTest, AnRgbaLightMapWritesOnlyTheFourthByte) {
    one_sample_t lit({64}, {0});
    r_light_style_levels[0] = 264;
    gl_lightmaps.format = GL_RGBA;
    gl_lightmaps.bytes_per_texel = 4;
    uint8_t texel[4] = {1, 2, 3, 4};
    lit.Build(texel, 4);
    EXPECT_EQ(texel[0], 1);
    EXPECT_EQ(texel[1], 2);
    EXPECT_EQ(texel[2], 3);
    EXPECT_EQ(texel[3], 123);
}

TEST_F(WorldPureTest, TheRgba4FormatIsFatalEvenForAServersMap) {
    auto build = [] {
        one_sample_t lit({64}, {0});
        // The format is changed inside the lambda, so the change stays in the death test's child
        // process.
        gl_lightmaps.format = GL_RGBA4;
        gl_lightmaps.bytes_per_texel = 2;
        // A peer scope doesn't soften this error: the process still exits with code 1.
        mod_peer_scope_t scope;
        uint8_t texel[2];
        lit.Build(texel, 2);
    };
    EXPECT_EXIT(build(), testing::ExitedWithCode(1), FatalLine("Bad lightmap format"));
}

// An extent of 4096 needs 4096 / 16 + 1 = 257 texels a side, more than a block's 128. For a
// special face this isn't an error: its block becomes -1 and no column height changes.
TEST_F(WorldPureTest, ASpecialFaceTooLargeForABlockGetsNoPlaceAndOneDeveloperLine) {
    hand_face_t hand(Square(0, 0, 4096), "trigger", TEXMAP_SPECIAL);
    hand.face.tex_extent[0] = hand.face.tex_extent[1] = 4096;
    if (!Cvar_Lookup(developer.name)) Cvar_RegisterVariable(&developer, nullptr);
    // The variable is set before the capture starts and reset after it ends, so the count of lines
    // covers the placement alone.
    Cvar_Set("developer", "1");
    TestEngine_BeginCapture();
    GL_PlaceModelSurfaces(&hand.model);
    std::string out = TestEngine_EndCapture();
    Cvar_Set("developer", "0");
    EXPECT_EQ(hand.face.lightmap_block, -1);
    EXPECT_EQ(gl_lightmaps.column_heights[0][0], 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("257x257"), std::string::npos) << out;
    // Its texture polygon is built all the same.
    EXPECT_EQ(hand.PolygonCount(), 1);
}

// A lit box map whose south wall is one 512 x 512 face (the OpenGL extent limit).
constexpr const char* kBigWall = R"(
{
"spawn_class" "world"
box -16 -16 -16 528 528 0 floor
box -16 -16 512 528 528 528 ceiling
box -16 -16 0 0 528 512 stone
box 512 -16 0 528 528 512 stone
box -16 -16 0 528 0 512 stone
box -16 512 0 528 528 512 stone
}
{
"spawn_class" "player_start"
"position" "256 256 24"
}
{
"spawn_class" "light"
"position" "256 128 256"
"light" "300"
}
)";

// A compiled map loaded as a server's would be, freed with the test.
class WorldMapTest : public WorldPureTest {
protected:
    // The old models are cleared first because each load uses the same map name.
    model_rec_t* Load(const std::vector<uint8_t>& bytes) {
        Mod_ClearModels();
        return Mod_LoadFromBytes(Mod_ForName("maps/big.bsp"), bytes.data(), static_cast<int>(bytes.size()));
    }
    void TearDown() override {
        Mod_ClearModels();
        WorldPureTest::TearDown();
    }
};

// Checks the largest map, 512 / 16 + 1 = 33 texels a side, both when the surfaces are placed and
// after a rebuild with a dynamic light.
TEST_F(WorldMapTest, A512WallWithADynamicLightWrites33By33TexelsAtStartAndRebuild) {
    bsp_file_t file = CompileBoxMap(kBigWall, true, nullptr, 512);
    model_rec_t* world = Load(BSP_Write(file));
    cl.world = world;
    // More than one side of the room can have this extent. The loop keeps the last lit one, and
    // the checks hold for whichever it is.
    world_face_t* wall = nullptr;
    for (int i = 0; i < world->face_total; i++)
        if (world->faces[i].tex_extent[0] == 512 && world->faces[i].tex_extent[1] == 512 && world->faces[i].light_samples)
            wall = &world->faces[i];
    ASSERT_NE(wall, nullptr) << "the compiler keeps a 512 x 512 face whole";

    // The fill comes before placement, which also builds the texels, so that one left unwritten
    // shows up as 0xAB.
    std::fill(std::begin(gl_lightmaps.texels), std::end(gl_lightmaps.texels), 0xAB);
    GL_PlaceModelSurfaces(world);
    ASSERT_GE(wall->lightmap_block, 0);
    auto texel = [&](int s, int t) { return *GL_LightmapTexel(wall->lightmap_block, wall->lightmap_x + s, wall->lightmap_y + t); };
    auto expected = [&](int s, int t) {
        // Samples lie in rows of 33, one for each texel, and only the first style's set is read.
        int level = wall->light_samples[t * 33 + s] * LIGHT_STYLE_NORMAL >> 7;
        return 255 - (level > 255 ? 255 : level);
    };
    for (int t = 0; t < 33; t++)
        for (int s = 0; s < 33; s++) ASSERT_EQ(texel(s, t), expected(s, t)) << s << " " << t;

    // Style 0 dark, a light at the wall's centre marked this frame: the rebuilt map is lit
    // there and nowhere near the corners.
    r_light_style_levels[0] = 0;
    // The slot is cleared first because the loop below adds each vertex's share to the origin, and
    // the average of the corners is the centre.
    cl_dyn_lights[3] = dyn_light_t{};
    const gl_surface_poly_t* poly = wall->polygons;
    for (int i = 0; i < poly->vertex_count; i++)
        for (int j = 0; j < 3; j++) cl_dyn_lights[3].origin[j] += GL_PolyVertex(poly, i)[j] / static_cast<float>(poly->vertex_count);
    // The corners are 256 units away on both axes, about 362 in all, so a radius of 300 doesn't
    // reach them.
    cl_dyn_lights[3].radius = 300;
    cl_dyn_lights[3].expire_time = 1e9;
    wall->light_mark_frame = r_frame_count;
    // Bit 3 stands for light slot 3, so the two numbers must change together.
    wall->light_mark_bits = 1u << 3;
    ASSERT_TRUE(R_LightmapIsStale(wall));
    R_RebuildSurfaceLightmap(wall);
    EXPECT_LT(texel(16, 16), 128);
    EXPECT_EQ(texel(0, 0), 255);
    EXPECT_EQ(texel(32, 32), 255);
    EXPECT_TRUE(gl_lightmaps.modified[wall->lightmap_block]);
    // The changed rectangle is exactly this wall's width and height, so only the rebuilt part of
    // the block is noted.
    const gl_changed_rect_t& rect = gl_lightmaps.changed[wall->lightmap_block];
    EXPECT_EQ(rect.left, wall->lightmap_x);
    EXPECT_EQ(rect.width, 33);
    EXPECT_EQ(rect.height, 33);
    // The light table is global, so the slot is emptied for the tests that follow.
    cl_dyn_lights[3] = dyn_light_t{};
}


// Leaf 0 is left out, so the visible leaves are numbered from 1 up to and including the count. The
// count is lowered so that real leaves lie beyond it and must stay unmarked.
TEST_F(WorldMapTest, NoVisMarksEveryVisibleLeafAndNoneBeyondTheCount) {
    model_rec_t* world = Load(BSP_Write(CompileBoxMap(GOLDEN_MAP, false)));
    cl.world = world;
    ASSERT_GE(world->leaf_total, 4);
    // A visible-leaf count that is no multiple of 8: the row's last byte has spare bits set.
    world->leaf_count = world->leaf_total - 2;
    // With ten leaves the count starts at 8 and drops to 7, so leaves 8 and 9 lie beyond it. At
    // least four leaves are required above, so the count can't reach zero.
    if (world->leaf_count % 8 == 0) world->leaf_count--;
    Cvar_Set("r_novis", "1");
    const float centre[3] = {128, 128, 64};
    r_view_leaf = Mod_PointInLeaf(centre, world);
    // No leaf counts as marked yet, so the first pass has to do the work, and the second meets an
    // unchanged view leaf.
    r_marked_leaf = nullptr;
    r_in_mirror_pass = 0;
    for (int frame = 0; frame < 2; frame++) {
        const int before = r_vis_frame_count;
        R_MarkVisibleLeaves();
        EXPECT_EQ(r_vis_frame_count, before + 1) << "the same leaf is marked again with r_novis";
        for (int i = 1; i < world->leaf_total; i++)
            EXPECT_EQ(world->leaves[i].pvs_mark == r_vis_frame_count, i <= world->leaf_count) << "leaf " << i;
        // The root lies above every marked leaf, so it must carry the mark as well.
        EXPECT_EQ(world->nodes[0].pvs_mark, r_vis_frame_count);
    }
    Cvar_Set("r_novis", "0");
    // Both pointers lead into the map that TearDown clears, so they are dropped first.
    r_view_leaf = nullptr;
    r_marked_leaf = nullptr;
}

} // namespace
