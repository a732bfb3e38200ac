// One whole 320 x 200 frame from hand-built spans through the surface drawer, compared byte for
// byte with a reviewed picture. It shows a brick wall at an angle on the left two thirds, dark at
// its near left end and brightening to the right, with a paler spot of the second style near its
// right end; rippled blue water below the horizon; the sky texture's clouds on black above; and a
// grey band of background colour 2 along the horizon where neither reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "client/client.h"
#include "render/light.h"
#include "soft/pcx_encode.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sky.h"
#include "tests/soft/raster_fixture.h"

namespace {

enum owner_t { NONE, WALL, WATER, SKY };

// The scene, seen from the origin looking down +x: a brick wall of 128 x 64 units standing at an
// angle from (64, 48) along (0.6, -0.8), between z = -24 and 40; a water floor at z = -24 out to
// 700 units; a sky ceiling at z = 96 out to x = 500; nothing else. The nearest wins each pixel.
owner_t Owner(int u, int v) {
    const double x = (u - 159.5) / 160, y = (99.5 - v) / 160;
    const double d[3] = {1, -x, y};
    owner_t best = NONE;
    double nearest = 1e30;
    double facing = 0.8 * d[0] + 0.6 * d[1];
    if (facing > 0) {
        double t = 80 / facing;
        double along = 0.6 * (t * d[0] - 64) - 0.8 * (t * d[1] - 48);
        double z = t * d[2];
        if (along >= 0 && along < 128 && z >= -24 && z < 40) best = WALL, nearest = t;
    }
    if (d[2] < 0) {
        double t = -24 / d[2];
        if (t * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 700 && t < nearest) best = WATER, nearest = t;
    }
    if (d[2] > 0) {
        double t = 96 / d[2];
        if (t < 500 && t < nearest) best = SKY, nearest = t;
    }
    return best;
}

class RasterGolden : public RasterTest {};

TEST_F(RasterGolden, LitWallWaterSkyAndBackground) {
    SetFrame(320, 200);
    cl.time = 1.625;
    r_light_style_levels[0] = 256;
    r_light_style_levels[1] = 180;

    // The wall: 9 x 5 light samples of a ramp from left to right, and a second style's spot
    // towards its right end.
    face_spec_t wall;
    wall.texture = SampleTexture("brick");
    wall.s_axis[0] = 0.6f, wall.s_axis[1] = -0.8f, wall.s_axis[2] = 0, wall.s_axis[3] = 0;
    wall.t_axis[0] = 0, wall.t_axis[1] = 0, wall.t_axis[2] = -1, wall.t_axis[3] = 40;
    wall.tex_extent[0] = 128;
    wall.tex_extent[1] = 64;
    wall.styles = {0, 1, 255, 255};
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 9; i++) wall.samples.push_back(static_cast<uint8_t>(40 + 18 * i));
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 9; i++) {
            int d2 = (i - 6) * (i - 6) + (j - 2) * (j - 2);
            wall.samples.push_back(static_cast<uint8_t>(d2 > 8 ? 0 : 120 - 15 * d2));
        }
    const float wall_normal[3] = {0.8f, 0.6f, 0};

    face_spec_t water;
    water.texture = SampleTexture("*water1");
    water.flags = FACE_WARPED;
    water.s_axis[0] = 1, water.s_axis[1] = 0, water.s_axis[2] = 0;
    water.t_axis[0] = 0, water.t_axis[1] = 1, water.t_axis[2] = 0;
    water.tex_min[0] = water.tex_min[1] = WARP_TEX_MIN;
    water.tex_extent[0] = water.tex_extent[1] = WARP_TEX_EXTENT;
    const float up[3] = {0, 0, 1};

    face_spec_t sky;
    sky.texture = SampleTexture("sky1");
    sky.flags = FACE_SKY;
    // The sky image as loaded, unscrolled; composing its layers is the sky loader's.
    std::memcpy(r_sky_image, TextureMip(sky.texture, 0), SKY_IMAGE_BYTES);
    r_sky_composed = 1;

    span_surface_t* surfaces[4] = {};
    surfaces[WALL] = AddSurface(FaceNumber(AddFace(wall)), wall_normal, 80);
    surfaces[WATER] = AddSurface(FaceNumber(AddFace(water)), up, -24);
    surfaces[SKY] = AddSurface(FaceNumber(AddFace(sky)), up, 96);
    surfaces[NONE] = Background();
    float near_inv_z = 0;
    for (owner_t owner : {NONE, WALL, WATER, SKY}) {
        span_surface_t* s = surfaces[owner];
        AddSpansWhere(s, [&](int u, int v) {
            if (Owner(u, v) != owner) return false;
            float inv_z = s->inv_z_origin + u * s->inv_z_step_u + v * s->inv_z_step_v;
            if (owner == WALL && inv_z > near_inv_z) near_inv_z = inv_z;
            return true;
        });
    }
    surfaces[WALL]->near_inv_z = near_inv_z;
    FillFrame(0xFE);

    D_DrawSurfaceList();
    EXPECT_EQ(r_drawn_surface_count, 4);
    for (uint8_t pixel : frame_) ASSERT_NE(pixel, 0xFE) << "every pixel belongs to a span";

    std::vector<uint8_t> pcx = SCR_EncodePCX(frame_.data(), 320, 200, 320, Palette().data());
    const std::string path = MORVEK_SOURCE_DIR "/tests/soft/golden/raster_spans.pcx";
    if (std::getenv("MORVEK_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()),
                                                    static_cast<std::streamsize>(pcx.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pcx.size(), golden.size());
    EXPECT_TRUE(pcx == golden) << "the frame differs from " << path;
}

} // namespace

namespace {

TEST(PcxEncoding, HeaderRowsAndPalette) {
    const uint8_t pixels[] = {1, 191, 9, 9, 192, 255, 9, 9}; // 2 x 2 taken from rows 4 bytes apart
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); i++) palette[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> pcx = SCR_EncodePCX(pixels, 2, 2, 4, palette.data());
    ASSERT_EQ(pcx.size(), 128u + 6 + 1 + 768);
    const uint8_t header[] = {10, 5, 1, 8, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2, 0};
    EXPECT_EQ(std::memcmp(pcx.data(), header, sizeof(header)), 0);
    EXPECT_EQ(pcx[65], 1);  // planes
    EXPECT_EQ(pcx[66], 2);  // bytes per line
    EXPECT_EQ(pcx[68], 2);  // palette kind
    // Values of 192 and up would read as run counts: each goes out behind a count of one.
    const uint8_t data[] = {1, 191, 0xC1, 192, 0xC1, 255};
    EXPECT_EQ(std::memcmp(pcx.data() + 128, data, sizeof(data)), 0);
    EXPECT_EQ(pcx[134], 12);
    EXPECT_EQ(std::memcmp(pcx.data() + 135, palette.data(), 768), 0);
}

} // namespace
