// Edges and spans: random polygons resolved into spans that cover every view pixel exactly once
// and show the nearest polygon; the span generator's rules on hand-made edges; what emitting one
// edge makes of it and of the world edge's cache word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "soft/bsp_walk.h"
#include "soft/edge_list.h"
#include "soft/scene.h"
#include "soft/view_geometry.h"
#include "tests/soft/scene_checks.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"

namespace {

// The view from the origin along +x (right is -y, up is +z) over a frame of its own size, with
// pools of their own.
class EdgeScan : public testing::Test {
protected:
    static constexpr int EDGES = 20000;
    static constexpr int SURFACES = 2000;

    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }

    void SetUp() override {
        edges_.assign(EDGE_FIRST + EDGES, edge_rec_t{});
        surfaces_.assign(1 + SURFACES, span_surface_t{});
        Cvar_Set("r_draworder", "0");
        SetView(320, 200);
    }

    void TearDown() override {
        SceneWorld_StopRecording();
        Cvar_Set("r_draworder", "0");
        edge_pool = nullptr;
        surface_pool = surface_cursor = surface_pool_end = nullptr;
    }

    void SetView(int width, int height) {
        SceneWorld_SetFrame(width < 96 ? 96 : width, height < 8 ? 8 : height);
        r_viewdef.horizontal_fov = 90;
        R_SetViewDefinition(view_rect_t{0, 0, width, height, nullptr}, 1.0f);
        const float angles[3] = {0, 0, 0};
        AnglesToVectors(angles, r_view_forward, r_view_right, r_view_up);
        VectorClear(r_eye_origin);
        VectorClear(r_model_eye);
        VectorCopy(r_view_forward, r_base_view_forward);
        VectorCopy(r_view_right, r_base_view_right);
        VectorCopy(r_view_up, r_base_view_up);
        VectorClear(r_base_model_eye);
        R_RotateScreenEdges();
        R_BuildFrustumCornerIndexes();
    }

    // Pools placed and reset as the edge drawing does.
    void BeginFrame() {
        r_frame_count++;
        edge_pool = edges_.data();
        edge_pool_count = EDGES;
        surface_pool = surfaces_.data();
        surface_pool_end = surface_pool + 1 + SURFACES;
        R_PatchSurfaceBase();
        R_ResetEdgeLists();
        r_in_submodel = 0;
        r_current_entity = SURFACE_ENTITY_WORLD;
    }

    std::vector<edge_rec_t> edges_;
    std::vector<span_surface_t> surfaces_;
};

// Random convex polygons, each in a depth slab of its own, so that the order they are emitted in
// is their order front to back.
struct polygon_set_t {
    std::vector<std::vector<std::array<double, 3>>> polygons;
    std::vector<std::array<double, 3>> normals;
};

polygon_set_t RandomPolygons(std::mt19937& random, int count, double size_scale, double spread = 1.3) {
    polygon_set_t set;
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < count; i++) {
        const double depth = 20 + 25.0 * i;
        const double radius = depth * size_scale * (0.1 + 0.5 * (unit(random) + 1));
        const double tilt = std::min(0.5, 8 / radius);
        std::array<double, 3> n = {-1, tilt * unit(random), tilt * unit(random)};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& c : n) c /= length;
        // Centres spread past the view's edges, so that clipping happens.
        const std::array<double, 3> centre = {depth, depth * spread * unit(random), depth * spread * unit(random)};
        // In-plane directions near screen right (-y) and screen down (-z): increasing angles
        // wind clockwise on screen, the winding of a face seen from its front.
        auto in_plane = [&](std::array<double, 3> v) {
            const double d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
            for (int k = 0; k < 3; k++) v[k] -= d * n[k];
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (double& c : v) c /= l;
            return v;
        };
        const auto right = in_plane({0, -1, 0});
        std::array<double, 3> down = {right[1] * n[2] - right[2] * n[1], right[2] * n[0] - right[0] * n[2],
                                      right[0] * n[1] - right[1] * n[0]};
        if (down[2] > 0)
            for (double& c : down) c = -c;
        const int sides = 3 + static_cast<int>(random() % 6);
        const double start = 3.14159 * unit(random);
        std::vector<std::array<double, 3>> polygon;
        for (int k = 0; k < sides; k++) {
            const double a = start + 2 * 3.14159265358979 * k / sides;
            std::array<double, 3> p;
            for (int j = 0; j < 3; j++) p[j] = centre[j] + radius * (std::cos(a) * right[j] + std::sin(a) * down[j]);
            polygon.push_back(p);
        }
        set.polygons.push_back(polygon);
        set.normals.push_back(n);
    }
    return set;
}

