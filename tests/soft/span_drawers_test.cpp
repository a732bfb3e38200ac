// Which texels the perspective span drawers choose: the reciprocal last-run divide, the run
// stepping and the clamps.
#include <gtest/gtest.h>

#include <vector>

#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/span_drawers.h"
#include "tests/soft/raster_fixture.h"

namespace {

constexpr int BLOCK_WIDTH = 64;

class SpanDrawers : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        // One row of texels numbered by their column; 1/z = 1, so s = u << 16: a texel a pixel.
        for (int x = 0; x < BLOCK_WIDTH; x++) block_[x] = static_cast<uint8_t>(x);
        d_texels = block_;
        d_texel_stride = BLOCK_WIDTH;
        d_s_limit = (BLOCK_WIDTH << 16) - 1;
        d_t_limit = (1 << 16) - 1;
        d_s_offset = d_t_offset = 0;
        d_s_over_z_origin = d_t_over_z_origin = 0;
        d_s_over_z_step_u = 1;
        d_s_over_z_step_v = d_t_over_z_step_u = d_t_over_z_step_v = 0;
        d_inv_z_origin = 1;
        d_inv_z_step_u = d_inv_z_step_v = 0;
    }

    std::vector<int> Draw(span_drawer_t drawer, int u, int count) {
        FillFrame(0xFF);
        span_surface_t* surface = AddSurface(0, kNormal, 1);
        AddSpan(surface, u, 0, count);
        drawer(Spans(surface));
        std::vector<int> texels;
        for (int i = 0; i < count; i++) texels.push_back(Pixel(u + i, 0));
        EXPECT_EQ(Pixel(u + count, 0), 0xFF) << "past the span";
        return texels;
    }

    // A face for AddSurface to point at.
    void SetUpFace() { AddFace(face_spec_t{}); }

    static constexpr float kNormal[3] = {1, 0, 0};
    uint8_t block_[BLOCK_WIDTH];
};

std::vector<int> Columns(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<int> out;
    for (auto [first, last] : ranges)
        for (int c = first; c <= last; c++) out.push_back(c);
    return out;
}

TEST_F(SpanDrawers, LastRunsRepeatTheFirstTexelWhereTheReciprocalRoundsDown) {
    SetUpFace();
    struct row_t {
        int count;
        std::vector<int> eight;
        std::vector<int> sixteen;
    };
    const row_t rows[] = {
        {1, Columns({{3, 3}}), Columns({{3, 3}})},
        {2, Columns({{3, 4}}), Columns({{3, 4}})},
        {3, Columns({{3, 5}}), Columns({{3, 5}})},
        {7, Columns({{3, 3}, {3, 8}}), Columns({{3, 3}, {3, 8}})},
        {8, Columns({{3, 3}, {3, 9}}), Columns({{3, 3}, {3, 9}})},
        {9, Columns({{3, 11}}), Columns({{3, 11}})},
        {15, Columns({{3, 11}, {11, 16}}), Columns({{3, 3}, {3, 16}})},
        {16, Columns({{3, 11}, {11, 17}}), Columns({{3, 3}, {3, 17}})},
        {17, Columns({{3, 19}}), Columns({{3, 19}})},
        {33, Columns({{3, 35}}), Columns({{3, 35}})},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(Draw(D_TexturedSpans8, 3, row.count), row.eight);
        EXPECT_EQ(Draw(D_TexturedSpans16, 3, row.count), row.sixteen);
    }
}

TEST(RunStep, IsTheReciprocalsHighWord) {
    struct row_t {
        int32_t d;
        int k;
        int32_t step;
    };
    for (const row_t& row : {row_t{3, 3, 0}, {6, 3, 1}, {7, 3, 2}, {-3, 3, -1}, {196608, 3, 65535}, {700, 7, 99},
                             {60, 15, 3}, {8, 2, 4}}) {
        SCOPED_TRACE(testing::Message() << row.d << "/" << row.k);
        EXPECT_EQ(D_RunStep(row.d, row.k), row.step);
    }
}

TEST_F(SpanDrawers, CoordinatesOutsideTheBlockClampToItsEdges) {
    SetUpFace();
    const int last = BLOCK_WIDTH - 1;
    struct row_t {
        const char* what;
        float step;
        int32_t offset;
        int first;
    };
    // An out-of-range product converts to INT32_MIN: with an offset >= 0 it stays negative and
    // clamps to the first column; a negative offset wraps it past the limit.
    for (const row_t& row : {row_t{"overflow, offset 0", 1e30f, 0, 0},
                             {"overflow, offset -1", 1e30f, -1, last},
                             {"start below 0", 1, -(10 << 16), 0},
                             {"start past the limit", 1, 100 << 16, last}}) {
        SCOPED_TRACE(row.what);
        d_s_over_z_step_u = row.step;
        d_s_offset = row.offset;
        for (span_drawer_t drawer : {D_TexturedSpans8, D_TexturedSpans16}) {
            EXPECT_EQ(Draw(drawer, 3, 1)[0], row.first);
            // Runs end no lower than L (a fraction of column 0) and no higher than the limit.
            if (row.step > 1) {
                EXPECT_EQ(Draw(drawer, 3, 20), std::vector<int>(20, row.first));
            }
        }
    }
}

TEST_F(SpanDrawers, SpansOfAListDrawOnTheirOwnRowsAndTexelRows) {
    SetUpFace();
    // 64 x 4 texels, value 16 x row + column; s stays on column 5, t follows the screen row.
    uint8_t block[BLOCK_WIDTH * 4];
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < BLOCK_WIDTH; x++) block[y * BLOCK_WIDTH + x] = static_cast<uint8_t>(16 * y + x % 16);
    d_texels = block;
    d_t_limit = (4 << 16) - 1;
    d_s_over_z_step_u = 0;
    d_s_offset = 5 << 16;
    d_t_over_z_step_v = 1;
    span_surface_t* surface = AddSurface(0, kNormal, 1);
    AddSpan(surface, 0, 1, 20);
    AddSpan(surface, 5, 3, 40);
    D_TexturedSpans16(Spans(surface));
    for (int u = 0; u < 20; u++) EXPECT_EQ(Pixel(u, 1), 16 + 5) << u;
    for (int u = 5; u < 45; u++) EXPECT_EQ(Pixel(u, 3), 48 + 5) << u;
    EXPECT_EQ(Pixel(4, 3), 0);
    EXPECT_EQ(Pixel(20, 1), 0);
}

} // namespace
