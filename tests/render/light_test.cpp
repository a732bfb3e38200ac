// Light styles, the faces dynamic lights reach, the light under a point and the dynamic light
// added into a face's light block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/client.h"
#include "render/light.h"
#include "render/renderer.h"
#include "tests/render/tiny_world.h"

namespace {

using LightStyles = TinyWorld;
using DynamicLights = TinyWorld;
using LightSampling = TinyWorld;

void SetStyle(int style, const char* pattern, int length = -1) {
    style_ramp_t& ramp = cl_style_ramps[style];
    std::memset(&ramp, 0, sizeof(ramp));
    ramp.length = length >= 0 ? length : static_cast<int32_t>(std::strlen(pattern));
    std::memcpy(ramp.pattern, pattern, static_cast<size_t>(ramp.length));
}

int32_t LevelAt(double time, int style) {
    cl.time = time;
    R_AnimateLightStyles();
    return r_light_style_levels[style];
}

TEST_F(LightStyles, PatternsStepTenTimesASecond) {
    std::memset(cl_style_ramps, 0, sizeof(cl_style_ramps));
    SetStyle(1, "az");
    SetStyle(2, "m");
    const double times[] = {0.0, 0.05, 0.1, 0.19, 0.2, 1.25};
    const int32_t levels[] = {0, 0, 550, 550, 0, 0};
    for (size_t i = 0; i < std::size(times); i++) {
        SCOPED_TRACE(times[i]);
        EXPECT_EQ(LevelAt(times[i], 1), levels[i]);
        EXPECT_EQ(r_light_style_levels[2], 12 * LIGHT_STYLE_STEP);
        // An empty pattern is normal light.
        EXPECT_EQ(r_light_style_levels[0], LIGHT_STYLE_NORMAL);
        EXPECT_EQ(r_light_style_levels[63], LIGHT_STYLE_NORMAL);
    }
}

TEST_F(LightStyles, LettersPastTheAlphabetCountAsItsNearestEnd) {
    // Levels index the colour map's rows, so a server's odd bytes stay within 0..550.
    const struct {
        const char* pattern;
        int32_t level;
    } rows[] = {{"A", 0}, {"{", 550}, {"\xE0", 550}, {"\x01", 0}, {"\x7F", 550}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        SetStyle(5, row.pattern);
        EXPECT_EQ(LevelAt(0, 5), row.level);
    }
}

TEST_F(LightStyles, AnyClockPicksALetterOfThePattern) {
    SetStyle(3, "abc");
    // A server's negative clock, and one past what a 32-bit step can hold.
    EXPECT_EQ(LevelAt(-0.1, 3), 2 * LIGHT_STYLE_STEP); // step -1: the last letter
    EXPECT_EQ(LevelAt(-0.25, 3), 1 * LIGHT_STYLE_STEP);
    const int32_t far = LevelAt(1e12, 3);
    EXPECT_TRUE(far == 0 || far == LIGHT_STYLE_STEP || far == 2 * LIGHT_STYLE_STEP);
    // A length past the pattern's room reads only the room.
    SetStyle(4, "b", 1);
    cl_style_ramps[4].length = 1000;
    const int32_t level = LevelAt(0.3, 4);
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 25 * LIGHT_STYLE_STEP);
}

TEST_F(DynamicLights, AReachedFaceGetsTheLightsBitAndOthersNothing) {
    r_frame_count = 41;
    // Light 31 at x = 50 reaches both planes (x = 0 and x = 100) with radius 60.
    cl_dyn_lights[31] = dyn_light_t{{50, 0, 0}, 60, 1, 0, 0, 0};
    R_PushDynamicLights();
    EXPECT_EQ(r_dlight_frame, 42);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(w_.faces[i].light_mark_frame, 42);
        EXPECT_EQ(w_.faces[i].light_mark_bits, 1u << 31);
    }
    // Radius 40 reaches neither; stale bits of an older frame do not count.
    r_frame_count = 42;
    cl_dyn_lights[31].radius = 40;
    cl_dyn_lights[3] = dyn_light_t{{150, 0, 0}, 60, 1, 0, 0, 0}; // reaches x = 100 only
    R_PushDynamicLights();
    EXPECT_EQ(w_.faces[0].light_mark_frame, 42);
    EXPECT_EQ(w_.faces[1].light_mark_frame, 43);
    EXPECT_EQ(w_.faces[1].light_mark_bits, 1u << 3);
}

