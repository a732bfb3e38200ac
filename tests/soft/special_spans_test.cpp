// Liquids and sky: the sine tables, the turbulent displacement and its runs, the sky direction and
// its runs, and a small liquid drawn from exactly the bytes the map loader keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "client/client.h"
#include "core/model.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/sky.h"
#include "soft/special_spans.h"
#include "tests/soft/raster_fixture.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

namespace {

TEST(SineTables, MatchTheirFingerprints) {
    R_BuildSineTables();
    EXPECT_EQ(Crc32(turb_wave_table, sizeof(turb_wave_table)), 0x68ed9eadu);
    EXPECT_EQ(std::accumulate(turb_wave_table, turb_wave_table + SINE_TABLE_SIZE, int64_t{0}), 738196820);
    EXPECT_EQ(Crc32(view_wave_table, sizeof(view_wave_table)), 0x6791343au);
    EXPECT_EQ(std::accumulate(view_wave_table, view_wave_table + SINE_TABLE_SIZE, int64_t{0}), 3521);
    EXPECT_EQ(*std::max_element(view_wave_table, view_wave_table + SINE_TABLE_SIZE), 5);
    // A float sine would give 6 here.
    EXPECT_EQ(view_wave_table[32], 5);
    EXPECT_EQ(turb_wave_table[0], 524288);
    EXPECT_EQ(turb_wave_table[32], 1048575);
    EXPECT_EQ(turb_wave_table[64], 524289);
    EXPECT_EQ(turb_wave_table[96], 0);
}

uint8_t TexelColumn(int, int x, int) { return static_cast<uint8_t>(x); }
uint8_t TexelRow(int, int, int y) { return static_cast<uint8_t>(y); }

class Liquids : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        AddFace(face_spec_t{});
        columns_ = MakeTexture("*columns", 64, 64, TexelColumn);
        rows_ = MakeTexture("*rows", 64, 64, TexelRow);
        d_s_over_z_origin = d_t_over_z_origin = 0;
        d_s_over_z_step_u = d_s_over_z_step_v = d_t_over_z_step_u = d_t_over_z_step_v = 0;
        d_inv_z_origin = 1;
        d_inv_z_step_u = d_inv_z_step_v = 0;
        d_s_offset = d_t_offset = 0;
        d_s_limit = d_t_limit = (WARP_TEX_EXTENT << 16) - 1;
        d_texel_stride = 64;
    }

    // The texel column and row the drawer read for each pixel of one span at (0, 0).
    std::vector<std::pair<int, int>> Draw(int count) {
        span_surface_t* surface = AddSurface(0, kNormal, 1);
        AddSpan(surface, 0, 0, count);
        std::vector<std::pair<int, int>> read(count);
        d_texels = TextureMip(columns_, 0);
        D_DrawTurbulentSpans(Spans(surface));
        for (int i = 0; i < count; i++) read[i].first = Pixel(i, 0);
        d_texels = TextureMip(rows_, 0);
        D_DrawTurbulentSpans(Spans(surface));
        for (int i = 0; i < count; i++) read[i].second = Pixel(i, 0);
        return read;
    }

    static constexpr float kNormal[3] = {1, 0, 0};
    world_texture_t* columns_ = nullptr;
    world_texture_t* rows_ = nullptr;
};

TEST_F(Liquids, TheWaveDisplacesBothCoordinatesWithTime) {
    // At time 0 the wave adds 8 texels to both: texel 8 x 64 + 8 = 520.
    EXPECT_EQ(Draw(1)[0], std::make_pair(8, 8));
    // 1.625 s is phase 32, the crest: 15.99 texels.
    cl.time = 1.625;
    EXPECT_EQ(Draw(1)[0], std::make_pair(15, 15));
}

