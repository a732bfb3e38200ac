// Liquid and sky faces split at load, the ripple table and index, the sky's scroll and layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "gl/warp.h"
#include "tests/core/model_fixture.h"
#include "tests/gl/world_fixture.h"

namespace {

// Feeds hand-built faces to the warp splitter and plain numbers to the ripple and sky functions,
// then checks the results without drawing anything. The split cases go through one helper that
// cuts a face and leaves the pieces as a linked list on it, which the tests count or walk vertex
// by vertex. Failing faces are split inside PeerError, so the error arrives as text and the hunk
// level can be compared afterwards. The ripple and sky cases need no fixture, since they pass
// their input as arguments.
class WarpSplitTest : public WorldPureTest {
protected:
    // Splits the hand face as the loader does: with its model being loaded.
    static void Split(hand_face_t& hand) {
        // The global has to point at this face's model before the split, because
        // GL_SplitWarpSurface is handed the face alone.
        loadmodel = &hand.model;
        hand.face.flags |= FACE_WARPED;
        GL_SplitWarpSurface(&hand.face);
    }
};

TEST_F(WarpSplitTest, A256SquareBecomesFourPolygonsWithPlainTextureProjections) {
    hand_face_t hand(Square(0, 0, 256), "*water1");
    hand.texmap.axes[0][3] = 100; // offsets play no part
    // A scale of 0.5 on one axis tells the two projections apart: a vertex at x = 256 must get 128
    // as its first coordinate, without the 100 of the offset.
    hand.texmap.axes[0][0] = 0.5f;
    Split(hand);
    EXPECT_EQ(hand.PolygonCount(), 4);
    for (gl_surface_poly_t* p = hand.face.polygons; p; p = p->next) {
        ASSERT_EQ(p->vertex_count, 4);
        // The bounds start inside out, so the first vertex replaces both ends. Each of the four
        // pieces must then measure exactly 128 by 128.
        float mins[2] = {1e9f, 1e9f}, maxs[2] = {-1e9f, -1e9f};
        for (int i = 0; i < 4; i++) {
            const float* v = GL_PolyVertex(p, i);
            EXPECT_EQ(v[3], v[0] * 0.5f);
            EXPECT_EQ(v[4], v[1]);
            for (int j = 0; j < 2; j++) {
                mins[j] = std::fmin(mins[j], v[j]);
                maxs[j] = std::fmax(maxs[j], v[j]);
            }
        }
        EXPECT_EQ(maxs[0] - mins[0], 128);
        EXPECT_EQ(maxs[1] - mins[1], 128);
    }
}

TEST_F(WarpSplitTest, ACutNeedsEightUnitsBeyondTheGridLineOnBothSides) {
    // A cut at 128 would leave a strip 2 units wide, less than the eight a side needs, so the
    // square stays whole.
    hand_face_t hand(Square(0, 0, 130), "*water1");
    Split(hand);
    EXPECT_EQ(hand.PolygonCount(), 1);
    EXPECT_EQ(hand.face.polygons->vertex_count, 4);
}

TEST_F(WarpSplitTest, AVertexOnTheCutLineLandsInBothHalves) {
    // The vertex (128, 0) already lies on the line, and the opposite edge gains a crossing at
    // (128, 64). Each half therefore has four vertices: two old corners, the shared vertex and the
    // new crossing.
    hand_face_t hand({{0, 0, 0}, {128, 0, 0}, {256, 0, 0}, {256, 64, 0}, {0, 64, 0}}, "*water1");
    Split(hand);
    ASSERT_EQ(hand.PolygonCount(), 2);
    for (gl_surface_poly_t* p = hand.face.polygons; p; p = p->next) {
        int on_line = 0;
        for (int i = 0; i < p->vertex_count; i++) {
            const float* v = GL_PolyVertex(p, i);
            if (v[0] == 128 && v[1] == 0) on_line++;
        }
        EXPECT_EQ(on_line, 1);
        EXPECT_EQ(p->vertex_count, 4);
    }
}

TEST_F(WarpSplitTest, ASubdivideSizeBelowEightCountsAsEightAndKeepsItsText) {
    // These cover zero, a negative, text that is no number and a fraction just under the limit. At
    // a size of 8 a 32-unit square gives 4 by 4 = 16 pieces.
    for (const char* text : {"0", "-5", "x", "7.9"}) {
        hand_face_t hand(Square(0, 0, 32), "*water1");
        Cvar_Set("gl_subdivide_size", text);
        // The limit is applied when the size is read and not written back, which is why the
        // variable still shows the text it was given.
        EXPECT_EQ(GL_SubdivideSize(), 8.0f);
        Split(hand);
        EXPECT_EQ(hand.PolygonCount(), 16) << text;
        EXPECT_STREQ(Cvar_StringOf("gl_subdivide_size"), text);
    }
    Cvar_Set("gl_subdivide_size", "64");
    hand_face_t hand(Square(0, 0, 256), "*water1");
    Split(hand);
    EXPECT_EQ(hand.PolygonCount(), 16);
}

// Zigzag across x = 128: every edge crosses the cut line.
std::vector<point3_t> Zigzag(int count) {
    std::vector<point3_t> points;
    // An even count matters: the last point then lies at 156 and the first at 100, so the closing
    // edge crosses as well. The x range of 100 to 156 leaves 28 units on both sides of the line,
    // enough for a cut.
    for (int i = 0; i < count; i++) points.push_back({i % 2 ? 156.0f : 100.0f, static_cast<float>(i * 4), 0});
    return points;
}

TEST_F(WarpSplitTest, TooManyVerticesIsTheTextAndLeavesTheHunkAtItsMark) {
    struct many_case_t {
        const char* what;
        std::vector<point3_t> points;
        std::string text;
    };
    std::vector<point3_t> circle61, circle70;
    for (int i = 0; i < 70; i++) {
        const double a = 2 * M_PI * i / 70, b = 2 * M_PI * i / 61;
        circle70.push_back({static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), 0});
        // Both circles have a radius of 20 and differ in their number of corners, so the count
        // alone decides the error.
        if (i < 61) circle61.push_back({static_cast<float>(20 * std::cos(b)), static_cast<float>(20 * std::sin(b)), 0});
    }
    const many_case_t cases[] = {
        {"61 vertices", circle61, "numverts = 61"},
        {"70 edges, refused before they are copied", circle70, "numverts = 70"},
        // 30 vertices beyond the line and 60 crossings in the front half.
        {"a non-convex 60-vertex face whose half passes 60", Zigzag(60), "numverts = 90"},
    };
    for (const many_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        hand_face_t hand(c.points, "*water1");
        // Taken right before the split, so the later comparison sees just what the split itself
        // took from the hunk and must have given back.
        const int mark = Hunk_GetLowUsed();
        std::string out = PeerError([&] { Split(hand); });
        EXPECT_NE(out.find("Host_Error: " + c.text), std::string::npos) << out;
        EXPECT_EQ(Hunk_GetLowUsed(), mark);
        EXPECT_EQ(hand.face.polygons, nullptr);
    }
}

