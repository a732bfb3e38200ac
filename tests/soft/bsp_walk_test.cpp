// The world walk and the brush entities on a small map: which leaves are marked, which faces are
// emitted with which keys, the edges they share, the counts of what did not fit, and how doors
// and platforms are cut and sorted against the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "server/server.h"
#include "soft/bsp_walk.h"
#include "soft/edge_list.h"
#include "soft/scene.h"
#include "tests/soft/scene_checks.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"

namespace {

class WorldWalk : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void SetUp() override {
        static const std::vector<uint8_t> bytes = CompileBoxMap(WALK_MAP);
        SceneWorld_Reset();
        std::string error;
        world_ = SceneWorld_LoadMapBytes("maps/walk.bsp", bytes, &error);
        ASSERT_TRUE(world_) << error;
        SceneWorld_ShowMap(world_);
        SceneWorld_SetFrame(320, 200);
        LookFrom(128, 128, 64, 0);
    }

    void TearDown() override {
        SceneWorld_StopRecording();
        SceneWorld_Reset();
    }

    void LookFrom(float x, float y, float z, float yaw, float pitch = 0) {
        const float eye[3] = {x, y, z}, angles[3] = {pitch, yaw, 0};
        SceneWorld_SetEye(eye, angles);
    }

    scene_entity_t* Door(float dx = 0, float yaw = 0) {
        const float origin[3] = {dx, 0, 0}, angles[3] = {0, yaw, 0};
        return SceneWorld_AddBrushEntity("*1", origin, angles);
    }
    scene_entity_t* Platform(float dx = 0, float dy = 0) {
        const float origin[3] = {dx, dy, 0}, angles[3] = {0, 0, 0};
        return SceneWorld_AddBrushEntity("*2", origin, angles);
    }

    void RenderRecorded() {
        SceneWorld_RecordSpans(true);
        SceneWorld_Render();
    }

    // The surfaces of the frame just drawn.
    static std::vector<span_surface_t> Surfaces() {
        return std::vector<span_surface_t>(surface_pool + SURFACE_BACKGROUND + 1, surface_cursor);
    }
    static std::vector<span_surface_t> SurfacesOfEntity(int entity) {
        std::vector<span_surface_t> out;
        for (const span_surface_t& s : Surfaces())
            if (s.entity == entity) out.push_back(s);
        return out;
    }

    world_leaf_t* LeafAt(float x, float y, float z) const {
        const float p[3] = {x, y, z};
        return Mod_PointInLeaf(p, world_);
    }

    model_rec_t* world_ = nullptr;
};

TEST_F(WorldWalk, MarksStayWhileTheViewLeafStaysAndTheHiddenRoomIsNeverMarked) {
    SceneWorld_Render();
    const int32_t count = r_vis_frame_count;
    world_leaf_t* room_a = LeafAt(128, 128, 64);
    world_leaf_t* room_c = LeafAt(256, 600, 64);
    ASSERT_NE(room_a, room_c);
    EXPECT_EQ(room_a->pvs_mark, count);
    EXPECT_NE(room_c->pvs_mark, count);
    EXPECT_EQ(LeafAt(640, 128, 64)->pvs_mark, count); // room B, down the corridor

    // A step inside the same leaf changes nothing.
    LookFrom(129, 127, 64, 0);
    ASSERT_EQ(LeafAt(129, 127, 64), room_a);
    SceneWorld_Render();
    EXPECT_EQ(r_vis_frame_count, count);
    // Into another leaf: one count more, and the marks follow it.
    LookFrom(640, 128, 64, 90);
    SceneWorld_Render();
    EXPECT_EQ(r_vis_frame_count, count + 1);
    EXPECT_EQ(LeafAt(640, 128, 64)->pvs_mark, count + 1);
    EXPECT_NE(room_c->pvs_mark, count + 1);
}

TEST_F(WorldWalk, EveryPixelShowsTheFaceItsRayMeetsFirst) {
    Door();
    Platform();
    const struct {
        float x, y, z, yaw, pitch;
    } eyes[] = {{128, 128, 64, 0, 0},   {40, 40, 100, 45, 30}, {200, 128, 50, 0, -10},
                {640, 128, 64, 180, 0}, {300, 128, 48, 180, 0}, {672, 300, 48, 90, 0}};
    for (const auto& eye : eyes) {
        SCOPED_TRACE(testing::Message() << eye.x << " " << eye.y << " " << eye.z << " yaw " << eye.yaw);
        LookFrom(eye.x, eye.y, eye.z, eye.yaw, eye.pitch);
        RenderRecorded();
        ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
        int checked = 0;
        const int wrong = MisplacedPixels(NearestFaces(), ShownFaces(SceneWorld_Spans()), &checked);
        EXPECT_EQ(wrong, 0) << "of " << checked;
        EXPECT_GT(checked, 320 * 200 / 2);
    }
}

