// A world built by hand, small enough to reason about leaf by leaf: the plane x = 0 and, in front
// of it, the plane x = 100, giving three open leaves (x < 0, 0 < x < 100, x > 100) besides the
// solid leaf 0; a plane z = 0 of its own holds a lit floor face.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "client/client.h"
#include "core/model.h"
#include "render/light.h"
#include "render/renderer.h"
#include "tests/support/engine.h"

class TinyWorld : public testing::Test {
protected:
    // Leaves by where they lie.
    static constexpr int LEAF_WEST = 1;   // x < 0
    static constexpr int LEAF_MIDDLE = 2; // 0 < x < 100
    static constexpr int LEAF_EAST = 3;   // x > 100
    static constexpr int FLOOR_SIDE = 64;

    void SetUp() override {
        TestEngine_Init();
        std::memset(&w_, 0, sizeof(w_));
        SetPlane(&w_.planes[0], 0, 0);
        SetPlane(&w_.planes[1], 0, 100);
        SetPlane(&w_.planes[2], 2, 0);
        w_.leaves[0].contents = CONT_SOLID;
        for (int i = 1; i < 4; i++) w_.leaves[i].contents = CONT_EMPTY;

        // node 0: x = 0, front node 1, back the west leaf; node 1: x = 100, front east, back middle.
        w_.nodes[0].plane = &w_.planes[0];
        w_.nodes[0].children[0] = &w_.nodes[1];
        w_.nodes[0].children[1] = &w_.leaves[LEAF_WEST];
        w_.nodes[1].plane = &w_.planes[1];
        w_.nodes[1].children[0] = &w_.leaves[LEAF_EAST];
        w_.nodes[1].children[1] = &w_.leaves[LEAF_MIDDLE];
        w_.nodes[1].parent = &w_.nodes[0];
        w_.leaves[LEAF_WEST].parent = &w_.nodes[0];
        w_.leaves[LEAF_EAST].parent = &w_.nodes[1];
        w_.leaves[LEAF_MIDDLE].parent = &w_.nodes[1];
        // One face on each of the two nodes' planes.
        w_.nodes[0].face_start = 0;
        w_.nodes[0].face_count = 1;
        w_.nodes[1].face_start = 1;
        w_.nodes[1].face_count = 1;
        for (int i = 0; i < 2; i++) {
            w_.faces[i].plane = &w_.planes[i];
            w_.faces[i].texmap = &w_.texmap;
        }

        // The floor: node 2 (z = 0) alone, reached as its own tree; face 2 on it, 5 x 5 samples.
        w_.nodes[2].plane = &w_.planes[2];
        w_.nodes[2].children[0] = &w_.leaves[LEAF_MIDDLE];
        w_.nodes[2].children[1] = &w_.leaves[0];
        w_.nodes[2].face_start = 2;
        w_.nodes[2].face_count = 1;
        const float s_axis[4] = {1, 0, 0, 0}, t_axis[4] = {0, 1, 0, 0};
        std::memcpy(w_.texmap.axes[0], s_axis, sizeof(s_axis));
        std::memcpy(w_.texmap.axes[1], t_axis, sizeof(t_axis));
        world_face_t& floor = w_.faces[2];
        floor.plane = &w_.planes[2];
        floor.texmap = &w_.texmap;
        floor.tex_extent[0] = floor.tex_extent[1] = FLOOR_SIDE;
        floor.light_styles[0] = 0;
        floor.light_styles[1] = floor.light_styles[2] = floor.light_styles[3] = 255;
        std::memset(w_.samples, 128, sizeof(w_.samples));
        floor.light_samples = w_.samples;

        w_.model.kind = MODEL_BRUSH;
        w_.model.nodes = w_.nodes;
        w_.model.node_count = 3;
        w_.model.leaves = w_.leaves;
        w_.model.leaf_total = 4;
        w_.model.leaf_count = 3;
        w_.model.faces = w_.faces;
        w_.model.face_total = 3;
        w_.model.lighting_data = w_.samples;
        cl.world = &w_.model;
        cl.time = 0;
        r_viewdef.ambient_level = 0;
        for (int32_t& level : r_light_style_levels) level = LIGHT_STYLE_NORMAL;
        std::memset(cl_dyn_lights, 0, sizeof(cl_dyn_lights));
    }

    void TearDown() override { cl.world = nullptr; }

    static void SetPlane(world_plane_t* plane, int axis, float distance) {
        plane->normal[axis] = 1;
        plane->distance = distance;
        plane->axis = static_cast<uint8_t>(axis);
    }

    struct world_parts_t {
        world_plane_t planes[3];
        world_node_t nodes[3];
        world_leaf_t leaves[4];
        world_face_t faces[3];
        world_texmap_t texmap;
        uint8_t samples[(FLOOR_SIDE / 16 + 1) * (FLOOR_SIDE / 16 + 1)];
        model_rec_t model;
    };
    world_parts_t w_;
};
