// Checks of what the edge scan made of a view, and the maps they are made on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/model.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/scene.h"
#include "tests/support/scene_world.h"
#include "tools/lib/bsp_file.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

// Every view pixel lies in exactly one span, no span leaves the view or is empty, and the counts
// add up to the view's area.
inline void ExpectPartition(const std::vector<recorded_span_t>& spans, const view_rect_t& view) {
    std::vector<int> cover(static_cast<size_t>(view.width) * view.height, 0);
    int64_t total = 0;
    int bad = 0;
    for (const recorded_span_t& span : spans) {
        if (span.count < 1 || span.v < view.y || span.v >= view.y + view.height || span.u < view.x ||
            span.u + span.count > view.x + view.width) {
            bad++;
            continue;
        }
        total += span.count;
        for (int u = span.u; u < span.u + span.count; u++)
            cover[static_cast<size_t>(span.v - view.y) * view.width + (u - view.x)]++;
    }
    ASSERT_EQ(bad, 0) << "spans outside the view or empty";
    int uncovered = 0;
    int twice = 0;
    for (int c : cover) {
        if (c == 0) uncovered++;
        if (c > 1) twice++;
    }
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(total, static_cast<int64_t>(view.width) * view.height);
}

// The surface index each view pixel's span belongs to (0 where none).
inline std::vector<int> SpanOwners(const std::vector<recorded_span_t>& spans, const view_rect_t& view) {
    std::vector<int> owner(static_cast<size_t>(view.width) * view.height, 0);
    for (const recorded_span_t& span : spans)
        for (int u = span.u; u < span.u + span.count; u++)
            if (span.v >= view.y && span.v < view.y + view.height && u >= view.x && u < view.x + view.width)
                owner[static_cast<size_t>(span.v - view.y) * view.width + (u - view.x)] = static_cast<int>(span.surface);
    return owner;
}

// Room A (0..256 square) and room B (512..768) joined along x by a corridor (y 96..160) whose
// door straddles A's east wall plane; a platform floats in A, within one leaf; a second corridor
// leaves B north and bends west into room C, which nothing in A can see.
inline const char* const WALK_MAP = R"(
{
"spawn_class" "world"
box -16 -16 -16 272 272 0 floor
box -16 -16 128 272 272 144 ceiling
box -16 -16 0 0 272 128 stone
box -16 -16 0 272 0 128 stone
box -16 256 0 272 272 128 stone
box 256 -16 0 272 96 128 stone
box 256 160 0 272 272 128 stone
box 256 96 96 272 160 128 stone
box 256 80 -16 528 176 0 floor
box 256 80 96 528 176 112 ceiling
box 256 80 0 512 96 96 metal
box 256 160 0 512 176 96 metal
box 496 -16 -16 784 272 0 floor
box 496 -16 128 784 272 144 ceiling
box 496 -16 0 512 96 128 stone
box 496 160 0 512 272 128 stone
box 496 96 96 512 160 128 stone
box 496 -16 0 784 0 128 stone
box 768 -16 0 784 272 128 stone
box 496 256 0 640 272 128 stone
box 704 256 0 784 272 128 stone
box 640 256 96 704 272 128 stone
box 624 256 -16 720 544 0 floor
box 624 256 96 720 544 112 ceiling
box 624 272 0 640 464 96 metal
box 704 272 0 720 544 96 metal
box 384 528 0 720 544 96 metal
box 384 448 -16 640 544 0 floor
box 384 448 96 640 544 112 ceiling
box 384 448 0 640 464 96 metal
box 112 384 -16 400 704 0 floor
box 112 384 160 400 704 176 ceiling
box 112 384 0 128 704 160 brick
box 384 384 0 400 448 160 brick
box 384 544 0 400 704 160 brick
box 384 448 96 400 544 160 brick
box 112 384 0 400 400 160 brick
box 112 688 0 400 704 160 brick
}
{
"spawn_class" "player_start"
"position" "64 64 24"
}
{
"spawn_class" "light"
"position" "128 128 100"
"light" "300"
}
{
"spawn_class" "light"
"position" "640 128 100"
"light" "300"
}
{
"spawn_class" "light"
"position" "256 544 100"
"light" "300"
}
{
"spawn_class" "door"
box 250 96 0 262 160 80 door
}
{
"spawn_class" "platform"
box 24 200 32 56 232 48 plat
}
)";

// A box-map description compiled into BSP bytes, with visibility and light.
inline bsp_file_t CompileBoxMapFile(const std::string& text) {
    map_source_t source;
    std::string error;
    EXPECT_TRUE(MAP_Parse(text, "test.box", &source, &error)) << error;
    map_compile_options_t options;
    const map_palette_t palette = MAP_DefaultPalette();
    options.textures = [palette](const std::string& name, bsp_miptex_rec* out) {
        return MAP_MakeTexture(name, palette, out);
    };
    bsp_file_t bsp;
    EXPECT_TRUE(MAP_Compile(source, options, &bsp, nullptr, &error)) << error;
    return bsp;
}
inline std::vector<uint8_t> CompileBoxMap(const std::string& text) { return BSP_Write(CompileBoxMapFile(text)); }

// The face each view pixel's ray meets first among the faces of the world and of the brush
// entities of the render list, in double precision: its render-list entity (-1 the world) and its
// number, or {-2, -1} for none. Faces are hit from their front only.
struct face_hit_t {
    int entity;
    int face;
    bool operator==(const face_hit_t&) const = default;
};

