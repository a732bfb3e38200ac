/*
 * Checks the angle, integer, vector, plane and matrix helpers by two means: small tables with
 * answers worked out by hand, and random inputs compared with a slower reference calculated inside
 * the test. The random tests use fixed seeds, so a failing case comes back when the same build
 * runs again. Helpers hand back results through caller-supplied arrays or pointers, which the
 * tests then inspect. The tests share no fixture, but the last one writes the renderer's global
 * view vectors and leaves them set.
 */
#include "core/mathlib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "core/model.h"
#include "render/renderer.h"

namespace {

// A turn is 65536 steps and the mask keeps the low 16 bits, so -90 becomes -16384 steps, masks to
// 49152 and comes back as 270. 360 is 65536 steps, which masks to 0.
TEST(AngleWrap, WrapsIntoOneTurnAndGivesZeroForUnrepresentable) {
    struct Case {
        float angle;
        float expected;
    };
    const Case cases[] = {
        {-90.0f, 270.0f},
        {0.0f, 0.0f},
        {360.0f, 0.0f},
        {45.0f, 45.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {1e30f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(AngleWrap(c.angle), c.expected) << c.angle;
    // 720.5 degrees is about 131163.02 steps; truncation and the mask leave 91, or 0.49988
    // degrees. Hence the tolerance of one whole step.
    EXPECT_NEAR(AngleWrap(720.5f), 0.5f, 360.0 / 65536);
    // Steps of 1/65536 of a turn, truncated toward zero before the mask.
    EXPECT_FLOAT_EQ(AngleWrap(1e-4f), 0.0f);
    // Rounding down instead would give step -1, which masks to 65535 and would come back as nearly
    // 360.
    EXPECT_FLOAT_EQ(AngleWrap(-1e-4f), 0.0f);
}

TEST(FloorDivMod, FloorsWithNonNegativeRemainder) {
    struct Case {
        int n, d, q, r;
    };
    // C++ division truncates, so -7 / 2 is -3 remainder -1, where flooring needs -4 remainder 1.
    // The INT_MIN row catches a numerator negated in int, which would overflow; 3 * -715827883 + 1
    // is exactly INT_MIN.
    const Case cases[] = {
        {-7, 2, -4, 1}, {-8, 2, -4, 0}, {7, 2, 3, 1}, {0, 5, 0, 0},
        {INT_MIN, 3, -715827883, 1}, {INT_MAX, 1, INT_MAX, 0}, {-1, 16, -1, 15},
    };
    for (const Case& c : cases) {
        // 99 appears in no row, so an output that was never written fails the comparison.
        int q = 99, r = 99;
        FloorDivMod(c.n, c.d, &q, &r);
        EXPECT_EQ(q, c.q) << c.n << "/" << c.d;
        EXPECT_EQ(r, c.r) << c.n << "/" << c.d;
    }
}

TEST(FloorDivModDeathTest, RefusesDenominatorBelowOne) {
    // These can stay uninitialised: the calls run in a child process that is expected to exit
    // before storing a result.
    int q, r;
    EXPECT_EXIT(FloorDivMod(5, 0, &q, &r), testing::ExitedWithCode(1), "FloorDivMod: bad denominator 0\n");
    EXPECT_EXIT(FloorDivMod(5, -3, &q, &r), testing::ExitedWithCode(1), "FloorDivMod: bad denominator -3");
}

TEST(IntegerGcd, Euclid) {
    EXPECT_EQ(IntegerGcd(12, 18), 6);
    EXPECT_EQ(IntegerGcd(18, 12), 6);
    EXPECT_EQ(IntegerGcd(0, 5), 5);
    EXPECT_EQ(IntegerGcd(7, 13), 1);
}

TEST(AnglesToVectors, YawNinety) {
    const float angles[3] = {0, 90, 0};
    float f[3], r[3], u[3];
    AnglesToVectors(angles, f, r, u);
    EXPECT_NEAR(f[0], 0, 1e-6);
    EXPECT_NEAR(f[1], 1, 1e-6);
    EXPECT_NEAR(f[2], 0, 1e-6);
    // With forward on +y and right on +x, up stays on +z, which fixes the signs that the
    // orthonormality test checks for other angles.
    EXPECT_NEAR(r[0], 1, 1e-6);
    EXPECT_NEAR(r[1], 0, 1e-6);
    EXPECT_NEAR(r[2], 0, 1e-6);
    EXPECT_NEAR(u[2], 1, 1e-6);
}

TEST(AnglesToVectors, AxesAreOrthonormalAndLeftHanded) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> angle(-720.0f, 720.0f);
    for (int i = 0; i < 500; i++) {
        const float angles[3] = {angle(rng), angle(rng), angle(rng)};
        float f[3], r[3], u[3], cross[3];
        AnglesToVectors(angles, f, r, u);
        EXPECT_NEAR(DotProduct(f, f), 1, 1e-5);
        EXPECT_NEAR(DotProduct(r, r), 1, 1e-5);
        EXPECT_NEAR(DotProduct(u, u), 1, 1e-5);
        EXPECT_NEAR(DotProduct(f, r), 0, 1e-5);
        EXPECT_NEAR(DotProduct(f, u), 0, 1e-5);
        EXPECT_NEAR(DotProduct(r, u), 0, 1e-5);
        // Lengths and dot products alone would also accept a mirrored set of axes. The cross
        // product settles the handedness: at yaw 90, (0,1,0) x (1,0,0) is (0,0,-1), the opposite
        // of up.
        VectorCross(f, r, cross);
        for (int j = 0; j < 3; j++) EXPECT_NEAR(cross[j], -u[j], 1e-5);
    }
}

TEST(VectorRoutines, UnitLengthFlipScaleAndMultiplyAdd) {
    float v[3] = {3, 0, 4};
    EXPECT_FLOAT_EQ(VectorMakeUnit(v), 5);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    float zero[3] = {0, 0, 0};
    // A zero vector must return length 0 and stay as it is; dividing by its length would fill it
    // with NaN.
    EXPECT_EQ(VectorMakeUnit(zero), 0);
    EXPECT_EQ(zero[0], 0);
    EXPECT_FALSE(std::isnan(zero[1]));
    VectorFlip(v);
    EXPECT_FLOAT_EQ(v[0], -0.6f);
    const float a[3] = {1, 2, 3}, b[3] = {1, -1, 2};
    float out[3];
    // a + 2 * b is (1+2, 2-2, 3+4). Small integers are exact in float, so plain equality is
    // enough.
    VectorMultiplyAdd(a, 2, b, out);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 7);
    VectorScaleTo(a, -2, out);
    EXPECT_EQ(out[2], -6);
    EXPECT_FLOAT_EQ(VectorNorm(a), std::sqrt(14.0f));
    EXPECT_FLOAT_EQ(VectorMagnitude(a), VectorNorm(a));
}

world_plane_t MakePlane(float nx, float ny, float nz, float dist) {
    world_plane_t p{};
    p.normal[0] = nx;
    p.normal[1] = ny;
    p.normal[2] = nz;
    p.distance = dist;
    p.axis = 5;
    // Bit i records that component i is below zero, so (0.6, -0.8, 0) gives 2. The bits must match
    // the normal, and the OR relies on p starting zeroed.
    for (int i = 0; i < 3; i++)
        if (p.normal[i] < 0) p.negative_bits |= 1 << i;
    return p;
}

TEST(BoxOnPlaneSide, AgreesWithAllEightCorners) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(-100, 100);
    std::uniform_int_distribution<int> small(-4, 4);
    for (int i = 0; i < 4000; i++) {
        // Small integers make exact touching common.
        world_plane_t p = MakePlane(static_cast<float>(small(rng)), static_cast<float>(small(rng)),
                                    static_cast<float>(small(rng)), static_cast<float>(small(rng) * 8));
        float mins[3], maxs[3];
        for (int j = 0; j < 3; j++) {
            float a = static_cast<float>(small(rng) * 4), b = static_cast<float>(small(rng) * 4);
            // Odd cases swap in arbitrary reals; even ones keep small integers, whose dot products
            // are exact in float.
            if (i % 2) {
                a = coord(rng);
                b = coord(rng);
            }
            mins[j] = std::min(a, b);
            maxs[j] = std::max(a, b);
        }
        int expected = 0;
        for (int corner = 0; corner < 8; corner++) {
            // Each bit of corner picks the low or high side of one axis: corner 5 is maxs[0],
            // mins[1], maxs[2].
            float c[3] = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1], corner & 4 ? maxs[2] : mins[2]};
            float d = DotProduct(p.normal, c);
            // A corner exactly on the plane counts as front, never as behind. Corners on both
            // sides add up to 3.
            if (d >= p.distance) expected |= 1;
            if (d < p.distance) expected |= 2;
        }
        ASSERT_EQ(BoxOnPlaneSide(mins, maxs, &p), expected) << "case " << i;
    }
}