// A model holding the polygons as faces, numbered in order.
struct polygon_model_t {
    std::vector<world_vertex_t> vertices;
    std::vector<world_edge_t> edges;
    std::vector<int32_t> surface_edges;
    std::vector<world_plane_t> planes;
    std::vector<world_face_t> faces;
    model_rec_t model{};
};

void BuildModel(const polygon_set_t& set, polygon_model_t* out) {
    out->edges.push_back(world_edge_t{}); // edge 0 is never used by a face
    size_t total = 0;
    for (const auto& p : set.polygons) total += p.size();
    out->planes.resize(set.polygons.size());
    out->faces.resize(set.polygons.size());
    for (size_t i = 0; i < set.polygons.size(); i++) {
        const auto& polygon = set.polygons[i];
        const uint16_t first_vertex = static_cast<uint16_t>(out->vertices.size());
        for (const auto& p : polygon)
            out->vertices.push_back(world_vertex_t{{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}});
        world_face_t& face = out->faces[i];
        face.surface_edge_start = static_cast<int32_t>(out->surface_edges.size());
        face.surface_edge_count = static_cast<int32_t>(polygon.size());
        for (size_t k = 0; k < polygon.size(); k++) {
            world_edge_t edge{};
            edge.vertex[0] = static_cast<uint16_t>(first_vertex + k);
            edge.vertex[1] = static_cast<uint16_t>(first_vertex + (k + 1) % polygon.size());
            // Every other edge is stored backwards, as faces sharing edges store them.
            if (k % 2) std::swap(edge.vertex[0], edge.vertex[1]);
            out->surface_edges.push_back(k % 2 ? -static_cast<int32_t>(out->edges.size())
                                               : static_cast<int32_t>(out->edges.size()));
            out->edges.push_back(edge);
        }
        world_plane_t& plane = out->planes[i];
        for (int j = 0; j < 3; j++) plane.normal[j] = static_cast<float>(set.normals[i][j]);
        plane.distance = DotProduct(plane.normal, out->vertices[first_vertex].position);
        plane.axis = 3;
        face.plane = &plane;
    }
    (void)total;
    out->model.vertices = out->vertices.data();
    out->model.edges = out->edges.data();
    out->model.surface_edges = out->surface_edges.data();
    out->model.faces = out->faces.data();
    out->model.face_total = static_cast<int32_t>(out->faces.size());
}

constexpr int NOT_CAST = -2;

