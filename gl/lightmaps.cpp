#include "gl/lightmaps.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/world.h"
#include "render/light.h"
#include "render/renderer.h"

gl_lightmap_state_t gl_lightmaps = {GL_LUMINANCE, 1, 0, {}, {}, {}, {}, {}};
void (*gl_lightmap_upload_rows)(int block, int top, int rows) = GL_UploadLightmapRows;

namespace {
gl_lightmap_state_t& L = gl_lightmaps;

int32_t light_sums[GL_LIGHT_SUMS];

constexpr gl_changed_rect_t kEmptyRect = {GL_BLOCK_SIDE, GL_BLOCK_SIDE, 0, 0};

int LightWidth(const world_face_t* face) { return (face->tex_extent[0] >> 4) + 1; }
int LightHeight(const world_face_t* face) { return (face->tex_extent[1] >> 4) + 1; }

// Style bytes run to 254; a level table shorter than that counts the rest as unlit.
int32_t StyleLevel(int style) {
    return style < static_cast<int>(std::size(r_light_style_levels)) ? r_light_style_levels[style] : 0;
}

bool HasLightData() { return cl.world && cl.world->lighting_data; }

void NormalizeInto(const float* from, const float* to, float* out) {
    for (int j = 0; j < 3; j++) out[j] = to[j] - from[j];
    float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length != 0.0f)
        for (int j = 0; j < 3; j++) out[j] /= length;
}

// Vertex i is dropped when it lies on the line from its predecessor to its successor; a
// polygon keeps at least three vertices.
int DropCollinearVertices(float* vertices, int count) {
    for (int i = 0; i < count && count > 3; i++) {
        const float* prev = vertices + static_cast<size_t>((i + count - 1) % count) * GL_VERTEX_FLOATS;
        const float* self = vertices + static_cast<size_t>(i) * GL_VERTEX_FLOATS;
        const float* next = vertices + static_cast<size_t>((i + 1) % count) * GL_VERTEX_FLOATS;
        float v1[3], v2[3];
        NormalizeInto(prev, self, v1);
        NormalizeInto(prev, next, v2);
        bool collinear = true;
        for (int j = 0; j < 3; j++)
            if (std::fabs(v1[j] - v2[j]) > 0.001f) collinear = false;
        if (!collinear) continue;
        std::memmove(vertices + static_cast<size_t>(i) * GL_VERTEX_FLOATS,
                     vertices + static_cast<size_t>(i + 1) * GL_VERTEX_FLOATS,
                     static_cast<size_t>(count - i - 1) * GL_VERTEX_FLOATS * sizeof(float));
        count--;
        i--;
    }
    return count;
}

} // namespace

gl_surface_poly_t* GL_AllocSurfacePoly(world_face_t* face, int vertex_count) {
    auto* poly = static_cast<gl_surface_poly_t*>(Hunk_Alloc(static_cast<int>(GL_SurfacePolyBytes(vertex_count)), "poly"));
    poly->next = face->polygons;
    poly->chain = nullptr;
    poly->vertex_count = vertex_count;
    poly->flags = face->flags;
    face->polygons = poly;
    return poly;
}

uint8_t* GL_LightmapTexel(int block, int x, int y) {
    size_t texel = (static_cast<size_t>(block) * GL_BLOCK_SIDE + static_cast<size_t>(y)) * GL_BLOCK_SIDE + static_cast<size_t>(x);
    return L.texels + texel * static_cast<size_t>(L.bytes_per_texel);
}

void GL_ClearLightmapBlocks() {
    std::memset(L.column_heights, 0, sizeof(L.column_heights));
    for (int b = 0; b < GL_LIGHTMAP_BLOCKS; b++) {
        L.modified[b] = false;
        L.changed[b] = kEmptyRect;
        L.chains[b] = nullptr;
    }
}

void GL_ChooseLightmapFormat() {
    L.format = gl_video.permedia ? GL_RGBA : GL_LUMINANCE;
    struct option_t {
        const char* name;
        int32_t format;
    };
    // In this order: a later option wins.
    for (const option_t& option : {option_t{"-lm_1", GL_LUMINANCE}, option_t{"-lm_a", GL_ALPHA},
                                   option_t{"-lm_i", GL_INTENSITY}, option_t{"-lm_2", GL_RGBA4},
                                   option_t{"-lm_4", GL_RGBA}})
        if (COM_FindArg(option.name)) L.format = option.format;
    switch (L.format) {
    case GL_RGBA: L.bytes_per_texel = 4; break;
    case GL_RGBA4: L.bytes_per_texel = 2; break;
    default: L.bytes_per_texel = 1; break;
    }
}

