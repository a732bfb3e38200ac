// Sprites on a view looking down +x from the origin: which orientations are skipped, the axes of
// each kind, the projected polygon, the span list's rows and columns, transparency and depth,
// polygons from outside the view, beams, and sprite files refused at load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sprite.h"
#include "soft/view_geometry.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"
#include "tools/lib/spr_file.h"

namespace {

// Gives tests two ways to draw: Place puts an entity in front of the eye for R_DrawSprite, while
// DrawPolygon hands screen points straight to D_RasterizeSprite. Both paint a frame cleared to 0,
// so a pixel that is not 0 counts as drawn.
class SpriteDraw : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void SetUp() override { SetView(320, 200); }

    void TearDown() override {
        // currententity may still point at entity_, which dies with the fixture, so it is moved to
        // an engine slot that outlives the test.
        currententity = &cl_entity_slots[0];
        SceneWorld_Reset();
    }

    // Also called from inside tests to change the frame size. It clears the frame and puts the eye
    // back at the origin, so a sprite has to be placed after it.
    void SetView(int w, int h) {
        SceneWorld_Reset();
        SceneWorld_SetFrame(w, h);
        SceneWorld_FillFrame(0);
        w_ = w;
        h_ = h;
        r_warp_active = 0;
        r_viewdef.horizontal_fov = 90;
        R_SetViewDefinition({0, 0, w, h, nullptr}, 1.0f);
        D_StartFrame();
        Look({1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        cl.time = 0;
    }

    // The view's axes; the screen-edge planes follow them, with the eye at the origin.
    void Look(std::array<float, 3> forward, std::array<float, 3> right, std::array<float, 3> up) {
        VectorCopy(forward.data(), r_view_forward);
        VectorCopy(right.data(), r_view_right);
        VectorCopy(up.data(), r_view_up);
        VectorClear(r_eye_origin);
        VectorClear(r_model_eye);
        R_RotateScreenEdges();
    }

    // Builds a one-frame sprite of a single colour in memory and loads it through the model
    // loader. The default texel 40 differs from the cleared frame's 0, which Drawn relies on. The
    // kind is not checked here, so a bad one reaches the loader.
    model_rec_t* LoadSprite(const std::string& name, int kind, int side = 32, uint8_t texel = 40, float beam = 0) {
        spr_model_t sprite;
        sprite.kind = kind;
        sprite.beam_length = beam;
        sprite.frames.push_back({false, {SPR_CentredPicture(side, side, std::vector<uint8_t>(side * side, texel))}, {}});
        const std::vector<uint8_t> bytes = SPR_Write(sprite);
        return Mod_LoadFromBytes(Mod_ForName(name.c_str()), bytes.data(), static_cast<int>(bytes.size()));
    }

    // Starts from a blank entity, so angles must be set after this call. The eye offset is taken
    // from the current r_eye_origin: for x = 100 and the eye at the origin it is (-100, 0, 0).
    void Place(model_rec_t* model, float x, float y = 0, float z = 0) {
        entity_ = scene_entity_t{};
        entity_.model = model;
        entity_.origin[0] = x;
        entity_.origin[1] = y;
        entity_.origin[2] = z;
        entity_.colormap = SceneWorld_Colormap();
        currententity = &entity_;
        VectorSubtract(r_eye_origin, entity_.origin, r_model_eye);
    }

    // Counts pixels other than 0, so it holds only after the frame was filled with 0.
    int Drawn() {
        const std::vector<uint8_t> frame = SceneWorld_Frame();
        return static_cast<int>(frame.size() - std::count(frame.begin(), frame.end(), 0));
    }

    // A polygon given directly in screen space, drawn with the view's axes (a kind-2 sprite at
    // `distance` ahead).
    void DrawPolygon(std::vector<sprite_point_t> points, sprite_image_t* frame, float distance = 100) {
        // The array gets one blank entry more than point_count tells the rasterizer about.
        points.push_back({});
        r_sprite_to_draw.point_count = static_cast<int32_t>(points.size() - 1);
        // The points belong to this call, so r_sprite_to_draw.points must not be read once it has
        // returned.
        r_sprite_to_draw.points = points.data();
        r_sprite_to_draw.frame = frame;
        VectorCopy(r_view_forward, r_sprite_to_draw.forward);
        VectorCopy(r_view_right, r_sprite_to_draw.right);
        VectorCopy(r_view_up, r_sprite_to_draw.up);
        // This is the eye relative to the sprite, so the sprite lies on the +x axis and the view
        // must look that way.
        const float eye[3] = {-distance, 0, 0};
        VectorCopy(eye, r_model_eye);
        D_RasterizeSprite();
    }

    static sprite_point_t P(float u, float v) { return {u, v, 0, 0, 0}; }

    int w_ = 0, h_ = 0;
    scene_entity_t entity_{};
};

TEST_F(SpriteDraw, EdgeOnFacingAwayAndOffScreenSpritesAreSkipped) {
    model_rec_t* upright = LoadSprite("progs/upright.spr", 0);
    model_rec_t* oriented = LoadSprite("progs/oriented.spr", 3);
    model_rec_t* facing = LoadSprite("progs/facing.spr", 2);
    // Straight down at an upright sprite below.
    Look({0, 0, -1}, {0, -1, 0}, {1, 0, 0});
    // The view direction and the sprite's fixed vertical axis are now the same line, which leaves
    // no face to show.
    Place(upright, 0, 0, -100);
    R_DrawSprite();
    EXPECT_EQ(Drawn(), 0);
    // An oriented sprite whose face looks away (its forward points at the eye).
    Look({1, 0, 0}, {0, -1, 0}, {0, 0, 1});
    Place(oriented, 100);
    // A yaw of 180 turns the sprite's forward from (1, 0, 0) to (-1, 0, 0), against the view
    // direction.
    entity_.angles[1] = 180;
    R_DrawSprite();
    EXPECT_EQ(Drawn(), 0);
    // The same placement with the yaw undone must draw, which shows that the angle caused the skip
    // and not the position.
    entity_.angles[1] = 0;
    R_DrawSprite();
    EXPECT_GT(Drawn(), 100);
    SceneWorld_FillFrame(0);
    // Wholly beyond the left edge.
    Place(facing, 100, 300);
    // At 100 units ahead a 90 degree view reaches 100 units to the left, while this sprite spans y
    // from 284 to 316.
    R_DrawSprite();
    EXPECT_EQ(Drawn(), 0);
    EXPECT_TRUE(SceneWorld_GuardIntact());
}

TEST_F(SpriteDraw, EachKindTakesItsAxes) {
    model_rec_t* rolled = LoadSprite("progs/rolled.spr", 4);
    Place(rolled, 100);
    // A quarter roll carries right onto the view's up and up onto minus the view's right. Forward
    // is the roll's axis and must stay exactly equal, while the other two get a tolerance for the
    // rounding of sine and cosine.
    entity_.angles[2] = 90;
    R_DrawSprite();
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(r_sprite_to_draw.right[j], r_view_up[j], 1e-6);
        EXPECT_NEAR(r_sprite_to_draw.up[j], -r_view_right[j], 1e-6);
        EXPECT_EQ(r_sprite_to_draw.forward[j], r_view_forward[j]);
    }
    model_rec_t* facing_eye = LoadSprite("progs/eye.spr", 1);
    // The line from the eye runs along (100, 100, 0), whose length is 141.4, so each level
    // component becomes 100 / 141.4 = 0.7071.
    Place(facing_eye, 100, 100);
    R_DrawSprite();
    // Upright, its face turned to the eye: forward along the line from the eye, level.
    EXPECT_NEAR(r_sprite_to_draw.forward[0], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(r_sprite_to_draw.forward[1], std::sqrt(0.5f), 1e-5);
    EXPECT_EQ(r_sprite_to_draw.up[2], 1.0f);
}

TEST_F(SpriteDraw, AViewParallelSpriteProjectsAroundTheCentre) {
    // With 192 rows the vertical centre is 192 / 2 - 0.5 = 95.5, as the horizontal one is 320 / 2
    // - 0.5 = 159.5.
    SetView(320, 192);
    model_rec_t* sprite = LoadSprite("progs/parallel.spr", 2, 32);
    Place(sprite, 100);
    R_DrawSprite();
    ASSERT_EQ(r_sprite_to_draw.point_count, 4);
    for (int i = 0; i < r_sprite_to_draw.point_count; i++) {
        // Half the sprite is 16 units, and a 90 degree view 320 wide scales by 160 at unit
        // distance: 16 / 100 * 160 = 25.6. Taking the absolute value leaves the order of the
        // corners open.
        EXPECT_NEAR(std::fabs(r_sprite_to_draw.points[i].u - 159.5f), 25.6f, 1e-3) << i;
        EXPECT_NEAR(std::fabs(r_sprite_to_draw.points[i].v - 95.5f), 25.6f, 1e-3) << i;
    }
    EXPECT_NEAR(r_sprite_to_draw.near_inv_z, 0.01f, 1e-7);
    // Columns 134..185 and rows 70..121: ceil(159.5 - 25.6) to below ceil(159.5 + 25.6).
    EXPECT_EQ(Drawn(), 52 * 52);
}

TEST_F(SpriteDraw, TheSpanListCoversTheCeiledEdges) {
    model_rec_t* sprite = LoadSprite("progs/quad.spr", 2, 8, 40);
    auto* frame = static_cast<sprite_hdr_t*>(sprite->cache.data)->frames[0].data;
    DrawPolygon({P(10.2f, 5.5f), P(30.7f, 5.5f), P(30.7f, 20.5f), P(10.2f, 20.5f)}, static_cast<sprite_image_t*>(frame));
    // Left and top edges round up to the first pixel, right and bottom edges round up to the first
    // one left out: 10.2 gives 11 and 30.7 gives 31, so the last column is 30. Rows run from 6 to
    // 20 in the same way.
    for (int y = 0; y < h_; y++)
        for (int x = 0; x < w_; x++)
            ASSERT_EQ(SceneWorld_Pixel(x, y) != 0, x >= 11 && x <= 30 && y >= 6 && y <= 20) << x << "," << y;
    // No whole row: nothing.
    SceneWorld_FillFrame(0);
    // Both 5.2 and 5.9 round up to 6, so the first row equals the end row.
    DrawPolygon({P(10, 5.2f), P(30, 5.2f), P(30, 5.9f), P(10, 5.9f)}, static_cast<sprite_image_t*>(frame));
    EXPECT_EQ(Drawn(), 0);
}

TEST_F(SpriteDraw, TransparentTexelsAndDepthTies) {
    model_rec_t* sprite = LoadSprite("progs/clear.spr", 2, 8, 255);
    auto* clear = static_cast<sprite_image_t*>(static_cast<sprite_hdr_t*>(sprite->cache.data)->frames[0].data);
    DrawPolygon({P(10, 10), P(40, 10), P(40, 40), P(10, 40)}, clear);
    EXPECT_EQ(Drawn(), 0);
    // Texel 255 is transparent and must leave the depth alone as well as the colour, or it would
    // hide things drawn later behind it.
    EXPECT_EQ(d_depth_buffer[20 * w_ + 20], 0);

    model_rec_t* solid = LoadSprite("progs/solid.spr", 2, 8, 40);
    auto* frame = static_cast<sprite_image_t*>(static_cast<sprite_hdr_t*>(solid->cache.data)->frames[0].data);
    DrawPolygon({P(10, 10), P(40, 10), P(40, 40), P(10, 40)}, frame);
    // The polygon is parallel to the view, so its depth is the same all over and one sample stands
    // for every pixel.
    const int16_t depth = d_depth_buffer[20 * w_ + 20];
    EXPECT_GT(depth, 0);
    // The same depth again: ties go to the sprite; one step nearer in the buffer hides it.
    SceneWorld_FillFrame(0);
    DrawPolygon({P(10, 10), P(40, 10), P(40, 40), P(10, 40)}, frame);
    EXPECT_EQ(SceneWorld_Pixel(20, 20), 40);
    SceneWorld_FillFrame(0);
    for (int i = 0; i < w_ * h_; i++) d_depth_buffer[i] = static_cast<int16_t>(depth + 1);
    DrawPolygon({P(10, 10), P(40, 10), P(40, 40), P(10, 40)}, frame);
    EXPECT_EQ(Drawn(), 0);
}

TEST_F(SpriteDraw, ANegativeCountEndsTheList) {
    model_rec_t* solid = LoadSprite("progs/runs.spr", 2, 8, 40);
    auto* frame = static_cast<sprite_image_t*>(static_cast<sprite_hdr_t*>(solid->cache.data)->frames[0].data);
    DrawPolygon({P(10, 10), P(40, 10), P(40, 40), P(10, 40)}, frame); // sets the gradients
    SceneWorld_FillFrame(0);
    // Depths left by the polygon above are wiped so that the counts alone decide what is drawn.
    std::fill(d_depth_buffer, d_depth_buffer + w_ * h_, int16_t{0});
    // Entries are column, row and count. The runs of 5 and 4 make the 9 pixels, the zero count is
    // passed over, and -3 ends the list before the run on row 16 is reached.
    const sprite_span_t spans[] = {{12, 12, 5}, {12, 13, 0}, {12, 14, 4}, {30, 15, -3}, {12, 16, 5}, {0, 0, SPRITE_SPAN_END}};
    D_DrawSpriteRuns(spans);
    EXPECT_EQ(Drawn(), 9);
    EXPECT_EQ(SceneWorld_Pixel(16, 12), 40);
    EXPECT_EQ(SceneWorld_Pixel(12, 16), 0);
}

// Polygons built directly, reaching far past the view: the spans stay in the view and in their
// list's room.
TEST_F(SpriteDraw, APolygonPastTheViewIsKeptInsideIt) {
    for (int side : {320, 1280}) {
        SetView(side, side == 320 ? 200 : 1024);
        model_rec_t* solid = LoadSprite("progs/big.spr", 2, 8, 40);
        auto* frame = static_cast<sprite_image_t*>(static_cast<sprite_hdr_t*>(solid->cache.data)->frames[0].data);
        // This quadrilateral encloses the whole view at both sizes, so each pixel must be painted
        // exactly up to the borders.
        DrawPolygon({P(-5000, -3000), P(9000, -2500), P(8000, 7000), P(-4000, 6000)}, frame);
        EXPECT_EQ(Drawn(), w_ * h_) << side;
        EXPECT_TRUE(SceneWorld_GuardIntact());
        SceneWorld_FillFrame(0);
        // Corners that are not numbers have no right picture, so the test asks only that nothing
        // is written outside the frame.
        DrawPolygon({P(std::nanf(""), 10), P(9000, std::nanf("")), P(100, 100), P(-4000, 60)}, frame);
        EXPECT_TRUE(SceneWorld_GuardIntact());
    }
}

TEST_F(SpriteDraw, ABeamIsMovedForItsDrawOnly) {
    model_rec_t* beam = LoadSprite("progs/beamy.spr", 2, 16, 40, 30);
    Place(beam, 100);
    R_DrawSprite();
    const std::vector<uint8_t> first = SceneWorld_Frame();
    EXPECT_EQ(entity_.origin[0], 100);
    SceneWorld_FillFrame(0);
    // The eye offset is worked out afresh, as Place does, so that both draws begin with the same
    // inputs and any drift of the origin would show in the second frame.
    VectorSubtract(r_eye_origin, entity_.origin, r_model_eye);
    R_DrawSprite();
    EXPECT_EQ(entity_.origin[0], 100);
    EXPECT_EQ(SceneWorld_Frame(), first);
    // Drawn 30 units nearer than a sprite without a beam: larger.
    SceneWorld_FillFrame(0);
    model_rec_t* plain = LoadSprite("progs/plain.spr", 2, 16, 40);
    Place(plain, 100);
    R_DrawSprite();
    const int plain_pixels = Drawn();
    // The beam brings the sprite from 100 to 70 units, so its width grows from 16 / 100 * 160 =
    // 25.6 pixels to about 36.6.
    EXPECT_GT(static_cast<int>(first.size() - std::count(first.begin(), first.end(), 0)), plain_pixels);
}

TEST_F(SpriteDraw, ASpriteKindOutsideTheFiveIsRefusedAtLoad) {
    host_frame_active = 1;
    const int state = cl_conn.state;
    cl_conn.state = CONN_DISCONNECTED;
    TestEngine_BeginCapture();
    bool refused = false;
    {
        mod_peer_scope_t scope;
        try {
            // Kinds run from 0 to 4, so 5 is the first one out of range. Catching the abort here
            // lets the lines below put the connection state and the frame flag back.
            LoadSprite("progs/kind5.spr", 5);
        } catch (const host_abort_t&) {
            refused = true;
        }
    }
    const std::string out = TestEngine_EndCapture();
    cl_conn.state = state;
    host_frame_active = 0;
    EXPECT_TRUE(refused);
    EXPECT_NE(out.find("Mod_LoadSpriteModel: progs/kind5.spr has bad sprite type 5"), std::string::npos) << out;
}

} // namespace
