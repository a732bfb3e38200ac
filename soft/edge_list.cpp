/*
 * Turns the edges of faces into horizontal spans, so that each pixel of the view goes to one
 * surface. After R_ResetEdgeLists, R_ClipAndEmitEdge clips and projects each edge and files it
 * under its first and last row. R_ScanActiveEdges then goes down the rows with a list of active
 * edges sorted by u, while a ring of surfaces sorted by key tells which one is in front. Spans
 * hang on their surfaces and are drawn in batches. Links are pool indices, and guard edges and the
 * background surface end the walks. R_PatchSurfaceBase must have set scan_background before the
 * forward generator runs.
 */
#include "soft/edge_list.h"

#include <cmath>

#include "core/mathlib.h"
#include "devices/sound.h"
#include "render/renderer.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"

// 12.20 columns of the widest frame must fit 32 bits, and every row of the tallest one must have
// its list heads.
static_assert((static_cast<int64_t>(VID_MAX_WIDTH) << 20) + 0xFFFFF <= INT32_MAX);
// Column 2047 is the last whose 12.20 form fits: 2048 << 20 is already 2^31.
static_assert(VID_MAX_WIDTH < 2048);
static_assert(VID_MAX_HEIGHT <= EDGE_ROW_LIMIT);
// A row yields at most one span per column, so an empty buffer must hold a full row.
static_assert(VID_MAX_WIDTH < SPAN_BUFFER_SPANS);

edge_rec_t* edge_pool;
uint32_t edge_pool_count;
uint32_t edge_cursor;
uint32_t edge_pool_end;
uint32_t edges_starting_at_row[EDGE_ROW_LIMIT];
uint32_t edges_ending_at_row[EDGE_ROW_LIMIT];
int32_t row_left_column;
int32_t row_right_column;

// Index 0 ends a surface's span list, so spans are handed out from 1.
uint32_t span_cursor;
uint32_t span_flush_mark;

int32_t scan_row;
float scan_row_f;
void (*span_generator)() = R_ScanLineSpans;
int32_t next_surface_key;
void (*span_batch_drawer)() = D_DrawSurfaceList;

uint32_t emitting_world_edge = EDGE_OWNER_NONE;
// What became of the edge being emitted: EDGE_UNCACHEABLE once a plane has cut it, or clipped in
// this frame when it left no record.
uint32_t edge_cache_word;
// Set when an edge starts where the previous one ended, so last_point can stand in for projecting
// it again.
int32_t reuse_last_vertex;
// While set, edges only update face_near_inv_z and no records are made.
int32_t near_inv_z_only;
int32_t any_edge_emitted;
float face_near_inv_z;
int32_t clipped_left;
int32_t clipped_right;
// Where the face's outline crosses the left and right screen planes: entry where an edge comes
// into view, exit where it goes out.
float left_entry_point[3];
float left_exit_point[3];
float right_entry_point[3];
float right_exit_point[3];

span_surface_t* scan_background;

