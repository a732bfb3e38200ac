// Faces built by hand for the world renderer's tests without a context: a model record holding
// one face's vertices, edges and texture mapping, and the variables the builders read.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/model.h"
#include "core/zone.h"
#include "gl/lightmaps.h"
#include "gl/setup.h"
#include "gl/warp.h"
#include "render/light.h"
#include "render/renderer.h"
#include "tests/support/engine.h"

using point3_t = std::array<float, 3>;

// Hand-built input for the world renderer's builders, with the shared engine state they read set
// to known values. A hand_face_t turns a list of points into a complete one-face model, which a
// test passes to the code under test, afterwards counting the polygons hung on the face.
// WorldPureTest starts the engine and the variables once per suite, then sets levels, gamma and
// light-map state before each test. Registration skips names already known, so a second suite in
// the same process can run it again. PeerError runs a callable that may raise a host error and
// hands back its text.
inline void RegisterWorldVariables() {
    for (cvar_rec_t* v : {&r_fullbright, &r_waterwarp, &gl_keeptjunctions, &gl_texsort, &r_dynamic, &r_novis,
                          &r_lightmap, &r_wateralpha, &r_mirroralpha, &gl_flashblend})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
    R_ModelSetup();
}

// One face in a model of its own: vertices in order, edges k = (k - 1, k), each walked forwards;
// texture axes s = x, t = y unless given.
struct hand_face_t {
    // The model, face and texmap records point into these members, so the object has to stay where
    // it was built and the vectors must not grow afterwards. A copy would still point into its
    // source.
    std::vector<world_vertex_t> vertices;
    std::vector<world_edge_t> edges;
    std::vector<int32_t> surface_edges;
    std::vector<uint8_t> texture_bytes;
    world_texmap_t texmap{};
    world_plane_t plane{};
    world_face_t face{};
    model_rec_t model{};

    explicit hand_face_t(const std::vector<point3_t>& points, const char* texture_name = "wall", int texmap_flags = 0,
                         int size = 64) {
        const int n = static_cast<int>(points.size());
        for (const point3_t& p : points) vertices.push_back(world_vertex_t{{p[0], p[1], p[2]}});
        // One entry more than there are points: surface edges are numbered from 1, so entry 0
        // stays zeroed and no face edge refers to it.
        edges.resize(static_cast<size_t>(n) + 1);
        for (int k = 1; k <= n; k++) {
            edges[static_cast<size_t>(k)].vertex[0] = static_cast<uint16_t>(k - 1);
            // The remainder closes the loop: with 4 points, edge 4 runs from vertex 3 back to
            // vertex 0.
            edges[static_cast<size_t>(k)].vertex[1] = static_cast<uint16_t>(k % n);
            surface_edges.push_back(k);
        }
        // The header and one square level of zero texels share a single block, 4096 texel bytes at
        // the default size of 64.
        texture_bytes.assign(sizeof(world_texture_t) + static_cast<size_t>(size) * size, 0);
        world_texture_t* texture = Texture();
        std::strncpy(texture->name, texture_name, TEXTURE_NAME_SIZE);
        texture->width = texture->height = static_cast<uint32_t>(size);
        // The offset counts from the start of the record, so the texels begin right behind the
        // header.
        texture->mip_offset[0] = sizeof(world_texture_t);
        texmap.axes[0][0] = 1;
        texmap.axes[1][1] = 1;
        texmap.texture = texture;
        texmap.flags = texmap_flags;
        // The normal points up whatever points were given, so it suits only faces that lie flat.
        plane.normal[2] = 1;
        face.plane = &plane;
        face.texmap = &texmap;
        face.surface_edge_start = 0;
        face.surface_edge_count = n;
        face.lightmap_block = -1;
        // Value-initialisation leaves 0 here, which would name style 0, so the slots are
        // overwritten.
        for (uint8_t& s : face.light_styles) s = 255;
        std::strcpy(model.name, "maps/hand.bsp");
        model.vertices = vertices.data();
        model.vertex_count = n;
        model.edges = edges.data();
        model.edge_count = n + 1;
        model.surface_edges = surface_edges.data();
        model.surface_edge_count = n;
        model.faces = &face;
        model.face_total = 1;
    }
    world_texture_t* Texture() { return reinterpret_cast<world_texture_t*>(texture_bytes.data()); }
    int PolygonCount() const {
        int n = 0;
        // Walks the chain from the face; it gives 0 until a builder has attached a polygon.
        for (gl_surface_poly_t* p = face.polygons; p; p = p->next) n++;
        return n;
    }
};

// Corners run counter-clockwise seen from above: Square(0, 0, 64) gives (0,0), (64,0), (64,64),
// (0,64).
inline std::vector<point3_t> Square(float x0, float y0, float side, float z = 0) {
    return {point3_t{x0, y0, z}, point3_t{x0 + side, y0, z}, point3_t{x0 + side, y0 + side, z},
            point3_t{x0, y0 + side, z}};
}

class WorldPureTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        RegisterWorldVariables();
    }
    void SetUp() override {
        // Whatever a test allocates on the low hunk after this mark is released in TearDown.
        mark_ = Hunk_GetLowUsed();
        std::memcpy(saved_levels_, r_light_style_levels, sizeof(saved_levels_));
        // An identity table, so light values pass through gamma unchanged and expected texels can
        // be worked out by hand.
        for (int i = 0; i < 256; i++) gamma_table[i] = static_cast<uint8_t>(i);
        for (int32_t& level : r_light_style_levels) level = LIGHT_STYLE_NORMAL;
        Cvar_Set("r_fullbright", "0");
        Cvar_Set("r_waterwarp", "1");
        Cvar_Set("gl_keeptjunctions", "0");
        Cvar_Set("gl_subdivide_size", "128");
        gl_lightmaps.format = 0x1909; // GL_LUMINANCE
        gl_lightmaps.bytes_per_texel = 1;
        GL_ClearLightmapBlocks();
        // Faces start unmarked (frame 0); a map starts at frame 1.
        r_frame_count = 5;
        saved_world_ = cl.world;
    }
    void TearDown() override {
        std::memcpy(r_light_style_levels, saved_levels_, sizeof(saved_levels_));
        cl.world = saved_world_;
        // Cleared because the model it may point to belongs to the test that has just ended.
        loadmodel = nullptr;
        Hunk_FreeToLowMark(mark_);
    }
    int mark_ = 0;
    model_rec_t* saved_world_ = nullptr;
    int32_t saved_levels_[std::size(r_light_style_levels)] = {};
};

// Runs f inside a peer scope; the host error's text, or "" when it returned.
template <typename F>
std::string PeerError(F f) {
    host_frame_active = 1;
    const int state = cl_conn.state;
    cl_conn.state = CONN_DISCONNECTED;
    TestEngine_BeginCapture();
    bool aborted = false;
    {
        // The scope closes with this block, before the capture ends and the connection state is
        // put back.
        mod_peer_scope_t scope;
        try {
            f();
        } catch (const host_abort_t&) {
            aborted = true;
        }
    }
    std::string out = TestEngine_EndCapture();
    host_frame_active = 0;
    cl_conn.state = state;
    // Text printed by a callable that returned normally is dropped, so an empty result means no
    // abort.
    return aborted ? out : std::string();
}