int GL_AllocBlock(int width, int height, int* x, int* y) {
    for (int block = 0; block < GL_LIGHTMAP_BLOCKS; block++) {
        int32_t* heights = L.column_heights[block];
        int best = GL_BLOCK_SIDE;
        for (int i = 0; i < GL_BLOCK_SIDE - width; i++) {
            int tallest = 0;
            int j = 0;
            for (; j < width; j++) {
                if (heights[i + j] >= best) break;
                if (heights[i + j] > tallest) tallest = heights[i + j];
            }
            if (j == width) {
                *x = i;
                *y = best = tallest;
            }
        }
        if (best + height > GL_BLOCK_SIDE) continue;
        for (int i = 0; i < width; i++) heights[*x + i] = best + height;
        return block;
    }
    Mod_Error("AllocBlock: full");
}

void GL_GrowChangedRect(gl_changed_rect_t* rect, int x, int y, int width, int height) {
    if (y < rect->top) {
        if (rect->height) rect->height += rect->top - y;
        rect->top = y;
    }
    if (x < rect->left) {
        if (rect->width) rect->width += rect->left - x;
        rect->left = x;
    }
    if (rect->width + rect->left < x + width) rect->width = x + width - rect->left;
    if (rect->height + rect->top < y + height) rect->height = y + height - rect->top;
}

bool R_LightmapIsStale(const world_face_t* face) {
    for (int i = 0; i < MAX_FACE_STYLES && face->light_styles[i] != 255; i++)
        if (StyleLevel(face->light_styles[i]) != face->built_style_values[i]) return true;
    return face->light_mark_frame == r_frame_count || face->built_with_dyn_light;
}

void R_BuildSurfaceLightmap(world_face_t* face, uint8_t* destination, int row_bytes) {
    const int width = LightWidth(face);
    const int height = LightHeight(face);
    const int size = width * height;
    face->built_with_dyn_light = face->light_mark_frame == r_frame_count;

    if (r_fullbright.number == 0.0f && HasLightData()) {
        std::memset(light_sums, 0, static_cast<size_t>(size) * sizeof(light_sums[0]));
        // A face whose samples leave the lump has none: its styles add nothing.
        const uint8_t* samples = face->light_samples;
        for (int style = 0; style < MAX_FACE_STYLES && face->light_styles[style] != 255; style++) {
            const int32_t level = StyleLevel(face->light_styles[style]);
            face->built_style_values[style] = level;
            if (!samples) continue;
            for (int i = 0; i < size; i++) light_sums[i] += samples[i] * level;
            samples += size;
        }
        if (face->built_with_dyn_light) R_AddDynamicLightsToBlock(face, light_sums, width, GL_LIGHT_SUMS);
    } else {
        for (int i = 0; i < size; i++) light_sums[i] = 0xFF00;
    }

    const int32_t* sum = light_sums;
    for (int t = 0; t < height; t++, destination += row_bytes) {
        for (int s = 0; s < width; s++, sum++) {
            int32_t level = *sum >> 7;
            if (level < 0) level = 0;
            if (level > 255) level = 255;
            const uint8_t value = static_cast<uint8_t>(255 - gamma_table[level]);
            switch (L.format) {
            case GL_RGBA: destination[s * 4 + 3] = value; break;
            case GL_LUMINANCE:
            case GL_ALPHA:
            case GL_INTENSITY: destination[s] = value; break;
            // A local option: fatal even for a server's map.
            default: Sys_FatalError("Bad lightmap format");
            }
        }
    }
}

void R_PlaceSurfaceLightmap(world_face_t* face) {
    face->lightmap_block = -1;
    if (face->flags & (FACE_SKY | FACE_WARPED)) return;
    const int width = LightWidth(face);
    const int height = LightHeight(face);
    // Only a special-mapped face can be larger; it is drawn with its texture alone.
    if (width > GL_LIGHT_SIDE || height > GL_LIGHT_SIDE) {
        Console_DevPrint("R_PlaceSurfaceLightmap: a face of %ix%i light samples is over %ix%i: drawn unlit\n", width,
                         height, GL_LIGHT_SIDE, GL_LIGHT_SIDE);
        return;
    }
    int x = 0, y = 0;
    face->lightmap_block = GL_AllocBlock(width, height, &x, &y);
    face->lightmap_x = x;
    face->lightmap_y = y;
    R_BuildSurfaceLightmap(face, GL_LightmapTexel(face->lightmap_block, x, y), GL_BLOCK_SIDE * L.bytes_per_texel);
}

