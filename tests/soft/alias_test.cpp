// Alias model drawing on a 320 x 200 view looking down +x from the origin: the box test's
// verdicts, frame, skin and group choice, vertex shading, clipping at the screen edges and the
// near plane, and malformed models drawn (or refused) without touching memory outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/vertex_normals.h"
#include "render/renderer.h"
#include "soft/alias.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/view_geometry.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"
#include "tools/lib/mdl_file.h"
#include "tools/lib/mdl_shapes.h"
#include "tools/lib/spr_file.h"

namespace {

// The tests build model files in memory, put one entity before a fixed eye and check what the
// alias code leaves in its globals and in the frame. Place points currententity at the fixture's
// entity and works out r_model_eye, so it comes before the box test, and CullAndDraw draws only
// what that test accepts. The two clipping tests go below the model level: they fill
// model_view_points and model_final_verts by hand and pass single triangles to the clipper. One of
// them compares the pixels with the same triangle clipped in double precision. A pixel of 0 counts
// as not drawn, so the frame is cleared to 0 before each draw that is measured.
constexpr int W = 320, H = 200;

// A cube of side 2 x half round its centre, its six faces in skin colours 10..15.
mdl_model_t Cube(float half = 10, int frames = 1) {
    mdl_mesh_t mesh;
    const int part = MESH_AddPart(&mesh, {0, 0, 0});
    MESH_AddBox(&mesh, part, {-half, -half, -half}, {half, half, half}, {{0, 0, 8, 8}});
    mdl_skin_t skin(8, 8, 12);
    std::vector<mdl_frame_entry_t> entries;
    // The frames are all posed from the same mesh with the same pose and differ only in name, so a
    // test that must tell them apart compares addresses, not shapes.
    for (int i = 0; i < frames; i++) entries.push_back({false, {MESH_Frame(mesh, "f" + std::to_string(i), {{}})}, {}});
    return MESH_Model(mesh, 8, 8, {{false, {skin.texels}, {}}}, entries);
}

// The fixture holds the one entity drawn and resets the view globals before each test, because the
// drawing code takes its input from globals that outlive a test.
class AliasDraw : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void SetUp() override {
        SceneWorld_Reset();
        SceneWorld_SetFrame(W, H);
        SceneWorld_FillFrame(0);
        r_warp_active = 0;
        r_viewdef.horizontal_fov = 90;
        R_SetViewDefinition({0, 0, W, H, nullptr}, 1.0f);
        D_StartFrame();
        // With x forward and z up, right is -y, so an entity at positive y stands left of the
        // view's centre.
        const float forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
        VectorCopy(forward, r_view_forward);
        VectorCopy(right, r_view_right);
        VectorCopy(up, r_view_up);
        // With the eye at the origin, the r_model_eye that Place works out is just the negated
        // entity origin.
        VectorClear(r_eye_origin);
        cl.time = 0;
        entity_ = scene_entity_t{};
        entity_.colormap = SceneWorld_Colormap();
    }

    // Puts back the globals that a test may have changed. currententity must leave entity_, which
    // is a member of the fixture and dies with it, or the pointer would dangle into the next test.
    void TearDown() override {
        developer.number = 0;
        Cvar_Set("r_aliastransbase", "200");
        Cvar_Set("r_aliastransadj", "100");
        currententity = &cl_entity_slots[0];
        SceneWorld_Reset();
    }

    model_rec_t* Load(const std::string& name, const std::vector<uint8_t>& bytes) {
        model_rec_t* model = Mod_ForName(name.c_str());
        return Mod_LoadFromBytes(model, bytes.data(), static_cast<int>(bytes.size()));
    }

