// Lit blocks: light values from samples, styles and ambient light, their interpolation across
// the texels, the texture's tiling over the face, and the colour map a block is built with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cvar.h"
#include "render/light.h"
#include "render/renderer.h"
#include "soft/lit_blocks.h"
#include "soft/raster_setup.h"
#include "soft/surface_cache.h"
#include "tests/soft/raster_fixture.h"

namespace {

uint8_t Constant50(int, int, int) { return 50; }
// Values stay in 0..223, and the mip term shifts the whole pattern, so texel (0, 0) is 0 at mip 0
// and 71 at mip 1; a block built from the wrong mip level would not match.
uint8_t Pattern(int mip, int x, int y) { return static_cast<uint8_t>((x * 3 + y * 29 + mip * 71) % 224); }

class LitBlocks : public RasterTest {
protected:
    // A 16 x 16 face: 2 x 2 light samples.
    world_face_t* Face(std::array<uint8_t, 4> styles, std::vector<uint8_t> samples) {
        face_spec_t spec;
        spec.texture = MakeTexture("plain", 16, 16, Constant50);
        spec.tex_extent[0] = spec.tex_extent[1] = 16;
        // The samples hold four bytes for each style in use, one style's set after the other, each
        // set row by row with the left sample first.
        spec.styles = styles;
        spec.samples = std::move(samples);
        return AddFace(spec);
    }
    // Runs the light step alone, without the surface cache: the inputs go in through the global
    // r_surface_build, and the result is read from the first four entries of light_block, one for
    // each sample of a 2 x 2 face. A level of 256 counts a sample in full.
    std::vector<int32_t> LightBlock(world_face_t* face, std::array<int32_t, 4> levels = {256, 256, 256, 256}) {
        r_surface_build = surface_build_t{};
        r_surface_build.face = face;
        std::memcpy(r_surface_build.style_scales, levels.data(), sizeof(r_surface_build.style_scales));
        R_BuildLightBlock();
        return std::vector<int32_t>(light_block, light_block + 4);
    }
};

// A light value is (0xFF00 - sum of sample * level) >> 2, so larger means darker: 128 at level 256
// gives (65280 - 32768) >> 2 = 8128. The value divided by 256 is the colour map row. Lit faces are
// held between 64 and 0x3FFF, which keeps the row within 0..63, while full brightness gives a
// plain 0.
TEST_F(LitBlocks, LightValuesFromSamplesStylesAndAmbient) {
    using values = std::vector<int32_t>;
    const std::array<uint8_t, 4> one_style = {0, 255, 255, 255};
    EXPECT_EQ(LightBlock(Face({255, 255, 255, 255}, {})), values(4, 16320)) << "no light: the darkest row";
    EXPECT_EQ(LightBlock(Face(one_style, {128, 128, 128, 128})), values(4, 8128));
    EXPECT_EQ(LightBlock(Face(one_style, {255, 255, 255, 255})), values(4, 64)) << "a sum of 0xFF00";
    // Two styles add; the second at half level.
    EXPECT_EQ(LightBlock(Face({0, 1, 255, 255}, {100, 100, 100, 100, 60, 60, 60, 60}), {256, 128, 0, 0}),
              values(4, (0xFF00 - 100 * 256 - 60 * 128) >> 2));

    r_viewdef.ambient_level = 10;
    EXPECT_EQ(LightBlock(Face({255, 0, 255, 255}, {128, 128, 128, 128})), values(4, (0xFF00 - 2560) >> 2))
        << "a first style of 255 ends the list: ambient only";
    // Back to 0, or the ambient term would be added to the sums of the cases below.
    r_viewdef.ambient_level = 0;

    // A server's style letter below 'a' makes a negative level; the value stays in the colour map.
    EXPECT_EQ(LightBlock(Face(one_style, {255, 255, 255, 255}), {-2112, 0, 0, 0}), values(4, 0x3FFF));

    Cvar_Set("r_fullbright", "1");
    EXPECT_EQ(LightBlock(Face(one_style, {128, 128, 128, 128})), values(4, 0));
    // Must be off again before lighting is taken away, since both give 0 and the last check would
    // otherwise prove nothing.
    Cvar_Set("r_fullbright", "0");
    SetLighting(false);
    EXPECT_EQ(LightBlock(Face(one_style, {128, 128, 128, 128})), values(4, 0)) << "no lighting lump";
}

TEST_F(LitBlocks, StyleNumbersBeyondTheAnimatedOnesLightNothing) {
    // Only styles 0..63 have levels; a map's style 100 samples count with level 0.
    world_face_t* face = Face({100, 255, 255, 255}, {128, 128, 128, 128});
    surf_cache_block_t* block = D_GetSurfaceBlock(face, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->style_values[0], 0);
    // With nothing added the light value is 16320, which is row 63; 50 is the texture's only
    // colour.
    EXPECT_EQ(D_BlockTexels(block)[0], Colormap()[63 * 256 + 50]);
}

TEST_F(LitBlocks, LightIsInterpolatedAcrossEachRowFromTheRight) {
    // Left samples light 4096 (row 16), right ones 8192 (row 32): 256 a texel, from the right.
    world_face_t* face = Face({0, 255, 255, 255}, {191, 127, 191, 127});
    surf_cache_block_t* block = D_GetSurfaceBlock(face, 0);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->width, 16);
    const uint8_t* texels = D_BlockTexels(block);
    // The right edge starts at 8192 and each texel to the left drops by 256, so texel 15 gets row
    // 32 and texel 0 row 17; the left sample's own row 16 is not reached.
    for (int y = 0; y < 16; y++)
        for (int b = 0; b < 16; b++)
            ASSERT_EQ(texels[y * 16 + b], Colormap()[(17 + b) * 256 + 50]) << "row " << y << " texel " << b;
}