void R_BuildSurfacePolygon(const model_rec_t* model, world_face_t* face) {
    const int count = face->surface_edge_count;
    const world_texmap_t* texmap = face->texmap;
    const world_texture_t* texture = texmap->texture;
    static std::vector<float> scratch;
    scratch.resize(static_cast<size_t>(count) * GL_VERTEX_FLOATS);
    float* vertices = scratch.data();
    for (int i = 0; i < count; i++) {
        const int32_t e = model->surface_edges[face->surface_edge_start + i];
        const world_edge_t& edge = model->edges[e > 0 ? e : -e];
        const float* position = model->vertices[e > 0 ? edge.vertex[0] : edge.vertex[1]].position;
        float* v = vertices + static_cast<size_t>(i) * GL_VERTEX_FLOATS;
        VectorCopy(position, v);
        const float s = DotProduct(position, texmap->axes[0]) + texmap->axes[0][3];
        const float t = DotProduct(position, texmap->axes[1]) + texmap->axes[1][3];
        v[3] = s / static_cast<float>(texture->width);
        v[4] = t / static_cast<float>(texture->height);
        v[5] = (s - face->tex_min[0] + static_cast<float>(face->lightmap_x * 16) + 8) / (GL_BLOCK_SIDE * 16);
        v[6] = (t - face->tex_min[1] + static_cast<float>(face->lightmap_y * 16) + 8) / (GL_BLOCK_SIDE * 16);
    }
    int kept = count;
    if (gl_keeptjunctions.number == 0.0f && !(face->flags & FACE_UNDERWATER) && r_waterwarp.number == 0.0f)
        kept = DropCollinearVertices(vertices, count);
    gl_surface_poly_t* poly = GL_AllocSurfacePoly(face, kept);
    std::memcpy(GL_PolyVertex(poly, 0), vertices, static_cast<size_t>(kept) * GL_VERTEX_FLOATS * sizeof(float));
}

void GL_PlaceModelSurfaces(model_rec_t* model) {
    for (int i = 0; i < model->face_total; i++) {
        world_face_t* face = &model->faces[i];
        R_PlaceSurfaceLightmap(face);
        if (!(face->flags & (FACE_SKY | FACE_WARPED))) R_BuildSurfacePolygon(model, face);
    }
}

void R_RebuildSurfaceLightmap(world_face_t* face) {
    const int block = face->lightmap_block;
    if (block < 0) return;
    L.modified[block] = true;
    GL_GrowChangedRect(&L.changed[block], face->lightmap_x, face->lightmap_y, LightWidth(face), LightHeight(face));
    R_BuildSurfaceLightmap(face, GL_LightmapTexel(block, face->lightmap_x, face->lightmap_y),
                           GL_BLOCK_SIDE * L.bytes_per_texel);
}

void GL_UploadLightmapRows(int block, int top, int rows) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, GL_BLOCK_SIDE, rows, static_cast<GLenum>(L.format), GL_UNSIGNED_BYTE,
                    GL_LightmapTexel(block, 0, top));
}

void GL_CommitLightmapBlock(int block) {
    if (!L.modified[block]) return;
    L.modified[block] = false;
    gl_lightmap_upload_rows(block, L.changed[block].top, L.changed[block].height);
    L.changed[block] = kEmptyRect;
}

void GL_CreateLightmaps() {
    // A server or a demo named the map: a map this program cannot light ends the connection.
    mod_peer_scope_t scope;
    GL_ClearLightmapBlocks();
    r_frame_count = 1;
    // The new map's leaves may lie where the old one's did.
    r_marked_leaf = nullptr;
    if (!L.first_texture) L.first_texture = GL_ReserveTextureNumbers(GL_LIGHTMAP_BLOCKS);
    GL_ChooseLightmapFormat();

    for (int j = 1; j < CLIENT_PRECACHE_SLOTS; j++) {
        model_rec_t* model = cl.precached_models[j];
        if (!model) break;
        if (model->name[0] == '*' || model->kind != MODEL_BRUSH) continue;
        GL_PlaceModelSurfaces(model);
    }

    if (!gl_video.usable) return;
    const bool unsorted = gl_texsort.number == 0.0f;
    if (unsorted) GL_SelectTextureUnit(GL_TEXTURE1_SGIS);
    for (int block = 0; block < GL_LIGHTMAP_BLOCKS && L.column_heights[block][0]; block++) {
        L.changed[block] = kEmptyRect;
        L.modified[block] = false;
        GL_BindTextureNumber(L.first_texture + static_cast<uint32_t>(block));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, L.bytes_per_texel, GL_BLOCK_SIDE, GL_BLOCK_SIDE, 0, static_cast<GLenum>(L.format),
                     GL_UNSIGNED_BYTE, GL_LightmapTexel(block, 0, 0));
    }
    if (unsorted) GL_SelectTextureUnit(GL_TEXTURE0_SGIS);
}