    // The host error a load or a draw in the peer scope ended with, "" when none.
    template <typename Fn>
    std::string PeerError(Fn&& fn) {
        // Runs fn as if inside a host frame with the client disconnected, and turns a host_abort_t
        // into the printed error text. The catch sits inside the peer scope, so the scope ends
        // normally before the capture is read and the connection state is put back.
        host_frame_active = 1;
        const int state = cl_conn.state;
        cl_conn.state = CONN_DISCONNECTED;
        TestEngine_BeginCapture();
        bool failed = false;
        {
            mod_peer_scope_t scope;
            try {
                fn();
            } catch (const host_abort_t&) {
                failed = true;
            }
        }
        const std::string out = TestEngine_EndCapture();
        cl_conn.state = state;
        host_frame_active = 0;
        if (!failed) return "";
        // The 12 skipped characters are the length of "Host_Error: ", and the text runs to the end
        // of that line. For "Host_Error: abc" with the newline at 15 the length is 15 - 0 - 12 =
        // 3. A failure without that prefix returns the whole capture, so the failed comparison
        // shows what was printed.
        const size_t at = out.find("Host_Error: ");
        if (at == std::string::npos) return out;
        return out.substr(at + 12, out.find('\n', at) - at - 12);
    }

    // Only the origin is set. The angles stay at the zero given by SetUp, so r_model_eye needs no
    // rotation.
    void Place(model_rec_t* model, float x, float y = 0, float z = 0) {
        entity_.model = model;
        entity_.origin[0] = x;
        entity_.origin[1] = y;
        entity_.origin[2] = z;
        currententity = &entity_;
        VectorSubtract(r_eye_origin, entity_.origin, r_model_eye);
    }

    // The box test, then the drawing when it accepts.
    bool CullAndDraw() {
        // A refused model leaves the frame untouched. The lighting keeps a pointer to down, which
        // therefore has to live until the draw returns.
        if (!R_AliasCullByBox()) return false;
        const float down[3] = {0, 0, -1};
        const model_lighting_t lighting = {100, 50, down};
        R_AliasDrawModel(&lighting);
        return true;
    }

    // The depth buffer must be cleared with the frame, or depths left by one draw could hide the
    // next. Depth is kept as an inverse, so 0 is infinitely far. The fill covers one row more than
    // the view is high.
    void ClearFrame() {
        SceneWorld_FillFrame(0);
        std::fill(d_depth_buffer, d_depth_buffer + W * (H + 1), int16_t{0});
    }

    int DrawnPixels() {
        int n = 0;
        for (uint8_t p : SceneWorld_Frame()) n += p != 0;
        return n;
    }

    scene_entity_t entity_{};
};

// At 90 degrees the view is as wide to each side as the depth. The cube at 60 spans depths 50 to
// 70, so at y = 200 its sides, 190 to 210, are all outside. At y = 45 it spans 35 to 55: the near
// corner at 55 is outside at depth 50, the one at 35 inside, hence the clip.
TEST_F(AliasDraw, TheBoxTestRejectsAcceptsAndGradesByDistance) {
    model_rec_t* cube = Load("progs/cube.mdl", MDL_Write(Cube()));
    struct {
        float x, y;
        bool visible;
        int32_t clip_state;
    } cases[] = {
        {-30, 0, false, 0},  // wholly nearer than 5 (behind)
        {5, 0, true, ALIAS_CLIP_NEEDED}, // across the near plane
        {60, 0, true, ALIAS_INSIDE},
        {60, 200, false, 0}, // every corner left of the view
        {60, 45, true, ALIAS_CLIP_NEEDED}, // across the left edge
    };
    for (const auto& c : cases) {
        Place(cube, c.x, c.y);
        EXPECT_EQ(R_AliasCullByBox(), c.visible) << c.x << "," << c.y;
        // The clip state is compared only for an accepted box; the 0 in the rejected rows is a
        // filler.
        if (c.visible) {
            EXPECT_EQ(entity_.trivial_accept, c.clip_state) << c.x << "," << c.y;
        }
    }
    // With both distance cvars at 0, the cube that was ALIAS_INSIDE at 60 must grade as far. The
    // view definition is set again after the change and before the box test.
    Cvar_Set("r_aliastransbase", "0");
    Cvar_Set("r_aliastransadj", "0");
    R_SetViewDefinition({0, 0, W, H, nullptr}, 1.0f);
    Place(cube, 60);
    EXPECT_TRUE(R_AliasCullByBox());
    EXPECT_EQ(entity_.trivial_accept, ALIAS_INSIDE_FAR);
}

