// The rasteriser's set-up: view-change tables, per-frame choices, face gradients, and the surface
// drawer's dispatch by kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "render/renderer.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sky.h"
#include "soft/span_drawers.h"
#include "soft/surface_cache.h"
#include "tests/soft/raster_fixture.h"
#include "tests/support/engine.h"

namespace {

using RasterSetup = RasterTest;

// MakeTexture calls these for every texel of every mip. A constant result means the expected pixel
// does not depend on which mip or texel a drawer samples.
uint8_t Constant100(int, int, int) { return 100; }
uint8_t Constant200(int, int, int) { return 200; }

// 1/z x 2^31 >> 16 of a fronto-parallel plane at a power-of-two distance, exactly.
int16_t DepthAt(float distance) { return static_cast<int16_t>(32768.0f / distance); }

// The minimum is width / 320 cut to a whole number and held at 1 or more, so 512 still gives 1.
// The maximum is width / 80 rounded: 1024 / 80 = 12.8 gives 13. The shift is 8 less width / 320
// rounded: 800 / 320 = 2.5 gives 8 - 3 = 5.
TEST_F(RasterSetup, ParticleSquaresFollowTheViewWidth) {
    struct row_t {
        int width, min, max, shift;
    };
    const row_t rows[] = {{96, 1, 1, 8},   {320, 1, 4, 7},   {400, 1, 5, 7},    {512, 1, 6, 6},
                          {640, 2, 8, 6},  {800, 2, 10, 5},  {1024, 3, 13, 5}, {1280, 4, 16, 4}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.width);
        SetFrame(row.width, 8);
        EXPECT_EQ(d_dot_size_min, row.min);
        EXPECT_EQ(d_dot_size_max, row.max);
        EXPECT_EQ(d_dot_size_shift, row.shift);
        // These are the furthest positions where a square of the largest size still fits: at width
        // 320 it covers columns 316 to 319. The frame has only 8 rows, so at width 1280 the bottom
        // limit is negative, 8 - 16 = -8.
        EXPECT_EQ(d_dot_right, row.width - row.max);
        EXPECT_EQ(d_dot_bottom, 8 - row.max);
    }
}

TEST_F(RasterSetup, TallPixelsDoubleParticleRowsAboveAspectOnePointFour) {
    SetFrame(320, 200, 1.4f);
    EXPECT_EQ(d_dot_row_shift, 0);
    SetFrame(320, 200, 1.41f);
    EXPECT_EQ(d_dot_row_shift, 1);
    // At width 320 the largest square is 4 rows, and each now takes two lines, so the limit is 200
    // - 8 = 192 rather than 196.
    EXPECT_EQ(d_dot_bottom, 200 - (4 << 1));
    // The mip scale is the larger projection scale.
    EXPECT_EQ(d_mip_view_scale, r_proj_scale_y);
}

TEST_F(RasterSetup, RowTablesFollowTheWarpBuffersStride) {
    SetFrame(640, 480);
    EXPECT_EQ(d_row_offsets[479], 479 * 640);
    EXPECT_EQ(d_depth_rows[479], d_depth_buffer + 479 * 640);
    EXPECT_EQ(d_depth_row_bytes, 1280);
    // Only the address of this buffer is compared. Nothing is drawn into it, so its contents do
    // not matter.
    uint8_t warp[320 * 200];
    r_warp_source = warp;
    r_warp_active = 1;
    D_OnViewChange();
    D_StartFrame();
    EXPECT_EQ(d_row_offsets[5], 5 * 320);
    EXPECT_EQ(d_target_buffer, warp);
    EXPECT_EQ(d_target_stride, 320);
    // Starting a frame is enough to move the target back to the video buffer; no second view
    // change is made here.
    r_warp_active = 0;
    D_StartFrame();
    EXPECT_EQ(d_target_buffer, vid.buffer);
}

