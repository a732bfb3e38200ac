// The view blend and the gamma ramp as numbers: mixing, strengths from any input, fading at any
// frame rate, the ramp's levels and limits, and when the ramp is on the device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/client.h"
#include "gl/video.h"
#include "gl/view_blend.h"

namespace {
TEST(GlViewBlend, MixingFollowsEachShiftInOrder) {
    // Percent 51 at gl_cshiftpercent 100 is strength 0.2.
    color_shift_t shifts[COLOR_SHIFT_COUNT] = {{0, 0, 0, 0}, {255, 0, 0, 51}, {0, 0, 255, 0}, {0, 0, 0, 0}};
    float blend[4];
    V_BlendOfShifts(shifts, false, 100, true, blend);
    EXPECT_FLOAT_EQ(blend[0], 1.0f);
    EXPECT_FLOAT_EQ(blend[2], 0.0f);
    EXPECT_FLOAT_EQ(blend[3], 0.2f);

    // A second shift of the same strength takes its share f = s / alpha of the colour.
    shifts[2] = {0, 0, 255, 51};
    V_BlendOfShifts(shifts, false, 100, true, blend);
    float alpha = 0.2f + 0.2f * 0.8f;
    EXPECT_NEAR(blend[3], alpha, 1e-6);
    EXPECT_NEAR(blend[2], 0.2f / alpha, 1e-5);
    EXPECT_NEAR(blend[0], 1 - 0.2f / alpha, 1e-5);
}

TEST(GlViewBlend, WithHardwareGammaTheContentsShowWhateverThePercentages) {
    color_shift_t shifts[COLOR_SHIFT_COUNT] = {{0, 255, 0, 150}, {255, 0, 0, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    float blend[4];
    V_BlendOfShifts(shifts, true, 0, true, blend);
    EXPECT_NEAR(blend[3], 150 / 25500.0f, 1e-7);
    EXPECT_FLOAT_EQ(blend[1], 1.0f);
    // gl_polyblend 0 likewise mixes the contents only.
    V_BlendOfShifts(shifts, true, 100, false, blend);
    EXPECT_NEAR(blend[3], 150 / 25500.0f, 1e-7);
    // Without hardware gamma, 0 shows nothing at all.
    V_BlendOfShifts(shifts, false, 0, true, blend);
    EXPECT_EQ(blend[3], 0.0f);
}

TEST(GlViewBlend, WildInputsGiveFiniteBlends) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    color_shift_t shifts[COLOR_SHIFT_COUNT] = {{999, -5, 0, 100000}, {-2147483647, 2147483647, 7, -100}, {}, {}};
    for (float percent : {1e30f, -1e30f, inf, nan, 100.0f}) {
        float blend[4];
        V_BlendOfShifts(shifts, false, percent, true, blend);
        for (float v : blend) {
            EXPECT_TRUE(std::isfinite(v)) << percent;
            EXPECT_GE(v, 0.0f) << percent;
            EXPECT_LE(v, 1.0f) << percent;
        }
    }
    EXPECT_EQ(V_ShiftStrength(nan, 100), 0.0f);
    EXPECT_EQ(V_ShiftStrength(100, nan), 0.0f);
    EXPECT_EQ(V_ShiftStrength(1e30f, 1e30f), 1.0f);
    EXPECT_NEAR(V_ShiftStrength(51, 100), 0.2f, 1e-7);
}

TEST(GlViewBlend, ADamageOfOneHundredFiftyFadesWithinOneSecondAtAnyRate) {
    for (double dt : {0.004, 0.1, 0.0137}) {
        int p = 150;
        double elapsed = 0;
        while (p > 0 && elapsed < 2) {
            p = V_FadePercent(p, dt, 150);
            elapsed += dt;
        }
        EXPECT_EQ(p, 0) << dt;
        EXPECT_LE(elapsed, 1.0 + 1e-9) << dt;
        EXPECT_EQ(V_FadePercent(0, dt, 150), 0);
    }
    EXPECT_EQ(V_FadePercent(100, std::numeric_limits<double>::quiet_NaN(), 100), 100);
}

TEST(GlGammaRamp, LevelsFollowGammaContrastAndBlend) {
    static uint16_t ramp[768];
    float none[4] = {0, 0, 0, 0};
    V_BuildGammaRampFrom(none, 0, 1, 1, ramp);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[255], 65280);
    EXPECT_EQ(ramp[256 + 128], 128 << 8);

    // Contrast 2 doubles and stops at the top.
    V_BuildGammaRampFrom(none, 0, 1, 2, ramp);
    EXPECT_EQ(ramp[60], 120 << 8);
    EXPECT_EQ(ramp[200], 255 << 8);

    // A full red blend of strength 0.5: red rises by half of 255, all channels halve.
    float red[4] = {1, 0, 0, 0.5f};
    V_BuildGammaRampFrom(red, 0.5f, 1, 1, ramp);
    EXPECT_EQ(ramp[0], 127 << 8);
    EXPECT_EQ(ramp[256 + 0], 0);
    EXPECT_EQ(ramp[512 + 254], 127 << 8);
}

TEST(GlGammaRamp, GammaAndContrastAreHeldToTheirRanges) {
    struct {
        float in, gamma, contrast;
    } cases[] = {{0.1f, 0.3f, 1}, {5, 3, 3}, {0.5f, 0.5f, 1}, {1.5f, 1.5f, 1.5f},
                 {std::numeric_limits<float>::quiet_NaN(), 1, 1}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(V_HeldGamma(c.in), c.gamma) << c.in;
        EXPECT_FLOAT_EQ(V_HeldContrast(c.in), c.contrast) << c.in;
    }
}

TEST(GlGammaRamp, TheRampIsOnTheDeviceOnlyWhenControlAvailabilityAndActivationAllow) {
    struct {
        int control;
        bool available, fullscreen, active, minimised, on;
    } cases[] = {
        {2, true, false, true, false, true},  {1, true, false, true, false, false}, {1, true, true, true, false, true},
        {0, true, true, true, false, false},  {2, false, true, true, false, false}, {2, true, true, false, false, false},
        {2, true, true, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VID_HardwareGammaActive(c.control, c.available, c.fullscreen, c.active, c.minimised), c.on)
            << c.control << c.available << c.fullscreen << c.active << c.minimised;
}
} // namespace
