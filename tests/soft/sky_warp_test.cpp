// The sky's two layers, their composition and clock, and the underwater warp's tables and copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/model.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/raster_setup.h"
#include "soft/sky.h"
#include "soft/special_spans.h"
#include "soft/warp.h"

namespace {

// A 256 x 128 sky texture on the heap: front texels (left half) from front(x, y), back from
// back(x, y).
struct sky_texture_t {
    // Owns the header and the texels in one block; the pointer from texture() is valid while this
    // vector lives and isn't resized.
    std::vector<uint8_t> bytes;
    world_texture_t* texture() { return reinterpret_cast<world_texture_t*>(bytes.data()); }
};

// Each callback sees its own layer's coordinates, 0 to 127 in x: the back layer's column 0 is
// column 128 of the texture.
template <typename Front, typename Back>
sky_texture_t MakeSky(Front front, Back back) {
    sky_texture_t sky;
    sky.bytes.assign(sizeof(world_texture_t) + 256 * 128, 0);
    world_texture_t* t = sky.texture();
    t->width = 256;
    t->height = 128;
    // All levels share the full-size texels just behind the header. The offsets must be set before
    // TextureMip is asked for level 0.
    for (int m = 0; m < MIP_LEVELS; m++) t->mip_offset[m] = sizeof(world_texture_t);
    uint8_t* texels = TextureMip(t, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) texels[y * 256 + x] = x < 128 ? front(x, y) : back(x - 128, y);
    return sky;
}

TEST(SkyLayers, TheFrontLayerIsMaskedWhereItsTexelIsZero) {
    // Front texels are 0 or 1 to 200 and back texels 201 to 250, so a texel taken from the wrong
    // layer can't pass for the right one.
    sky_texture_t sky = MakeSky([](int x, int y) { return static_cast<uint8_t>((x + y) % 5 == 0 ? 0 : 1 + (x ^ y) % 200); },
                                [](int x, int y) { return static_cast<uint8_t>(201 + (x + 3 * y) % 50); });
    R_InitSkyTexture(sky.texture());
    const uint8_t* texels = TextureMip(sky.texture(), 0);
    for (int y = 0; y < 128; y++) {
        // The front layer's 128 columns repeat across the wider stride, hence x % 128.
        for (int x = 0; x < SKY_LAYER_STRIDE; x++) {
            const uint8_t front = texels[y * 256 + x % 128];
            ASSERT_EQ(r_sky_front[y * SKY_LAYER_STRIDE + x], front);
            // A mask byte of 255 marks a hole where the back shows through. Texel (0, 0) is 0 and
            // gives 255; texel (1, 0) is 2 and gives 0.
            ASSERT_EQ(r_sky_mask[y * SKY_LAYER_STRIDE + x], front == 0 ? 255 : 0);
        }
        // The image's right half holds the back layer unchanged, at the texture's own row stride
        // of 256.
        ASSERT_EQ(std::memcmp(r_sky_image + y * 256 + 128, texels + y * 256 + 128, 128), 0);
    }
}

TEST(SkyLayers, TheFrontLayerScrollsOverTheBackAndComposesOncePerShift) {
    // Front: a zero texel at every even column, elsewhere 1 + its position; back: 100 + column.
    sky_texture_t sky = MakeSky([](int x, int y) { return static_cast<uint8_t>(x % 2 == 0 ? 0 : 1 + (x + y) % 90); },
                                [](int x, int) { return static_cast<uint8_t>(100 + x % 100); });
    R_InitSkyTexture(sky.texture());
    cl.time = 0;
    R_StartSkyFrame();
    R_ComposeSky();
    EXPECT_EQ(r_sky_composed, 1);
    EXPECT_EQ(r_sky_image[10 * 256 + 4], 100 + 4);            // through a zero
    EXPECT_EQ(r_sky_image[10 * 256 + 5], 1 + (5 + 10) % 90);  // the front
    // One second: shift 8, the front moved by (8, 8).
    cl.time = 1.0;
    R_StartSkyFrame();
    // A new shift clears the flag when the frame starts, and composing sets it again.
    EXPECT_EQ(r_sky_composed, 0);
    R_ComposeSky();
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            // The front is read 8 texels further on, wrapping at 128, while the back stays put.
            // Pixel (1, 0) shows front texel (9, 8), which is 1 + 17 = 18, and pixel (120, 0)
            // wraps to column 0, a hole.
            const int fx = (x + 8) % 128, fy = (y + 8) % 128;
            const uint8_t expected = fx % 2 == 0 ? static_cast<uint8_t>(100 + x % 100) : static_cast<uint8_t>(1 + (fx + fy) % 90);
            ASSERT_EQ(r_sky_image[y * 256 + x], expected) << x << "," << y;
        }
    }
    // Within the same eighth of a second nothing is composed again.
    r_sky_image[0] = 77;
    // 1.1 x 8 = 8.8 still truncates to shift 8, so the planted 77 must survive.
    cl.time = 1.1;
    R_StartSkyFrame();
    R_ComposeSky();
    EXPECT_EQ(r_sky_image[0], 77);
    // 1.125 x 8 = 9 is a new shift. Pixel 0 now shows front texel (9, 9), which is 1 + 18 = 19, so
    // 77 is overwritten.
    cl.time = 1.125;
    R_StartSkyFrame();
    R_ComposeSky();
    EXPECT_NE(r_sky_image[0], 77);
}