namespace {

// One projected end point; point1's stays for the next edge of a face.
struct projected_point_t {
    float column;
    float row;
    float inv_z;
    int32_t ceil_row;
};
projected_point_t last_point;

edge_rec_t& Edge(uint32_t index) { return edge_pool[index]; }
span_surface_t& Surface(uint32_t index) { return surface_pool[index]; }

// Bounds are written so that NaN takes the lower one.
float ClampToBounds(float value, float low, float high) {
    if (!(value >= low)) value = low;
    if (!(value <= high)) value = high;
    return value;
}

// Projects a point to screen column, row and 1/z, with the position held inside the view's
// adjusted bounds.
projected_point_t Project(const float* point) {
    float local[3];
    VectorSubtract(point, r_model_eye, local);
    float x = DotProduct(local, r_view_right);
    float y = DotProduct(local, r_view_up);
    float depth = DotProduct(local, r_view_forward);
    // Written so that NaN also takes the near depth; it keeps 1/z finite and positive.
    if (!(depth >= NEAR_CLIP_DEPTH)) depth = NEAR_CLIP_DEPTH;

    projected_point_t p;
    p.inv_z = 1.0f / depth;
    float scale = r_proj_scale_x * p.inv_z;
    p.column = ClampToBounds(r_proj_center_x + scale * x, r_viewdef.rect_x_adj, r_viewdef.rect_right_adj);
    scale = r_proj_scale_y * p.inv_z;
    p.row = ClampToBounds(r_proj_center_y - scale * y, r_viewdef.rect_y_adj, r_viewdef.rect_bottom_adj);
    // The first pixel row at or below the point, which decides the rows an edge covers.
    p.ceil_row = static_cast<int32_t>(std::ceil(p.row));
    return p;
}

void MarkWordClipped() {
    edge_cache_word = EDGE_CACHED_CLIPPED | (static_cast<uint32_t>(r_frame_count) & EDGE_FRAME_MASK);
}

// A column the generators may open or close a span at; edges never leave the view, and this
// keeps it so for any numbers a map gives.
int32_t EdgeColumn(const edge_rec_t& edge) {
    // u has 20 fraction bits and was biased upwards when stored, so this shift gives the column
    // rounded up.
    int32_t column = edge.u >> 20;
    return column < row_left_column ? row_left_column : column > row_right_column ? row_right_column : column;
}

// Puts a span at the head of the surface's list, so the list runs from the latest to the earliest.
// There is no test for room: R_ScanActiveEdges ensures it before each row.
void EmitSpan(span_surface_t& surface, int32_t u, int32_t count) {
    span_rec_t& span = span_buffer[span_cursor];
    span.u = u;
    span.v = scan_row;
    span.count = count;
    span.next = surface.spans;
    surface.spans = span_cursor;
    span_cursor++;
}

// The submodel tie-break: whether the entering surface lies in front of the other at this edge.
bool EntersInFront(const span_surface_t& entering, const span_surface_t& other, const edge_rec_t& edge) {
    // Takes off the rounding bias that R_ClipAndEmitEdge added, to get the edge's true column.
    const float fu = static_cast<float>(edge.u - 0xFFFFF) * (1.0f / 1048576.0f);
    const float z_new = entering.inv_z_origin + fu * entering.inv_z_step_u + scan_row_f * entering.inv_z_step_v;
    const float z_old = other.inv_z_origin + fu * other.inv_z_step_u + scan_row_f * other.inv_z_step_v;
    // More than about 0.1% nearer wins outright. Within that margin, as where two faces meet at
    // this edge, the one whose 1/z grows at least as fast to the right wins, since it will be in
    // front further along.
    if (z_new * 0.999f >= z_old) return true;
    return z_new * 1.001f >= z_old && entering.inv_z_step_u >= other.inv_z_step_u;
}

// The surfaces form a ring through the background, so both neighbours exist; inserting before the
// background means farthest of all.
void InsertBefore(uint32_t index, uint32_t before) {
    span_surface_t& surface = Surface(index);
    span_surface_t& other = Surface(before);
    surface.next = before;
    surface.prev = other.prev;
    Surface(other.prev).next = index;
    other.prev = index;
}

// The entering surface becomes the nearest: the old top's span ends at this edge.
void OpenOverTop(uint32_t index, uint32_t top, const edge_rec_t& edge) {
    span_surface_t& old_top = Surface(top);
    int32_t column = EdgeColumn(edge);
    // Two edges in one column would give an empty span, which is not stored.
    if (column > old_top.open_u) EmitSpan(old_top, old_top.open_u, column - old_top.open_u);
    Surface(index).open_u = column;
}

void SurfaceEnter(const edge_rec_t& edge, const span_surface_t* background) {
    const uint32_t index = edge.surface_index[1];
    span_surface_t& surface = Surface(index);
    // Only the step from 0 to 1 enters the surface. If crossed edges bring the trailing one first,
    // the balance goes to -1 and back to 0, and the surface is left out for this stretch.
    if (surface.edge_balance++ != 0) return;

    uint32_t other = background->next;
    if (surface.key < Surface(other).key ||
        (surface.from_submodel && surface.key == Surface(other).key && EntersInFront(surface, Surface(other), edge))) {
        OpenOverTop(index, other, edge);
        InsertBefore(index, other);
        return;
    }
    // The background's key is past every face's, so each walk ends at it.
    for (;;) {
        do {
            other = Surface(other).next;
        } while (surface.key > Surface(other).key);
        // A different key here is a larger one, so the place is found. World faces with equal keys
        // walk on past each other.
        if (surface.key != Surface(other).key) break;
        // Of two world faces with one key the one already present stays in front.
        if (surface.from_submodel && EntersInFront(surface, Surface(other), edge)) break;
    }
    InsertBefore(index, other);
}

// The row starts with the background alone in the ring, open from the left border.
void ResetRow(span_surface_t* background) {
    background->next = background->prev = SURFACE_BACKGROUND;
    background->open_u = row_left_column;
}

void FlushSpans() {
    span_batch_drawer();
    // The surfaces stay, as rows further down may add spans to them. Only their lists are emptied,
    // since the buffer is about to be reused from index 1.
    for (span_surface_t* surface = surface_pool + SURFACE_BACKGROUND; surface < surface_cursor; surface++)
        surface->spans = 0;
    span_cursor = 1;
}

void SetGuard(uint32_t index, int32_t u, uint32_t prev, uint32_t next, uint32_t trailing, uint32_t leading) {
    edge_rec_t& edge = Edge(index);
    edge = edge_rec_t{};
    edge.u = u;
    edge.prev = prev;
    edge.next = next;
    edge.surface_index[0] = trailing;
    edge.surface_index[1] = leading;
    edge.owner = EDGE_OWNER_NONE;
}

} // namespace

