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
#include "tools/lib/map_source.h"

namespace {

// Space cut into cells by every box coordinate; each cell takes its highest-ranked box, and the
// open cells that reach the edge of space are outside (solid).
class BoxOracle {
public:
    BoxOracle(const map_source_t& source, int hull) {
        for (const map_box_t& b : source.entities[0].boxes) {
            int contents = MAP_ContentsOfTexture(b.texture);
            if (hull > 0) {
                if (!MAP_IsOpaque(contents)) continue;
                contents = CONT_SOLID;
            }
            Box box{};
            for (int j = 0; j < 3; j++) {
                box.lo[j] = b.mins[j] - (hull ? MAP_HULL_BOXES[hull][1][j] : 0);
                box.hi[j] = b.maxs[j] - (hull ? MAP_HULL_BOXES[hull][0][j] : 0);
            }
            box.contents = contents;
            boxes_.push_back(box);
        }
        for (int j = 0; j < 3; j++) {
            axes_[j] = {-1e6, 1e6};
            for (const Box& b : boxes_) {
                axes_[j].push_back(b.lo[j]);
                axes_[j].push_back(b.hi[j]);
            }
            std::sort(axes_[j].begin(), axes_[j].end());
            axes_[j].erase(std::unique(axes_[j].begin(), axes_[j].end()), axes_[j].end());
            n_[j] = static_cast<int>(axes_[j].size()) - 1;
        }
        cells_.assign(static_cast<size_t>(n_[0]) * n_[1] * n_[2], CONT_EMPTY);
        std::vector<int> rank(cells_.size(), 0);
        for (const Box& b : boxes_) {
            int lo[3], hi[3];
            for (int j = 0; j < 3; j++) {
                lo[j] = static_cast<int>(std::lower_bound(axes_[j].begin(), axes_[j].end(), b.lo[j]) - axes_[j].begin());
                hi[j] = static_cast<int>(std::lower_bound(axes_[j].begin(), axes_[j].end(), b.hi[j]) - axes_[j].begin());
            }
            for (int x = lo[0]; x < hi[0]; x++)
                for (int y = lo[1]; y < hi[1]; y++)
                    for (int z = lo[2]; z < hi[2]; z++) {
                        size_t c = Index(x, y, z);
                        if (MAP_ContentsRank(b.contents) > rank[c]) {
                            rank[c] = MAP_ContentsRank(b.contents);
                            cells_[c] = b.contents;
                        }
                    }
        }
        // Flood the outside from the border cells.
        std::deque<std::array<int, 3>> queue;
        std::vector<uint8_t> seen(cells_.size(), 0);
        auto push = [&](int x, int y, int z) {
            if (x < 0 || y < 0 || z < 0 || x >= n_[0] || y >= n_[1] || z >= n_[2]) return;
            size_t c = Index(x, y, z);
            if (seen[c] || MAP_IsOpaque(cells_[c])) return;
            seen[c] = 1;
            queue.push_back({x, y, z});
        };
        for (int x = 0; x < n_[0]; x++)
            for (int y = 0; y < n_[1]; y++)
                for (int z = 0; z < n_[2]; z++)
                    if (x == 0 || y == 0 || z == 0 || x == n_[0] - 1 || y == n_[1] - 1 || z == n_[2] - 1) push(x, y, z);
        while (!queue.empty()) {
            auto [x, y, z] = queue.front();
            queue.pop_front();
            cells_[Index(x, y, z)] = CONT_SOLID;
            push(x + 1, y, z);
            push(x - 1, y, z);
            push(x, y + 1, z);
            push(x, y - 1, z);
            push(x, y, z + 1);
            push(x, y, z - 1);
        }
    }

    int Contents(const float p[3]) const {
        int c[3];
        for (int j = 0; j < 3; j++)
            c[j] = static_cast<int>(std::upper_bound(axes_[j].begin(), axes_[j].end(), p[j]) - axes_[j].begin()) - 1;
        return cells_[Index(c[0], c[1], c[2])];
    }

    // Within this distance of a box coordinate the two sides of a plane disagree by convention.
    bool NearBoundary(const float p[3]) const {
        for (int j = 0; j < 3; j++) {
            auto it = std::lower_bound(axes_[j].begin(), axes_[j].end(), p[j] - 0.01);
            if (it != axes_[j].end() && *it <= p[j] + 0.01) return true;
        }
        return false;
    }