TEST_F(WorldWalk, KeysRunFrontToBack) {
    RenderRecorded();
    // Along the walk keys only grow, and each world face has a key of its own.
    std::vector<span_surface_t> surfaces = Surfaces();
    ASSERT_GT(surfaces.size(), 4u);
    EXPECT_GT(surfaces.front().key, 0); // the leaves walked before the first face took keys
    std::set<int32_t> keys;
    for (size_t i = 0; i < surfaces.size(); i++) {
        if (i) {
            EXPECT_GT(surfaces[i].key, surfaces[i - 1].key);
        }
        keys.insert(surfaces[i].key);
        EXPECT_EQ(surfaces[i].from_submodel, 0);
    }
    EXPECT_EQ(keys.size(), surfaces.size());
    // With the backward order the keys start at 1 and the background sorts last at 0.
    Cvar_Set("r_draworder", "1");
    server_level.running = 1;
    RenderRecorded();
    server_level.running = 0;
    Cvar_Set("r_draworder", "0");
    EXPECT_EQ(surface_pool[SURFACE_BACKGROUND].key, 0);
    for (const span_surface_t& s : Surfaces()) EXPECT_GT(s.key, 0);
    ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
}

TEST_F(WorldWalk, AFacePlaneThroughTheEyeIsNotDrawnFromIt) {
    // The floor's plane z = 0: 0.005 above it the floor is not emitted, 0.02 above it is.
    auto floor_emitted = [&](float z) {
        LookFrom(128, 128, z, 0, 10);
        RenderRecorded();
        for (const span_surface_t& s : Surfaces())
            if (world_->faces[s.data].plane->normal[2] != 0 && world_->faces[s.data].plane->distance == 0) return true;
        return false;
    };
    EXPECT_FALSE(floor_emitted(0.005f));
    EXPECT_TRUE(floor_emitted(0.02f));
}

TEST_F(WorldWalk, FacesOnTheBackOfTheirPlaneAreDrawnFromBehindIt) {
    // The compiler keeps one plane for floor and ceiling heights, so one of the two rooms' sides
    // lies on the back of its plane; looking up and down from the middle sees both.
    bool back_seen = false;
    bool front_seen = false;
    for (float pitch : {-80.0f, 80.0f}) {
        LookFrom(128, 128, 64, 0, pitch);
        RenderRecorded();
        for (const span_surface_t& s : Surfaces()) {
            EXPECT_EQ(s.flags & FACE_SKY, 0);
            if (s.flags & FACE_PLANE_BACK) back_seen = true;
            else front_seen = true;
        }
    }
    EXPECT_TRUE(back_seen);
    EXPECT_TRUE(front_seen);
    for (int i = 0; i < world_->face_total; i++) EXPECT_EQ(world_->faces[i].flags & ~(FACE_PLANE_BACK | FACE_TILED | FACE_SKY | FACE_WARPED), 0);
}

TEST_F(WorldWalk, TwoFacesSharingAWorldEdgeShareOneScreenEdge) {
    LookFrom(128, 128, 64, 45, 20); // a corner of room A: two walls and the ceiling
    RenderRecorded();
    int shared = 0;
    for (uint32_t i = EDGE_FIRST; i < edge_cursor; i++) {
        const edge_rec_t& edge = edge_pool[i];
        if (!edge.surface_index[0] || !edge.surface_index[1]) continue;
        shared++;
        ASSERT_LT(edge.owner, static_cast<uint32_t>(world_->edge_count));
        // The world edge's word names this very record.
        EXPECT_EQ(world_->edges[edge.owner].edge_cache_offset, i);
    }
    EXPECT_GT(shared, 0);
}

TEST_F(WorldWalk, SurfacesAndEdgesThatDoNotFitAreCountedShort) {
    R_BeginViewFrame();
    R_MarkVisibleLeaves();
    std::vector<edge_rec_t> edges(EDGE_FIRST + 30);
    std::vector<span_surface_t> surfaces(1 + 6);
    edge_pool = edges.data();
    edge_pool_count = 30;
    surface_pool = surfaces.data();
    surface_pool_end = surface_pool + surfaces.size();
    R_PatchSurfaceBase();
    R_ResetEdgeLists();
    R_WalkWorld();
    EXPECT_EQ(surface_cursor, surface_pool_end);
    EXPECT_GT(r_surfaces_short, 0);
    EXPECT_LE(edge_cursor, edge_pool_end);
    // Too few edges: the face is dropped whole and its edges counted.
    edge_pool_count = 6;
    surface_pool_end = surface_pool + surfaces.size();
    r_surfaces_short = r_edges_short = 0;
    r_frame_count++;
    R_ResetEdgeLists();
    R_WalkWorld();
    EXPECT_EQ(surface_cursor, surface_pool + SURFACE_BACKGROUND + 1);
    EXPECT_GE(r_edges_short, 3);
    R_ScanActiveEdges();
}