TEST(SkyLayers, TheClockRunsRoundItsPeriod) {
    // The period is 512 seconds: 600 - 512 = 88. Whole periods are dropped by truncation, not by
    // rounding down, so -1 stays -1 instead of becoming 511.
    for (const auto& [time, sky_time] : {std::pair{600.0, 88.0f}, {511.5, 511.5f}, {1024.25, 0.25f}, {-1.0, -1.0f}}) {
        cl.time = time;
        R_StartSkyFrame();
        EXPECT_FLOAT_EQ(r_sky_time, sky_time) << time;
    }
    // The client clock is global, so it goes back to 0 for the tests that follow.
    cl.time = 0;
}

// A screen rectangle as large as the view maps index i to truncate(i x w / (w + 6)); stretched to
// larger screens, every displaced read still lies in the rendered view.
TEST(Warp, TablesReadOnlyTheRenderedView) {
    const view_rect_t view = {0, 0, 320, 200, nullptr};
    D_BuildWarpTables(view, 320, 200, 320);
    for (int i = 0; i < 320 + WARP_TABLE_EXTRA; i++) ASSERT_EQ(d_warp_columns[i], i * 320 / 326) << i;
    // Rows are stored as byte offsets, the source row times the stride of 320: entry 103 is row
    // 103 x 200 / 206 = 100, offset 32000. Columns are plain indices.
    for (int i = 0; i < 200 + WARP_TABLE_EXTRA; i++) ASSERT_EQ(d_warp_rows[i], 320 * (i * 200 / 206)) << i;
    for (const auto& [sw, sh] : {std::pair{640, 400}, {1280, 1024}}) {
        D_BuildWarpTables(view, sw, sh, 320);
        for (int i = 0; i < sw + WARP_TABLE_EXTRA; i++) ASSERT_TRUE(d_warp_columns[i] >= 0 && d_warp_columns[i] < 320);
        for (int i = 0; i < sh + WARP_TABLE_EXTRA; i++) ASSERT_TRUE(d_warp_rows[i] >= 0 && d_warp_rows[i] < 320 * 200);
    }
}

TEST(Warp, TheViewIsCopiedDisplacedByTheWaves) {
    // The expected values below read view_wave_table, so it has to be filled first.
    R_BuildSineTables();
    std::vector<uint8_t> source(320 * 201), screen(640 * 400, 0);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) source[y * 320 + x] = static_cast<uint8_t>(x + y);
    vid = video_desc_t{};
    vid.buffer = screen.data();
    vid.row_stride = 640;
    vid.width = 640;
    vid.height = 400;
    // The warp reads the rendered 320 x 200 view from the target buffer and writes the 640 x 400
    // screen through vid.
    d_target_buffer = source.data();
    d_target_stride = 320;
    r_viewdef.view_rect = {0, 0, 320, 200, nullptr};
    scr_view_rect = {0, 0, 640, 400, nullptr};
    cl.time = 0.35;
    D_WarpView();
    // At 0.35 s the wave starts at table entry 7, which fits 20 entries a second.
    const int32_t* g = view_wave_table + 7;
    for (int j = 0; j < 400; j += 37) {
        for (int i = 0; i < 640; i += 29) {
            // The waves cross over: a pixel's row shifts by the wave at its column, and its column
            // by the wave at its row.
            const int row = j + g[i], column = g[j] + i;
            // 0.5 is the view's size over the screen's, and 206 is the view's height plus 6.
            // Displaced row 206 reads source row 100.
            const int sy = static_cast<int>(static_cast<float>(row) * 200.0f * 0.5f / 206.0f);
            const int sx = static_cast<int>(static_cast<float>(column) * 320.0f * 0.5f / 326.0f);
            ASSERT_EQ(screen[j * 640 + i], static_cast<uint8_t>(sx + sy)) << i << "," << j;
        }
    }
    cl.time = 0;
    // Drops the pointer to the local screen buffer, which is freed when the test returns.
    vid = video_desc_t{};
}

} // namespace
