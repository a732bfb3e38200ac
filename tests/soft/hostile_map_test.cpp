// Maps the loader takes though they are built to hurt the renderer: a door face of more edges
// than the brush clipper holds, and world points of no number. Each frame still covers the view
// once and stays inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/model.h"
#include "soft/bsp_walk.h"
#include "soft/scene.h"
#include "tests/soft/scene_checks.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"

namespace {

class HostileMap : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }
    void TearDown() override {
        SceneWorld_StopRecording();
        SceneWorld_Reset();
    }

    // Loads and shows the map with its door, and draws it from room A looking at the door from
    // above its top.
    std::string ShowAndDraw(const bsp_file_t& file) {
        SceneWorld_Reset();
        std::string error;
        model_rec_t* world = SceneWorld_LoadMapBytes("maps/hostile.bsp", BSP_Write(file), &error);
        EXPECT_TRUE(world) << error;
        if (!world) return "";
        SceneWorld_ShowMap(world);
        const float zero[3] = {0, 0, 0};
        SceneWorld_AddBrushEntity("*1", zero, zero);
        SceneWorld_SetFrame(320, 200);
        const float eye[3] = {200, 128, 110}, angles[3] = {20, 0, 0};
        SceneWorld_SetEye(eye, angles);
        SceneWorld_RecordSpans(true);
        TestEngine_BeginCapture();
        SceneWorld_Render();
        return TestEngine_EndCapture();
    }

    static void ExpectCleanFrame() {
        ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
        EXPECT_TRUE(SceneWorld_GuardIntact());
    }
};

// The face of the model whose every corner has this x.
int FaceAtX(const bsp_file_t& f, int model, float x) {
    const bsp_submodel_rec& sub = f.submodels[model];
    for (int i = sub.first_face; i < sub.first_face + sub.face_count; i++) {
        bool all = true;
        for (int k = 0; k < f.faces[i].edge_count; k++) {
            const int32_t e = f.surfedges[f.faces[i].first_edge + k];
            if (f.vertices[e >= 0 ? f.edges[e].v[0] : f.edges[-e].v[1]][0] != x) all = false;
        }
        if (all) return i;
    }
    return -1;
}

TEST_F(HostileMap, ADoorFaceOfMoreEdgesThanTheClipperHoldsIsLeftOut) {
    bsp_file_t file = CompileBoxMapFile(WALK_MAP);
    const int face = FaceAtX(file, 1, 250); // the door's side facing room A
    ASSERT_GE(face, 0);
    // Its outline becomes a circle of 3001 edges inside the old one, wound the same way.
    const int32_t first = file.faces[face].first_edge;
    const auto& a = file.vertices[file.surfedges[first] >= 0 ? file.edges[file.surfedges[first]].v[0]
                                                              : file.edges[-file.surfedges[first]].v[1]];
    const int32_t second = file.surfedges[first + 1];
    const auto& b = file.vertices[second >= 0 ? file.edges[second].v[0] : file.edges[-second].v[1]];
    const double direction = (b[1] - a[1]) + (b[2] - a[2]) > 0 ? 1 : -1;
    constexpr int EDGES = 3001;
    const uint16_t base = static_cast<uint16_t>(file.vertices.size());
    for (int k = 0; k < EDGES; k++) {
        const double angle = direction * 2 * 3.14159265358979 * k / EDGES;
        file.vertices.push_back({250.0f, static_cast<float>(128 + 30 * std::cos(angle)),
                                 static_cast<float>(40 + 30 * std::sin(angle))});
    }
    file.faces[face].first_edge = static_cast<int32_t>(file.surfedges.size());
    file.faces[face].edge_count = EDGES;
    for (int k = 0; k < EDGES; k++) {
        file.surfedges.push_back(static_cast<int32_t>(file.edges.size()));
        file.edges.push_back({{static_cast<uint16_t>(base + k), static_cast<uint16_t>(base + (k + 1) % EDGES)}});
    }
    const std::string printed = ShowAndDraw(file);
    EXPECT_NE(printed.find("Out of edges for bmodel\n"), std::string::npos) << printed;
    ExpectCleanFrame();
    // The door's other faces are still drawn, that one not.
    int door_surfaces = 0;
    for (const span_surface_t* s = surface_pool + 2; s < surface_cursor; s++) {
        if (s->entity != 0) continue;
        door_surfaces++;
        EXPECT_NE(s->data, face);
    }
    EXPECT_GT(door_surfaces, 0);
}

TEST_F(HostileMap, WorldPointsOfNoNumberLeaveACleanFrame) {
    bsp_file_t file = CompileBoxMapFile(WALK_MAP);
    // Every seventh corner has no y; each face keeps its extents from the corners that have one.
    const float nan = std::nanf("");
    for (size_t i = 0; i < file.vertices.size(); i += 7) file.vertices[i][1] = nan;
    ShowAndDraw(file);
    ExpectCleanFrame();
    for (float yaw : {30.0f, 200.0f, 300.0f}) {
        const float eye[3] = {128, 128, 64}, angles[3] = {10, yaw, 0};
        SceneWorld_SetEye(eye, angles);
        SceneWorld_RecordSpans(true);
        SceneWorld_Render();
        ExpectCleanFrame();
    }
}

} // namespace