// The polygon whose surface covers each view pixel centre first, in double precision; -1 for
// none. With a stride, only 3 x 3 blocks every stride pixels are cast, the rest NOT_CAST.
std::vector<int> NearestPolygons(const polygon_set_t& set, bool backward, int stride) {
    const view_rect_t& view = r_viewdef.view_rect;
    std::vector<int> owner(static_cast<size_t>(view.width) * view.height, NOT_CAST);
    for (int v = 0; v < view.height; v++) {
        for (int u = 0; u < view.width; u++) {
            if (u % stride > 2 || v % stride > 2) continue;
            const double dx = (u + view.x - r_proj_center_x) / r_proj_scale_x;
            const double dy = (r_proj_center_y - (v + view.y)) / r_proj_scale_y;
            const double dir[3] = {1, -dx, dy}; // forward + right x dx + up x dy
            int best = -1;
            for (size_t i = 0; i < set.polygons.size(); i++) {
                const auto& poly = set.polygons[i];
                const auto& n = set.normals[i];
                const double denom = n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2];
                if (denom == 0) continue;
                const double t = (n[0] * poly[0][0] + n[1] * poly[0][1] + n[2] * poly[0][2]) / denom;
                if (t <= 0) continue;
                const double hit[3] = {dir[0] * t, dir[1] * t, dir[2] * t};
                bool inside = true;
                for (size_t k = 0; k < poly.size() && inside; k++) {
                    const auto& a = poly[k];
                    const auto& b = poly[(k + 1) % poly.size()];
                    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    const double h[3] = {hit[0] - a[0], hit[1] - a[1], hit[2] - a[2]};
                    const double c[3] = {e[1] * h[2] - e[2] * h[1], e[2] * h[0] - e[0] * h[2], e[0] * h[1] - e[1] * h[0]};
                    // Clockwise seen from the front: the inside lies against the normal.
                    if (c[0] * n[0] + c[1] * n[1] + c[2] * n[2] > 0) inside = false;
                }
                if (!inside) continue;
                if (best < 0 || (backward ? static_cast<int>(i) > best : static_cast<int>(i) < best)) best = static_cast<int>(i);
            }
            owner[static_cast<size_t>(v) * view.width + u] = best;
        }
    }
    return owner;
}

TEST_F(EdgeScan, RandomPolygonsCoverEveryPixelOnceAndShowTheNearest) {
    const struct {
        int width, height, polygons;
        float order;
        int rounds, stride;
    } views[] = {{1, 1, 12, 0, 3, 1},       {96, 72, 24, 0, 3, 1},       {320, 200, 40, 0, 3, 1},
                 {320, 200, 40, 1, 3, 1},   {1280, 1024, 24, 0, 1, 12},   {1280, 1024, 24, 1, 1, 12},
                 {96, 72, 24, 1, 3, 1}};
    std::mt19937 random(20);
    for (const auto& view : views) {
        for (int round = 0; round < view.rounds; round++) {
            SCOPED_TRACE(testing::Message() << view.width << "x" << view.height << " order " << view.order
                                            << " round " << round);
            SetView(view.width, view.height);
            Cvar_SetFloat("r_draworder", view.order);
            const polygon_set_t set = RandomPolygons(random, view.polygons, 0.6);
            polygon_model_t model;
            BuildModel(set, &model);
            BeginFrame();
            emit_model = &model.model;
            for (world_face_t& face : model.faces) R_EmitFace(&face, CLIP_FLAGS_ALL);
            SceneWorld_RecordSpans(false);
            R_ScanActiveEdges();
            const std::vector<recorded_span_t>& spans = SceneWorld_Spans();
            ExpectPartition(spans, r_viewdef.view_rect);

            // Away from the polygons' outlines, each pixel shows the polygon its ray meets first.
            const std::vector<int> nearest = NearestPolygons(set, view.order != 0, view.stride);
            const std::vector<int> shown = SpanOwners(spans, r_viewdef.view_rect);
            const int w = view.width;
            int checked = 0;
            int wrong = 0;
            for (int v = 1; v + 1 < view.height; v++) {
                for (int u = 1; u + 1 < w; u++) {
                    const int expected = nearest[static_cast<size_t>(v) * w + u];
                    bool interior = expected != NOT_CAST;
                    for (int dv = -1; dv <= 1; dv++)
                        for (int du = -1; du <= 1; du++)
                            if (nearest[static_cast<size_t>(v + dv) * w + u + du] != expected) interior = false;
                    if (!interior) continue;
                    checked++;
                    const int surface = shown[static_cast<size_t>(v) * w + u];
                    const int face = surface == static_cast<int>(SURFACE_BACKGROUND) ? -1 : surfaces_[surface].data;
                    if (face != expected) wrong++;
                }
            }
            EXPECT_EQ(wrong, 0) << "of " << checked;
        }
    }
}