TEST_F(WarpSplitTest, AFaceNoSplitCanHoldIsABadWarpFace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct bad_case_t {
        const char* what;
        std::vector<point3_t> points;
    };
    // The first two have a coordinate no grid line can be computed from. The third is finite, but
    // at 128 units a piece it would need more than 7,800 columns.
    const bad_case_t cases[] = {
        {"a NaN vertex", {{0, 0, 0}, {64, 0, 0}, {64, nan, 0}, {0, 64, 0}}},
        {"an infinite vertex", {{0, 0, 0}, {64, 0, 0}, {64, std::numeric_limits<float>::infinity(), 0}, {0, 64, 0}}},
        {"a million units wide", Square(-5e5f, -5e5f, 1e6f)},
    };
    for (const bad_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        hand_face_t hand(c.points, "*water1", TEXMAP_SPECIAL);
        const int mark = Hunk_GetLowUsed();
        std::string out = PeerError([&] { Split(hand); });
        EXPECT_NE(out.find("Host_Error: Mod_LoadBrushModel: bad warp face 0 in maps/hand.bsp"), std::string::npos) << out;
        EXPECT_EQ(Hunk_GetLowUsed(), mark);
    }
}

TEST_F(WarpSplitTest, FarFromTheOriginEveryCutStaysOnItsLineAndTheSplitEnds) {
    // Float spacing there is 64 units: crossings rounded back across the line were cut again
    // without end.
    for (float side : {4096.0f, 1e6f}) {
        // At this distance the corner at side * 0.7 rounds too: for a side of 4096, the 2867.2
        // units become 2880, a multiple of 64.
        hand_face_t hand({{1e9f, 1e9f, 0}, {1e9f + side, 1e9f + 128, 0}, {1e9f + side, 1e9f + side, 0}, {1e9f, 1e9f + side * 0.7f, 0}},
                         "*water1");
        std::string out = PeerError([&] { Split(hand); });
        // Either outcome is accepted, a refusal with the bad-face text or a finished split. What
        // is ruled out is a split that never returns or one that strays outside the face.
        if (!out.empty()) {
            EXPECT_NE(out.find("bad warp face"), std::string::npos) << out;
            continue;
        }
        ASSERT_GT(hand.PolygonCount(), 1);
        for (gl_surface_poly_t* p = hand.face.polygons; p; p = p->next)
            for (int i = 0; i < p->vertex_count; i++) {
                EXPECT_GE(GL_PolyVertex(p, i)[0], 1e9f);
                EXPECT_LE(GL_PolyVertex(p, i)[0], 1e9f + side);
            }
    }
}