TEST_F(AliasDraw, EveryPathDrawsTheCubeInsideTheView) {
    model_rec_t* cube = Load("progs/cube.mdl", MDL_Write(Cube()));
    // Across the near plane (its near face cut away, the face toward the eye crossing it), then
    // wholly inside.
    for (const auto& [x, y] : {std::pair{14.0f, 12.0f}, {60.0f, 0.0f}}) {
        // The cube at 14, 12 spans depths 4 to 24, so its near face falls in front of the near
        // plane while the rest remains to be clipped and drawn.
        ClearFrame();
        Place(cube, x, y);
        ASSERT_TRUE(CullAndDraw());
        EXPECT_GT(DrawnPixels(), 100) << x;
        EXPECT_TRUE(SceneWorld_GuardIntact());
    }
    Cvar_Set("r_aliastransbase", "0");
    Cvar_Set("r_aliastransadj", "0");
    R_SetViewDefinition({0, 0, W, H, nullptr}, 1.0f);
    ClearFrame();
    // At 300 the near face is 20 units wide at depth 290, about 20 * 160 / 290 = 11 pixels, which
    // is why the pixel count asked for is lower than above.
    Place(cube, 300);
    ASSERT_TRUE(CullAndDraw());
    EXPECT_EQ(entity_.trivial_accept, ALIAS_INSIDE_FAR);
    EXPECT_GT(DrawnPixels(), 50);
}

// The model has single frames 0 to 2 and a group as frame 3, a single skin 0 and a group as skin
// 1. Each choice is checked by the address it yields inside the cached block, since the pictures
// and poses are alike.
TEST_F(AliasDraw, FramesSkinsAndGroupsFollowTheClock) {
    mdl_model_t source = Cube(10, 3);
    const std::vector<uint8_t> skin(64, 12);
    // The interval values are end times counted from the start of the group, not durations: the
    // three members end at 0.1, 0.2 and 0.3.
    source.skins.push_back({true, {skin, skin, skin}, {0.1f, 0.2f, 0.3f}});
    mdl_frame_entry_t group{true, {source.frames[0].frames[0], source.frames[1].frames[0], source.frames[2].frames[0]},
                            {0.1f, 0.2f, 0.3f}};
    source.frames.push_back(group);
    model_rec_t* model = Load("progs/groups.mdl", MDL_Write(source));
    Place(model, 60);
    R_AliasCullByBox();
    // The offsets in the entries count from the start of the cache block, so each table is reached
    // through the block and not through the entry that names it.
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    const alias_frame_entry_t* frames = AliasFrameEntries(block);
    auto* frame_group = AliasAt<alias_frame_group_t>(block, frames[3].data_ofs);
    auto* skins = AliasAt<alias_skin_entry_t>(block, block->skin_ofs);
    auto* skin_group = AliasAt<alias_skin_group_t>(block, skins[1].data_ofs);

    developer.number = 1;
    // Frames run from 0 to 3, so 7 is out of range. The box test and the frame setup each report
    // it in their own words, and the setup falls back to frame 0.
    entity_.frame = 7;
    TestEngine_BeginCapture();
    EXPECT_TRUE(R_AliasCullByBox());
    R_AliasSetupFrame();
    std::string out = TestEngine_EndCapture();
    EXPECT_NE(out.find("No such frame 7 progs/groups.mdl\n"), std::string::npos) << out;
    EXPECT_NE(out.find("R_AliasSetupFrame: no such frame 7\n"), std::string::npos) << out;
    EXPECT_EQ(model_frame_verts, AliasAt<packed_vertex_t>(block, frames[0].data_ofs));

    entity_.frame = 3;
    entity_.skin = 1;
    // cl.time stays at 0 from SetUp, so anim_phase alone picks the member. A phase of 0.25 is past
    // the end at 0.2 and before 0.3, giving index 2; 0.05 gives 0 and 0.15 gives 1.
    for (const auto& [phase, index] : {std::pair{0.25f, 2}, {0.05f, 0}, {0.15f, 1}}) {
        entity_.anim_phase = phase;
        R_AliasSetupFrame();
        EXPECT_EQ(model_frame_verts, AliasAt<packed_vertex_t>(block, AliasGroupFrames(frame_group)[index].data_ofs));
        R_AliasSetupSkin();
        EXPECT_EQ(model_tri_job.skin_entry, &AliasSkinGroupEntries(skin_group)[index]);
    }
    // A negative skin number must be caught as well as one too large; it falls back to skin 0 with
    // a message.
    entity_.skin = -1;
    TestEngine_BeginCapture();
    R_AliasSetupSkin();
    out = TestEngine_EndCapture();
    EXPECT_NE(out.find("R_AliasSetupSkin: no such skin # -1\n"), std::string::npos);
    EXPECT_EQ(model_tri_job.skin_entry, &skins[0]);
}

