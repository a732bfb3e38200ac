// Compiled maps against a direct evaluation of their box descriptions: contents in the render
// tree and the clip hulls, and visibility between leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <random>

#include "core/mathlib.h"
#include "core/model.h"
#include "tests/core/model_fixture.h"
#include "tests/support/box_oracle.h"
#include "tools/lib/map_source.h"

namespace {

// Compiles box descriptions into maps, loads them and compares the engine's answers with ones
// worked out from the boxes. Random points are classified by the render tree, by the three hulls
// and by one oracle for each hull. Visibility rows are read as bit sets, for hand-written row data
// as well as for lines of sight between open points. HullContents follows child numbers from the
// hull's root until one is negative, and that number is itself the contents value. The fixture
// empties the table and the hunk around each test, so a world pointer is good only within its own
// test.
int HullContents(const collision_hull_t& hull, const float p[3]) {
    int num = hull.root_node;
    while (num >= 0) {
        const hull_node_t& node = hull.nodes[num];
        const world_plane_t& plane = hull.planes[node.plane_index];
        float d = DotProduct(p, plane.normal) - plane.distance;
        num = node.children[d < 0 ? 1 : 0];
    }
    return num;
}

// Rows leave out leaf 0, so leaf n has bit n - 1: for leaf 10, 9 >> 3 picks byte 1 and 9 & 7 picks
// bit 1. The leaf must be at least 1, since 0 would index the byte before the row.
bool RowBit(const uint8_t* row, int leaf) { return row[(leaf - 1) >> 3] & (1 << ((leaf - 1) & 7)); }

class MapAgreement : public ModelTest, public testing::WithParamInterface<std::string> {};

// Called while the parameter list is built, before the suite's set-up, so it can't rely on engine
// state. An unreadable file gives an empty string, not an error here.
std::string SourceFile(const std::string& name) {
    std::ifstream in(std::string(MORVEK_SOURCE_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_P(MapAgreement, ContentsOfTreeAndHullsMatchTheBoxes) {
    map_source_t source;
    std::string error;
    ASSERT_TRUE(MAP_Parse(GetParam(), "test.box", &source, &error)) << error;
    model_rec_t* world = Load("maps/agree.bsp", Compile(GetParam()));
    const BoxOracle oracles[3] = {BoxOracle(source, 0), BoxOracle(source, 1), BoxOracle(source, 2)};
    std::mt19937 rng(20240601);
    // The margin of 80 units puts some points outside the world's bounds, so the space around the
    // map is compared too.
    std::uniform_real_distribution<float> x(world->bounds_min[0] - 80, world->bounds_max[0] + 80);
    std::uniform_real_distribution<float> y(world->bounds_min[1] - 80, world->bounds_max[1] + 80);
    std::uniform_real_distribution<float> z(world->bounds_min[2] - 80, world->bounds_max[2] + 80);
    int checked = 0, open = 0;
    for (int i = 0; i < 20000; i++) {
        const float p[3] = {x(rng), y(rng), z(rng)};
        for (int h = 0; h < 3; h++) {
            // Close to a surface, rounding may settle on either side. The skip is made for each
            // hull apart, because a point near a boundary of one hull can be well clear in
            // another.
            if (oracles[h].NearBoundary(p)) continue;
            int expected = oracles[h].Contents(p);
            if (h == 0) {
                ASSERT_EQ(Mod_PointInLeaf(p, world)->contents, expected) << p[0] << " " << p[1] << " " << p[2];
                ASSERT_EQ(HullContents(world->hulls[0], p), expected) << p[0] << " " << p[1] << " " << p[2];
                if (expected != CONT_SOLID) open++;
            } else {
                // The clip hulls are compared only as solid or not solid; the exact contents value
                // is required of the tree and hull 0 alone.
                ASSERT_EQ(HullContents(world->hulls[h], p) == CONT_SOLID, expected == CONT_SOLID)
                    << "hull " << h << " at " << p[0] << " " << p[1] << " " << p[2];
            }
            checked++;
        }
    }
    // 20000 points against 3 hulls give at most 60000 comparisons, so the test fails once 10000 or
    // more are skipped as too near a boundary.
    EXPECT_GT(checked, 50000);
    EXPECT_GT(open, 100);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapAgreement,
                         testing::Values(std::string(GOLDEN_MAP), SourceFile("sample/maps/start.box"),
                                         SourceFile("sample/maps/arena.box")));

using MapVisibility = ModelTest;

TEST_F(MapVisibility, LeafZeroAndUnlistedLeavesSeeEverything) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    // Leaf 0 gets the full MOD_VIS_ROW_BYTES of ones, while a leaf without a row gets ones only
    // for the bytes the map's leaves need and zeros after them. With 20 leaves that is (20 + 7) /
    // 8 = 3 bytes.
    const uint8_t* row = Mod_LeafVisibility(world->leaves, world);
    for (int i = 0; i < MOD_VIS_ROW_BYTES; i++) ASSERT_EQ(row[i], 0xFF);
    int unlisted = 0;
    for (int i = 1; i <= world->leaf_count; i++) {
        if (world->leaves[i].pvs_row) continue;
        unlisted++;
        row = Mod_LeafVisibility(&world->leaves[i], world);
        for (int j = 0; j < (world->leaf_count + 7) / 8; j++) ASSERT_EQ(row[j], 0xFF);
        for (int j = (world->leaf_count + 7) / 8; j < MOD_VIS_ROW_BYTES; j++) ASSERT_EQ(row[j], 0);
    }
    EXPECT_GT(unlisted, 0); // the sky leaves
}

TEST_F(MapVisibility, RowsStopAtTheRowEndAndAtTheLumpEnd) {
    bsp_file_t file = CompileFile(GOLDEN_MAP);
    // Leaf 1: a byte, then a zero run longer than the row. Leaf 2: a byte that ends the lump.
    // Leaf 3: a zero with no count after it.
    file.visibility = {0xAA, 0x00, 0xFF, 0x5C, 0x00};
    // The old offsets belong to the lump just replaced, so they are dropped before three leaves
    // are pointed into the new bytes.
    for (auto& leaf : file.leaves) leaf.vis_offset = -1;
    file.leaves[1].vis_offset = 0;
    file.leaves[2].vis_offset = 3;
    file.leaves[3].vis_offset = 4;
    model_rec_t* world = Load("maps/rows.bsp", BSP_Write(file));
    int row_bytes = (world->leaf_count + 7) / 8;
    ASSERT_GT(row_bytes, 2);
    struct Case {
        int leaf;
        uint8_t first;
    };
    for (Case c : {Case{1, 0xAA}, Case{2, 0x5C}, Case{3, 0x00}}) {
        const uint8_t* row = Mod_LeafVisibility(&world->leaves[c.leaf], world);
        EXPECT_EQ(row[0], c.first) << c.leaf;
        // The check runs past row_bytes to the end of the buffer, so a byte left over from an
        // earlier decode would show as well.
        for (int i = 1; i < MOD_VIS_ROW_BYTES; i++) ASSERT_EQ(row[i], 0) << "leaf " << c.leaf << " byte " << i;
    }
}

TEST_F(MapVisibility, SeparatedRoomsDoNotSeeEachOther) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    const float in_a[3] = {200, 200, 64}, in_b[3] = {600, 600, 64}, corridor[3] = {300, 128, 48};
    int a = static_cast<int>(Mod_PointInLeaf(in_a, world) - world->leaves);
    int b = static_cast<int>(Mod_PointInLeaf(in_b, world) - world->leaves);
    int c = static_cast<int>(Mod_PointInLeaf(corridor, world) - world->leaves);
    // Index 0 has no bit in a row, so RowBit can't be asked about it.
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_FALSE(RowBit(Mod_LeafVisibility(&world->leaves[a], world), b));
    EXPECT_FALSE(RowBit(Mod_LeafVisibility(&world->leaves[b], world), a));
    // Seeing the corridor and itself shows that room A's row isn't simply empty, which would also
    // pass the two checks above.
    EXPECT_TRUE(RowBit(Mod_LeafVisibility(&world->leaves[a], world), c));
    EXPECT_TRUE(RowBit(Mod_LeafVisibility(&world->leaves[a], world), a));
}

// The check goes one way only: a clear segment demands visibility, but a leaf marked visible with
// no clear segment is not an error.
TEST_F(MapVisibility, EveryUnblockedSegmentJoinsVisibleLeaves) {
    map_source_t source;
    std::string error;
    ASSERT_TRUE(MAP_Parse(GOLDEN_MAP, "test.box", &source, &error)) << error;
    BoxOracle oracle(source, 0);
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(world->bounds_min[0], world->bounds_max[0]);
    std::uniform_real_distribution<float> y(world->bounds_min[1], world->bounds_max[1]);
    std::uniform_real_distribution<float> z(world->bounds_min[2], world->bounds_max[2]);
    std::vector<std::array<float, 3>> points;
    while (points.size() < 400) {
        std::array<float, 3> p{x(rng), y(rng), z(rng)};
        if (!oracle.NearBoundary(p.data()) && !MAP_IsOpaque(oracle.Contents(p.data()))) points.push_back(p);
    }
    int clear = 0;
    for (size_t i = 0; i < points.size(); i++) {
        int from = static_cast<int>(Mod_PointInLeaf(points[i].data(), world) - world->leaves);
        // The row is copied so that later calls can't change it during the inner loop. The two
        // calls must return the same buffer, or the pointers would not form a range.
        std::vector<uint8_t> row(Mod_LeafVisibility(&world->leaves[from], world),
                                 Mod_LeafVisibility(&world->leaves[from], world) + MOD_VIS_ROW_BYTES);
        for (size_t j = 0; j < points.size(); j++) {
            if (!oracle.SegmentClear(points[i].data(), points[j].data())) continue;
            clear++;
            int to = static_cast<int>(Mod_PointInLeaf(points[j].data(), world) - world->leaves);
            ASSERT_TRUE(RowBit(row.data(), to)) << "leaf " << from << " should see leaf " << to;
        }
    }
    // The 400 points make 160000 ordered pairs. Each point paired with itself adds at most 400, so
    // the threshold can't be met without real lines of sight.
    EXPECT_GT(clear, 10000);
}

} // namespace
