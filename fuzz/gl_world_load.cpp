// Maps from arbitrary bytes through GLMorvek's brush loader (512 extents, warp splits, the
// underwater flag) in the scope of a model a server named, then the map start's light-map
// placement, polygons and texels, the sky layers and the visible-leaf marking, all without a
// context: a bad file ends in a host error and nothing reads or writes outside what was built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/host.h"
#include "core/model.h"
#include "core/zone.h"
#include "gl/lightmaps.h"
#include "gl/scene.h"
#include "gl/setup.h"
#include "gl/warp.h"
#include "gl/world.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/support/harness.h"

namespace {

int level_mark;
uint8_t palette_table[256 * 4];

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    Mod_InitNoVis();
    R_InitDefaultTexture();
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_frame_active = 1;
    level_mark = Hunk_GetLowUsed();
    for (int i = 0; i < 256; i++) gamma_table[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256 * 4; i++) palette_table[i] = static_cast<uint8_t>(i * 7);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void Exercise(model_rec_t* world, const uint8_t* data, size_t size) {
    if (world->kind != MODEL_BRUSH) return;
    cl.world = world;
    GL_ClearLightmapBlocks();
    gl_lightmaps.format = 0x1909; // GL_LUMINANCE
    gl_lightmaps.bytes_per_texel = 1;
    for (int32_t& level : r_light_style_levels) level = LIGHT_STYLE_NORMAL + (size & 63);
    r_frame_count = 1;
    GL_PlaceModelSurfaces(world);
    for (int i = 0; i < world->face_total; i++) {
        world_face_t* face = &world->faces[i];
        for (gl_surface_poly_t* p = face->polygons; p; p = p->next)
            if (p->vertex_count < 3 || p->vertex_count > face->surface_edge_count * 2 + 2) std::abort();
        if (face->lightmap_block >= GL_LIGHTMAP_BLOCKS) std::abort();
        // A dynamic light over every face: the rebuild stays inside its map.
        face->light_mark_frame = r_frame_count;
        face->light_mark_bits = 1;
        if (R_LightmapIsStale(face)) R_RebuildSurfaceLightmap(face);
    }
    for (int i = 0; i < world->numtextures; i++) {
        world_texture_t* texture = world->textures[i];
        if (!texture || std::strncmp(texture->name, "sky", 3) || texture->width < 256 || texture->height < 128) continue;
        static uint8_t solid[SKY_LAYER_BYTES], alpha[SKY_LAYER_BYTES];
        R_BuildSkyLayers(TextureMip(texture, 0), texture->width, palette_table, solid, alpha);
    }
    for (size_t i = 0; i + 12 <= size && i < 120; i += 12) {
        float p[3];
        std::memcpy(p, data + i, sizeof(p));
        r_view_leaf = Mod_PointInLeaf(p, world);
        r_novis.number = static_cast<float>(i / 12 % 2);
        R_MarkVisibleLeaves();
    }
    r_novis.number = 0;
    r_view_leaf = nullptr;
    r_marked_leaf = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > (1u << 22)) return 0;
    cl.world = nullptr;
    Mod_ClearModels();
    Hunk_FreeToLowMark(level_mark);
    mod_peer_scope_t scope;
    try {
        model_rec_t* model = Mod_ForName("maps/fuzz.bsp");
        Mod_LoadFromBytes(model, data, static_cast<int>(size));
        Exercise(model, data, size);
    } catch (const host_abort_t&) {
        // A refused file or a map too large to light: the connection ends, the program goes on.
    }
    cl.world = nullptr;
    return 0;
}