TEST_F(EdgeScan, ManySpansAreDrawnInBatchesBeforeTheLastRow) {
    std::mt19937 random(7);
    for (float order : {0.0f, 1.0f}) {
        SCOPED_TRACE(order);
        Cvar_SetFloat("r_draworder", order);
        const polygon_set_t set = RandomPolygons(random, 900, 0.03, 0.9);
        polygon_model_t model;
        BuildModel(set, &model);
        BeginFrame();
        emit_model = &model.model;
        for (world_face_t& face : model.faces) R_EmitFace(&face, CLIP_FLAGS_ALL);
        SceneWorld_RecordSpans(false);
        R_ScanActiveEdges();
        EXPECT_GE(SceneWorld_Batches(), 3);
        ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
    }
}

TEST_F(EdgeScan, PolygonsWithPointsOfNoNumberStillPartitionTheView) {
    std::mt19937 random(3);
    const polygon_set_t set = RandomPolygons(random, 30, 0.5);
    polygon_model_t model;
    BuildModel(set, &model);
    const float nan = std::nanf("");
    for (size_t i = 0; i < model.vertices.size(); i += 5) model.vertices[i].position[i % 3] = nan;
    model.vertices[1].position[0] = INFINITY;
    model.vertices[2].position[1] = -INFINITY;
    model.vertices[3].position[2] = 3e38f;
    BeginFrame();
    emit_model = &model.model;
    for (world_face_t& face : model.faces) R_EmitFace(&face, CLIP_FLAGS_ALL);
    SceneWorld_RecordSpans(false);
    R_ScanActiveEdges();
    ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
}

// The span generator on edges made by hand: u_step 0, columns given directly.
class SpanGenerator : public EdgeScan {
protected:
    void SetUp() override {
        EdgeScan::SetUp();
        SetView(20, 2);
        BeginFrame();
    }

    // A surface of its own key; a submodel one with 1/z = origin + step_u x u.
    uint32_t Surface(int32_t key, bool submodel = false, float inv_z = 0.1f, float step_u = 0) {
        span_surface_t* surface = surface_cursor++;
        *surface = span_surface_t{};
        surface->key = key;
        surface->from_submodel = submodel;
        surface->data = static_cast<int32_t>(surface - surface_pool);
        surface->inv_z_origin = inv_z;
        surface->inv_z_step_u = step_u;
        return static_cast<uint32_t>(surface - surface_pool);
    }

    // An edge over rows first..last at the column, ending one surface and beginning another,
    // filed as the emitter files it.
    void Edge(int first, int last, int column, uint32_t ends, uint32_t begins) {
        const uint32_t index = edge_cursor++;
        edge_rec_t& edge = edge_pool[index];
        edge = edge_rec_t{};
        edge.u = (column << 20) + 0xFFFFF - 0x80000; // a column a half pixel left of its pixel
        edge.surface_index[0] = ends;
        edge.surface_index[1] = begins;
        const int32_t sort_u = edge.u + (ends ? 1 : 0);
        uint32_t* link = &edges_starting_at_row[first];
        while (*link && edge_pool[*link].u < sort_u) link = &edge_pool[*link].next;
        edge.next = *link;
        *link = index;
        edge.next_ending = edges_ending_at_row[last];
        edges_ending_at_row[last] = index;
    }

    // Scans the frame; then Row gives the surface shown at each column of a row.
    void Scan() {
        SceneWorld_RecordSpans(false);
        R_ScanActiveEdges();
        ExpectPartition(SceneWorld_Spans(), r_viewdef.view_rect);
    }
    std::vector<uint32_t> Row(int row) const {
        std::vector<uint32_t> columns(20, 0);
        for (const recorded_span_t& span : SceneWorld_Spans())
            if (span.v == row)
                for (int u = span.u; u < span.u + span.count; u++) columns[u] = span.surface;
        return columns;
    }