TEST_F(RasterSetup, AFrameLargerThanTheTablesIsFatal) {
    vid.width = VID_MAX_WIDTH + 1;
    vid.height = 200;
    // The call runs in a child process, so its exit does not end the test run. Each case goes one
    // past a single limit; the width returns to 320 below so that the second message can only be
    // about the height.
    EXPECT_EXIT(D_OnViewChange(), testing::ExitedWithCode(1), "D_OnViewChange: 1281x200 frame is larger than 1280x1024");
    vid.width = 320;
    vid.height = VID_MAX_HEIGHT + 1;
    EXPECT_EXIT(D_OnViewChange(), testing::ExitedWithCode(1), "D_OnViewChange: 320x1025 frame is larger than 1280x1024");
}

TEST_F(RasterSetup, MipLevelsAndTheirVariables) {
    // Every test is greater-or-equal: a scale at a threshold takes the finer level.
    struct pick_t {
        float scale;
        int level;
    };
    for (const pick_t& pick : {pick_t{1.0f, 0}, {0.99f, 1}, {0.4f, 1}, {0.2f, 2}, {0.19f, 3}, {0.0f, 3}}) {
        SCOPED_TRACE(pick.scale);
        EXPECT_EQ(D_PickMipLevel(pick.scale), pick.level);
    }
    // A scale of zero takes the coarsest level above. With the mip scale at zero it takes level 0,
    // because the thresholds shrink to zero and 0 >= 0 already passes the first test.
    Cvar_Set("d_mipscale", "0");
    D_StartFrame();
    EXPECT_EQ(D_PickMipLevel(0.0f), 0);
    EXPECT_EQ(D_PickMipLevel(0.001f), 0);

    struct cap_t {
        const char* text;
        int floor;
    };
    // The text becomes a whole number from 0 to 3: "5" is held to 3, "-1" to 0, and "2.9" loses
    // its fraction. The number too large for an int ends at 0, not at 3. A scale of 1.0 would pick
    // level 0 by itself, so the level returned below is the floor alone.
    for (const cap_t& cap : {cap_t{"5", 3}, {"-1", 0}, {"2.9", 2}, {"99999999999", 0}}) {
        SCOPED_TRACE(cap.text);
        Cvar_Set("d_mipcap", cap.text);
        D_StartFrame();
        EXPECT_EQ(d_mip_floor, cap.floor);
        EXPECT_EQ(D_PickMipLevel(1.0f), cap.floor);
    }

    // Nothing in this test has set d_subdiv16 yet, so this checks the starting choice before the
    // variable is turned off.
    EXPECT_EQ(d_span_drawer, D_TexturedSpans16);
    Cvar_Set("d_subdiv16", "0");
    D_StartFrame();
    EXPECT_EQ(d_span_drawer, D_TexturedSpans8);
}