// Empties the edge and surface lists for a new scan; it must run before any edge is emitted.
void R_ResetEdgeLists() {
    edge_cursor = EDGE_FIRST;
    edge_pool_end = EDGE_FIRST + edge_pool_count;
    surface_cursor = surface_pool + SURFACE_BACKGROUND + 1;
    span_surface_t& background = surface_pool[SURFACE_BACKGROUND];
    background.spans = 0;
    background.flags = SURFACE_FLAG_BACKGROUND;
    background.entity = SURFACE_ENTITY_WORLD;
    background.from_submodel = 0;
    // Backward order turns the meaning of the keys round: the largest is in front, so the
    // background takes 0 and faces start at 1. Each generator works only with its own kind of
    // background key.
    if (r_draworder.number != 0.0f) {
        span_generator = R_ScanLineSpansBackward;
        background.key = 0;
        next_surface_key = 1;
    } else {
        span_generator = R_ScanLineSpans;
        background.key = 0x7FFFFFFF;
        next_surface_key = 0;
    }
    const int32_t top = r_viewdef.view_rect.y;
    for (int32_t row = top; row < r_viewdef.rect_bottom && row < EDGE_ROW_LIMIT; row++) {
        edges_starting_at_row[row] = EDGE_NONE;
        edges_ending_at_row[row] = EDGE_NONE;
    }
}

void R_PatchSurfaceBase() { scan_background = surface_pool + SURFACE_BACKGROUND; }

