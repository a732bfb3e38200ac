// The depth buffer's writers: the span depth fill and the particle square.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/particle.h"
#include "soft/depth_fill.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "tests/soft/raster_fixture.h"

namespace {

class DepthFill : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        AddFace(face_spec_t{});
        FillDepth(0x1234);
    }
    const span_rec_t* OneSpan(int u, int v, int count) {
        span_surface_t* surface = AddSurface(0, kNormal, 1);
        AddSpan(surface, u, v, count);
        return Spans(surface);
    }
    static constexpr float kNormal[3] = {1, 0, 0};
};

TEST_F(DepthFill, NearSpansStartCappedAndStepFromThere) {
    d_inv_z_origin = 0.6f;
    d_inv_z_step_u = 0.001f;
    d_inv_z_step_v = 0;
    D_FillSpanDepth(OneSpan(0, 2, 20));
    const int32_t step = D_Truncate(0.001f * 2147483648.0f);
    for (int k = 0; k < 20; k++) EXPECT_EQ(Depth(k, 2), static_cast<int16_t>((0x40000000 + k * step) >> 16)) << k;
    EXPECT_EQ(Depth(0, 2), 0x4000);
    EXPECT_EQ(Depth(20, 2), 0x1234);
}

TEST_F(DepthFill, FlatAndBackgroundSpans) {
    d_inv_z_origin = 0.25f;
    d_inv_z_step_u = d_inv_z_step_v = 0;
    D_FillSpanDepth(OneSpan(3, 0, 9));
    for (int u = 3; u < 12; u++) EXPECT_EQ(Depth(u, 0), 0x2000) << u;
    d_inv_z_origin = -0.9f;
    D_FillSpanDepth(OneSpan(0, 1, 5));
    for (int u = 0; u < 5; u++) EXPECT_EQ(Depth(u, 1), -29492) << u; // 0x8CCC
}

// Pairs of entries go out in one store where aligned: every start parity and length gives the
// same entries as one store a pixel.
TEST_F(DepthFill, GroupedStoresMatchAPixelByPixelFill) {
    d_inv_z_origin = 0.1f;
    d_inv_z_step_u = 0.0007f;
    d_inv_z_step_v = 0.003f;
    const int32_t step = D_Truncate(0.0007f * 2147483648.0f);
    int v = 0;
    for (int u = 1; u <= 4; u++) {
        for (int count = 1; count <= 5; count++, v++) {
            SCOPED_TRACE(testing::Message() << "u " << u << " count " << count);
            D_FillSpanDepth(OneSpan(u, v, count));
            float inv_z = d_inv_z_origin + static_cast<float>(v) * d_inv_z_step_v + static_cast<float>(u) * d_inv_z_step_u;
            int32_t iz = D_Truncate(inv_z * 2147483648.0f);
            EXPECT_EQ(Depth(u - 1, v), 0x1234);
            for (int k = 0; k < count; k++)
                EXPECT_EQ(Depth(u + k, v), static_cast<int16_t>(D_WrapAdd(iz, k * step) >> 16)) << k;
            EXPECT_EQ(Depth(u + count, v), 0x1234);
        }
    }
}

class Particles : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        SetFrame(320, 200);
        FillDepth(-29492);
    }
    // A particle straight ahead at depth z, moved sideways by `side` (towards -y: screen right).
    static particle_rec_t At(float z, float side = 0) {
        particle_rec_t p{};
        p.origin[0] = z;
        p.origin[1] = -side;
        p.color = 250.7f;
        return p;
    }
    int CountColour(uint8_t colour) const {
        int n = 0;
        for (uint8_t pixel : frame_) n += pixel == colour;
        return n;
    }
};

TEST_F(Particles, SizeFollowsDistanceWithinTheViewsLimits) {
    particle_rec_t near = At(8);
    D_PlotParticle(&near);
    // z = 8: 1/z x 32768 = 4096, size 4096 >> 7 = 32, at most 4.
    EXPECT_EQ(CountColour(250), 16);
    EXPECT_EQ(Pixel(160, 100), 250);
    EXPECT_EQ(Pixel(163, 103), 250);
    EXPECT_EQ(Depth(163, 103), 4096);
    EXPECT_EQ(Pixel(164, 100), 0);

    FillFrame(0);
    particle_rec_t closer = At(7.99f);
    D_PlotParticle(&closer);
    EXPECT_EQ(CountColour(250), 0);

    // Hidden behind the near square, then alone: z = 1024 is dval 32, size 0 raised to 1.
    particle_rec_t far = At(1024);
    D_PlotParticle(&far);
    EXPECT_EQ(CountColour(250), 0);
    EXPECT_EQ(Depth(160, 100), 4096);
    FillDepth(-29492);
    D_PlotParticle(&far);
    EXPECT_EQ(CountColour(250), 1);
    EXPECT_EQ(Depth(160, 100), 32);
}

TEST_F(Particles, DepthTiesGoToTheParticle) {
    particle_rec_t far = At(1024); // depth 32
    depth_[100 * 320 + 160] = 32;
    D_PlotParticle(&far);
    EXPECT_EQ(Pixel(160, 100), 250);
    FillFrame(0);
    depth_[100 * 320 + 160] = 33;
    D_PlotParticle(&far);
    EXPECT_EQ(Pixel(160, 100), 0);
}

TEST_F(Particles, TallPixelsDoubleTheRows) {
    SetFrame(320, 200, 1.5f);
    FillDepth(-29492);
    particle_rec_t far = At(1024);
    D_PlotParticle(&far);
    EXPECT_EQ(CountColour(250), 2);
    EXPECT_EQ(Pixel(160, 100), 250);
    EXPECT_EQ(Pixel(160, 101), 250);
}

TEST_F(Particles, SquaresStartOnlyWhereTheyEndInsideTheView) {
    // At z = 1024 a screen column is 1024 / 157 units; the view centre is 159.5 + 0.5. Column 316
    // is d_dot_right, where a 4-pixel square would still fit; 317 is past it.
    particle_rec_t inside = At(1024, 156.5f * 1024.0f / 157.0f);
    particle_rec_t outside = At(1024, 157.5f * 1024.0f / 157.0f);
    ASSERT_EQ(d_dot_right, 316);
    D_PlotParticle(&inside);
    EXPECT_EQ(Pixel(316, 100), 250);
    FillFrame(0);
    D_PlotParticle(&outside);
    EXPECT_EQ(CountColour(250), 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    particle_rec_t broken = At(nan, nan);
    broken.origin[2] = nan;
    D_PlotParticle(&broken);
    EXPECT_EQ(CountColour(250), 0);
}

} // namespace