// Texel coordinates from the gradients against the texel the ray through the pixel centre hits.
TEST_F(RasterSetup, FaceGradientsGiveTheAnalyticTexel) {
    // An eye away from the origin in y and z makes the eye's position count in the texel offsets.
    // All three copies get the same value, as for a face of the world that no entity has moved.
    const float eye[3] = {0, 5, 3};
    VectorCopy(eye, r_model_eye);
    VectorCopy(eye, r_base_model_eye);
    VectorCopy(eye, r_eye_origin);
    face_spec_t spec;
    spec.texture = MakeTexture("plain", 64, 64, Constant100);
    // This gives s = 8 - y and t = -4 - z. The view's right is -y and its down is -z, so s grows
    // to the right across the frame and t grows downwards.
    spec.s_axis[0] = 0, spec.s_axis[1] = -1, spec.s_axis[2] = 0, spec.s_axis[3] = 8;
    spec.t_axis[0] = 0, spec.t_axis[1] = 0, spec.t_axis[2] = -1, spec.t_axis[3] = -4;
    spec.tex_min[0] = -48, spec.tex_min[1] = -16;
    spec.tex_extent[0] = 112, spec.tex_extent[1] = 48;
    world_face_t* face = AddFace(spec);
    const float normal[3] = {1, 0, 0};
    const float plane_x = 64;
    span_surface_t* surface = AddSurface(FaceNumber(face), normal, plane_x);
    // The eye moved above has to be brought into view axes before the gradients are set up, or
    // d_view_eye would still describe the earlier position.
    R_VectorToViewAxes(r_model_eye, d_view_eye);

    for (int mip : {0, 2}) {
        SCOPED_TRACE(mip);
        d_surface_mip = mip;
        D_SetupSurfaceGradients(face);
        // The limits are 16.16 fixed point, one unit short of the extent at this mip. At mip 2 the
        // s extent is 112 / 4 = 28 texels, so the limit is 28 * 65536 - 1 = 1835007, whose whole
        // part is 27, the last texel.
        EXPECT_EQ(d_s_limit, (112 << 16 >> mip) - 1);
        EXPECT_EQ(d_t_limit, (48 << 16 >> mip) - 1);
        for (int i = 0; i < 20; i++) {
            // The 20 samples run over columns 2 to 59, while the row wraps at 64, so errors in the
            // u and v steps cannot hide behind one another along a single line.
            const int u = 3 * i + 2;
            const int v = (7 * i) % 64;
            SCOPED_TRACE(testing::Message() << "pixel " << u << "," << v);
            const double inv_z = surface->inv_z_origin + u * double(surface->inv_z_step_u) + v * double(surface->inv_z_step_v);
            const double depth = plane_x - eye[0];
            ASSERT_NEAR(1.0 / inv_z, depth, 1e-3);
            // The ray through the pixel centre, on the plane.
            const double x_view = (u - r_proj_center_x) / r_proj_scale_x * depth;
            const double y_view = (r_proj_center_y - v) / r_proj_scale_y * depth;
            const double world[3] = {plane_x, eye[1] - x_view, eye[2] + y_view};
            const double s_world = -world[1] + 8;
            const double t_world = -world[2] - 4;
            // Texels count from the face's tex_min and shrink with the mip: s = 0 in the world is
            // texel 48 at mip 0 and 12 at mip 2.
            const double s_texel = (s_world - spec.tex_min[0]) / (1 << mip);
            const double t_texel = (t_world - spec.tex_min[1]) / (1 << mip);

            const float s_over_z = d_s_over_z_origin + v * d_s_over_z_step_v + u * d_s_over_z_step_u;
            const float t_over_z = d_t_over_z_origin + v * d_t_over_z_step_v + u * d_t_over_z_step_u;
            // Scaling z by 65536 makes s/z times z a 16.16 value, the same units as the offsets.
            // The final division turns the sum back into texels, and the tolerance allows two
            // fixed-point units.
            const double z = 65536.0 / inv_z;
            const double s = (s_over_z * z + d_s_offset) / 65536.0;
            const double t = (t_over_z * z + d_t_offset) / 65536.0;
            EXPECT_NEAR(s, s_texel, 2.0 / 65536);
            EXPECT_NEAR(t, t_texel, 2.0 / 65536);
        }
    }
}