// Shades grow darker upwards in steps of 64 per light unit. Ambient 128 gives (255 - 128) * 64 =
// 8128, and normal 52, turned fully to the light, takes off 64 * 64 = 4096, leaving 4032. Normal
// 143 is turned away and keeps 8128.
TEST_F(AliasDraw, VerticesAreShadedFromTheirNormals) {
    const float light[3] = {-1, 0, 0};
    entity_ = scene_entity_t{};
    currententity = &entity_;
    // No model is loaded here: the lighting and shading calls must work from the entity's axes
    // alone.
    model_file_hdr = nullptr;
    AnglesToVectors(entity_.angles, model_axis_forward, model_axis_right, model_axis_up);
    struct {
        int32_t ambient, directed;
        int normal;
        int32_t shade;
    } cases[] = {{128, 64, 52, 4032}, {128, 64, 143, 8128}, {2, 0, 52, 16000}, {300, 0, 52, 5},
                 {128, 64, 200, 8128}, {128, 64, 255, 8128}, {0, 500, 52, 0}};
    // The other rows are the limits. Ambient 2 is raised to 5, giving 250 * 64 = 16000, and
    // ambient 300 would go negative and stops at 5. Directed 500 takes off more than the 16000
    // there is and stops at 0. Normals 200 and 255 get the plain ambient shade.
    for (const auto& c : cases) {
        const model_lighting_t lighting = {c.ambient, c.directed, light};
        R_AliasPrepareLighting(&lighting);
        EXPECT_EQ(R_AliasShade(c.normal), c.shade) << c.ambient << " " << c.directed << " " << c.normal;
    }
}

// The exact outline of a view-space triangle on screen: cut at the near plane, projected, cut
// to the clip rectangle.
std::vector<std::array<double, 2>> ExactOutline(const float (&points)[3][3]) {
    // Works in double precision and apart from the drawing code, so it can serve as the reference.
    // Fewer than three points come back when nothing of the triangle is on screen.
    std::vector<std::array<double, 3>> poly;
    for (int k = 0; k < 3; k++) {
        const float* a = points[k];
        const float* b = points[(k + 1) % 3];
        // Each corner in front of the plane is kept, and each edge that changes sides adds its
        // crossing point, so a triangle becomes a polygon of up to four corners in the same order.
        if (a[2] >= MODEL_NEAR_DEPTH) poly.push_back({a[0], a[1], a[2]});
        if ((a[2] >= MODEL_NEAR_DEPTH) != (b[2] >= MODEL_NEAR_DEPTH)) {
            // The two depths lie on different sides of the plane, so they differ and the divisor
            // is not zero.
            const double f = (MODEL_NEAR_DEPTH - a[2]) / (double(b[2]) - a[2]);
            poly.push_back({a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, MODEL_NEAR_DEPTH});
        }
    }
    // Projecting only after the near cut keeps the divisor at or beyond the near depth, away from
    // zero and from points behind the eye.
    std::vector<std::array<double, 2>> screen;
    for (const auto& p : poly)
        screen.push_back({p[0] * r_model_scale_x / p[2] + r_model_center_x, p[1] * r_model_scale_y / p[2] + r_model_center_y});
    const double bounds[4] = {0, double(W), 0, double(H)};
    // Sides 0 to 3 are left, right, top and bottom: half the number is the axis, and even numbers
    // are the low bound. Side 3 keeps points with y <= 200.
    for (int side = 0; side < 4; side++) {
        const int axis = side / 2;
        const bool low = side % 2 == 0;
        auto in = [&](const std::array<double, 2>& p) { return low ? p[axis] >= bounds[side] : p[axis] <= bounds[side]; };
        std::vector<std::array<double, 2>> out;
        // Each pass clips what the last one left. An empty polygon skips the loop, so the
        // remainder is not taken by zero.
        for (size_t k = 0; k < screen.size(); k++) {
            const auto& a = screen[k];
            const auto& b = screen[(k + 1) % screen.size()];
            if (in(a)) out.push_back(a);
            if (in(a) != in(b)) {
                const double f = (bounds[side] - a[axis]) / (b[axis] - a[axis]);
                out.push_back({a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f});
            }
        }
        screen = out;
    }
    return screen;
}