// Clips an edge against the chained planes, projects what is left and files it by row. It takes
// the next record without comparing edge_cursor with edge_pool_end, so the caller must have made
// room. The edge belongs to the surface record at surface_cursor, which the caller advances.
void R_ClipAndEmitEdge(const float* point0, const float* point1, view_clip_plane_t* first) {
    float p0[3];
    float p1[3];
    VectorCopy(point0, p0);
    VectorCopy(point1, p1);

    for (view_clip_plane_t* plane = first; plane; plane = plane->next) {
        float d0 = DotProduct(p0, plane->normal) - plane->distance;
        float d1 = DotProduct(p1, plane->normal) - plane->distance;
        // Behind means the sign bit: negative zero is behind.
        bool behind0 = std::signbit(d0);
        bool behind1 = std::signbit(d1);
        if (!behind0 && !behind1) continue;
        if (behind0 && behind1) {
            if (!clipped_left) MarkWordClipped();
            return;
        }
        // With d0 = 3 and d1 = -1, f is 3/4: the cut lies three quarters of the way to p1. The
        // signs differ here, and later planes test the shortened edge.
        float f = d0 / (d0 - d1);
        float cut[3];
        for (int i = 0; i < 3; i++) cut[i] = p0[i] + f * (p1[i] - p0[i]);
        edge_cache_word = EDGE_UNCACHEABLE;
        if (behind1) {
            if (plane->left_edge) {
                clipped_left = 1;
                VectorCopy(cut, left_exit_point);
            } else if (plane->right_edge) {
                clipped_right = 1;
                VectorCopy(cut, right_exit_point);
            }
            // last_point will then hold the cut, not the original corner. The next edge starts at
            // that corner, behind the same plane, so it is cut there too and drops the reuse, or
            // is rejected.
            VectorCopy(cut, p1);
        } else {
            // The start has moved, so the previous edge's projected end no longer stands for it.
            reuse_last_vertex = 0;
            if (plane->left_edge) {
                clipped_left = 1;
                VectorCopy(cut, left_entry_point);
            } else if (plane->right_edge) {
                clipped_right = 1;
                VectorCopy(cut, right_entry_point);
            }
            VectorCopy(cut, p0);
        }
    }

    const projected_point_t a = reuse_last_vertex ? last_point : Project(p0);
    const projected_point_t b = Project(p1);
    last_point = b;

    // Done before the row test below, so that edges which leave no record still count towards the
    // face's nearest point.
    if (a.inv_z > face_near_inv_z) face_near_inv_z = a.inv_z;
    if (b.inv_z > face_near_inv_z) face_near_inv_z = b.inv_z;

    // An edge between rows 10.2 and 10.9 has 11 as both ceilings and crosses no pixel row, so it
    // needs no record.
    if (near_inv_z_only || a.ceil_row == b.ceil_row) {
        if (edge_cache_word != EDGE_UNCACHEABLE) MarkWordClipped();
        return;
    }

    const uint32_t index = edge_cursor++;
    edge_rec_t& edge = Edge(index);
    edge.owner = emitting_world_edge;
    edge.near_inv_z = a.inv_z > b.inv_z ? a.inv_z : b.inv_z;
    any_edge_emitted = 1;

    const uint32_t surface = static_cast<uint32_t>(surface_cursor - surface_pool);
    int32_t first_row;
    int32_t last_row;
    float step;
    float column;
    if (a.ceil_row < b.ceil_row) {
        // Running down the screen: it ends the surface on each row.
        edge.surface_index[0] = surface;
        edge.surface_index[1] = SURFACE_NONE;
        first_row = a.ceil_row;
        last_row = b.ceil_row - 1;
        step = (b.column - a.column) / (b.row - a.row);
        // From row 10.2 to 13.5 the edge covers rows 11 to 13, and its column is moved on by 0.8
        // of a step to row 11. The end's ceiling row belongs to the next edge, so edges sharing a
        // corner neither overlap nor leave a gap.
        column = a.column + (static_cast<float>(first_row) - a.row) * step;
    } else {
        // Running up the screen: it starts the surface on each row.
        edge.surface_index[0] = SURFACE_NONE;
        edge.surface_index[1] = surface;
        first_row = b.ceil_row;
        last_row = a.ceil_row - 1;
        step = (a.column - b.column) / (a.row - b.row);
        column = b.column + (static_cast<float>(first_row) - b.row) * step;
    }
    edge.u_step = D_Truncate(step * 1048576.0f);
    // Adding just under one column makes the later shift round up: column 10.25 becomes 11, while
    // 10.0 stays 10. The clamp keeps the start inside the view.
    edge.u = D_Clamp(D_Truncate(column * 1048576.0f + 1048575.0f), r_viewdef.rect_x_12_20, r_viewdef.rect_right_12_20);

    // Trailing edges sort after leading ones at the same u.
    const int32_t sort_u = edge.u + (edge.surface_index[0] ? 1 : 0);
    // Each row's list is kept in ascending u, which R_MergeNewEdges relies on.
    uint32_t* link = &edges_starting_at_row[first_row];
    while (*link != EDGE_NONE && Edge(*link).u < sort_u) link = &Edge(*link).next;
    edge.next = *link;
    *link = index;
    // Endings use a link of their own, since next is needed for the active list.
    edge.next_ending = edges_ending_at_row[last_row];
    edges_ending_at_row[last_row] = index;
}

