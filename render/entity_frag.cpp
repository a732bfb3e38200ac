/*
 * Threads an entity into the world leaves its box touches, with records taken from
 * cl.free_fragments. A record sits on two singly linked lists at once: the entity's, through
 * next_of_entity, and the leaf's, through next_in_leaf. Linking fills both, unlinking takes the
 * records off both and returns them to the free list, and R_StoreEfrags walks a leaf's list to
 * fill cl_render_list. The recursive walk shares its box and tail pointer through linking, so only
 * one entity can be linked at a time.
 */
#include "render/entity_frag.h"

#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "render/renderer.h"

namespace {

struct link_state_t {
    scene_entity_t* entity;
    // Address of the pointer that receives the next record: entity->fragments at first, then the
    // previous record's next_of_entity.
    entity_frag_t** last_link;
    float box_min[3];
    float box_max[3];
    world_node_common_t* split_node;
};
link_state_t linking;

// 1 wholly in front, 2 wholly behind, 3 both.
int BoxSides(const world_node_t* node) {
    const world_plane_t* plane = node->plane;
    // One coordinate decides for an axial plane: a box from 10 to 20 gives 1 at distance 10, 2 at
    // distance 20 and 3 at distance 15.
    if (plane->axis < 3) {
        if (plane->distance <= linking.box_min[plane->axis]) return 1;
        if (plane->distance >= linking.box_max[plane->axis]) return 2;
        return 3;
    }
    return BoxOnPlaneSide(linking.box_min, linking.box_max, plane);
}

void LinkBoxIntoLeaves(world_node_common_t* node) {
    for (;;) {
        if (node->contents == CONT_SOLID) return;
        if (IsLeaf(node)) {
            world_leaf_t* leaf = AsLeaf(node);
            // Still null here only if no plane cut the box on the way down.
            if (!linking.split_node) linking.split_node = node;
            entity_frag_t* fragment = cl.free_fragments;
            // An empty free list ends this branch only; the records linked so far stay valid,
            // since the entity's list is terminated after each addition.
            if (!fragment) {
                Console_Print("Too many efrags!\n");
                return;
            }
            cl.free_fragments = fragment->next_of_entity;
            fragment->entity = linking.entity;
            *linking.last_link = fragment;
            linking.last_link = &fragment->next_of_entity;
            fragment->next_of_entity = nullptr;
            fragment->leaf = leaf;
            fragment->next_in_leaf = leaf->fragments;
            leaf->fragments = fragment;
            return;
        }
        world_node_t* n = AsNode(node);
        int sides = BoxSides(n);
        if (sides == 3 && !linking.split_node) linking.split_node = n;
        if (sides == 3) {
            // Recursion takes the front child and the loop goes on with the back one, so both
            // sides share the tail in linking.last_link.
            LinkBoxIntoLeaves(n->children[0]);
            node = n->children[1];
        } else if (sides == 1) {
            node = n->children[0];
        } else if (sides == 2) {
            node = n->children[1];
        } else {
            return; // a box of NaN touches nothing
        }
    }
}

} // namespace

void R_LinkEntityFragments(scene_entity_t* entity) {
    if (!entity->model || entity == &cl_entity_slots[0] || !cl.world || !cl.world->nodes) return;
    linking.entity = entity;
    // Writing starts at the list head, so an entity that already has fragments must be unlinked
    // first, or its old records would stay in their leaves with no way back from the entity.
    linking.last_link = &entity->fragments;
    linking.split_node = nullptr;
    VectorAdd(entity->origin, entity->model->bounds_min, linking.box_min);
    VectorAdd(entity->origin, entity->model->bounds_max, linking.box_max);
    LinkBoxIntoLeaves(cl.world->nodes);
    entity->split_node = linking.split_node;
}

void R_UnlinkEntityFragments(scene_entity_t* entity) {
    entity_frag_t* fragment = entity->fragments;
    while (fragment) {
        // The leaf's list has no back links, so the pointer to this record is found by walking
        // from the head.
        for (entity_frag_t** link = &fragment->leaf->fragments; *link; link = &(*link)->next_in_leaf) {
            if (*link == fragment) {
                *link = fragment->next_in_leaf;
                break;
            }
        }
        // Saved first, because the free list reuses next_of_entity.
        entity_frag_t* next = fragment->next_of_entity;
        fragment->next_of_entity = cl.free_fragments;
        cl.free_fragments = fragment;
        fragment = next;
    }
    entity->fragments = nullptr;
}

void R_StoreEfrags(entity_frag_t* fragments) {
    for (entity_frag_t* fragment = fragments; fragment; fragment = fragment->next_in_leaf) {
        scene_entity_t* entity = fragment->entity;
        int32_t kind = entity->model->kind;
        if (kind != MODEL_BRUSH && kind != MODEL_SPRITE && kind != MODEL_ALIAS)
            Sys_FatalError("R_StoreEfrags: Bad entity type %d\n", kind);
        // The mark keeps an entity that spans several visible leaves from being added twice. A
        // full list leaves it out, unmarked.
        if (entity->frame_mark != r_frame_count && cl_render_list.count < RENDER_LIST_SIZE) {
            cl_render_list.entities[cl_render_list.count++] = entity;
            entity->frame_mark = r_frame_count;
        }
    }
}
