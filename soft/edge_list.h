// Edge lists and span generation: the world's visible faces, emitted front to back as screen
// edges filed by row, are swept from the top row down with an active edge list sorted by column;
// on each row a stack of the surfaces covering the current column, ordered by depth key, gives
// one span wherever the nearest surface changes. No depth buffer is needed for the world.
#pragma once

#include <cstdint>

#include "soft/raster_records.h"

// Rows a view may have: the heads of the per-row edge lists.
constexpr int EDGE_ROW_LIMIT = 1024;
// Nothing is projected nearer than this.
constexpr float NEAR_CLIP_DEPTH = 0.01f;

// A world edge's cache word: bit 31 set, the low bits are the frame in which the edge gave no
// screen edge; EDGE_UNCACHEABLE, the edge was partly clipped; otherwise the edge_pool index of
// the screen edge made from it (valid when below edge_cursor and owned by that world edge).
constexpr uint32_t EDGE_CACHED_CLIPPED = 0x80000000u;
constexpr uint32_t EDGE_UNCACHEABLE = 0x7FFFFFFFu;
constexpr uint32_t EDGE_FRAME_MASK = 0x7FFFFFFFu;
// The owner of an edge no world edge made (the closing edges, brush pieces).
constexpr uint32_t EDGE_OWNER_NONE = 0xFFFFFFFFu;

// edge_pool indexes: 0 is no edge; the four guards of the active list come next; the frame's
// edges follow from EDGE_FIRST.
constexpr uint32_t EDGE_NONE = 0;
constexpr uint32_t EDGE_ACTIVE_HEAD = 1;
constexpr uint32_t EDGE_ACTIVE_TAIL = 2;
constexpr uint32_t EDGE_TAIL_GUARD = 3;
constexpr uint32_t EDGE_LIST_END_GUARD = 4;
constexpr uint32_t EDGE_FIRST = 5;

// The u of list_end_guard: 2000 << 24, kept to 32 bits.
constexpr uint32_t EDGE_LIST_END_U = 0xD0000000u;

struct view_clip_plane_t {
    float normal[3];
    float distance;
    view_clip_plane_t* next; // the next plane to test, null after the last
    uint8_t left_edge;
    uint8_t right_edge;
};

// The frame's edges: EDGE_FIRST + edge_pool_count records, placed by the scene before
// R_ResetEdgeLists. Indexes run up to edge_pool_end.
extern edge_rec_t* edge_pool;
extern uint32_t edge_pool_count;
extern uint32_t edge_cursor;
extern uint32_t edge_pool_end;
// List heads by screen row: starting lists sorted by u through next, ending chains through
// next_ending.
extern uint32_t edges_starting_at_row[EDGE_ROW_LIMIT];
extern uint32_t edges_ending_at_row[EDGE_ROW_LIMIT];
extern int32_t row_left_column;
extern int32_t row_right_column;

// span_buffer indexes: the next free span, and where a flush is due so that one whole row of
// spans always fits after the check.
extern uint32_t span_cursor;
extern uint32_t span_flush_mark;

extern int32_t scan_row;
extern float scan_row_f;
extern void (*span_generator)();
// The sort key of the next leaf, node or world face, front to back (read and incremented by the
// world walk and the face emitter); brush faces take their leaf's.
extern int32_t next_surface_key;
// Where each batch of spans goes: D_DrawSurfaceList in the program.
extern void (*span_batch_drawer)();

// Emit state, set by the face emitters around each R_ClipAndEmitEdge.
extern uint32_t emitting_world_edge; // the world edge's number, or EDGE_OWNER_NONE
extern uint32_t edge_cache_word;
extern int32_t reuse_last_vertex;
extern int32_t near_inv_z_only;
extern int32_t any_edge_emitted;
extern float face_near_inv_z;
extern int32_t clipped_left;
extern int32_t clipped_right;
extern float left_entry_point[3];
extern float left_exit_point[3];
extern float right_entry_point[3];
extern float right_exit_point[3];

// The edge routines' background surface; R_PatchSurfaceBase points it at surface_pool + 1.
extern span_surface_t* scan_background;

void R_ResetEdgeLists();
// Clips the edge from point0 to point1 against the planes from first on, projects it and files
// the screen edge it makes. The caller has made room for it.
void R_ClipAndEmitEdge(const float* point0, const float* point1, view_clip_plane_t* first);
void R_ScanActiveEdges();
void R_PatchSurfaceBase();

void R_MergeNewEdges(uint32_t new_edges, uint32_t first_active);
void R_DropEndedEdges(uint32_t ending);
void R_AdvanceActiveEdges(uint32_t first_active);
void R_ScanLineSpans();
void R_ScanLineSpansBackward();
void R_SurfaceLeave(span_surface_t* surface, const edge_rec_t* edge);
void R_SurfaceEnterBackward(const edge_rec_t* edge);
void R_CloseScanLineSpans();