    static std::vector<uint32_t> Runs(std::initializer_list<std::pair<int, uint32_t>> runs) {
        std::vector<uint32_t> columns;
        for (auto [count, surface] : runs) columns.insert(columns.end(), count, surface);
        return columns;
    }

    static constexpr uint32_t BG = SURFACE_BACKGROUND;
};

TEST_F(SpanGenerator, TheLowerKeyWinsAndTheHigherOneWithTheBackwardOrder) {
    for (float order : {0.0f, 1.0f}) {
        SCOPED_TRACE(order);
        Cvar_SetFloat("r_draworder", order);
        BeginFrame();
        const uint32_t a = Surface(order ? 2 : 1); // [2, 10)
        const uint32_t b = Surface(order ? 1 : 0); // [5, 15)
        Edge(0, 1, 2, 0, a);
        Edge(0, 1, 10, a, 0);
        Edge(0, 1, 5, 0, b);
        Edge(0, 1, 15, b, 0);
        Scan();
        if (order == 0) EXPECT_EQ(Row(0), Runs({{2, BG}, {3, a}, {10, b}, {5, BG}}));
        else EXPECT_EQ(Row(0), Runs({{2, BG}, {8, a}, {5, b}, {5, BG}}));
    }
}

TEST_F(SpanGenerator, OfTwoWorldFacesWithOneKeyTheFirstEnteredStaysInFront) {
    const uint32_t a = Surface(5);
    const uint32_t b = Surface(5);
    Edge(0, 1, 2, 0, a);
    Edge(0, 1, 10, a, 0);
    Edge(0, 1, 5, 0, b);
    Edge(0, 1, 15, b, 0);
    Scan();
    EXPECT_EQ(Row(0), Runs({{2, BG}, {8, a}, {5, b}, {5, BG}}));
}