// Merges a row's sorted new edges into the active list in one pass; the place reached for one edge
// is where the search for the next begins.
void R_MergeNewEdges(uint32_t new_edges, uint32_t first_active) {
    uint32_t at = first_active;
    while (new_edges != EDGE_NONE) {
        edge_rec_t& edge = Edge(new_edges);
        // Saved first, because next is about to become the active list's link.
        const uint32_t next_new = edge.next;
        // active_tail's u lies past every edge's, so the walk ends there at the latest.
        while (at >= EDGE_FIRST && Edge(at).u < edge.u) at = Edge(at).next;
        edge_rec_t& before = Edge(at);
        edge.next = at;
        edge.prev = before.prev;
        Edge(before.prev).next = new_edges;
        before.prev = new_edges;
        new_edges = next_new;
    }
}

// Guards at both ends mean every active edge has two neighbours, so unlinking needs no special
// case.
void R_DropEndedEdges(uint32_t ending) {
    for (uint32_t index = ending; index != EDGE_NONE; index = Edge(index).next_ending) {
        edge_rec_t& edge = Edge(index);
        Edge(edge.next).prev = edge.prev;
        Edge(edge.prev).next = edge.next;
    }
}

// Moves each active edge to the next row and restores the order by insertion. Edges seldom cross
// between two rows, so most stay where they are.
void R_AdvanceActiveEdges(uint32_t first_active) {
    // The guards end every walk: active_head's u lies below every edge's and active_tail's past
    // them, so an edge out of order after its step never moves past either.
    uint32_t index = first_active;
    while (index >= EDGE_FIRST) {
        edge_rec_t& edge = Edge(index);
        edge.u = D_WrapAdd(edge.u, edge.u_step);
        if (edge.u >= Edge(edge.prev).u) {
            index = edge.next;
            continue;
        }
        // Saved before the edge is moved back, as the walk must go on from its old place.
        const uint32_t following = edge.next;
        Edge(edge.next).prev = edge.prev;
        Edge(edge.prev).next = edge.next;
        uint32_t after = edge.prev;
        while (after >= EDGE_FIRST && Edge(after).u > edge.u) after = Edge(after).prev;
        edge.next = Edge(after).next;
        edge.prev = after;
        Edge(edge.next).prev = index;
        Edge(after).next = index;
        index = following;
    }
}

// Only the step from 1 to 0 takes the surface out. If it was in front, its span ends here and the
// next in the ring shows from this column; if it was hidden, no span results.
void R_SurfaceLeave(span_surface_t* surface, const edge_rec_t* edge) {
    if (--surface->edge_balance != 0) return;
    const uint32_t index = static_cast<uint32_t>(surface - surface_pool);
    if (index == surface_pool[SURFACE_BACKGROUND].next) {
        int32_t column = EdgeColumn(*edge);
        if (column > surface->open_u) EmitSpan(*surface, surface->open_u, column - surface->open_u);
        Surface(surface->next).open_u = column;
    }
    Surface(surface->prev).next = surface->next;
    Surface(surface->next).prev = surface->prev;
}

void R_CloseScanLineSpans() {
    span_surface_t* background = &surface_pool[SURFACE_BACKGROUND];
    span_surface_t& top = Surface(background->next);
    // The right column is exclusive: what is in front at the last edge fills the row up to it.
    if (row_right_column > top.open_u) EmitSpan(top, top.open_u, row_right_column - top.open_u);
    uint32_t index = background->next;
    do {
        // Surfaces still in the ring would otherwise carry their balance into the next row and
        // never count as newly entered.
        Surface(index).edge_balance = 0;
        index = Surface(index).next;
    } while (index != SURFACE_BACKGROUND);
}

void R_ScanLineSpans() {
    span_surface_t* background = scan_background;
    ResetRow(background);
    for (uint32_t index = Edge(EDGE_ACTIVE_HEAD).next; index >= EDGE_FIRST; index = Edge(index).next) {
        const edge_rec_t& edge = Edge(index);
        // An edge shared by two faces leaves the one on its left before entering the one on its
        // right.
        if (edge.surface_index[0]) R_SurfaceLeave(&Surface(edge.surface_index[0]), &edge);
        if (edge.surface_index[1]) SurfaceEnter(edge, background);
    }
    R_CloseScanLineSpans();
}