TEST_F(DynamicLights, OnlyLiveLightsMark) {
    cl.time = 10;
    cl_dyn_lights[0] = dyn_light_t{{50, 0, 0}, 60, 9.5f, 0, 0, 0}; // expired
    cl_dyn_lights[1] = dyn_light_t{{50, 0, 0}, 0, 11, 0, 0, 0};    // no radius
    cl_dyn_lights[2] = dyn_light_t{{50, 0, 0}, 60, 10, 0, 0, 0};   // dies this very moment
    r_frame_count = 5;
    R_PushDynamicLights();
    EXPECT_EQ(w_.faces[0].light_mark_bits, 1u << 2);
}

TEST_F(DynamicLights, TheBlockGainsTheLightByItsDistanceFromEachSample) {
    world_face_t& floor = w_.faces[2];
    floor.light_mark_bits = 1u << 4;
    cl_dyn_lights[4] = dyn_light_t{{8, 8, 10}, 100, 1, 0, 0, 0};
    std::vector<int32_t> block(25, 1000);
    R_AddDynamicLightsToBlock(&floor, block.data());
    // rad = 100 - 10 = 90; the impact (8, 8) lies 8 and 8 from sample (0, 0): 8 + 8 / 2 = 12.
    EXPECT_EQ(block[0], 1000 + (90 - 12) * 256);
    EXPECT_EQ(block[1], 1000 + (90 - 12) * 256);     // (16, 0): 8 and 8 away
    EXPECT_EQ(block[2], 1000 + (90 - 28) * 256);     // (32, 0): 24 + 8 / 2
    EXPECT_EQ(block[4 * 5 + 4], 1000 + (90 - 84) * 256); // (64, 64): 56 + 56 / 2
    // Its floor takes a light's reach away; an unmarked light adds nothing.
    cl_dyn_lights[4].light_floor = 80;
    floor.light_mark_bits = (1u << 4) | (1u << 5);
    cl_dyn_lights[5] = dyn_light_t{{8, 8, 10}, 100, 1, 0, 0, 0};
    cl_dyn_lights[6] = dyn_light_t{{8, 8, 10}, 100, 1, 0, 0, 0};
    std::vector<int32_t> second(25, 0);
    R_AddDynamicLightsToBlock(&floor, second.data());
    // Light 4: rad 90, minlight 10, so only distances below 10 add; none does. Light 5 as above.
    EXPECT_EQ(second[0], (90 - 12) * 256);
    EXPECT_EQ(second[4 * 5 + 4], (90 - 84) * 256);
    // A light whose floor is beyond its reach adds nothing at all.
    cl_dyn_lights[4].light_floor = 95;
    floor.light_mark_bits = 1u << 4;
    std::vector<int32_t> third(25, 0);
    R_AddDynamicLightsToBlock(&floor, third.data());
    EXPECT_EQ(third, std::vector<int32_t>(25, 0));
}

TEST_F(LightSampling, TheFloorUnderAPointGivesItsSampleTimesItsStyle) {
    w_.model.nodes = &w_.nodes[2];
    const float above[3] = {10, 10, 50};
    EXPECT_EQ(R_SampleLightAtPoint(above), 128);
    r_light_style_levels[0] = 128;
    EXPECT_EQ(R_SampleLightAtPoint(above), 64);
    // Beside the face: nothing is hit within the fall, the ambient level is the floor.
    r_viewdef.ambient_level = 7;
    const float beside[3] = {1000, 10, 50};
    EXPECT_EQ(R_SampleLightAtPoint(beside), 7);
    // A style past the animated ones has its own value (the OpenGL map start sets them all);
    // at 0 it lights nothing and the ambient level stays the floor.
    w_.faces[2].light_styles[0] = 200;
    r_light_style_levels[200] = 264;
    EXPECT_EQ(R_SampleLightAtPoint(above), 132);
    r_light_style_levels[200] = 0;
    EXPECT_EQ(R_SampleLightAtPoint(above), 7);
}

TEST_F(LightSampling, AFaceWithoutSamplesIsDarkAndAWorldWithoutLightIsFull) {
    w_.model.nodes = &w_.nodes[2];
    const float above[3] = {10, 10, 50};
    w_.faces[2].light_samples = nullptr;
    EXPECT_EQ(R_SampleLightAtPoint(above), 0);
    w_.model.lighting_data = nullptr;
    EXPECT_EQ(R_SampleLightAtPoint(above), LIGHT_SAMPLE_UNLIT);
    // Tiled faces (sky, liquids) are passed by.
    w_.model.lighting_data = w_.samples;
    w_.faces[2].light_samples = w_.samples;
    w_.faces[2].flags = FACE_TILED;
    EXPECT_EQ(R_SampleLightAtPoint(above), 0);
}

} // namespace
