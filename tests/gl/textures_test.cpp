// The texture manager's arithmetic without a context: upload sizes and their limits, resampling
// and mip levels, the colour tables, and the upload's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/model.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "tests/support/engine.h"

namespace {
TEST(GlTextureSize, PowersOfTwoWithinPicmipAndTheLargestSide) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        int width, height;
        float picmip, max_size;
        int want_w, want_h;
        bool fits;
    } cases[] = {
        {320, 200, 0, 1024, 512, 256, true},
        {320, 200, 1, 1024, 256, 128, true},
        {320, 200, 0, 256, 256, 256, true},
        {320, 200, -1, 1024, 512, 256, true},  // picmip below 0 is 0
        {320, 200, 40, 1024, 1, 1, true},      // 31 at most, sides at least 1
        {320, 200, nan, 1024, 512, 256, true},
        {320, 200, 0, 0, 1, 1, true},          // the largest side at least 1
        {320, 200, 0, 300, 256, 256, true},    // rounded down to a power of two
        {1, 1, 0, 1024, 1, 1, true},
        {0, 0, 0, 1024, 1, 1, true},
        {1024, 1024, 0, 1024, 1024, 1024, false},
        {1024, 512, 0, 1024, 1024, 512, true},
        {1024, 1024, 1, 1024, 512, 512, true},
    };
    for (const auto& c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(GL_ScaledSize(c.width, c.height, c.picmip, c.max_size, &w, &h), c.fits)
            << c.width << "x" << c.height << " picmip " << c.picmip << " max " << c.max_size;
        EXPECT_EQ(w, c.want_w) << c.width << "x" << c.height << " picmip " << c.picmip << " max " << c.max_size;
        EXPECT_EQ(h, c.want_h) << c.width << "x" << c.height << " picmip " << c.picmip << " max " << c.max_size;
    }
}

TEST(GlTextureResample, NearestTexelsAtTheHalfStep) {
    // A row of 0 .. 4 to 8 texels: step 5 x 65536 / 8, texel x reads (step / 2 + x step) >> 16.
    std::vector<uint8_t> in = {0, 1, 2, 3, 4};
    std::vector<uint8_t> out(8);
    GL_ResampleIndexed(in.data(), 5, 1, out.data(), 8, 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 2, 2, 3, 4, 4}));

    // Rows: output row y reads row y x 3 / 2.
    std::vector<uint8_t> rows = {10, 20, 30};
    std::vector<uint8_t> tall(2);
    GL_ResampleIndexed(rows.data(), 1, 3, tall.data(), 1, 2);
    EXPECT_EQ(tall, (std::vector<uint8_t>{10, 20}));

    std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> wide(16);
    GL_ResampleRGBA(rgba.data(), 2, 1, wide.data(), 4, 1);
    EXPECT_EQ(wide, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));
}

TEST(GlTextureMips, HalvingAveragesEachBlockAndLeavesOneRowAlone) {
    // 2 x 2 RGBA: each component is the sum of four shifted right by 2.
    std::vector<uint8_t> block = {0, 10, 255, 1, 4, 10, 255, 2, 8, 10, 255, 3, 11, 10, 255, 3};
    GL_HalveRGBA(block.data(), 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), (std::vector<uint8_t>{5, 10, 255, 2}));

    std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6, 7, 8};
    GL_HalveRGBA(row.data(), 2, 1);
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(GlColourTables, EightToTwentyFourIsBytesAndFifteenToEightTakesTheLowestNearest) {
    std::vector<uint8_t> palette(768, 0);
    // Entries 3 and 7 are both (4, 4, 4), the colour of 15-bit entry 0; 3 wins the tie.
    for (int c : {3, 7}) palette[3 * c] = palette[3 * c + 1] = palette[3 * c + 2] = 4;
    palette[3 * 1] = 200; // red
    palette[3 * 255 + 2] = 99;
    static uint8_t t24[1024], t15[32768];
    VID_BuildColourTables(palette.data(), t24, t15);
    EXPECT_EQ(t15[0], 3);
    EXPECT_EQ(t15[31], 1); // full red is nearest to entry 1
    EXPECT_EQ(std::vector<uint8_t>(t24 + 4, t24 + 8), (std::vector<uint8_t>{200, 0, 0, 255}));
    // Index 255 keeps its colour with alpha 0.
    EXPECT_EQ(std::vector<uint8_t>(t24 + 1020, t24 + 1024), (std::vector<uint8_t>{0, 0, 99, 0}));
}

TEST(GlTextureUpload, ATexelCountNotAMultipleOfFourIsAHostErrorForAPeersData) {
    TestEngine_Init();
    uint8_t texels[6] = {};
    bool raised = false;
    host_frame_active = 1;
    int32_t state = cl_conn.state;
    cl_conn.state = CONN_DISCONNECTED; // a client: a dedicated server's host errors are fatal
    try {
        mod_peer_scope_t scope;
        GL_Upload8(texels, 3, 2, 0, 0);
    } catch (const host_abort_t&) {
        raised = true;
    }
    host_frame_active = 0;
    cl_conn.state = state;
    EXPECT_TRUE(raised);
}

TEST(GlTextureUploadDeath, ATexelCountNotAMultipleOfFourIsFatalForLocalData) {
    TestEngine_Init();
    uint8_t texels[6] = {};
    EXPECT_EXIT(GL_Upload8(texels, 3, 2, 0, 0), testing::ExitedWithCode(1), "GL_Upload8: s&3");
    gl_max_size.number = 1024;
    EXPECT_EXIT(GL_UploadRGBA(texels, 1024, 1024, 0, 0), testing::ExitedWithCode(1), "GL_LoadTexture: too big");
}
} // namespace