TEST_F(WorldWalk, APlatformInOneLeafIsDrawnUncutWithThatLeafsKey) {
    scene_entity_t* platform = Platform();
    LookFrom(128, 128, 64, 135);
    RenderRecorded();
    const float box_min[3] = {platform->model->bounds_min[0], platform->model->bounds_min[1], platform->model->bounds_min[2]};
    const float box_max[3] = {platform->model->bounds_max[0], platform->model->bounds_max[1], platform->model->bounds_max[2]};
    world_node_common_t* top = R_FindEntityTopNode(box_min, box_max);
    ASSERT_TRUE(top && IsLeaf(top));
    const std::vector<span_surface_t> pieces = SurfacesOfEntity(0);
    ASSERT_FALSE(pieces.empty());
    std::set<int> faces;
    for (const span_surface_t& s : pieces) {
        EXPECT_EQ(s.key, AsLeaf(top)->sort_key);
        EXPECT_EQ(s.from_submodel, 1);
        faces.insert(s.data);
    }
    // One surface per face: nothing was cut.
    EXPECT_EQ(faces.size(), pieces.size());
}

TEST_F(WorldWalk, ADoorAcrossAWorldPlaneIsCutIntoPiecesKeyedByTheLeavesEachSide) {
    scene_entity_t* door = Door();
    // From above, the door's top runs from room A into the wall's opening.
    LookFrom(200, 128, 110, 0, 20);
    RenderRecorded();
    world_node_common_t* top = R_FindEntityTopNode(door->model->bounds_min, door->model->bounds_max);
    ASSERT_TRUE(top && !IsLeaf(top));
    std::set<int32_t> keys;
    std::map<int, int> pieces_of_face;
    for (const span_surface_t& s : SurfacesOfEntity(0)) {
        EXPECT_EQ(s.from_submodel, 1);
        keys.insert(s.key);
        pieces_of_face[s.data]++;
    }
    const int32_t west = LeafAt(253, 128, 88)->sort_key;
    const int32_t east = LeafAt(259, 128, 88)->sort_key;
    ASSERT_NE(west, east);
    EXPECT_TRUE(keys.count(west));
    EXPECT_TRUE(keys.count(east));
    // The top face is drawn as two pieces, one each side.
    int cut = 0;
    for (auto [face, pieces] : pieces_of_face) cut += pieces > 1;
    EXPECT_GT(cut, 0);
    ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
}

TEST_F(WorldWalk, ABrushEntityInNoMarkedLeafIsNotDrawn) {
    // The platform moved into room C, which room A cannot see.
    Platform(200, 420);
    RenderRecorded();
    EXPECT_TRUE(SurfacesOfEntity(0).empty());
    ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
}

TEST_F(WorldWalk, ATurnedBrushModelIsClassifiedByItsSphere) {
    // Looking north-west from room A's south-east, the door lies wholly right of the view; turned,
    // only its sphere about the entity's origin counts, and that reaches the view.
    LookFrom(200, 20, 64, 130);
    SceneWorld_Render();
    const float zero[3] = {0, 0, 0}, turned[3] = {0, 1, 0};
    const model_rec_t* door = Mod_FindAndLoad("*1", 1);
    EXPECT_EQ(R_BrushBoxClipFlags(zero, zero, door), CLIP_FLAGS_REJECTED);
    const int32_t flags = R_BrushBoxClipFlags(zero, turned, door);
    EXPECT_NE(flags, CLIP_FLAGS_REJECTED);
    EXPECT_TRUE(flags & 2); // the right edge still to be tested
    // A box wholly inside the view needs no plane; a sphere wholly behind the eye is rejected.
    LookFrom(128, 128, 64, 0);
    SceneWorld_Render();
    EXPECT_EQ(R_BrushBoxClipFlags(zero, zero, door), 0);
    LookFrom(128, 128, 64, 180);
    SceneWorld_Render();
    const float behind[3] = {2000, 0, 0};
    EXPECT_EQ(R_BrushBoxClipFlags(behind, turned, Mod_FindAndLoad("*2", 1)), CLIP_FLAGS_REJECTED);
}

} // namespace