// The mirror of SurfaceEnter for backward order: larger keys are in front, and a submodel face
// with an equal key goes in front without comparing depths.
void R_SurfaceEnterBackward(const edge_rec_t* edge) {
    const uint32_t index = edge->surface_index[1];
    span_surface_t& surface = Surface(index);
    if (++surface.edge_balance != 1) return;

    uint32_t other = surface_pool[SURFACE_BACKGROUND].next;
    if (surface.key > Surface(other).key || (surface.from_submodel && surface.key == Surface(other).key)) {
        OpenOverTop(index, other, *edge);
        InsertBefore(index, other);
        return;
    }
    // The background's key 0 lies below every face's.
    for (;;) {
        do {
            other = Surface(other).next;
        } while (surface.key < Surface(other).key);
        if (surface.key != Surface(other).key || surface.from_submodel) break;
    }
    InsertBefore(index, other);
}

void R_ScanLineSpansBackward() {
    ResetRow(&surface_pool[SURFACE_BACKGROUND]);
    for (uint32_t index = Edge(EDGE_ACTIVE_HEAD).next; index >= EDGE_FIRST; index = Edge(index).next) {
        const edge_rec_t& edge = Edge(index);
        if (edge.surface_index[0]) R_SurfaceLeave(&Surface(edge.surface_index[0]), &edge);
        if (edge.surface_index[1]) R_SurfaceEnterBackward(&edge);
    }
    R_CloseScanLineSpans();
}

// Runs the rows from top to bottom. Each row merges its new edges, makes its spans, drops the
// edges that end there and steps the rest; dropping comes first so that ended edges are neither
// stepped nor sorted.
void R_ScanActiveEdges() {
    const view_rect_t& view = r_viewdef.view_rect;
    span_cursor = 1;
    // Below this mark at least view.width spans are free, enough for one more row whatever it
    // holds.
    span_flush_mark = 1 + static_cast<uint32_t>(SPAN_BUFFER_SPANS - view.width);

    SetGuard(EDGE_ACTIVE_HEAD, D_ShiftLeft(view.x, 20), EDGE_NONE, EDGE_ACTIVE_TAIL, SURFACE_NONE,
             SURFACE_BACKGROUND);
    // The added fraction puts the tail past every edge clamped to the right border, while its
    // column is still rect_right.
    SetGuard(EDGE_ACTIVE_TAIL, D_ShiftLeft(r_viewdef.rect_right, 20) + 0xFFFFF, EDGE_ACTIVE_HEAD, EDGE_TAIL_GUARD,
             SURFACE_BACKGROUND, SURFACE_NONE);
    SetGuard(EDGE_TAIL_GUARD, -1, EDGE_ACTIVE_TAIL, EDGE_LIST_END_GUARD, SURFACE_NONE, SURFACE_NONE);
    SetGuard(EDGE_LIST_END_GUARD, static_cast<int32_t>(EDGE_LIST_END_U), EDGE_TAIL_GUARD, EDGE_NONE, SURFACE_NONE,
             SURFACE_NONE);
    row_left_column = Edge(EDGE_ACTIVE_HEAD).u >> 20;
    row_right_column = Edge(EDGE_ACTIVE_TAIL).u >> 20;

    span_surface_t& background = surface_pool[SURFACE_BACKGROUND];
    const int32_t last = r_viewdef.rect_bottom - 1;
    if (last < view.y) return;
    for (scan_row = view.y;; scan_row++) {
        scan_row_f = static_cast<float>(scan_row);
        // The background counts as already entered.
        background.edge_balance = 1;
        if (edges_starting_at_row[scan_row] != EDGE_NONE)
            R_MergeNewEdges(edges_starting_at_row[scan_row], Edge(EDGE_ACTIVE_HEAD).next);
        span_generator();
        // No row follows, so the edges are not stepped; the spans left over are drawn after the
        // loop.
        if (scan_row == last) break;

        if (span_cursor >= span_flush_mark) {
            // The frame buffer is released while sound is mixed and must be locked again before
            // FlushSpans draws into it.
            VID_UnlockFrameBuffer();
            S_MixExtra();
            VID_LockFrameBuffer();
            FlushSpans();
        }
        if (edges_ending_at_row[scan_row] != EDGE_NONE) R_DropEndedEdges(edges_ending_at_row[scan_row]);
        if (Edge(EDGE_ACTIVE_HEAD).next != EDGE_ACTIVE_TAIL) R_AdvanceActiveEdges(Edge(EDGE_ACTIVE_HEAD).next);
    }
    span_batch_drawer();
}