    // No opaque box crosses the segment (the outside is sealed by boxes).
    bool SegmentClear(const float a[3], const float b[3]) const {
        for (const Box& box : boxes_) {
            if (!MAP_IsOpaque(box.contents)) continue;
            double t0 = 0, t1 = 1;
            bool miss = false;
            for (int j = 0; j < 3 && !miss; j++) {
                double d = b[j] - a[j];
                if (d == 0) {
                    if (a[j] <= box.lo[j] || a[j] >= box.hi[j]) miss = true;
                    continue;
                }
                double u0 = (box.lo[j] - a[j]) / d, u1 = (box.hi[j] - a[j]) / d;
                if (u0 > u1) std::swap(u0, u1);
                t0 = std::max(t0, u0);
                t1 = std::min(t1, u1);
                if (t0 >= t1) miss = true;
            }
            if (!miss) return false;
        }
        return true;
    }

private:
    struct Box {
        double lo[3], hi[3];
        int contents;
    };
    size_t Index(int x, int y, int z) const { return (static_cast<size_t>(x) * n_[1] + y) * n_[2] + z; }

    std::vector<Box> boxes_;
    std::vector<double> axes_[3];
    int n_[3];
    std::vector<int> cells_;
};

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

bool RowBit(const uint8_t* row, int leaf) { return row[(leaf - 1) >> 3] & (1 << ((leaf - 1) & 7)); }

class MapAgreement : public ModelTest, public testing::WithParamInterface<std::string> {};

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
    std::uniform_real_distribution<float> x(world->bounds_min[0] - 80, world->bounds_max[0] + 80);
    std::uniform_real_distribution<float> y(world->bounds_min[1] - 80, world->bounds_max[1] + 80);
    std::uniform_real_distribution<float> z(world->bounds_min[2] - 80, world->bounds_max[2] + 80);
    int checked = 0, open = 0;
    for (int i = 0; i < 20000; i++) {
        const float p[3] = {x(rng), y(rng), z(rng)};
        for (int h = 0; h < 3; h++) {
            if (oracles[h].NearBoundary(p)) continue;
            int expected = oracles[h].Contents(p);
            if (h == 0) {
                ASSERT_EQ(Mod_PointInLeaf(p, world)->contents, expected) << p[0] << " " << p[1] << " " << p[2];
                ASSERT_EQ(HullContents(world->hulls[0], p), expected) << p[0] << " " << p[1] << " " << p[2];
                if (expected != CONT_SOLID) open++;
            } else {
                ASSERT_EQ(HullContents(world->hulls[h], p) == CONT_SOLID, expected == CONT_SOLID)
                    << "hull " << h << " at " << p[0] << " " << p[1] << " " << p[2];
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 50000);
    EXPECT_GT(open, 100);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapAgreement,
                         testing::Values(std::string(GOLDEN_MAP), SourceFile("sample/maps/start.box"),
                                         SourceFile("sample/maps/arena.box")));

using MapVisibility = ModelTest;

TEST_F(MapVisibility, LeafZeroAndUnlistedLeavesSeeEverything) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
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
        for (int i = 1; i < MOD_VIS_ROW_BYTES; i++) ASSERT_EQ(row[i], 0) << "leaf " << c.leaf << " byte " << i;
    }
}

TEST_F(MapVisibility, SeparatedRoomsDoNotSeeEachOther) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    const float in_a[3] = {200, 200, 64}, in_b[3] = {600, 600, 64}, corridor[3] = {300, 128, 48};
    int a = static_cast<int>(Mod_PointInLeaf(in_a, world) - world->leaves);
    int b = static_cast<int>(Mod_PointInLeaf(in_b, world) - world->leaves);
    int c = static_cast<int>(Mod_PointInLeaf(corridor, world) - world->leaves);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_FALSE(RowBit(Mod_LeafVisibility(&world->leaves[a], world), b));
    EXPECT_FALSE(RowBit(Mod_LeafVisibility(&world->leaves[b], world), a));
    EXPECT_TRUE(RowBit(Mod_LeafVisibility(&world->leaves[a], world), c));
    EXPECT_TRUE(RowBit(Mod_LeafVisibility(&world->leaves[a], world), a));
}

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
        std::vector<uint8_t> row(Mod_LeafVisibility(&world->leaves[from], world),
                                 Mod_LeafVisibility(&world->leaves[from], world) + MOD_VIS_ROW_BYTES);
        for (size_t j = 0; j < points.size(); j++) {
            if (!oracle.SegmentClear(points[i].data(), points[j].data())) continue;
            clear++;
            int to = static_cast<int>(Mod_PointInLeaf(points[j].data(), world) - world->leaves);
            ASSERT_TRUE(RowBit(row.data(), to)) << "leaf " << from << " should see leaf " << to;
        }
    }
    EXPECT_GT(clear, 10000);
}

} // namespace