TEST_F(SpanGenerator, ASubmodelFaceOfTheSameKeyGoesInFrontByItsDepthAtTheEdge) {
    // The world face has 1/z 0.1 everywhere; the submodel face enters at column 6.
    const struct {
        const char* what;
        float inv_z, step_u;
        bool in_front;
    } rows[] = {
        {"clearly nearer", 0.11f, 0, true},
        {"clearly farther", 0.09f, 0, false},
        {"in the band, steeper", 0.1f * 0.9995f, 0.001f, true},
        {"in the band, flatter", 0.1f * 0.9995f, -0.001f, false},
        {"in the band, as steep", 0.1f * 0.9995f, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BeginFrame();
        const uint32_t world = Surface(5);
        // 1/z at the edge's column is origin + step x 5.5 (the edge lies half a pixel left).
        const uint32_t sub = Surface(5, true, row.inv_z - row.step_u * 5.5f, row.step_u);
        Edge(0, 1, 2, 0, world);
        Edge(0, 1, 12, world, 0);
        Edge(0, 1, 6, 0, sub);
        Edge(0, 1, 9, sub, 0);
        Scan();
        if (row.in_front) EXPECT_EQ(Row(0), Runs({{2, BG}, {4, world}, {3, sub}, {3, world}, {8, BG}}));
        else EXPECT_EQ(Row(0), Runs({{2, BG}, {10, world}, {8, BG}}));
    }
    // Behind a nearer world face the submodel face is compared at its own key's place.
    BeginFrame();
    const uint32_t near = Surface(1);
    const uint32_t world = Surface(5);
    const uint32_t sub = Surface(5, true, 0.2f);
    Edge(0, 1, 0, 0, near);
    Edge(0, 1, 4, near, 0);
    Edge(0, 1, 1, 0, world);
    Edge(0, 1, 12, world, 0);
    Edge(0, 1, 2, 0, sub);
    Edge(0, 1, 8, sub, 0);
    Scan();
    EXPECT_EQ(Row(0), Runs({{4, near}, {4, sub}, {4, world}, {8, BG}}));
}

TEST_F(SpanGenerator, ATrailingEdgeBeforeItsLeadingEdgeMakesNoSpan) {
    const uint32_t a = Surface(1);
    const uint32_t b = Surface(2);
    Edge(0, 1, 3, a, 0); // the end comes first
    Edge(0, 1, 8, 0, a);
    Edge(0, 1, 10, 0, b);
    Edge(0, 1, 14, b, 0);
    Scan();
    EXPECT_EQ(Row(0), Runs({{10, BG}, {4, b}, {6, BG}}));
    // The balance went to -1 and back: the surface is unchanged for the next row.
    EXPECT_EQ(surface_pool[a].edge_balance, 0);
}

TEST_F(SpanGenerator, ASurfaceOpenAtTheRowsEndRunsToTheRightColumnAndTheNextRowStartsAfresh) {
    const uint32_t a = Surface(1);
    Edge(0, 0, 5, 0, a); // no end on this row, and the edge ends with it
    Scan();
    EXPECT_EQ(Row(0), Runs({{5, BG}, {15, a}}));
    EXPECT_EQ(Row(1), Runs({{20, BG}}));
}

TEST_F(SpanGenerator, AViewOneRowHighRunsOnlyTheLastRow) {
    SetView(20, 1);
    BeginFrame();
    const uint32_t a = Surface(1);
    Edge(0, 0, 4, 0, a);
    Edge(0, 0, 9, a, 0);
    edge_pool[edge_cursor - 1].u_step = 1 << 20;
    const int32_t u_before = edge_pool[edge_cursor - 1].u;
    Scan();
    EXPECT_EQ(Row(0), Runs({{4, BG}, {5, a}, {11, BG}}));
    EXPECT_EQ(SceneWorld_Batches(), 1);
    // Nothing is stepped after the last row.
    EXPECT_EQ(edge_pool[edge_cursor - 1].u, u_before);
}

// One edge emitted from world points, the view from the origin along +x over 320 x 200.
class EdgeEmit : public EdgeScan {
protected:
    void SetUp() override {
        EdgeScan::SetUp();
        BeginFrame();
        surface_cursor = surface_pool + 5;
        first_plane_ = nullptr;
        for (int i = 3; i >= 0; i--) {
            r_clip_planes[i].next = first_plane_;
            first_plane_ = &r_clip_planes[i];
        }
        clipped_left = clipped_right = 0;
        reuse_last_vertex = near_inv_z_only = any_edge_emitted = 0;
        face_near_inv_z = 0;
        emitting_world_edge = 77;
    }

    uint32_t Emit(const float* p0, const float* p1, uint32_t word) {
        edge_cache_word = word;
        R_ClipAndEmitEdge(p0, p1, first_plane_);
        return edge_cache_word;
    }

    uint32_t ClippedWord() const { return EDGE_CACHED_CLIPPED | (static_cast<uint32_t>(r_frame_count) & EDGE_FRAME_MASK); }

    view_clip_plane_t* first_plane_ = nullptr;
};

TEST_F(EdgeEmit, AVisibleEdgeIsFiledUnderItsRowsAndKeepsItsWord) {
    // From (100, 10, 20) down to (100, 10, -20): a trailing edge running down the screen.
    const float top[3] = {100, 10, 20}, bottom[3] = {100, 10, -20};
    EXPECT_EQ(Emit(top, bottom, EDGE_FIRST), EDGE_FIRST);
    ASSERT_EQ(edge_cursor, EDGE_FIRST + 1);
    const edge_rec_t& edge = edge_pool[EDGE_FIRST];
    EXPECT_EQ(edge.surface_index[0], 5u);
    EXPECT_EQ(edge.surface_index[1], 0u);
    EXPECT_EQ(edge.owner, 77u);
    EXPECT_FLOAT_EQ(edge.near_inv_z, 0.01f);
    EXPECT_EQ(any_edge_emitted, 1);
    // Column 159.5 - 160 x 0.1 = 143.5; rows 99.5 -/+ 32.
    EXPECT_EQ(edge.u >> 20, 144);
    EXPECT_EQ(edge.u_step, 0);
    EXPECT_EQ(edges_starting_at_row[68], EDGE_FIRST);
    EXPECT_EQ(edges_ending_at_row[131], EDGE_FIRST);
    // The other way round it begins the surface instead.
    EXPECT_EQ(Emit(bottom, top, EDGE_FIRST + 1), EDGE_FIRST + 1);
    EXPECT_EQ(edge_pool[EDGE_FIRST + 1].surface_index[0], 0u);
    EXPECT_EQ(edge_pool[EDGE_FIRST + 1].surface_index[1], 5u);
}

TEST_F(EdgeEmit, WhatTheWordBecomesWhenNoEdgeOrAClippedOneIsMade) {
    const float a[3] = {100, 10, 5}, b[3] = {100, -10, 5};       // one row: horizontal on screen
    const float c[3] = {100, 300, 5}, d[3] = {100, 10, -30};     // crosses the left edge
    const float e[3] = {100, 300, 5}, f[3] = {100, 300, -30};    // wholly left of the view
    const struct {
        const char* what;
        const float *p0, *p1;
        uint32_t word;
        int left;
        uint32_t expected;
        bool makes_edge;
    } rows[] = {
        {"equal ceiling rows", a, b, EDGE_FIRST, 0, ClippedWord(), false},
        {"equal ceiling rows after a cut", a, b, EDGE_UNCACHEABLE, 0, EDGE_UNCACHEABLE, false},
        {"partly clipped", c, d, EDGE_FIRST, 0, EDGE_UNCACHEABLE, true},
        {"wholly behind", e, f, EDGE_FIRST, 0, ClippedWord(), false},
        {"wholly behind, left clipped before", e, f, 1234, 1, 1234u, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t before = edge_cursor;
        clipped_left = row.left;
        EXPECT_EQ(Emit(row.p0, row.p1, row.word), row.expected);
        EXPECT_EQ(edge_cursor, before + (row.makes_edge ? 1 : 0));
    }
    // The cut off the left side is remembered for the face's closing edge.
    EXPECT_EQ(clipped_left, 1);
}

TEST_F(EdgeEmit, LeadingEdgesSortBeforeTrailingOnesAtTheSameColumn) {
    const float top[3] = {100, 10, 20}, bottom[3] = {100, 10, -20};
    Emit(top, bottom, EDGE_FIRST);     // trailing
    Emit(bottom, top, EDGE_FIRST + 1); // leading, same column and rows
    Emit(top, bottom, EDGE_FIRST + 2); // trailing again
    const uint32_t head = edges_starting_at_row[68];
    ASSERT_EQ(head, EDGE_FIRST + 1);
    EXPECT_EQ(edge_pool[head].u, edge_pool[EDGE_FIRST].u);
    EXPECT_NE(edge_pool[head].next, EDGE_NONE);
}

TEST_F(EdgeEmit, OnlyTheNearestDepthWhenAskedAndPointsBehindTheEyeAtTheNearPlane) {
    const float near[3] = {0.001f, 0, 0.0005f}, far[3] = {200, 0, -40};
    near_inv_z_only = 1;
    Emit(far, near, EDGE_FIRST);
    EXPECT_EQ(edge_cursor, EDGE_FIRST);
    EXPECT_FLOAT_EQ(face_near_inv_z, 1.0f / NEAR_CLIP_DEPTH);
    // No numbers: the point takes the view's top left bound and no edge leaves the view.
    near_inv_z_only = 0;
    const float nan = std::nanf("");
    const float lost[3] = {nan, nan, nan};
    first_plane_ = nullptr;
    Emit(lost, far, EDGE_FIRST);
    for (uint32_t i = EDGE_FIRST; i < edge_cursor; i++) {
        EXPECT_GE(edge_pool[i].u, r_viewdef.rect_x_12_20);
        EXPECT_LE(edge_pool[i].u, r_viewdef.rect_right_12_20);
    }
}

} // namespace
