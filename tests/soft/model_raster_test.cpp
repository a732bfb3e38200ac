// The model triangle rasteriser into a small frame and depth buffer: which pixels a triangle
// covers (against an exact rational edge walk), the edge-step table, depth order, light rows,
// the recursive method, vertex plots and the skin seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/mathlib.h"
#include "render/renderer.h"
#include "soft/model_raster.h"
#include "soft/raster_setup.h"

namespace {

using pixel_set_t = std::set<std::pair<int, int>>;

int64_t CeilDiv(int64_t num, int64_t den) {
    int64_t q = num / den;
    if ((num % den != 0) && ((num < 0) == (den < 0))) q++;
    return q;
}

// {(x, y): top <= y < bottom, ceil(x_left(y)) <= x < ceil(x_right(y))} of an integer triangle.
pixel_set_t ReferenceCoverage(const model_final_vert_t* p[3]) {
    pixel_set_t out;
    const int top = std::min({p[0]->v, p[1]->v, p[2]->v});
    const int bottom = std::max({p[0]->v, p[1]->v, p[2]->v});
    for (int y = top; y < bottom; y++) {
        std::vector<int64_t> xs;
        for (int e = 0; e < 3; e++) {
            const model_final_vert_t* a = p[e];
            const model_final_vert_t* b = p[(e + 1) % 3];
            if (a->v > b->v) std::swap(a, b);
            if (y < a->v || y >= b->v) continue;
            const int64_t den = b->v - a->v;
            xs.push_back(CeilDiv(int64_t{a->u} * den + int64_t{y - a->v} * (b->u - a->u), den));
        }
        if (xs.size() < 2) continue;
        for (int64_t x = *std::min_element(xs.begin(), xs.end()); x < *std::max_element(xs.begin(), xs.end()); x++)
            out.insert({static_cast<int>(x), y});
    }
    return out;
}

int64_t DoubledArea(const model_final_vert_t& a, const model_final_vert_t& b, const model_final_vert_t& c) {
    return (int64_t{a.v} - b.v) * (int64_t{a.u} - c.u) - (int64_t{a.u} - b.u) * (int64_t{a.v} - c.v);
}

class ModelRaster : public testing::Test {
protected:
    static constexpr int SKIN_W = 8;
    static constexpr int SKIN_H = 8;
    static constexpr int32_t NEAR_Z = 1 << 24;

    void SetUp() override {
        SetFrame(32, 32);
        // Each row: columns 0-3 texel 10, 4-7 texel 20, and two pad rows as the loader leaves them.
        skin_.assign(SKIN_W * (SKIN_H + 2), 0);
        for (int y = 0; y < SKIN_H + 2; y++)
            for (int x = 0; x < SKIN_W; x++) skin_[y * SKIN_W + x] = x < SKIN_W / 2 ? 10 : 20;
        // Colour map: the texel itself in row 0; rows give 100 + row for texel 1 elsewhere.
        colormap_.assign(256 * 256, 0);
        for (int r = 0; r < 256; r++)
            for (int t = 0; t < 256; t++) colormap_[r * 256 + t] = static_cast<uint8_t>(r == 0 ? t : 100 + std::min(r, 63));
        model_tri_job = model_tri_desc_t{};
        model_tri_job.skin_texels = skin_.data();
        model_tri_job.skin_width = SKIN_W;
        model_tri_job.skin_rows = SKIN_H;
        model_tri_job.seam_offset = (SKIN_W >> 1) << 16;
        model_colormap = colormap_.data();
        D_PatchModelColormap(colormap_.data());
        D_BuildSkinRowTable();
    }

    void SetFrame(int w, int h) {
        w_ = w;
        h_ = h;
        frame_.assign(static_cast<size_t>(w) * (h + 1), 0);
        depth_.assign(static_cast<size_t>(w) * (h + 1), INT16_MIN);
        d_target_buffer = frame_.data();
        d_target_stride = w;
        d_depth_buffer = depth_.data();
        d_depth_width = w;
        d_depth_row_bytes = 2 * w;
        for (int y = 0; y <= h; y++) {
            d_row_offsets[y] = y * w;
            d_depth_rows[y] = depth_.data() + static_cast<size_t>(y) * w;
        }
        r_viewdef.view_rect = {0, 0, w, h, nullptr};
        r_viewdef.rect_right = w;
        r_viewdef.rect_bottom = h;
        r_viewdef.model_clip_rect = r_viewdef.view_rect;
        r_viewdef.model_rect_right = w;
        r_viewdef.model_rect_bottom = h;
    }

