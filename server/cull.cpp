/*
 * Decides whether one player can be seen from another's eye by tracing zero-size lines through the
 * map's hulls. A trace picks a hull, shifts both ends into that hull's space and hands the tree
 * descent to the shared walker, which gets its point test through the cull_walker record. The
 * walker fills the caller's trace result, and the hit position is then shifted back to world
 * space. The first clear line ends the search, so a hidden player costs nine traces.
 */
#include "server/cull.h"

#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

namespace {

const hull_walker_t cull_walker = {SV_HullPointContents, "K1BSP_RecursiveHullCheck: bad node number", true};

bool Blocked(const float* from, const float* to) {
    // Both extents are this one zero point, so the width is 0 and the trace falls to hulls[0].
    static const float point[3] = {0, 0, 0};
    trace_result_t trace;
    return SV_CullTraceHull(server_level.map_model, 0, from, to, point, point, &trace) != 0;
}

} // namespace

int SV_HullPointContents(const collision_hull_t* hull, int node_number, const float* point) {
    while (node_number >= 0) {
        // A child number comes from map data, so it is checked before it indexes the nodes. A
        // negative number ends the loop and is itself the contents value.
        if (node_number < hull->root_node || node_number > hull->last_node)
            Sys_FatalError("SV_HullPointContents: bad node number");
        const hull_node_t* node = &hull->nodes[node_number];
        const world_plane_t* plane = &hull->planes[node->plane_index];
        // An axis below 3 means the plane faces along that axis, so one coordinate replaces the
        // full dot product.
        float d = plane->axis < 3 ? point[plane->axis] - plane->distance : DotProduct(plane->normal, point) - plane->distance;
        node_number = node->children[d < 0 ? 1 : 0];
    }
    return node_number;
}

bool K1BSP_RecursiveHullCheck(const collision_hull_t* hull, int node_number, float start_fraction,
                              float end_fraction, const float* start, const float* end, trace_result_t* trace) {
    return SV_WalkHullCheck(cull_walker, hull, node_number, start_fraction, end_fraction, start, end, trace);
}

int SV_CullTraceHull(model_rec_t* model, int hull_number, const float* start, const float* end, const float* box_min,
                     const float* box_max, trace_result_t* trace) {
    *trace = trace_result_t{};
    trace->completed_fraction = 1;
    trace->fully_solid = 1;

    float width = box_max[0] - box_min[0];
    float height = box_max[2] - box_min[2];
    const collision_hull_t* hull;
    // A usable explicit hull number, counted from 1, wins; otherwise size decides. Width 32 and
    // height 56 take hulls[1], while height 40 takes hulls[3] if that is usable.
    if (hull_number >= 1 && hull_number <= MAX_MAP_HULLS && model->hulls[hull_number - 1].usable)
        hull = &model->hulls[hull_number - 1];
    else if (width < 3 || !model->hulls[1].usable)
        hull = &model->hulls[0];
    else if (width > 32)
        hull = &model->hulls[2];
    else if (height >= 54 || !model->hulls[3].usable)
        hull = &model->hulls[1];
    else
        hull = &model->hulls[3];

    float offset[3], local_start[3], local_end[3];
    // Lines up the box's low corner with the hull's: with box_min 0 and hull_min -16 the offset is
    // -16, and a start of 100 becomes 116.
    VectorSubtract(hull->hull_min, box_min, offset);
    VectorSubtract(start, offset, local_start);
    VectorSubtract(end, offset, local_end);
    K1BSP_RecursiveHullCheck(hull, hull->root_node, 0, 1, local_start, local_end, trace);
    if (trace->completed_fraction == 1)
        VectorCopy(end, trace->end_position);
    else
        VectorAdd(trace->end_position, offset, trace->end_position);
    return trace->completed_fraction < 1;
}

int SV_PlayerHiddenByTrace(edict_rec_t* viewer, edict_rec_t* other) {
    float eye[3];
    VectorAdd(viewer->v.position, viewer->v.eye_offset, eye);
    if (!Blocked(eye, other->v.position)) return 0;
    for (int i = 0; i < 8; i++) {
        float corner[3];
        // A set bit takes the low side: i = 5 gives low x, high y and low z raised by 0.1.
        corner[0] = other->v.position[0] + ((i & 1) ? other->v.box_min[0] : other->v.box_max[0]);
        corner[1] = other->v.position[1] + ((i & 2) ? other->v.box_min[1] : other->v.box_max[1]);
        corner[2] = other->v.position[2] + ((i & 4) ? other->v.box_min[2] + 0.1f : other->v.box_max[2]);
        if (!Blocked(eye, corner)) return 0;
    }
    return 1;
}