TEST(GlRipple, TheTableIsASineOfAmplitudeEightAndAnyPhaseIndexesIt) {
    EXPECT_EQ(R_Ripple(0), 0.0f);
    EXPECT_NEAR(R_Ripple(64), 8.0f, 1e-6);
    EXPECT_NEAR(R_Ripple(128), 0.0f, 1e-5);
    EXPECT_NEAR(R_Ripple(192), -8.0f, 1e-6);
    // Phases far beyond the range of an int, and ones that are not numbers at all, must still give
    // an index inside the 256 entries.
    for (double t : {-1e9, 1e30, -1e30, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const int index = R_RippleIndex(t * 0.125 + 10.0);
        EXPECT_GE(index, 0) << t;
        EXPECT_LE(index, 255) << t;
    }
    // One full turn of the table a second: a quarter second is a quarter of it.
    EXPECT_EQ(R_RippleIndex(0.25 * 2 * M_PI / (2 * M_PI)), 10);
    // A quarter turn is entry 64, and the added 1e-9 keeps rounding from landing on 63. The
    // negative case mirrors it: -64 and a trace, with the fraction dropped toward zero, wraps to
    // 256 - 64 = 192.
    EXPECT_EQ(R_RippleIndex(2 * M_PI / 4 + 1e-9), 64);
    // Negative phases wrap into the table from its end.
    EXPECT_EQ(R_RippleIndex(-2 * M_PI / 4 - 1e-9), 192);
}

TEST(GlSky, TheScrollRestartsEvery16SecondsForTheSolidLayerAnd8ForTheAlpha) {
    // The scroll is time times speed, wrapped at 128: 15.99 * 8 = 127.92 still fits, while 16 * 8
    // = 128 starts again at 0.
    EXPECT_NEAR(R_SkyScroll(15.99, 8), 127.92, 1e-9);
    EXPECT_EQ(R_SkyScroll(16.0, 8), 0.0);
    EXPECT_EQ(R_SkyScroll(8.0, 16), 0.0);
    EXPECT_NEAR(R_SkyScroll(7.5, 16), 120.0, 1e-9);
    // A long-running host keeps the fraction in double.
    EXPECT_NEAR(R_SkyScroll(1e6 + 0.5, 8), 4.0, 1e-6);
}

// Palette index i maps to (i, 255 - i, i / 2, 255).
std::vector<uint8_t> TestTable() {
    std::vector<uint8_t> table(256 * 4);
    for (int i = 0; i < 256; i++) {
        table[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i);
        table[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(255 - i);
        table[static_cast<size_t>(i) * 4 + 2] = static_cast<uint8_t>(i / 2);
        table[static_cast<size_t>(i) * 4 + 3] = 255;
    }
    return table;
}

TEST(GlSky, TheLayersAreTheHalvesThroughThePaletteAndIndexZeroIsTheAverageAtAlphaZero) {
    for (size_t width : {size_t{256}, size_t{512}}) {
        SCOPED_TRACE(width);
        const size_t height = width / 2;
        // Left half: index 0 on even columns, 5 on odd; right half: index 40 + row % 8.
        std::vector<uint8_t> texels(width * height, 250); // beyond 256 x 128 a larger sky's own texels
        // The row stride is the sky's own width, not 256. With the wrong stride the wide sky would
        // deliver the filler value 250 or texels of another row.
        for (size_t r = 0; r < 128; r++)
            for (size_t c = 0; c < 256; c++) texels[r * width + c] = c < 128 ? (c % 2 ? 5 : 0) : static_cast<uint8_t>(40 + r % 8);
        const std::vector<uint8_t> table = TestTable();
        std::vector<uint8_t> solid(SKY_LAYER_BYTES), alpha(SKY_LAYER_BYTES);
        R_BuildSkyLayers(texels.data(), width, table.data(), solid.data(), alpha.data());
        // Steps of 37 visit rows 0, 37, 74 and 111, whose remainders by 8 are 0, 5, 2 and 7, so a
        // layer built from one repeated row would fail.
        for (size_t r = 0; r < 128; r += 37) {
            const uint8_t* s = &solid[(r * 128 + 3) * 4];
            EXPECT_EQ(s[0], 40 + r % 8);
            EXPECT_EQ(s[1], 255 - (40 + r % 8));
            EXPECT_EQ(s[2], (40 + r % 8) / 2);
        }
        // The average of indexes 40..47 in equal rows: red 43, green 211, blue (20+20+21+21+22+22+23+23)/8.
        const uint8_t* zero = &alpha[0];
        // The exact means are 43.5, 211.5 and 21.5, so these values also pin down that the
        // fraction is dropped. The palette's own entry 0 would give 0, 255, 0 instead.
        EXPECT_EQ(zero[0], 43);
        EXPECT_EQ(zero[1], 211);
        EXPECT_EQ(zero[2], 21);
        EXPECT_EQ(zero[3], 0);
        // The second texel lies in an odd column and holds index 5, which keeps its palette colour
        // and stays opaque.
        const uint8_t* five = &alpha[4];
        EXPECT_EQ(five[0], 5);
        EXPECT_EQ(five[1], 250);
        EXPECT_EQ(five[3], 255);
    }
}

} // namespace