// The least signed distance of a point to the edges of a convex outline (negative outside).
double DepthInside(const std::vector<std::array<double, 2>>& poly, double x, double y) {
    // The doubled area gives the winding, and its sign flips the distances so that inside is
    // positive either way round. For the square 0,0 to 10,10 the point 3,5 is 5, 7, 5 and 3 from
    // the sides, giving 3; the point -2,5 gives -2.
    double area = 0;
    for (size_t k = 0; k < poly.size(); k++) {
        const auto& a = poly[k];
        const auto& b = poly[(k + 1) % poly.size()];
        area += a[0] * b[1] - b[0] * a[1];
    }
    double least = 1e300;
    for (size_t k = 0; k < poly.size(); k++) {
        const auto& a = poly[k];
        const auto& b = poly[(k + 1) % poly.size()];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double len = std::sqrt(ex * ex + ey * ey);
        // Clipping can leave two corners on the same spot; such an edge has no direction and would
        // divide by zero.
        if (len < 1e-9) continue;
        double d = (ex * (y - a[1]) - ey * (x - a[0])) / len;
        if (area < 0) d = -d;
        least = std::min(least, d);
    }
    return least;
}

// Random triangles across the screen edges and the near plane: every pixel drawn lies within a
// pixel or so of the exactly clipped outline, and every pixel well inside it is drawn.
TEST_F(AliasDraw, ClippedTrianglesCoverTheirExactOutlineWithinAPixel) {
    model_rec_t* cube = Load("progs/cube.mdl", MDL_Write(Cube()));
    Place(cube, 60);
    ASSERT_TRUE(R_AliasCullByBox());
    // The triangles skip R_AliasDrawModel, so the state the clipper and rasterizer need is set
    // here by hand: the headers first, since the skin setup follows them, then the skin, colormap
    // and depth scale.
    model_cache_hdr = static_cast<alias_cache_hdr_t*>(Mod_Extradata(cube));
    model_file_hdr = AliasAt<alias_file_hdr_t>(model_cache_hdr, model_cache_hdr->header_ofs);
    R_AliasSetupSkin();
    model_tri_job.recursive = 0;
    D_PatchModelColormap(SceneWorld_Colormap());
    model_colormap = SceneWorld_Colormap();
    // This is the same 2^31 scale as in the inverse depths worked out by hand below; the two have
    // to agree.
    model_depth_scale = 2147483648.0f;

    // The fixed seed repeats the same triangles on each run, so a failing number n can be looked
    // up again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> side(-60, 60), depth(1, 40);
    int checked = 0;
    for (int n = 0; n < 300; n++) {
        float points[3][3];
        for (auto& p : points) {
            p[0] = side(random);
            p[1] = side(random);
            p[2] = depth(random);
        }
        std::vector<std::array<double, 2>> outline = ExactOutline(points);
        if (outline.size() < 3) continue;
        double area = 0;
        for (size_t k = 0; k < outline.size(); k++)
            area += outline[k][0] * outline[(k + 1) % outline.size()][1] - outline[(k + 1) % outline.size()][0] * outline[k][1];
        // The area is doubled, so this drops outlines under 100 pixels, which are too thin to tell
        // a coverage error from rounding.
        if (std::fabs(area) < 200) continue;
        // The drawn winding: negative doubled area with rows growing downwards.
        if (area < 0) std::swap(points[1], points[2]);
        for (int k = 0; k < 3; k++) {
            model_view_points[k] = {points[k][0], points[k][1], points[k][2]};
            model_final_vert_t& fv = model_final_verts[k];
            fv = {};
            fv.light = 20 << 8;
            // A vertex before the near plane carries only its flag. Its screen position and
            // inverse depth stay 0, so the clipper has to work from model_view_points instead.
            if (points[k][2] < MODEL_NEAR_DEPTH) {
                fv.flags = MV_CLIP_NEAR;
                continue;
            }
            // Leaving nearer vertices out above also keeps this within 32 bits: depth 8 gives
            // 268435456, while depth 1 would give 2^31 and overflow.
            fv.inv_z = static_cast<int32_t>(2147483648.0f / points[k][2]);
            fv.u = static_cast<int32_t>(points[k][0] * r_model_scale_x / points[k][2] + r_model_center_x);
            fv.v = static_cast<int32_t>(points[k][1] * r_model_scale_y / points[k][2] + r_model_center_y);
            // The flags are taken from the truncated position: -0.5 becomes 0 and is not flagged,
            // and a vertex exactly at W or H counts as inside.
            if (fv.u < 0) fv.flags |= MV_CLIP_LEFT;
            if (fv.v < 0) fv.flags |= MV_CLIP_TOP;
            if (fv.u > W) fv.flags |= MV_CLIP_RIGHT;
            if (fv.v > H) fv.flags |= MV_CLIP_BOTTOM;
        }
        const int32_t any = model_final_verts[0].flags | model_final_verts[1].flags | model_final_verts[2].flags;
        // A triangle with no flag at all needs no clipping and is not what this test is about.
        if (!(any & MV_CLIP_ANY)) continue;
        // The corners may have been swapped since the first outline, so it is taken again from the
        // points really drawn.
        outline = ExactOutline(points);
        ClearFrame();
        R_AliasDrawClippedTriangle({1, {0, 1, 2}});
        ASSERT_TRUE(SceneWorld_GuardIntact()) << n;
        const std::vector<uint8_t> frame = SceneWorld_Frame();
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const double inside = DepthInside(outline, x, y);
                const bool drawn = frame[static_cast<size_t>(y) * W + x] != 0;
                // Vertices are whole pixels (truncated, cuts rounded): up to a pixel each way.
                if (drawn) ASSERT_GT(inside, -2.0) << n << ": " << x << "," << y;
                else ASSERT_LT(inside, 2.0) << n << ": " << x << "," << y;
            }
        }
        checked++;
    }
    // Many triangles are skipped above, so this makes sure the loop has tested a fair number.
    EXPECT_GT(checked, 50);
}