    void Clear() {
        std::fill(frame_.begin(), frame_.end(), 0);
        std::fill(depth_.begin(), depth_.end(), INT16_MIN);
    }

    static model_final_vert_t V(int u, int v, int s = 1, int t = 1, int light = 0, int32_t inv_z = NEAR_Z) {
        return {u, v, s << 16, t << 16, light, inv_z, 0, 0};
    }

    void Draw(std::vector<model_final_vert_t> verts, std::vector<alias_triangle_t> tris, bool recursive = false) {
        verts_ = std::move(verts);
        tris_ = std::move(tris);
        model_tri_job.vertices = verts_.data();
        model_tri_job.triangles = tris_.data();
        model_tri_job.triangle_count = static_cast<int32_t>(tris_.size());
        model_tri_job.recursive = recursive ? 1 : 0;
        D_DrawModelTriangles();
    }

    pixel_set_t Written() const {
        pixel_set_t out;
        for (int y = 0; y <= h_; y++)
            for (int x = 0; x < w_; x++)
                if (frame_[static_cast<size_t>(y) * w_ + x] != 0) out.insert({x, y});
        return out;
    }
    uint8_t Pixel(int x, int y) const { return frame_[static_cast<size_t>(y) * w_ + x]; }

    int w_ = 0, h_ = 0;
    std::vector<uint8_t> frame_, skin_, colormap_;
    std::vector<int16_t> depth_;
    std::vector<model_final_vert_t> verts_;
    std::vector<alias_triangle_t> tris_;
};

TEST(EdgeStepTable, IsFloorDivisionWithItsRemainder) {
    for (int a = -15; a <= 16; a++) {
        for (int b = -15; b <= 16; b++) {
            const edge_step_t& e = edge_step_table.entries[(a + 15) * 32 + (b + 15)];
            if (b == 0) {
                EXPECT_EQ(e.quotient, 0);
                EXPECT_EQ(e.remainder, 0);
                continue;
            }
            int q, r;
            if (b > 0) {
                FloorDivMod(a, b, &q, &r);
            } else {
                q = static_cast<int>(std::floor(static_cast<double>(a) / b));
                r = a - q * b;
            }
            EXPECT_EQ(e.quotient, q) << a << "/" << b;
            EXPECT_EQ(e.remainder, r) << a << "/" << b;
        }
    }
    const edge_step_t& sample = edge_step_table.entries[(-7 + 15) * 32 + (2 + 15)];
    EXPECT_EQ(sample.quotient, -4);
    EXPECT_EQ(sample.remainder, 1);
}

// Random integer triangles, each layout of the edge table among them, short edges (the table)
// and long ones (the division), flat tops and bottoms: the pixels written are the reference's.
TEST_F(ModelRaster, ATriangleCoversExactlyThePixelsOfItsEdges) {
    std::mt19937 random(21);
    std::set<int> layouts;
    for (int side : {32, 64}) {
        SetFrame(side, side);
        std::uniform_int_distribution<int> coord(0, side);
        for (int n = 0; n < 3000; n++) {
            model_final_vert_t a = V(coord(random), coord(random)), b = V(coord(random), coord(random)),
                               c = V(coord(random), coord(random));
            if (n % 5 == 0) b.v = a.v; // flat edges
            if (n % 7 == 0) c.v = b.v;
            const int64_t area = DoubledArea(a, b, c);
            if (area == 0) continue;
            if (area > 0) std::swap(b, c);
            layouts.insert(D_ModelEdgeTableEntry(a.v, b.v, c.v));
            Clear();
            Draw({a, b, c}, {{1, {0, 1, 2}}});
            const model_final_vert_t* p[3] = {&verts_[0], &verts_[1], &verts_[2]};
            ASSERT_EQ(Written(), ReferenceCoverage(p)) << "(" << a.u << "," << a.v << ") (" << b.u << "," << b.v
                                                        << ") (" << c.u << "," << c.v << ")";
        }
    }
    EXPECT_EQ(layouts.size(), 12u);
}

TEST_F(ModelRaster, ZeroOrPositiveAreaDrawsNothing) {
    Draw({V(2, 2), V(10, 2), V(20, 2)}, {{1, {0, 1, 2}}});  // a line
    Draw({V(2, 2), V(2, 20), V(12, 20)}, {{1, {0, 1, 2}}}); // anticlockwise on the screen
    EXPECT_TRUE(Written().empty());
    Draw({V(2, 2), V(12, 20), V(2, 20)}, {{1, {0, 1, 2}}}); // the same, clockwise
    EXPECT_FALSE(Written().empty());
}

// A convex polygon drawn as a fan: every pixel of the polygon once, each triangle into its own
// buffer, no pixel written twice and none missed.
TEST_F(ModelRaster, AFanCoversItsPolygonOnce) {
    const std::vector<model_final_vert_t> polygon = {V(3, 1), V(18, 2), V(30, 9), V(27, 26), V(9, 30), V(1, 12)};
    std::vector<int> hits(33 * 32, 0);
    pixel_set_t all;
    for (size_t i = 1; i + 1 < polygon.size(); i++) {
        Clear();
        Draw(polygon, {{1, {0, static_cast<int32_t>(i), static_cast<int32_t>(i + 1)}}});
        for (const auto& [x, y] : Written()) {
            hits[static_cast<size_t>(y) * 32 + x]++;
            all.insert({x, y});
        }
    }
    EXPECT_EQ(*std::max_element(hits.begin(), hits.end()), 1);
    // Row by row the union is one run between the polygon's ceiled edges.
    pixel_set_t expected;
    for (size_t i = 1; i + 1 < polygon.size(); i++) {
        const model_final_vert_t* p[3] = {&polygon[0], &polygon[i], &polygon[i + 1]};
        const pixel_set_t part = ReferenceCoverage(p);
        expected.insert(part.begin(), part.end());
    }
    EXPECT_EQ(all, expected);
    EXPECT_GT(all.size(), 400u);
}

TEST_F(ModelRaster, OnEqualDepthTheEarlierListedTriangleWins) {
    // Two copies of one triangle, lit to rows 3 and 9.
    Draw({V(2, 2, 1, 1, 3 << 8), V(20, 20, 1, 1, 3 << 8), V(2, 20, 1, 1, 3 << 8), V(2, 2, 1, 1, 9 << 8),
          V(20, 20, 1, 1, 9 << 8), V(2, 20, 1, 1, 9 << 8)},
         {{1, {0, 1, 2}}, {1, {3, 4, 5}}});
    EXPECT_EQ(Pixel(4, 15), 103);
    // Nearer wins whatever the order.
    Clear();
    Draw({V(2, 2, 1, 1, 3 << 8), V(20, 20, 1, 1, 3 << 8), V(2, 20, 1, 1, 3 << 8),
          V(2, 2, 1, 1, 9 << 8, NEAR_Z * 2), V(20, 20, 1, 1, 9 << 8, NEAR_Z * 2), V(2, 20, 1, 1, 9 << 8, NEAR_Z * 2)},
         {{1, {0, 1, 2}}, {1, {3, 4, 5}}});
    EXPECT_EQ(Pixel(4, 15), 109);
}

TEST_F(ModelRaster, TheLightPicksTheColourMapRow) {
    Draw({V(1, 1, 1, 1, 0x0A80), V(30, 30, 1, 1, 0x0A80), V(1, 30, 1, 1, 0x0A80)}, {{1, {0, 1, 2}}});
    for (const auto& [x, y] : Written()) ASSERT_EQ(Pixel(x, y), 110) << x << "," << y;
    // A gradient from row 2 to row 40: every row read lies in 2..41 and rows grow along it.
    Clear();
    Draw({V(0, 0, 1, 1, 2 << 8), V(31, 31, 1, 1, 40 << 8), V(0, 31, 1, 1, 2 << 8)}, {{1, {0, 1, 2}}});
    for (int y = 0; y < 32; y++) {
        int last = 0;
        for (int x = 0; x < 32; x++) {
            if (!Pixel(x, y)) continue;
            const int row = Pixel(x, y) - 100;
            ASSERT_GE(row, 2);
            ASSERT_LE(row, 41);
            ASSERT_GE(row, last);
            last = row;
        }
    }
}

// A light step the rounding carries past row 63 reads the padded rows, never past the map.
TEST_F(ModelRaster, LightBeyondTheMapsRowsReadsItsPadding) {
    Draw({V(0, 0, 1, 1, 0x3F00), V(31, 31, 1, 1, 0xFF00), V(0, 31, 1, 1, 0x3F00)}, {{1, {0, 1, 2}}});
    EXPECT_EQ(Pixel(28, 30), 163);
}

TEST_F(ModelRaster, RecursiveDrawingStaysInItsBoxWithTheFirstVertexsRow) {
    model_final_vert_t a = V(4, 3, 1, 1, 5 << 8), b = V(6, 26, 1, 1, 30 << 8), c = V(25, 20, 1, 1, 60 << 8);
    if (DoubledArea(a, b, c) > 0) std::swap(b, c);
    Draw({a, b, c}, {{1, {0, 1, 2}}}, true);
    const pixel_set_t written = Written();
    EXPECT_GT(written.size(), 100u);
    for (const auto& [x, y] : written) {
        ASSERT_TRUE(x >= 4 && x <= 25 && y >= 3 && y <= 26) << x << "," << y;
        ASSERT_EQ(Pixel(x, y), 105);
    }
}

TEST_F(ModelRaster, PlottedVerticesSkipTheViewsRightColumnAndBottomRow) {
    const std::vector<model_final_vert_t> verts = {V(5, 5, 1, 1, 7 << 8), V(32, 5), V(5, 32), V(31, 31, 1, 1, 7 << 8)};
    D_PlotModelVertices(verts.data(), static_cast<int>(verts.size()));
    EXPECT_EQ(Written(), (pixel_set_t{{5, 5}, {31, 31}}));
    EXPECT_EQ(Pixel(5, 5), 107);
}

// Back-facing triangles take the right half of the skin for their seam vertices, once, in both
// methods: the left half's 10 becomes 20 (twice would reach the next row's 10).
TEST_F(ModelRaster, ABackFacingSeamVertexSamplesTheOtherHalfOnce) {
    for (bool recursive : {false, true}) {
        for (int front = 0; front <= 1; front++) {
            Clear();
            std::vector<model_final_vert_t> verts = {V(2, 2, 1, 2), V(20, 20, 1, 2), V(2, 20, 1, 2)};
            for (auto& v : verts) v.flags = MV_ON_SEAM;
            Draw(verts, {{front, {0, 1, 2}}}, recursive);
            const pixel_set_t written = Written();
            ASSERT_FALSE(written.empty());
            for (const auto& [x, y] : written) ASSERT_EQ(Pixel(x, y), front ? 10 : 20) << recursive;
        }
    }
}

TEST_F(ModelRaster, SpansReadOnlyTheSkinAndItsPaddingAtItsEdges) {
    // Coordinates on the far edges (s = width, t = rows) as the loader allows, back-facing on
    // the seam: the reads stay inside the padded skin (the sanitizer build checks it).
    std::vector<uint8_t> exact(static_cast<size_t>(SKIN_W) * (SKIN_H + 2), 20);
    model_tri_job.skin_texels = exact.data();
    D_BuildSkinRowTable();
    for (bool recursive : {false, true}) {
        Clear();
        std::vector<model_final_vert_t> verts = {V(0, 0, SKIN_W, SKIN_H), V(31, 31, SKIN_W, SKIN_H),
                                                 V(0, 31, SKIN_W, SKIN_H)};
        for (auto& v : verts) v.flags = MV_ON_SEAM;
        Draw(verts, {{0, {0, 1, 2}}}, recursive);
        for (const auto& [x, y] : Written()) ASSERT_EQ(Pixel(x, y), 20);
    }
}

} // namespace
