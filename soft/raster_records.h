// The spans, surfaces and screen edges of the span rasteriser. Links between records are 32-bit
// indexes, so the records keep their sizes on every platform and 100000 surfaces never wrap.
#pragma once

#include <cstdint>

#include "core/model.h"

// Span list links index span_buffer; record 0 is never used, so 0 ends a list.
constexpr int SPAN_BUFFER_SPANS = 3000;

struct span_rec_t {
    int32_t u;     // first column
    int32_t v;     // row
    int32_t count; // pixels, at least 1
    uint32_t next; // next span of the same surface in span_buffer, 0 at the end
};
static_assert(sizeof(span_rec_t) == 16);

extern span_rec_t span_buffer[SPAN_BUFFER_SPANS + 1];

inline const span_rec_t* D_SpanAt(uint32_t index) { return index ? &span_buffer[index] : nullptr; }
inline const span_rec_t* D_NextSpan(const span_rec_t* span) { return D_SpanAt(span->next); }

constexpr int32_t SURFACE_FLAG_SKY = 0x04;
constexpr int32_t SURFACE_FLAG_WARPED = 0x10;
constexpr int32_t SURFACE_FLAG_BACKGROUND = 0x40;
static_assert(SURFACE_FLAG_SKY == FACE_SKY && SURFACE_FLAG_WARPED == FACE_WARPED);

// surface_pool index 0 is never a real surface, so 0 can mean none; 1 is the background.
constexpr uint32_t SURFACE_NONE = 0;
constexpr uint32_t SURFACE_BACKGROUND = 1;
// The entity of a world face, which is no entry of the frame's entity list.
constexpr int32_t SURFACE_ENTITY_WORLD = -1;

struct span_surface_t {
    uint32_t next; // farther neighbour in the current row's surface stack
    uint32_t prev;
    uint32_t spans; // newest span collected since the last flush, 0 for none
    int32_t key;    // depth order
    int32_t open_u; // column where the surface became the nearest on this row
    int32_t edge_balance;
    int32_t flags;  // SURFACE_FLAG_*
    int32_t data;   // the face's number in cl.world
    int32_t entity; // the owner's index in the frame's entity list, or SURFACE_ENTITY_WORLD
    float near_inv_z;
    int32_t from_submodel;
    float inv_z_origin; // 1/z(u, v) = inv_z_origin + u x inv_z_step_u + v x inv_z_step_v
    float inv_z_step_u;
    float inv_z_step_v;
    int32_t spare[2];
};
static_assert(sizeof(span_surface_t) == 64);

// The frame's surfaces: surface_pool[0] exists but is never used, so an index is also an offset
// from surface_pool. D_DrawSurfaceList draws surface_pool + 1 up to surface_cursor.
extern span_surface_t* surface_pool;
extern span_surface_t* surface_cursor;
extern span_surface_t* surface_pool_end;

struct edge_rec_t {
    int32_t u;      // 12.20: the first column right of the edge on the current row
    int32_t u_step; // 12.20 change per row
    uint32_t prev;  // edge_pool indexes
    uint32_t next;
    uint32_t surface_index[2]; // [0] the surface it ends, [1] the one it begins; 0 none
    uint32_t next_ending;      // next edge whose last row is the same
    float near_inv_z;
    uint32_t owner; // the world edge's number
};
static_assert(sizeof(edge_rec_t) == 36);