// Two triangles sharing an edge that crosses the near plane cut it at one point: row by row
// their pixels meet along it, neither overlapping nor leaving a gap.
TEST_F(AliasDraw, TrianglesSharingANearClippedEdgeMeetAlongIt) {
    model_rec_t* cube = Load("progs/cube.mdl", MDL_Write(Cube()));
    Place(cube, 60);
    ASSERT_TRUE(R_AliasCullByBox());
    model_cache_hdr = static_cast<alias_cache_hdr_t*>(Mod_Extradata(cube));
    model_file_hdr = AliasAt<alias_file_hdr_t>(model_cache_hdr, model_cache_hdr->header_ofs);
    R_AliasSetupSkin();
    model_tri_job.recursive = 0;
    D_PatchModelColormap(SceneWorld_Colormap());
    model_colormap = SceneWorld_Colormap();
    model_depth_scale = 2147483648.0f;
    // Point 1 at depth 2 is the only one before the near plane, and the others project inside the
    // view, so the near flag alone is set below. Triangles 0, 1, 2 and 1, 0, 3 share the edge from
    // depth 30 to depth 2.
    const float points[4][3] = {{3, -2, 30}, {-2, 1, 2}, {6, 9, 25}, {-9, -6, 28}};
    for (int k = 0; k < 4; k++) {
        model_view_points[k] = {points[k][0], points[k][1], points[k][2]};
        model_final_vert_t& fv = model_final_verts[k];
        fv = {};
        fv.light = 10 << 8;
        if (points[k][2] < MODEL_NEAR_DEPTH) {
            fv.flags = MV_CLIP_NEAR;
            continue;
        }
        fv.inv_z = static_cast<int32_t>(2147483648.0f / points[k][2]);
        fv.u = static_cast<int32_t>(points[k][0] * r_model_scale_x / points[k][2] + r_model_center_x);
        fv.v = static_cast<int32_t>(points[k][1] * r_model_scale_y / points[k][2] + r_model_center_y);
    }
    // Each triangle in the winding that draws, the shared edge walked both ways.
    std::vector<std::vector<uint8_t>> frames;
    for (const alias_triangle_t& tri : {alias_triangle_t{1, {0, 1, 2}}, alias_triangle_t{1, {1, 0, 3}}}) {
        std::vector<uint8_t> best;
        // Only one winding draws, so both are tried and the frame with more pixels set is kept.
        // Frame and depth are cleared for each, so that neither triangle can hide the other.
        for (const alias_triangle_t& t : {tri, alias_triangle_t{1, {tri.vertex[0], tri.vertex[2], tri.vertex[1]}}}) {
            SceneWorld_FillFrame(0);
            std::fill(d_depth_buffer, d_depth_buffer + W * (H + 1), int16_t{0});
            R_AliasDrawClippedTriangle(t);
            ASSERT_TRUE(SceneWorld_GuardIntact());
            std::vector<uint8_t> frame = SceneWorld_Frame();
            // Fewer zeros means more drawn. An empty best counts 0 zeros, which no frame can beat,
            // so the first frame is taken by the separate check.
            if (std::count(frame.begin(), frame.end(), 0) < std::count(best.begin(), best.end(), 0) || best.empty())
                best = frame;
        }
        frames.push_back(best);
    }
    int shared_rows = 0;
    for (int y = 0; y < H; y++) {
        // The starting values mark a row not reached: a high end still at -1 means the triangle
        // has no pixel there, and the row is passed over.
        int a_lo = W, a_hi = -1, b_lo = W, b_hi = -1;
        for (int x = 0; x < W; x++) {
            const bool a = frames[0][static_cast<size_t>(y) * W + x] != 0;
            const bool b = frames[1][static_cast<size_t>(y) * W + x] != 0;
            ASSERT_FALSE(a && b) << x << "," << y;
            if (a) a_lo = std::min(a_lo, x), a_hi = std::max(a_hi, x);
            if (b) b_lo = std::min(b_lo, x), b_hi = std::max(b_hi, x);
        }
        if (a_hi < 0 || b_hi < 0) continue;
        shared_rows++;
        // Either triangle may be the left one. The right one must start in the very next column,
        // so a gap of a single pixel fails.
        EXPECT_TRUE(a_hi + 1 == b_lo || b_hi + 1 == a_lo) << "row " << y;
    }
    EXPECT_GT(shared_rows, 20);
}