inline std::vector<face_hit_t> NearestFaces() {
    const view_rect_t& view = r_viewdef.view_rect;
    struct candidate_t {
        int entity;
        int face;
        double normal[3];
        double distance;
        std::vector<std::array<double, 3>> points;
    };
    std::vector<candidate_t> candidates;
    auto add_model = [&](int entity, const model_rec_t* model, const float* origin) {
        for (int i = 0; i < model->face_count; i++) {
            const int number = model->face_start + i;
            const world_face_t& face = model->faces[number];
            candidate_t c{entity, number, {}, 0, {}};
            const double sign = (face.flags & FACE_PLANE_BACK) ? -1 : 1;
            for (int j = 0; j < 3; j++) c.normal[j] = sign * face.plane->normal[j];
            for (int k = 0; k < face.surface_edge_count; k++) {
                const int32_t e = model->surface_edges[face.surface_edge_start + k];
                const world_edge_t& edge = model->edges[e < 0 ? -e : e];
                const float* p = model->vertices[edge.vertex[e < 0 ? 1 : 0]].position;
                c.points.push_back({p[0] + origin[0], p[1] + origin[1], p[2] + origin[2]});
            }
            c.distance = c.normal[0] * c.points[0][0] + c.normal[1] * c.points[0][1] + c.normal[2] * c.points[0][2];
            candidates.push_back(std::move(c));
        }
    };
    const float zero[3] = {0, 0, 0};
    add_model(-1, cl.world, zero);
    for (int i = 0; i < cl_render_list.count; i++) {
        const scene_entity_t* entity = cl_render_list.entities[i];
        if (entity->model && entity->model->kind == MODEL_BRUSH) add_model(i, entity->model, entity->origin);
    }

    std::vector<face_hit_t> hits(static_cast<size_t>(view.width) * view.height, face_hit_t{-2, -1});
    const double eye[3] = {r_eye_origin[0], r_eye_origin[1], r_eye_origin[2]};
    for (int v = 0; v < view.height; v++) {
        for (int u = 0; u < view.width; u++) {
            const double dx = (u + view.x - r_proj_center_x) / r_proj_scale_x;
            const double dy = (r_proj_center_y - (v + view.y)) / r_proj_scale_y;
            double dir[3];
            for (int j = 0; j < 3; j++)
                dir[j] = r_base_view_forward[j] + dx * r_base_view_right[j] + dy * r_base_view_up[j];
            double best = INFINITY;
            face_hit_t hit{-2, -1};
            for (const candidate_t& c : candidates) {
                const double denom = c.normal[0] * dir[0] + c.normal[1] * dir[1] + c.normal[2] * dir[2];
                if (denom >= 0) continue; // seen from behind or edge-on
                const double t = (c.distance - (c.normal[0] * eye[0] + c.normal[1] * eye[1] + c.normal[2] * eye[2])) / denom;
                if (t <= 0 || t >= best) continue;
                const double p[3] = {eye[0] + t * dir[0], eye[1] + t * dir[1], eye[2] + t * dir[2]};
                bool inside = true;
                for (size_t k = 0; k < c.points.size() && inside; k++) {
                    const auto& a = c.points[k];
                    const auto& b = c.points[(k + 1) % c.points.size()];
                    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    const double h[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
                    const double x[3] = {e[1] * h[2] - e[2] * h[1], e[2] * h[0] - e[0] * h[2], e[0] * h[1] - e[1] * h[0]};
                    if (x[0] * c.normal[0] + x[1] * c.normal[1] + x[2] * c.normal[2] > 1e-9) inside = false;
                }
                if (!inside) continue;
                best = t;
                hit = face_hit_t{c.entity, c.face};
            }
            hits[static_cast<size_t>(v) * view.width + u] = hit;
        }
    }
    return hits;
}

// The face each view pixel's span shows, as NearestFaces names them.
inline std::vector<face_hit_t> ShownFaces(const std::vector<recorded_span_t>& spans) {
    const view_rect_t& view = r_viewdef.view_rect;
    std::vector<face_hit_t> shown(static_cast<size_t>(view.width) * view.height, face_hit_t{-2, -1});
    for (const recorded_span_t& span : spans) {
        const face_hit_t hit = (span.flags & 0x40) ? face_hit_t{-2, -1} : face_hit_t{span.entity, span.face};
        for (int u = span.u; u < span.u + span.count; u++)
            shown[static_cast<size_t>(span.v - view.y) * view.width + (u - view.x)] = hit;
    }
    return shown;
}

// Pixels away from every outline (their 3 x 3 neighbourhood meets one face) that show another
// face than their ray meets first; the interior count goes to *checked.
inline int MisplacedPixels(const std::vector<face_hit_t>& expected, const std::vector<face_hit_t>& shown,
                           int* checked) {
    const view_rect_t& view = r_viewdef.view_rect;
    const int w = view.width;
    int wrong = 0;
    *checked = 0;
    for (int v = 1; v + 1 < view.height; v++) {
        for (int u = 1; u + 1 < w; u++) {
            const face_hit_t e = expected[static_cast<size_t>(v) * w + u];
            bool interior = true;
            for (int dv = -1; dv <= 1 && interior; dv++)
                for (int du = -1; du <= 1; du++)
                    if (!(expected[static_cast<size_t>(v + dv) * w + u + du] == e)) interior = false;
            if (!interior) continue;
            (*checked)++;
            if (!(shown[static_cast<size_t>(v) * w + u] == e)) wrong++;
        }
    }
    return wrong;
}