TEST_F(Liquids, SpansRunSixteenPixelsBetweenDivides) {
    // s = 4u / (1 + u / 20): perspective, so interpolation and the exact value part ways.
    d_s_over_z_step_u = 4;
    d_inv_z_step_u = 0.05f;
    auto exact = [](int u) {
        float inv_z = 1.0f + static_cast<float>(u) * 0.05f;
        return D_Truncate(static_cast<float>(4 * u) * (65536.0f / inv_z));
    };
    // 16 pixels: one run from pixel 0 to pixel 15, the step its difference over 15.
    std::vector<std::pair<int, int>> sixteen = Draw(16);
    const int32_t s15 = exact(15);
    EXPECT_EQ(sixteen[15].first, 8 + (s15 >> 16));
    EXPECT_EQ(sixteen[7].first, 8 + ((7 * (s15 / 15)) >> 16));

    // 17 pixels: a run of 16 stepping towards pixel 16, then pixel 16 alone at its exact value.
    std::vector<std::pair<int, int>> seventeen = Draw(17);
    const int32_t s16 = exact(16);
    const int interpolated = 8 + ((15 * (s16 >> 4)) >> 16);
    ASSERT_NE(interpolated, 8 + (s15 >> 16)) << "the gradients no longer tell the two apart";
    EXPECT_EQ(seventeen[15].first, interpolated);
    EXPECT_EQ(seventeen[16].first, 8 + (s16 >> 16));
}

// A 16 x 16 liquid, loaded by the map loader, drawn from a copy of exactly the hunk block the
// loader gave it: the drawer's 64 x 64 window must lie inside.
TEST_F(Liquids, ASmallLiquidReadsOnlyWhatTheLoaderKept) {
    const char* map = R"(
{
"spawn_class" "world"
box -64 -64 -16 64 64 0 stone
box -64 -64 128 64 64 144 stone
box -64 -64 0 -48 64 128 stone
box 48 -64 0 64 64 128 stone
box -48 -64 0 48 -48 128 stone
box -48 48 0 48 64 128 stone
box -32 -32 0 32 32 16 *tiny
}
{
"spawn_class" "player_start"
"position" "0 0 64"
}
)";
    map_source_t source;
    std::string error;
    ASSERT_TRUE(MAP_Parse(map, "tiny.box", &source, &error)) << error;
    map_compile_options_t options;
    map_palette_t palette;
    std::memcpy(palette.data(), Palette().data(), palette.size());
    options.textures = [palette](const std::string& name, bsp_miptex_rec* out) {
        if (name != "*tiny") return MAP_MakeTexture(name, palette, out);
        *out = bsp_miptex_rec{};
        out->name = name;
        out->width = out->height = 16;
        for (int m = 0; m < MIP_LEVELS; m++)
            for (int i = 0; i < (16 >> m) * (16 >> m); i++) out->texels.push_back(static_cast<uint8_t>(100 + i % 50));
        return true;
    };
    bsp_file_t bsp;
    map_compile_stats_t stats;
    ASSERT_TRUE(MAP_Compile(source, options, &bsp, &stats, &error)) << error;
    std::vector<uint8_t> bytes = BSP_Write(bsp);
    model_rec_t* model = Mod_LoadFromBytes(Mod_ForName("maps/tiny.bsp"), bytes.data(), static_cast<int>(bytes.size()));
    world_texture_t* tiny = nullptr;
    for (int i = 0; i < model->numtextures; i++)
        if (model->textures[i] && std::strcmp(model->textures[i]->name, "*tiny") == 0) tiny = model->textures[i];
    ASSERT_NE(tiny, nullptr);

    const auto* header = reinterpret_cast<const hunk_header_t*>(reinterpret_cast<uint8_t*>(tiny) - HUNK_HEADER_SIZE);
    std::vector<uint8_t> block(reinterpret_cast<uint8_t*>(tiny),
                               reinterpret_cast<uint8_t*>(tiny) + header->size - HUNK_HEADER_SIZE);
    d_texels = block.data() + tiny->mip_offset[0];
    // Every displacement the wave makes, at many times, over a whole perspective view.
    d_s_over_z_step_u = 3.7f;
    d_t_over_z_step_v = -2.3f;
    d_inv_z_step_u = 0.01f;
    span_surface_t* surface = AddSurface(0, kNormal, 1);
    AddSpansWhere(surface, [](int, int) { return true; });
    for (int step = 0; step < 128; step++) {
        cl.time = step * 0.05;
        D_DrawTurbulentSpans(Spans(surface));
    }
    // The 64 x 64 window holds the four levels (100..149) and the loader's zero padding.
    for (int v = 0; v < height_; v++)
        for (int u = 0; u < width_; u++) {
            uint8_t pixel = Pixel(u, v);
            ASSERT_TRUE(pixel == 0 || (pixel >= 100 && pixel < 150)) << u << "," << v;
        }
    Mod_ClearModels();
}

