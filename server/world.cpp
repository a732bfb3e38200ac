// World collision: the area tree over the map, the edicts' links and leaves, trigger touches,
// point contents and hull traces against the map's clip hulls and a box hull for entities
// without a brush model.
#include "server/world.h"

#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "server/progs.h"
#include "server/server.h"

// Keeps edicts findable by place and answers what a moving box hits. The area tree halves the map
// in x and y; relinking an edict recomputes its world box and leaves and hangs it on the deepest
// node that holds it whole, in a trigger or a solid list. A trace clips against the world first,
// then against solid edicts whose boxes meet the swept box, keeping the nearest hit. Moving boxes
// become points by using enlarged hulls. The tree must be built after the map is loaded and before
// edicts link, and an edict must be relinked when its position, box or solidity changes.
area_tree_node_t sv_area_nodes[AREA_NODE_COUNT];

namespace {

// Next unused entry of sv_area_nodes; it must be 0 before a tree is built, or the root would not
// be node 0.
int area_node_count;

// The box hull: six planes whose distances each trace against a box entity rewrites.
hull_node_t box_hull_nodes[6];
world_plane_t box_hull_planes[6];
collision_hull_t box_hull;

// An empty list is a head pointing at itself, which is where the list walks stop. An edict that is
// in no list has null links instead.
void ClearLink(area_link_t* head) { head->prev_link = head->next_link = head; }

// Given a list head as before, this appends at the tail, so edicts are met in the order they were
// linked.
void InsertLinkBefore(area_link_t* link, area_link_t* before) {
    link->next_link = before;
    link->prev_link = before->prev_link;
    link->prev_link->next_link = link;
    link->next_link->prev_link = link;
}

// Steps back from the embedded link to the edict that contains it. It must not be given a list
// head, which lies in a tree node and not in an edict.
edict_rec_t* EdictOfLink(area_link_t* link) {
    return reinterpret_cast<edict_rec_t*>(reinterpret_cast<uint8_t*>(link) - offsetof(edict_header_t, area_link));
}

// The edict's number by its place in the block; unlike NUM_FOR_EDICT this accepts any edict of
// the block, also those at or past num_edicts.
int EdictNumber(const edict_rec_t* edict) { return PR_EntityNumberOf(EDICT_TO_PROG(edict)); }

int IntegerFlags(float flags) { return PR_TruncToInt(flags); }

// Takes nodes from the array in preorder. A tree of depth D uses 2^(D+1) - 1 of them, so
// AREA_NODE_COUNT must be raised along with AREA_TREE_DEPTH. A split_axis of -1 marks a leaf and
// ends the walks.
area_tree_node_t* BuildAreaNode(int depth, const float* box_min, const float* box_max) {
    area_tree_node_t* node = &sv_area_nodes[area_node_count++];
    ClearLink(&node->trigger_list);
    ClearLink(&node->solid_list);
    if (depth == AREA_TREE_DEPTH) {
        node->split_axis = -1;
        node->child_nodes[0] = node->child_nodes[1] = nullptr;
        return node;
    }
    float size[3];
    VectorSubtract(box_max, box_min, size);
    // Splits the longer horizontal side, y on a tie, and leaves height undivided. An x range of
    // -1024 to 3072 is split at 1024.
    node->split_axis = size[0] > size[1] ? 0 : 1;
    node->split_at = 0.5f * (box_max[node->split_axis] + box_min[node->split_axis]);

    float upper_min[3], lower_max[3];
    VectorCopy(box_min, upper_min);
    VectorCopy(box_max, lower_max);
    upper_min[node->split_axis] = lower_max[node->split_axis] = node->split_at;
    // Child 0 is the upper half and child 1 the lower; the walks below rely on this order.
    node->child_nodes[0] = BuildAreaNode(depth + 1, upper_min, box_max);
    node->child_nodes[1] = BuildAreaNode(depth + 1, box_min, lower_max);
    return node;
}

// Builds the fixed part of the box hull as a chain of six nodes, two for each axis. At each node
// being outside that face leads to CONT_EMPTY and being inside leads to the next node; a point
// inside all six ends in CONT_SOLID.
void PrepareBoxHull() {
    box_hull.nodes = box_hull_nodes;
    box_hull.planes = box_hull_planes;
    box_hull.root_node = 0;
    box_hull.last_node = 5;
    for (int i = 0; i < 6; i++) {
        box_hull_nodes[i].plane_index = i;
        // Even planes hold the box maximum, so their front (child 0) is outside. Odd planes hold
        // the minimum with the normal still positive, so their back (child 1) is outside.
        int side = i & 1;
        box_hull_nodes[i].children[side] = CONT_EMPTY;
        box_hull_nodes[i].children[side ^ 1] = static_cast<int16_t>(i != 5 ? i + 1 : CONT_SOLID);
        world_plane_t& plane = box_hull_planes[i];
        std::memset(&plane, 0, sizeof(plane));
        plane.axis = static_cast<uint8_t>(i >> 1);
        plane.normal[i >> 1] = 1;
    }
}

// The hull is one shared object: the result describes this box just until the next call, so a
// trace must finish with it before another begins.
const collision_hull_t* BoxHullFromBounds(const float* box_min, const float* box_max) {
    for (int axis = 0; axis < 3; axis++) {
        box_hull_planes[axis * 2].distance = box_max[axis];
        box_hull_planes[axis * 2 + 1].distance = box_min[axis];
    }
    return &box_hull;
}

// Boxes that share only a face count as overlapping, and a NaN coordinate makes the answer false.
bool BoxesOverlap(const float* a_min, const float* a_max, const float* b_min, const float* b_max) {
    return a_min[0] <= b_max[0] && a_min[1] <= b_max[1] && a_min[2] <= b_max[2] && a_max[0] >= b_min[0] &&
           a_max[1] >= b_min[1] && a_max[2] >= b_min[2];
}

float PlaneDistance(const world_plane_t* plane, const float* point) {
    // Axial planes have a positive unit normal, so one coordinate replaces the dot product.
    if (plane->axis < 3) return point[plane->axis] - plane->distance;
    return DotProduct(plane->normal, point) - plane->distance;
}

// The world leaves an edict's box reaches, as visibility bit numbers, in walk order.
void CollectEntityLeafs(edict_rec_t* edict, world_node_common_t* node, model_rec_t* world) {
    for (;;) {
        // Solid space has no visibility bits, so nothing is recorded for it.
        if (node->contents == CONT_SOLID) return;
        if (IsLeaf(node)) {
            // A box that reaches more than 16 leaves keeps the first 16 in walk order; the rest
            // are left out without notice.
            if (edict->leaf_count == EDICT_LEAF_MAX) return;
            // Leaf 0 and leaves past the visible ones have no bit in a visibility row.
            int number = static_cast<int>(AsLeaf(node) - world->leaves);
            if (number < 1 || number > world->leaf_count) return;
            edict->leaf_numbers[edict->leaf_count++] = static_cast<int16_t>(number - 1);
            return;
        }
        world_node_t* split = AsNode(node);
        const world_plane_t* plane = split->plane;
        int sides;
        if (plane->axis < 3) {
            // sides is a bit mask, 1 for front and 2 for back. With the plane at 64, a box from 70
            // to 100 gives 1, one from 10 to 60 gives 2 and one from 50 to 80 gives 3.
            if (plane->distance <= edict->v.world_box_min[plane->axis])
                sides = 1;
            else if (plane->distance >= edict->v.world_box_max[plane->axis])
                sides = 2;
            else
                sides = 3;
        } else {
            sides = BoxOnPlaneSide(edict->v.world_box_min, edict->v.world_box_max, plane);
        }
        // One side continues in this frame: trees can be far deeper than the stack is wide.
        if (sides == 3) {
            CollectEntityLeafs(edict, split->children[0], world);
            node = split->children[1];
        } else if (sides) {
            node = split->children[sides == 1 ? 0 : 1];
        } else {
            return; // a box with NaN coordinates lies on neither side
        }
    }
}

// Asked twice for each trigger: while collecting, and again just before its touch function runs,
// as an earlier one may have moved, freed or changed either edict.
bool TouchesStill(edict_rec_t* trigger, edict_rec_t* edict) {
    return !trigger->is_free && trigger->v.solid_kind == static_cast<float>(SOLID_TOUCH_ONLY) && trigger->v.touch_fn &&
           BoxesOverlap(edict->v.world_box_min, edict->v.world_box_max, trigger->v.world_box_min,
                        trigger->v.world_box_max);
}

// The triggers to touch, by edict number: the walk is over before any touch function can relink
// or free what it would read next.
void CollectTouches(edict_rec_t* edict, area_tree_node_t* node, int* numbers, int* count) {
    for (; node; ) {
        area_link_t* head = &node->trigger_list;
        for (area_link_t* link = head->next_link; link != head; link = link->next_link) {
            if (!link) {
                Console_Print("SV_TouchLinks: null link\n");
                break;
            }
            edict_rec_t* trigger = EdictOfLink(link);
            if (trigger == edict || !TouchesStill(trigger, edict)) continue;
            if (*count < EDICT_LIMIT) numbers[(*count)++] = EdictNumber(trigger);
        }
        if (node->split_axis == -1) return;
        // An edict hangs on the node whose split it straddles, so this node's own list is read
        // first and then the halves the box reaches. A box lying exactly on the split, or one with
        // NaN, reaches neither.
        bool above = edict->v.world_box_max[node->split_axis] > node->split_at;
        bool below = edict->v.world_box_min[node->split_axis] < node->split_at;
        if (above && below) {
            CollectTouches(edict, node->child_nodes[0], numbers, count);
            node = node->child_nodes[1];
        } else if (above) {
            node = node->child_nodes[0];
        } else if (below) {
            node = node->child_nodes[1];
        } else {
            return;
        }
    }
}

// Narrows request->result against each solid edict the swept box can meet. done is shared by the
// whole recursion, so that one branch can end all of them.
void TraceThroughArea(area_tree_node_t* node, trace_request_t* request, bool* done) {
    while (node && !*done) {
        area_link_t* head = &node->solid_list;
        for (area_link_t* link = head->next_link; link != head; link = link->next_link) {
            edict_rec_t* touch = EdictOfLink(link);
            if (touch->v.solid_kind == static_cast<float>(SOLID_PASS_THROUGH)) continue;
            if (touch == request->ignore_entity) continue;
            // SV_RelinkEntity puts triggers in the other list, so this means an edict's solidity
            // was changed to SOLID_TOUCH_ONLY without relinking it.
            if (touch->v.solid_kind == static_cast<float>(SOLID_TOUCH_ONLY)) Sys_FatalError("Trigger in clipping list");
            // This trace kind still hits brush entities such as doors, but passes through those
            // with plain boxes.
            if (request->trace_kind == TRACE_NO_MONSTERS && touch->v.solid_kind != static_cast<float>(SOLID_BSP)) continue;
            if (!BoxesOverlap(request->swept_min, request->swept_max, touch->v.world_box_min, touch->v.world_box_max))
                continue;
            // Points never hit points.
            if (request->ignore_entity && request->ignore_entity->v.box_size[0] != 0 && touch->v.box_size[0] == 0)
                continue;
            // The move is already known to be inside solid along its whole length; further edicts
            // could not shorten it.
            if (request->result.fully_solid) {
                *done = true;
                return;
            }
            if (request->ignore_entity) {
                // A mover does not hit its own missiles, nor a missile its owner.
                if (touch->v.owner_entity == EDICT_TO_PROG(request->ignore_entity)) continue;
                if (request->ignore_entity->v.owner_entity == EDICT_TO_PROG(touch)) continue;
            }
            trace_result_t trace;
            // Monsters are tested with the missile box, which is larger than the mover's own only
            // for TRACE_MISSILE; for the other kinds both boxes are equal.
            if (IntegerFlags(touch->v.state_flags) & ENT_IS_MONSTER)
                trace = SV_TraceAgainstEntity(touch, request->start_ref, request->missile_min, request->missile_max,
                                              request->end_ref);
            else
                trace = SV_TraceAgainstEntity(touch, request->start_ref, request->box_min_ref, request->box_max_ref,
                                              request->end_ref);
            // A nearer hit replaces the result, and so does a start inside this edict whatever its
            // fraction. Equal fractions keep the earlier edict.
            if (trace.fully_solid || trace.started_solid || trace.completed_fraction < request->result.completed_fraction) {
                trace.hit_entity = touch;
                // The whole result is replaced, so the fact that the move began in solid has to be
                // carried over by hand.
                bool was_started_solid = request->result.started_solid;
                request->result = trace;
                if (was_started_solid) request->result.started_solid = 1;
            }
        }
        if (node->split_axis == -1) return;
        bool above = request->swept_max[node->split_axis] > node->split_at;
        bool below = request->swept_min[node->split_axis] < node->split_at;
        if (above && below) {
            TraceThroughArea(node->child_nodes[0], request, done);
            node = node->child_nodes[1];
        } else if (above) {
            node = node->child_nodes[0];
        } else if (below) {
            node = node->child_nodes[1];
        } else {
            return;
        }
    }
}

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

void SV_ResetWorld() {
    std::memset(sv_area_nodes, 0, sizeof(sv_area_nodes));
    area_node_count = 0;
}

// Wipes the tree without unlinking anything, so no edict may still be in a list when it runs.
// Without a map the tree is built over an empty box and remains walkable.
void SV_BuildWorldAreas() {
    PrepareBoxHull();
    SV_ResetWorld();
    model_rec_t* world = server_level.map_model;
    const float zero[3] = {0, 0, 0};
    BuildAreaNode(0, world ? world->bounds_min : zero, world ? world->bounds_max : zero);
    server_level.areas_built = 1;
}

// Null links mean the edict is in no list, so unlinking twice does nothing. Clearing them
// afterwards is what keeps that test true.
void SV_UnlinkFromArea(edict_rec_t* edict) {
    area_link_t* link = &edict->area_link;
    if (!link->prev_link) return;
    link->next_link->prev_link = link->prev_link;
    link->prev_link->next_link = link->next_link;
    link->prev_link = link->next_link = nullptr;
}

// Unlinks, recomputes the world box and leaves, then links again where the edict now belongs. A
// freed edict is only unlinked. With touch_triggers set, program code runs before this returns and
// may free the edict, so callers must check is_free afterwards.
void SV_RelinkEntity(edict_rec_t* edict, bool touch_triggers) {
    if (edict->area_link.prev_link) SV_UnlinkFromArea(edict);
    // The world is in no area list; SV_TraceMove tests it separately, before it looks at the tree.
    if (edict == server_level.edict_base || edict->is_free) return;

    entity_vars_t& v = edict->v;
    VectorAdd(v.position, v.box_min, v.world_box_min);
    VectorAdd(v.position, v.box_max, v.world_box_max);
    // Widened so that boxes that only touch still overlap; items reach further so that they are
    // picked up from beside.
    if (IntegerFlags(v.state_flags) & ENT_IS_ITEM) {
        // An item at x = 100 with a box from 0 to 32 gets 85 to 147. Its height is not widened.
        for (int axis = 0; axis < 2; axis++) {
            v.world_box_min[axis] -= 15;
            v.world_box_max[axis] += 15;
        }
    } else {
        for (int axis = 0; axis < 3; axis++) {
            v.world_box_min[axis] -= 1;
            v.world_box_max[axis] += 1;
        }
    }

    // Reset even for an edict without a model, which then reaches no leaf.
    edict->leaf_count = 0;
    model_rec_t* world = server_level.map_model;
    if (v.model_number != 0 && world && world->nodes) CollectEntityLeafs(edict, world->nodes, world);

    // A pass-through edict has its box and leaves updated but enters no list, and it does not
    // touch triggers either.
    if (v.solid_kind == static_cast<float>(SOLID_PASS_THROUGH) || !server_level.areas_built) return;

    area_tree_node_t* node = sv_area_nodes;
    // Goes down while the box lies wholly on one side. With a split at 0, a box from 5 to 20 goes
    // to child 0, and one from 0 to 20 stays here because it meets the plane.
    while (node->split_axis != -1) {
        if (v.world_box_min[node->split_axis] > node->split_at)
            node = node->child_nodes[0];
        else if (v.world_box_max[node->split_axis] < node->split_at)
            node = node->child_nodes[1];
        else
            break;
    }
    InsertLinkBefore(&edict->area_link, v.solid_kind == static_cast<float>(SOLID_TOUCH_ONLY) ? &node->trigger_list : &node->solid_list);

    // Comes last, when the edict is fully linked, since a touch function may move it and relink it
    // from inside this call.
    if (touch_triggers) SV_TouchLinks(edict, sv_area_nodes);
}

void SV_TouchLinks(edict_rec_t* edict, area_tree_node_t* node) {
    if (!server_level.areas_built || !pr_global_struct) return;
    // On the stack, not shared, because a touch function can move another edict and enter this
    // function again. Each nesting level costs 2000 ints.
    int numbers[EDICT_LIMIT];
    int count = 0;
    CollectTouches(edict, node, numbers, &count);

    for (int i = 0; i < count; i++) {
        // A touch function may have removed the mover; the remaining triggers then have nothing to
        // touch.
        if (edict->is_free) return;
        edict_rec_t* trigger = EDICT_NUM(numbers[i]);
        if (!TouchesStill(trigger, edict)) continue;
        // This can run in the middle of another program function that moved an edict, and that
        // function expects its own self and other when it resumes.
        prog_entity_t saved_self = pr_global_struct->self_entity;
        prog_entity_t saved_other = pr_global_struct->other_entity;
        pr_global_struct->self_entity = EDICT_TO_PROG(trigger);
        pr_global_struct->other_entity = EDICT_TO_PROG(edict);
        pr_global_struct->server_time = static_cast<float>(server_level.level_time);
        PR_ExecuteProgram(trigger->v.touch_fn);
        pr_global_struct->self_entity = saved_self;
        pr_global_struct->other_entity = saved_other;
    }
}

// Follows the plane sides down to a leaf. Child numbers from 0 up are nodes and negative ones are
// contents, so a negative node_number is returned as it is. Numbers are not range checked, so the
// hull must be well formed.
int SV_HullPointContentsUnchecked(const collision_hull_t* hull, int node_number, const float* point) {
    while (node_number >= 0) {
        const hull_node_t* node = &hull->nodes[node_number];
        float d = PlaneDistance(&hull->planes[node->plane_index], point);
        // Negative zero lies behind the plane, as the sign bit says.
        node_number = node->children[std::signbit(d) ? 1 : 0];
    }
    return node_number;
}

// Hull 0 is the map's point hull. Contents are negative numbers, so the range of currents runs
// down from FIRST to LAST; they are reported as plain water.
int SV_ContentsAtPoint(const float* point) {
    const collision_hull_t* hull = &server_level.map_model->hulls[0];
    int contents = SV_HullPointContentsUnchecked(hull, hull->root_node, point);
    if (contents <= CONT_CURRENT_FIRST && contents >= CONT_CURRENT_LAST) return CONT_WATER;
    return contents;
}

// Splits the segment at each plane it crosses and walks the near part before the far one, so the
// first impact found is the nearest. False means stop: the impact is recorded, or the walk never
// left solid. The fractions are positions on the whole move; start and end are the ends of this
// piece. The caller must preset fully_solid and completed_fraction to 1.
bool SV_WalkHullCheck(const hull_walker_t& walker, const collision_hull_t* hull, int node_number,
                      float start_fraction, float end_fraction, const float* start, const float* end,
                      trace_result_t* trace) {
    const hull_node_t* node;
    const world_plane_t* plane;
    float t1, t2;
    // Down the tree while both ends lie on one side.
    for (;;) {
        if (node_number < 0) {
            // fully_solid begins as 1 and one open leaf clears it, so it survives only when the
            // pieces walked were all solid.
            if (node_number == CONT_SOLID) {
                trace->started_solid = 1;
            } else {
                trace->fully_solid = 0;
                if (node_number == CONT_EMPTY)
                    trace->reached_open = 1;
                else
                    trace->reached_water = 1;
            }
            return true;
        }
        if (node_number < hull->root_node || node_number > hull->last_node) Sys_FatalError("%s", walker.bad_node_text);
        node = &hull->nodes[node_number];
        plane = &hull->planes[node->plane_index];
        t1 = PlaneDistance(plane, start);
        t2 = PlaneDistance(plane, end);
        if (t1 >= 0 && t2 >= 0)
            node_number = node->children[0];
        else if (t1 < 0 && t2 < 0)
            node_number = node->children[1];
        else
            break;
    }

    // Puts the split slightly on the start's side of the plane, so a stopped mover is not left
    // touching it. From 10 in front to 10 behind, with an epsilon of e, frac is (10 - e) / 20, a
    // little under one half.
    float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
    // Written so that a NaN fraction becomes 0 and ends the backing-up below.
    if (!(frac >= 0)) frac = 0;
    if (frac > 1) frac = 1;
    // frac belongs to this piece and is scaled to the whole move: for a piece from 0.5 to 1, a
    // frac of 0.5 gives 0.75.
    float mid_fraction = start_fraction + (end_fraction - start_fraction) * frac;
    float mid[3];
    for (int i = 0; i < 3; i++) mid[i] = start[i] + frac * (end[i] - start[i]);
    int side = t1 < 0 ? 1 : 0;

    if (!SV_WalkHullCheck(walker, hull, node->children[side], start_fraction, mid_fraction, start, mid, trace))
        return false;
    // The space just across the plane is open, so nothing was hit here and the walk goes on with
    // the rest of the segment.
    if (walker.point_contents(hull, node->children[side ^ 1], mid) != CONT_SOLID)
        return SV_WalkHullCheck(walker, hull, node->children[side ^ 1], mid_fraction, end_fraction, mid, end, trace);
    // Both sides are solid so far, so this plane is no surface. No impact is recorded and
    // completed_fraction keeps its preset value.
    if (trace->fully_solid) return false;

    // The impact: on the plane's front side, or on its back with the plane turned round.
    if (side == 0) {
        VectorCopy(plane->normal, trace->hit_plane.surface_normal);
        trace->hit_plane.distance = plane->distance;
    } else {
        // Subtracting from zero, unlike negating, turns a zero component into positive zero.
        for (int i = 0; i < 3; i++) trace->hit_plane.surface_normal[i] = 0.0f - plane->normal[i];
        trace->hit_plane.distance = 0.0f - plane->distance;
    }
    // Rounding can leave the crossing point inside solid: back it up towards the start.
    while (walker.point_contents(hull, hull->root_node, mid) == CONT_SOLID) {
        // Each step gives back a tenth of this piece, for example from 0.45 to 0.35. When frac
        // drops below 0, mid and mid_fraction stay at the last point tried.
        frac -= 0.1f;
        if (!(frac >= 0)) {
            if (walker.note_backup_past_zero) Console_DevPrint("backup past 0\n");
            break;
        }
        mid_fraction = start_fraction + (end_fraction - start_fraction) * frac;
        for (int i = 0; i < 3; i++) mid[i] = start[i] + frac * (end[i] - start[i]);
    }
    trace->completed_fraction = mid_fraction;
    VectorCopy(mid, trace->end_position);
    return false;
}

bool SV_RecursiveHullCheck(const collision_hull_t* hull, int node_number, float start_fraction, float end_fraction,
                           const float* start, const float* end, trace_result_t* trace) {
    static const hull_walker_t world_walker = {SV_HullPointContentsUnchecked, "SV_RecursiveHullCheck: bad node number",
                                               false};
    return SV_WalkHullCheck(world_walker, hull, node_number, start_fraction, end_fraction, start, end, trace);
}

// Picks the hull to trace against and the offset that takes world points into its space. For an
// edict without a brush model the result is the shared box hull, valid until the next such call.
const collision_hull_t* SV_ChooseEntityHull(edict_rec_t* edict, const float* box_min, const float* box_max,
                                            float* offset) {
    if (edict->v.solid_kind == static_cast<float>(SOLID_BSP)) {
        if (edict->v.motion_kind != static_cast<float>(MOVETYPE_PUSH)) Sys_FatalError("SOLID_BSP without MOVETYPE_PUSH");
        int index = PR_TruncToInt(edict->v.model_number);
        model_rec_t* model = index >= 0 && index < PRECACHE_SLOTS ? server_level.model_refs[index] : nullptr;
        if (!model || model->kind != MODEL_BRUSH) Sys_FatalError("MOVETYPE_PUSH with a non bsp model");
        float width = box_max[0] - box_min[0];
        const collision_hull_t* hull;
        // Map hulls come in fixed sizes, chosen by the mover's x width alone: below 3 the point
        // hull, up to and including 32 hull 1, above that hull 2.
        if (width < 3)
            hull = &model->hulls[0];
        else if (width <= 32)
            hull = &model->hulls[1];
        else
            hull = &model->hulls[2];
        // Lines up the lower corner of the mover with that of the hull's size. When both are -16
        // the offset is just the position; a mover whose minimum is 0 shifts it by a further -16.
        for (int i = 0; i < 3; i++) offset[i] = hull->hull_min[i] - box_min[i] + edict->v.position[i];
        return hull;
    }
    float hull_min[3], hull_max[3];
    // Grows the target by the mover's box so the mover can be traced as a point. A target and a
    // mover that both run from -16 to 16 give a hull from -32 to 32.
    VectorSubtract(edict->v.box_min, box_max, hull_min);
    VectorSubtract(edict->v.box_max, box_min, hull_max);
    VectorCopy(edict->v.position, offset);
    return BoxHullFromBounds(hull_min, hull_max);
}

trace_result_t SV_TraceAgainstEntity(edict_rec_t* edict, const float* start, const float* box_min,
                                     const float* box_max, const float* end) {
    trace_result_t trace;
    // These presets mean a complete move that has not yet met open space, and the hull walk
    // corrects them. Without an impact end_position stays the requested end, in world coordinates.
    std::memset(&trace, 0, sizeof(trace));
    trace.completed_fraction = 1;
    trace.fully_solid = 1;
    VectorCopy(end, trace.end_position);

    float offset[3];
    const collision_hull_t* hull = SV_ChooseEntityHull(edict, box_min, box_max, offset);
    float local_start[3], local_end[3];
    VectorSubtract(start, offset, local_start);
    VectorSubtract(end, offset, local_end);
    SV_RecursiveHullCheck(hull, hull->root_node, 0, 1, local_start, local_end, &trace);

    // An impact writes end_position in the hull's space, so only then is the offset added back;
    // the preset end is already a world point.
    if (trace.completed_fraction != 1) VectorAdd(trace.end_position, offset, trace.end_position);
    if (trace.completed_fraction < 1 || trace.started_solid) trace.hit_entity = edict;
    return trace;
}

// The world is traced first, so its impact is the one that the edicts in the area lists have to
// beat. ignore_entity may be null; otherwise that edict, its missiles and its owner are passed
// through.
trace_result_t SV_TraceMove(const float* start, const float* box_min, const float* box_max, const float* end,
                            int trace_kind, edict_rec_t* ignore_entity) {
    if (!Finite3(start) || !Finite3(end)) {
        // A move with no finite fraction: held where it is, as if in solid.
        trace_result_t stuck;
        std::memset(&stuck, 0, sizeof(stuck));
        stuck.fully_solid = stuck.started_solid = 1;
        VectorCopy(start, stuck.end_position);
        stuck.hit_entity = server_level.edict_base;
        return stuck;
    }

    trace_request_t request;
    std::memset(&request, 0, sizeof(request));
    request.result = SV_TraceAgainstEntity(server_level.edict_base, start, box_min, box_max, end);
    // The request keeps the caller's pointers, which stay valid because it is used up before this
    // function returns.
    request.start_ref = start;
    request.end_ref = end;
    request.box_min_ref = box_min;
    request.box_max_ref = box_max;
    request.trace_kind = trace_kind;
    request.ignore_entity = ignore_entity;

    if (trace_kind == TRACE_MISSILE) {
        for (int i = 0; i < 3; i++) {
            // Missiles meet monsters with a box 30 units wide, which makes them easier to hit;
            // walls still see the mover's real size.
            request.missile_min[i] = -15;
            request.missile_max[i] = 15;
        }
    } else {
        VectorCopy(box_min, request.missile_min);
        VectorCopy(box_max, request.missile_max);
    }
    // The box around the whole move, a unit wider on each side. Going from 0 to 100 with a box
    // from -16 to 16 gives -17 to 117. It uses the missile box, so monsters that only the larger
    // box would hit are not culled.
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            request.swept_min[i] = start[i] + request.missile_min[i] - 1;
            request.swept_max[i] = end[i] + request.missile_max[i] + 1;
        } else {
            request.swept_min[i] = end[i] + request.missile_min[i] - 1;
            request.swept_max[i] = start[i] + request.missile_max[i] + 1;
        }
    }

    if (server_level.areas_built) {
        bool done = false;
        TraceThroughArea(sv_area_nodes, &request, &done);
    }
    return request.result;
}

// Traces a move of no length, so only starting in solid can show. The world edict is returned as a
// plain yes, whatever was overlapped. A position that is not finite counts as stuck too.
edict_rec_t* SV_EntityStuck(edict_rec_t* edict) {
    trace_result_t trace =
        SV_TraceMove(edict->v.position, edict->v.box_min, edict->v.box_max, edict->v.position, TRACE_ALL, edict);
    return trace.started_solid ? server_level.edict_base : nullptr;
}