TEST(BoxOnPlaneSide, TouchingCountsAsFront) {
    world_plane_t p = MakePlane(0.6f, -0.8f, 0, 0);
    const float mins[3] = {-10, 0, -1}, maxs[3] = {0, 10, 1}; // near corner (0, 0, z): on the plane
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), 3);
    const float behind_min[3] = {-10, 0, -1}, behind_max[3] = {-5, 10, 1};
    EXPECT_EQ(BoxOnPlaneSide(behind_min, behind_max, &p), 2);
    world_plane_t q = MakePlane(1, 1, 0, 0);
    const float touch_min[3] = {0, 0, 0}, touch_max[3] = {1, 1, 1}; // far corner on the plane
    EXPECT_EQ(BoxOnPlaneSide(touch_min, touch_max, &q), 1);
}

TEST(Matrices, ProductsMatchFourByFour) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-3, 3);
    for (int n = 0; n < 50; n++) {
        float a[3][4], b[3][4], out[3][4];
        double a4[4][4] = {}, b4[4][4] = {};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) {
                a[i][j] = value(rng);
                b[i][j] = value(rng);
                a4[i][j] = a[i][j];
                b4[i][j] = b[i][j];
            }
        // A 3x4 matrix stands for a 4x4 one with the bottom row 0 0 0 1, so the last column of the
        // product also picks up a's translation.
        a4[3][3] = b4[3][3] = 1;
        Matrix3x4Multiply(a, b, out);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) {
                double expected = 0;
                for (int k = 0; k < 4; k++) expected += a4[i][k] * b4[k][j];
                EXPECT_NEAR(out[i][j], expected, 1e-4);
            }
        float a3[3][3], b3[3][3], out3[3][3];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                a3[i][j] = a[i][j];
                b3[i][j] = b[i][j];
            }
        Matrix3Multiply(a3, b3, out3);
        // That bottom row adds nothing to the first three columns, so the 3x3 product must equal
        // the left block of the 3x4 one.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(out3[i][j], out[i][j]);
    }
}

TEST(ViewAxes, ProjectsOntoRightUpForward) {
    const float angles[3] = {10, 30, 5};
    // Fills the globals first, because the expected projections below are taken from them.
    AnglesToVectors(angles, r_view_forward, r_view_right, r_view_up);
    const float in[3] = {5, -2, 7};
    float out[3];
    R_VectorToViewAxes(in, out);
    EXPECT_FLOAT_EQ(out[0], DotProduct(in, r_view_right));
    EXPECT_FLOAT_EQ(out[1], DotProduct(in, r_view_up));
    EXPECT_FLOAT_EQ(out[2], DotProduct(in, r_view_forward));
}

} // namespace