// Five surfaces share the frame as horizontal bands covering rows 0 to 63. Every face with spans
// has its own distance, so a pixel's colour and depth together show which surface was drawn there
// and with which plane.
class SurfaceDispatch : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        // This differs from the 100 in the sky texture, so a 77 on screen proves that the sky
        // drawer read r_sky_image and not the face's texture.
        std::memset(r_sky_image, 77, sizeof(r_sky_image));
        const float normal[3] = {1, 0, 0};

        face_spec_t sky;
        sky.texture = MakeTexture("sky1", 256, 128, Constant100);
        sky.flags = FACE_SKY;
        sky_ = AddSurface(FaceNumber(AddFace(sky)), normal, 256);
        AddSpansWhere(sky_, [](int, int v) { return v < 10; });

        AddSpansWhere(Background(), [](int, int v) { return v >= 10 && v < 20; });

        face_spec_t water;
        water.texture = MakeTexture("*flat", 64, 64, Constant200);
        water.flags = FACE_WARPED;
        water.tex_min[0] = water.tex_min[1] = WARP_TEX_MIN;
        water.tex_extent[0] = water.tex_extent[1] = WARP_TEX_EXTENT;
        warped_ = AddSurface(FaceNumber(AddFace(water)), normal, 128);
        AddSpansWhere(warped_, [](int, int v) { return v >= 20 && v < 36; });

        face_spec_t wall;
        wall.texture = MakeTexture("plain", 64, 64, Constant100);
        textured_ = AddSurface(FaceNumber(AddFace(wall)), normal, 64);
        AddSpansWhere(textured_, [](int, int v) { return v >= 36 && v < 52; });
        // This surface never gets a span. It takes face number 3, which makes the oversize face
        // below number 4, the number the cache message is expected to name.
        empty_ = AddSurface(FaceNumber(AddFace(wall)), normal, 64);

        // 2 x 257 light samples: more than any block takes.
        face_spec_t special;
        special.texture = wall.texture;
        special.texmap_flags = TEXMAP_SPECIAL;
        special.tex_extent[0] = 16;
        // Light samples lie 16 texels apart with one more at the far edge: 16 / 16 + 1 = 2 across
        // and 4096 / 16 + 1 = 257 down.
        special.tex_extent[1] = 4096;
        special.styles = {0, 255, 255, 255};
        special.samples.assign(2 * 257, 255);
        oversize_ = AddSurface(FaceNumber(AddFace(special)), normal, 32);
        AddSpansWhere(oversize_, [](int, int v) { return v >= 52; });
        FillFrame(0xEE);
        // 0x7777 is 30583, far from every depth the tests expect, so a span drawn without its
        // depth fails the check.
        FillDepth(0x7777);
    }

    int16_t SurfaceDepth(int v) const { return Depth(17, v); }

    span_surface_t* sky_ = nullptr;
    span_surface_t* warped_ = nullptr;
    span_surface_t* textured_ = nullptr;
    span_surface_t* empty_ = nullptr;
    span_surface_t* oversize_ = nullptr;
};

TEST_F(SurfaceDispatch, EachKindDrawsItsSpansAndTheirDepth) {
    r_cache_blocks_built = 0;
    D_DrawSurfaceList();
    EXPECT_EQ(r_drawn_surface_count, 5);
    // Only the textured face used the cache: the empty one was skipped, the oversize one refused.
    EXPECT_EQ(r_cache_blocks_built, 1);
    const uint8_t lit_plain = Colormap()[63 * 256 + 100]; // no light: the darkest row
    for (int v = 0; v < 64; v++) {
        for (int u = 0; u < 64; u++) {
            SCOPED_TRACE(testing::Message() << u << "," << v);
            if (v < 10) {
                // Depth grows as the plane comes nearer: 128 for the sky at 256, then 256 for the
                // water, 512 for the wall and 1024 for the oversize face at 32.
                ASSERT_EQ(Pixel(u, v), 77);
                ASSERT_EQ(Depth(u, v), DepthAt(256));
            } else if (v < 20) {
                ASSERT_EQ(Pixel(u, v), 2);
                ASSERT_EQ(Depth(u, v), -29492); // 0x8CCC: farther than anything
            } else if (v < 36) {
                // The texel reaches the frame as it is, without the colour map that darkens the
                // wall, and the ripple cannot show because all texels are equal.
                ASSERT_EQ(Pixel(u, v), 200);
                ASSERT_EQ(Depth(u, v), DepthAt(128));
            } else if (v < 52) {
                ASSERT_EQ(Pixel(u, v), lit_plain);
                ASSERT_EQ(Depth(u, v), DepthAt(64));
            } else {
                // A face the cache refuses is filled with the background colour but keeps the
                // depth of its own plane, not the far depth of the background.
                ASSERT_EQ(Pixel(u, v), 2);
                ASSERT_EQ(Depth(u, v), DepthAt(32));
            }
        }
    }
}

