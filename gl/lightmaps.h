// The world's light maps: placed and uploaded once per map, rebuilt when a style value or a
// dynamic light changes. Placement, polygons and texels need no context; only the uploads do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/model.h"

struct model_rec_t;

constexpr int GL_LIGHTMAP_BLOCKS = 64;
constexpr int GL_BLOCK_SIDE = 128;
constexpr int GL_MAX_LIGHTMAP_BYTES = 4;
// The largest light map a face may have: the OpenGL face extent limit in 16-texel samples.
constexpr int GL_LIGHT_SIDE = GL_MAX_FACE_EXTENT / 16 + 1;
constexpr int GL_LIGHT_SUMS = GL_LIGHT_SIDE * GL_LIGHT_SIDE;
// x, y, z, texture s, t, light-map s, t.
constexpr int GL_VERTEX_FLOATS = 7;

// One polygon of a surface: this header, then vertex_count vertices of GL_VERTEX_FLOATS floats,
// in one hunk block of exactly that size.
struct gl_surface_poly_t {
    gl_surface_poly_t* next;  // another polygon of the surface
    gl_surface_poly_t* chain; // the next polygon of a light-map block's chain
    int32_t vertex_count;
    int32_t flags; // the surface's
};

inline float* GL_PolyVertex(gl_surface_poly_t* poly, int i) {
    return reinterpret_cast<float*>(poly + 1) + static_cast<size_t>(i) * GL_VERTEX_FLOATS;
}
inline const float* GL_PolyVertex(const gl_surface_poly_t* poly, int i) {
    return reinterpret_cast<const float*>(poly + 1) + static_cast<size_t>(i) * GL_VERTEX_FLOATS;
}
// A polygon of vertex_count vertices on the low hunk, put in front of the face's list.
gl_surface_poly_t* GL_AllocSurfacePoly(world_face_t* face, int vertex_count);
constexpr size_t GL_SurfacePolyBytes(int vertex_count) {
    return sizeof(gl_surface_poly_t) + static_cast<size_t>(vertex_count) * GL_VERTEX_FLOATS * sizeof(float);
}

// The part of a block changed since its last upload; empty is (128, 128, 0, 0).
struct gl_changed_rect_t {
    int32_t left, top, width, height;
};

struct gl_lightmap_state_t {
    int32_t format;          // GL_LUMINANCE, GL_RGBA, GL_ALPHA, GL_INTENSITY or GL_RGBA4
    int32_t bytes_per_texel; // 1, 4, 1, 1, 2
    uint32_t first_texture;  // block 0's texture number (0 before the first map); the others follow
    int32_t column_heights[GL_LIGHTMAP_BLOCKS][GL_BLOCK_SIDE];
    bool modified[GL_LIGHTMAP_BLOCKS];
    gl_changed_rect_t changed[GL_LIGHTMAP_BLOCKS];
    gl_surface_poly_t* chains[GL_LIGHTMAP_BLOCKS]; // polygons to blend this frame
    uint8_t texels[static_cast<size_t>(GL_LIGHTMAP_BLOCKS) * GL_BLOCK_SIDE * GL_BLOCK_SIDE * GL_MAX_LIGHTMAP_BYTES];
};
extern gl_lightmap_state_t gl_lightmaps;

// The texel (x, y) of a block in the texel buffer.
uint8_t* GL_LightmapTexel(int block, int x, int y);
// Every block empty, unmodified and without a chain.
void GL_ClearLightmapBlocks();
// The format from the renderer and the "-lm_*" options.
void GL_ChooseLightmapFormat();
// A place for a width x height light map: the block, with the place in x and y. All blocks full
// is "AllocBlock: full" (a host error inside a peer scope).
int GL_AllocBlock(int width, int height, int* x, int* y);
// Grows a changed rectangle so that it covers the given one as well.
void GL_GrowChangedRect(gl_changed_rect_t* rect, int x, int y, int width, int height);

// Map start, without a context: every light map of the model's surfaces placed and built, and
// every surface but sky and liquid given its polygon.
void GL_PlaceModelSurfaces(model_rec_t* model);
void R_PlaceSurfaceLightmap(world_face_t* face);
void R_BuildSurfacePolygon(const model_rec_t* model, world_face_t* face);
// The face's light map into destination, row_bytes apart.
void R_BuildSurfaceLightmap(world_face_t* face, uint8_t* destination, int row_bytes);
// Whether the face's light map no longer matches its styles or this frame's dynamic lights.
bool R_LightmapIsStale(const world_face_t* face);
// Marks the block modified, grows its rectangle over the face's light map and rebuilds it there;
// nothing for a face without a light map.
void R_RebuildSurfaceLightmap(world_face_t* face);

// Map start: places every brush surface's light map in the blocks and uploads them.
void GL_CreateLightmaps();
// A modified block's changed rows uploaded (the block bound), its flag cleared and its rectangle
// emptied; nothing for an unmodified one.
void GL_CommitLightmapBlock(int block);
// The upload of rows top .. top + rows - 1 of the bound block, in full width; tests record it.
extern void (*gl_lightmap_upload_rows)(int block, int top, int rows);
void GL_UploadLightmapRows(int block, int top, int rows);
