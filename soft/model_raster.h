// The alias models' triangle rasteriser: screen triangles filled with a 16-bit depth test from
// the skin through a colour translation, by edge walking (affine s, t, light and 1/z) or, for
// small far triangles, by recursive midpoint subdivision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/model.h"

// Vertex flags: outside the model clip rectangle, nearer than the near plane, on the skin seam.
constexpr int32_t MV_CLIP_LEFT = 1;
constexpr int32_t MV_CLIP_TOP = 2;
constexpr int32_t MV_CLIP_RIGHT = 4;
constexpr int32_t MV_CLIP_BOTTOM = 8;
constexpr int32_t MV_CLIP_NEAR = 0x10;
constexpr int32_t MV_ON_SEAM = 0x20;
constexpr int32_t MV_CLIP_ANY = 0x1F;

// One projected vertex.
struct model_final_vert_t {
    int32_t u, v;
    int32_t s, t; // 16.16 skin coordinates
    int32_t light; // colour-map row x 256 plus a fraction; more light is smaller
    int32_t inv_z;
    int32_t flags;
    int32_t spare;
};
static_assert(sizeof(model_final_vert_t) == 32);

// The triangles to draw and what they are drawn from.
struct model_tri_desc_t {
    uint8_t* skin_texels;
    alias_skin_entry_t* skin_entry;
    int32_t skin_width;
    int32_t skin_rows;
    alias_triangle_t* triangles;
    model_final_vert_t* vertices;
    int32_t triangle_count;
    int32_t recursive;
    int32_t seam_offset; // (skin width >> 1) << 16
};
extern model_tri_desc_t model_tri_job;

// One row of a triangle as its left edge leaves it.
struct model_span_pkg_t {
    uint8_t* dest;
    int16_t* z_dest;
    int32_t count; // left edge relative to the right edge's top column; EDGE_PKG_END ends a list
    uint8_t* texels;
    int32_t s_frac; // in the upper 16 bits
    int32_t t_frac;
    int32_t light;
    int32_t inv_z; // 16.16, the upper half is the depth value
};
constexpr int32_t EDGE_PKG_END = -999999;
// Rows a triangle may span, plus room for the end marker.
constexpr int MODEL_SPAN_PACKAGES = 1027;
constexpr int MODEL_SPAN_ROWS = 1025;

struct edge_step_t {
    int32_t quotient;
    int32_t remainder;
};
// floor(a / b) and its remainder for a, b in -15..16, at (a + 15) x 32 + (b + 15); b 0 gives 0, 0.
struct edge_step_table_t {
    edge_step_t entries[1024];
};
extern const edge_step_table_t edge_step_table;

// Skin rows the row table holds: the tallest skin and the row past it that a coordinate on the
// skin's bottom edge reads.
constexpr int SKIN_ROW_TABLE_SIZE = ALIAS_MAX_SKIN_HEIGHT + 1;
extern uint8_t* skin_row_table[SKIN_ROW_TABLE_SIZE];

// The entity's colour translation, as the model drawing set it; the span drawer reads the copy
// D_PatchModelColormap last took. Every colour map a model is drawn with has 256 rows.
extern const uint8_t* model_colormap;
extern const uint8_t* model_span_colormap;

// Which of the twelve edge layouts a triangle with these vertex rows is walked by.
int D_ModelEdgeTableEntry(int32_t v0, int32_t v1, int32_t v2);
void D_DrawModelTriangles();
void D_PlotModelVertices(const model_final_vert_t* vertices, int count);
void D_BuildSkinRowTable();
void D_PatchModelColormap(const uint8_t* translation);