class Sky : public RasterTest {
protected:
    // The sky image index each pixel read, from two images: one holding the column, one the row.
    std::vector<int> Draw(int u, int v, int count) {
        span_surface_t* surface = AddSurface(0, kNormal, 1);
        AddSpan(surface, u, v, count);
        std::vector<int> index(count);
        for (int i = 0; i < SKY_IMAGE_BYTES; i++) r_sky_image[i] = static_cast<uint8_t>(i & 0x7F);
        D_DrawSkySpans(Spans(surface));
        for (int i = 0; i < count; i++) index[i] = Pixel(u + i, v);
        for (int i = 0; i < SKY_IMAGE_BYTES; i++) r_sky_image[i] = static_cast<uint8_t>(i >> 8);
        D_DrawSkySpans(Spans(surface));
        for (int i = 0; i < count; i++) index[i] += Pixel(u + i, v) * SKY_IMAGE_STRIDE;
        return index;
    }

    static int IndexOf(int32_t s, int32_t t) { return ((t >> 8) & 0x7F00) + ((s >> 16) & 0x7F); }
    static constexpr float kNormal[3] = {1, 0, 0};
};

TEST_F(Sky, TheScreenCentreLooksAlongTheViewForward) {
    AddFace(face_spec_t{});
    // 378 texels along x is column 122 of the 128 that repeat.
    EXPECT_EQ(Draw(width_ >> 1, height_ >> 1, 1)[0], 122);
    const float forward[3] = {0, 1, 0}, right[3] = {1, 0, 0};
    std::memcpy(r_view_forward, forward, sizeof(forward));
    std::memcpy(r_view_right, right, sizeof(right));
    EXPECT_EQ(Draw(width_ >> 1, height_ >> 1, 1)[0], 122 * SKY_IMAGE_STRIDE);
    // The scroll moves both coordinates by 8 texels a second.
    r_sky_time = 1;
    EXPECT_EQ(Draw(width_ >> 1, height_ >> 1, 1)[0], (130 - 128) * SKY_IMAGE_STRIDE + 8);
}

TEST_F(Sky, SpansRunThirtyTwoPixelsBetweenDirections) {
    AddFace(face_spec_t{});
    const int v = 3;
    std::vector<int> index = Draw(0, v, 33);
    int32_t s0, t0, s32, t32, s31, t31;
    D_SkyScreenToTexel(0, v, &s0, &t0);
    D_SkyScreenToTexel(32, v, &s32, &t32);
    D_SkyScreenToTexel(31, v, &s31, &t31);
    const int interpolated =
        IndexOf(D_WrapAdd(s0, 31 * (D_WrapSub(s32, s0) >> 5)), D_WrapAdd(t0, 31 * (D_WrapSub(t32, t0) >> 5)));
    ASSERT_NE(interpolated, IndexOf(s31, t31)) << "the view no longer tells the two apart";
    EXPECT_EQ(index[31], interpolated);
    EXPECT_EQ(index[32], IndexOf(s32, t32));
    EXPECT_EQ(index[0], IndexOf(s0, t0));
}

} // namespace