TEST_F(LitBlocks, NegativeTextureMinimaTileSeamlesslyAtEveryMip) {
    // Light 0 picks row 0 of the colour map, so the expected texel below needs no row offset.
    Cvar_Set("r_fullbright", "1");
    face_spec_t spec;
    spec.texture = MakeTexture("pattern", 32, 32, Pattern);
    // Neither minimum is a multiple of the 32-texel texture, so the block starts in mid-texture:
    // -48 falls on column 16 and -16 on row 16.
    spec.tex_min[0] = -48;
    spec.tex_min[1] = -16;
    spec.tex_extent[0] = 64;
    spec.tex_extent[1] = 48;
    world_face_t* face = AddFace(spec);
    for (int mip = 0; mip < MIP_LEVELS; mip++) {
        SCOPED_TRACE(mip);
        surf_cache_block_t* block = D_GetSurfaceBlock(face, mip);
        ASSERT_NE(block, nullptr);
        const int width = 64 >> mip, height = 48 >> mip, side = 32 >> mip;
        ASSERT_EQ(block->width, width);
        const uint8_t* texels = D_BlockTexels(block);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // The texture texel under block texel (x, y): the positive modulo of its position.
                int tx = ((x + (-48 >> mip)) % side + side) % side;
                // The % operator keeps the sign of a negative left side, hence the added side and
                // second modulo: at mip 0, row 0 gives -16, then 16.
                int ty = ((y + (-16 >> mip)) % side + side) % side;
                ASSERT_EQ(texels[y * width + x], Colormap()[Pattern(mip, tx, ty)]) << x << "," << y;
            }
        }
    }
}

TEST_F(LitBlocks, BlocksKeepTheColourMapTheyWereBuiltWith) {
    world_face_t* first = Face({0, 255, 255, 255}, {128, 128, 128, 128});
    world_face_t* second = Face({0, 255, 255, 255}, {128, 128, 128, 128});
    const uint8_t before = Colormap()[31 * 256 + 50]; // 8128 is row 31
    surf_cache_block_t* kept = D_GetSurfaceBlock(first, 0);
    ASSERT_EQ(D_BlockTexels(kept)[0], before);

    std::vector<uint8_t> other(Colormap());
    // Flipping bits changes every entry, so a texel shows which of the two maps built it.
    for (uint8_t& entry : other) entry = static_cast<uint8_t>(entry ^ 0x55);
    vid.colormap = other.data();
    D_OnViewChange();
    EXPECT_EQ(D_BlockTexels(D_GetSurfaceBlock(first, 0))[0], before) << "unchanged block, not rebuilt";
    EXPECT_EQ(D_BlockTexels(D_GetSurfaceBlock(second, 0))[0], before ^ 0x55);
    // A changed style level makes the cached block stale. 128 * 255 gives light 8160, still row
    // 31, so only the map can make the texel differ.
    r_light_style_levels[0] = 255;
    EXPECT_EQ(D_BlockTexels(D_GetSurfaceBlock(first, 0))[0], Colormap()[31 * 256 + 50] ^ 0x55)
        << "rebuilt with the new map";
    // The global must not keep pointing into the local vector, which ends with this test.
    vid.colormap = const_cast<uint8_t*>(Colormap().data());
}

} // namespace