// Malformed models: each is refused with its text or drawn wholly inside the frame from eyes
// near and far (the sanitizer build checks every read).
TEST_F(AliasDraw, MalformedModelsAreRefusedOrDrawnInsideTheirBuffers) {
    // The bytes are taken by value, so each case patches its own copy and the cube stays whole for
    // the next.
    auto patch_float = [](std::vector<uint8_t> bytes, int offset, float value) {
        std::memcpy(&bytes[static_cast<size_t>(offset)], &value, 4);
        return bytes;
    };
    const std::vector<uint8_t> cube = MDL_Write(Cube());
    mdl_model_t normals = Cube();
    for (auto& n : normals.frames[0].frames[0].normals) n = {0, 0, 0};
    std::vector<uint8_t> bad_normals = MDL_Write(normals);
    mdl_model_t edges = Cube();
    // All coordinates sit at 8, 480, equal to the skin's width and height and so one past its last
    // texel. The skin is enlarged to match, leaving the file consistent apart from them.
    for (auto& tc : edges.texcoords) tc = {1, 8, 480};
    edges.skin_height = 480;
    edges.skins[0].pictures[0].assign(8 * 480, 12);
    for (auto& t : edges.triangles) t.faces_front = 0;
    // The cube's file: header 84 bytes, one 8 x 8 skin (68), 24 texture coordinates (288), 12
    // triangles (192), then its frame: kind, box minimum and maximum, name, vertices.
    constexpr int FRAME = 84 + 68 + 24 * 12 + 12 * 16;
    // Writes the same bytes at several places, step apart. The vertices start 28 bytes into the
    // frame (kind 4, box 8, name 16) and take 4 bytes each, so offset 28 + 3 with step 4 reaches
    // the normal of all 24.
    auto patch_bytes = [](std::vector<uint8_t> bytes, int offset, std::vector<uint8_t> with, int repeat = 1, int step = 0) {
        for (int k = 0; k < repeat; k++)
            std::memcpy(&bytes[static_cast<size_t>(offset + k * step)], with.data(), with.size());
        return bytes;
    };
    mdl_model_t skin_group = Cube();
    skin_group.skins[0] = {true, {skin_group.skins[0].pictures[0]}, {0.5f}};
    mdl_model_t frame_group = Cube();
    frame_group.frames[0] = {true, {frame_group.frames[0].frames[0]}, {0.5f}};
    // Offset 88 is the count after the skin's kind, and FRAME + 4 the count after the frame's
    // kind. Offsets 8 and 20 are the x scale and x offset in the header. The small box shrinks
    // only the stated bounds, so the vertices reach far outside the box that the cull tests.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"progs/normal200.mdl", patch_bytes(cube, FRAME + 28 + 3, {200}, 24, 4), ""},
        {"progs/small_box.mdl", patch_bytes(cube, FRAME + 4, {128, 128, 128, 0, 129, 129, 129, 0}), ""},
        {"progs/skin_group0.mdl", patch_bytes(MDL_Write(skin_group), 88, {0, 0, 0, 0}), "Mod_LoadAliasSkinGroup: count<=0"},
        {"progs/frame_group0.mdl", patch_bytes(MDL_Write(frame_group), FRAME + 4, {0, 0, 0, 0}),
         "Mod_LoadAliasGroup: count<=0"},
        {"progs/scale_huge.mdl", patch_float(cube, 8, 1e30f), ""},
        {"progs/scale_nan.mdl", patch_float(cube, 8, std::nanf("")), ""},
        {"progs/offset_nan.mdl", patch_float(cube, 20, std::nanf("")), ""},
        {"progs/edges.mdl", MDL_Write(edges), ""},
        {"progs/normals.mdl", bad_normals, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A load that aborts leaves this null, and a refused model has nothing to draw.
        model_rec_t* model = nullptr;
        EXPECT_EQ(PeerError([&] { model = Load(c.name, c.bytes); }), c.error);
        if (!model) continue;
        // At 4 and 8 with y = 0 the eye is inside an unpatched cube, 60 is an ordinary view and
        // 400 a far one, so the near clip and the distant case are both tried.
        for (float x : {4.0f, 8.0f, 60.0f, 400.0f}) {
            for (float y : {0.0f, 40.0f}) {
                ClearFrame();
                Place(model, x, y);
                // The verdict is ignored, because refusing a malformed model is as good as drawing
                // it; what counts is that the guard stays intact.
                CullAndDraw();
                ASSERT_TRUE(SceneWorld_GuardIntact()) << x;
            }
        }
    }
}

} // namespace