TEST_F(SurfaceDispatch, BackgroundTakesTheLowByteOfTheClearColour) {
    // 258 is 0x102, whose low byte is 2; -1 gives 0xFF; 17.9 is cut to 17. Row 60 belongs to the
    // oversize face, which must follow the same colour.
    for (auto [text, colour] : {std::pair{"258", 2}, {"-1", 255}, {"17.9", 17}}) {
        SCOPED_TRACE(text);
        Cvar_Set("r_clearcolor", text);
        D_DrawSurfaceList();
        EXPECT_EQ(Pixel(5, 15), colour);
        EXPECT_EQ(Pixel(5, 60), colour);
    }
}

TEST_F(SurfaceDispatch, AFaceTheCacheCannotHoldIsNamedOncePerFlush) {
    developer.number = 1;
    TestEngine_BeginCapture();
    D_DrawSurfaceList();
    // The second draw must add no line, and the flush must let the third one report again. That
    // makes exactly two lines, which the three searches below confirm.
    D_DrawSurfaceList();
    D_FlushSurfaceCache();
    D_DrawSurfaceList();
    std::string out = TestEngine_EndCapture();
    developer.number = 0;
    const std::string line = "D_DrawSurfaceList: face 4 (16x4096 texels) is too large for the surface cache\n";
    size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    size_t second = out.find(line, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find(line, second + 1), std::string::npos) << out;
}

TEST_F(SurfaceDispatch, FlatShadingColoursFacesByNumberAndKeepsDepth) {
    Cvar_Set("r_drawflat", "1");
    D_DrawSurfaceList();
    // Flat shading does not add to the count of drawn surfaces, though spans and depths are still
    // written.
    EXPECT_EQ(r_drawn_surface_count, 0);
    struct row_t {
        int v;
        const span_surface_t* surface;
        int16_t depth;
    };
    for (const row_t& row : {row_t{5, sky_, DepthAt(256)}, {30, warped_, DepthAt(128)}, {40, textured_, DepthAt(64)},
                             {60, oversize_, DepthAt(32)}}) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(Pixel(9, row.v), row.surface->data & 0xFF);
        EXPECT_EQ(Depth(9, row.v), row.depth);
    }
    // The background has no face: number 0, and its own (zero) gradients.
    EXPECT_EQ(Pixel(9, 15), 0);
    EXPECT_EQ(Depth(9, 15), 0);
}

TEST_F(SurfaceDispatch, ASubmodelFaceReturnsToTheWorldsAxes) {
    // Two surfaces of different entities make the drawer change entity within one list, with faces
    // of the world still to draw.
    textured_->from_submodel = 1;
    textured_->entity = 3;
    warped_->from_submodel = 1;
    warped_->entity = 4;
    // Axes as a brush entity would have left them; the world's are the base copies.
    const float turned[3] = {0, 1, 0};
    // These values are wrong on purpose, since the base view looks along +x. They can match the
    // base copies after the call only if the drawer restores them.
    VectorCopy(turned, r_view_forward);
    VectorCopy(turned, r_model_eye);
    D_DrawSurfaceList();
    EXPECT_TRUE(VectorCompare(r_view_forward, r_base_view_forward));
    EXPECT_TRUE(VectorCompare(r_view_right, r_base_view_right));
    EXPECT_TRUE(VectorCompare(r_model_eye, r_base_model_eye));
    EXPECT_EQ(r_current_entity, SURFACE_ENTITY_WORLD);
    EXPECT_EQ(Pixel(3, 40), Colormap()[63 * 256 + 100]);
}

} // namespace
