/*
 * Turns the visible part of the BSP world and the brush models standing in it into surface and
 * edge records in two shared pools. The potentially visible leaves have to be marked first. The
 * world walk then goes front to back, emitting faces and handing out rising sort keys, and brush
 * entities follow because they take the keys the walk left in the leaves. A brush model inside one
 * leaf has its faces emitted whole, while one that straddles nodes has them cut along the world's
 * planes, each piece taking its leaf's key. Clipper state is kept in globals for one face at a
 * time, so a face must be finished before the next begins.
 */
#include "soft/bsp_walk.h"

#include <cmath>

#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "render/entity_frag.h"
#include "render/light.h"
#include "render/renderer.h"
#include "soft/edge_list.h"
#include "soft/scene.h"

// Stamp for pvs_mark: a node or leaf counts as potentially visible only while its mark equals this
// number, so raising it drops all older marks at once.
int32_t r_vis_frame_count;
// Nonzero while brush entities are drawn: R_EmitFace then bypasses the edge cache and takes
// r_submodel_key instead of a fresh key.
int32_t r_in_submodel;
int32_t r_submodel_key;
const model_rec_t* emit_model;

int32_t r_faces_clipped;
int32_t r_polygon_count;
int32_t r_surfaces_short;
// Counts the edges of faces dropped for lack of edge room, whereas r_surfaces_short counts the
// dropped faces themselves.
int32_t r_edges_short;

namespace {

// The brush entity's clip flags.
int32_t entity_clip_flags;

// The brush-face clipper's lists for one face; the new vertices of its cuts.
brush_clip_edge_t clip_edges[BRUSH_CLIP_EDGES];
// Clip edges point straight into this array, so a cut vertex must stay put until the last piece of
// its face has been emitted.
float clip_vertices[BRUSH_CLIP_VERTICES][3];
int clip_edge_count;
int clip_vertex_count;
bool clip_abandoned;
world_face_t* clip_face;

// The distance of a point from a plane, by one coordinate for the axis-aligned ones.
float PlaneDistance(const float* point, const world_plane_t* plane) {
    if (plane->axis < 3) return point[plane->axis] - plane->distance;
    return DotProduct(point, plane->normal) - plane->distance;
}

// d is the eye's signed distance from the plane. A FACE_PLANE_BACK face looks against its plane's
// normal, so its test is mirrored, and an eye within the epsilon of the plane sees neither kind.
bool FacesEye(const world_face_t* face, float d) {
    return (face->flags & FACE_PLANE_BACK) ? d < -BACKFACE_EPSILON : d > BACKFACE_EPSILON;
}

// The active screen edges of the clip flags, linked left, right, top, bottom.
view_clip_plane_t* LinkClipPlanes(int32_t clip_flags) {
    view_clip_plane_t* first = nullptr;
    // Going from 3 down to 0 while prepending leaves the list in rising order: flags 5 give plane
    // 0, then plane 2. The links live in r_clip_planes itself, so a list holds only until the next
    // call.
    for (int i = 3; i >= 0; i--) {
        if (!(clip_flags & (1 << i))) continue;
        r_clip_planes[i].next = first;
        first = &r_clip_planes[i];
    }
    return first;
}

// 1/(the plane's distance from the eye); faces whose plane holds the eye get none.
bool FaceDistanceInverse(const world_face_t* face, float* distinv) {
    *distinv = 1.0f / (face->plane->distance - DotProduct(face->plane->normal, r_model_eye));
    // An eye exactly on the plane makes the division infinite, which would spoil the surface's 1/z
    // gradients, so the caller drops the face.
    return std::isfinite(*distinv);
}

// Clears what the edge clipper gathers over one face. It must run before the face's first edge, or
// the nearest 1/z and the exit flags of the previous face would leak in.
void BeginFace() {
    clipped_left = 0;
    clipped_right = 0;
    face_near_inv_z = 0;
    any_edge_emitted = 0;
    near_inv_z_only = 0;
    reuse_last_vertex = 0;
}

// The edges along the screen's left and right sides where the face left the view: the left one
// opens the face's spans, the right one only counts for its nearest 1/z.
void EmitClosingEdges(view_clip_plane_t* first) {
    // Both flags are read before any closing edge is emitted, so the decision rests on the face's
    // own edges alone.
    const bool left = clipped_left;
    const bool right = clipped_right;
    emitting_world_edge = EDGE_OWNER_NONE;
    if (left) {
        reuse_last_vertex = 0;
        // The edge lies on the left plane already, so clipping starts with the plane after it.
        // Plane 0 heads the list whenever its flag is set.
        R_ClipAndEmitEdge(left_exit_point, left_entry_point, first->next);
    }
    if (right) {
        reuse_last_vertex = 0;
        near_inv_z_only = 1;
        // Starting after plane 1 leaves just the top and bottom planes, where those are active.
        R_ClipAndEmitEdge(right_exit_point, right_entry_point, r_clip_planes[1].next);
    }
}

// Takes the next surface slot, and so must run after the face's edges: until then surface_cursor -
// surface_pool is the index those edges refer to.
void FillSurface(world_face_t* face, float distinv, int32_t key) {
    span_surface_t* surface = surface_cursor++;
    surface->data = static_cast<int32_t>(face - emit_model->faces);
    surface->near_inv_z = face_near_inv_z;
    surface->flags = face->flags;
    surface->from_submodel = r_in_submodel;
    surface->edge_balance = 0;
    surface->entity = r_current_entity;
    surface->key = key;
    surface->spans = 0;

    float n[3];
    R_VectorToViewAxes(face->plane->normal, n);
    // On a plane 1/z is linear across the screen. The steps are its change per pixel in u and v, v
    // being negated because it grows downwards, and the origin is the value at u = 0, v = 0, found
    // by stepping back from the projection centre.
    surface->inv_z_step_u = n[0] * r_proj_inv_scale_x * distinv;
    surface->inv_z_step_v = -n[1] * r_proj_inv_scale_y * distinv;
    surface->inv_z_origin = n[2] * distinv - r_proj_center_x * surface->inv_z_step_u -
                            r_proj_center_y * surface->inv_z_step_v;
    r_polygon_count++;
}

// The edge record made for this world edge earlier in the frame takes the face too.
void ReuseFrameEdge(uint32_t index) {
    edge_rec_t& edge = edge_pool[index];
    const uint32_t surface = static_cast<uint32_t>(surface_cursor - surface_pool);
    // Index 0 stands for no surface, so a zero first slot is free. An edge between two faces thus
    // ends up with one surface in each slot.
    if (!edge.surface_index[0]) edge.surface_index[0] = surface;
    else edge.surface_index[1] = surface;
    // A larger 1/z is nearer. The reused edge skips the clipper, so its nearest value has to be
    // merged in here.
    if (edge.near_inv_z > face_near_inv_z) face_near_inv_z = edge.near_inv_z;
    any_edge_emitted = 1;
}

// Whether the world edge's cache word settles it for this frame (skipped or reused).
bool UseCachedEdge(uint32_t number) {
    const uint32_t word = emit_model->edges[number].edge_cache_offset;
    // A clipped mark counts only in the frame that wrote it, since an edge out of view last frame
    // may be in view now.
    if (word & EDGE_CACHED_CLIPPED)
        return (word & EDGE_FRAME_MASK) == (static_cast<uint32_t>(r_frame_count) & EDGE_FRAME_MASK);
    // The word may be left from an earlier frame. The range test keeps the index within this
    // frame's records, and the owner test makes sure that the record there was made for this very
    // edge.
    if (word >= EDGE_FIRST && word < edge_cursor && edge_pool[word].owner == number) {
        ReuseFrameEdge(word);
        return true;
    }
    return false;
}

// Returns 1 for a box wholly in front, 2 for wholly behind and 3 for both. With an axial plane at
// 64, a box from 70 to 90 gives 1 and one from 50 to 90 gives 3.
int32_t BoxSidesOfEntity(const world_node_t* node, const float* box_min, const float* box_max) {
    const world_plane_t* plane = node->plane;
    if (plane->axis < 3) {
        if (plane->distance <= box_min[plane->axis]) return 1;
        if (plane->distance >= box_max[plane->axis]) return 2;
        return 3;
    }
    return BoxOnPlaneSide(box_min, box_max, plane);
}

int32_t CountClipEdges(const brush_clip_edge_t* edges) {
    int32_t count = 0;
    for (; edges; edges = edges->next) count++;
    return count;
}

// The limit is the highest count that still leaves room for the edges about to be added. Setting
// clip_abandoned also stops the callers further up the recursion from emitting more pieces.
bool OutOfClipEdges(int limit) {
    if (clip_edge_count <= limit) return false;
    Console_Print("Out of edges for bmodel\n");
    clip_abandoned = true;
    return true;
}

// Splits the outline by the node's plane into a front and a back list, closes both along the cut,
// and passes each down its child until it reaches a leaf. Edges are relinked in place, so the
// incoming list is used up.
void ClipBrushPolygon(brush_clip_edge_t* edges, world_node_t* node) {
    // The world's plane in the model's frame.
    const world_plane_t* world_plane = node->plane;
    const float* origin = cl_render_list.entities[r_current_entity]->origin;
    float normal[3];
    for (int i = 0; i < 3; i++) normal[i] = DotProduct(r_entity_rotation[i], world_plane->normal);
    // Moving the plane by the entity's origin spares moving each vertex: a plane at x = 100 and an
    // origin at x = 30 give a distance of 70.
    const float distance = world_plane->distance - DotProduct(origin, world_plane->normal);

    brush_clip_edge_t* sides[2] = {nullptr, nullptr};
    const float* front_enter = nullptr;
    const float* front_exit = nullptr;
    bool split = false;
    for (brush_clip_edge_t* edge = edges; edge;) {
        // Saved first, because putting the edge on a side list overwrites its link.
        brush_clip_edge_t* next = edge->next;
        const float last_distance = DotProduct(edge->start, normal) - distance;
        // A point exactly on the plane counts as behind, here and for the edge's end, so both
        // tests agree on a shared vertex.
        const int last_side = last_distance > 0 ? 0 : 1;
        const float end_distance = DotProduct(edge->end, normal) - distance;
        const int side = end_distance > 0 ? 0 : 1;
        if (side == last_side) {
            edge->next = sides[side];
            sides[side] = edge;
            edge = next;
            continue;
        }
        if (clip_vertex_count >= BRUSH_CLIP_VERTICES - 1) {
            clip_abandoned = true;
            return;
        }
        // The ends lie on different sides, so the divisor cannot be zero. Distances of 6 and -2
        // give 6 / 8 = 0.75, a cut three quarters of the way along.
        const float fraction = last_distance / (last_distance - end_distance);
        float* cut = clip_vertices[clip_vertex_count++];
        for (int i = 0; i < 3; i++) cut[i] = edge->start[i] + fraction * (edge->end[i] - edge->start[i]);
        if (OutOfClipEdges(BRUSH_CLIP_EDGES - 2)) return;
        brush_clip_edge_t* first_half = &clip_edges[clip_edge_count];
        brush_clip_edge_t* second_half = &clip_edges[clip_edge_count + 1];
        clip_edge_count += 2;
        *first_half = {edge->start, cut, sides[last_side]};
        sides[last_side] = first_half;
        *second_half = {cut, edge->end, sides[side]};
        sides[side] = second_half;
        // An edge ending in front brings the outline into the front side at this cut; otherwise
        // the outline leaves it here.
        if (side == 0) front_enter = cut;
        else front_exit = cut;
        split = true;
        edge = next;
    }

    // The cut runs along the plane on both sides, in opposite directions.
    if (split && front_enter && front_exit) {
        if (OutOfClipEdges(BRUSH_CLIP_EDGES - 3)) return;
        brush_clip_edge_t* front = &clip_edges[clip_edge_count];
        brush_clip_edge_t* back = &clip_edges[clip_edge_count + 1];
        clip_edge_count += 2;
        *front = {front_exit, front_enter, sides[0]};
        sides[0] = front;
        *back = {front_enter, front_exit, sides[1]};
        sides[1] = back;
    }

    // The flag is tested on each pass since the recursion for the front piece may have set it. The
    // edge and vertex counts are not wound back in between, because the back list still uses those
    // entries.
    for (int i = 0; i < 2 && !clip_abandoned; i++) {
        if (!sides[i]) continue;
        world_node_common_t* child = node->children[i];
        if (child->pvs_mark != r_vis_frame_count) continue;
        if (!IsLeaf(child)) {
            ClipBrushPolygon(sides[i], AsNode(child));
        } else if (child->contents != CONT_SOLID) {
            // R_WalkNode writes the leaf's key, so the world must be walked before brush entities
            // are drawn.
            r_submodel_key = AsLeaf(child)->sort_key;
            R_EmitClippedFace(sides[i], clip_face);
        }
    }
}

void DrawBrushEntity(int32_t index) {
    scene_entity_t* entity = cl_render_list.entities[index];
    model_rec_t* model = entity->model;
    const int32_t clip_flags = R_BrushBoxClipFlags(entity->origin, entity->angles, model);
    // Nothing shared has been changed yet, so this return has nothing to restore.
    if (clip_flags == CLIP_FLAGS_REJECTED) return;

    entity_clip_flags = clip_flags;
    r_current_entity = index;
    currententity = entity;
    VectorSubtract(r_eye_origin, entity->origin, r_model_eye);
    emit_model = model;
    R_RotateBrushModel();

    if (model->face_start != 0) {
        for (int k = 0; k < DYN_LIGHT_SLOTS; k++) {
            const dyn_light_t& light = cl_dyn_lights[k];
            if (!R_DynamicLightIsLive(light)) continue;
            // Light slot k is marked as bit k, starting from the model's own root node.
            R_MarkDynamicLights(&light, 1u << k, model->nodes + model->hulls[0].root_node, model);
        }
    }

    float box_min[3];
    float box_max[3];
    VectorAdd(entity->origin, model->bounds_min, box_min);
    VectorAdd(entity->origin, model->bounds_max, box_max);
    world_node_common_t* top = R_FindEntityTopNode(box_min, box_max);
    // Without a top node the entity's box reaches no visible open leaf from here, so no face is
    // emitted, but the view state below must still be restored.
    if (top) {
        for (int i = 0; i < model->face_count; i++) {
            world_face_t* face = &model->faces[model->face_start + i];
            if (!FacesEye(face, DotProduct(r_model_eye, face->plane->normal) - face->plane->distance)) continue;
            // The whole box fits in one leaf, so a single key serves each face and no cutting is
            // needed.
            if (IsLeaf(top)) {
                r_submodel_key = AsLeaf(top)->sort_key;
                R_EmitFace(face, clip_flags);
            } else {
                R_ClipBrushFace(face, AsNode(top));
            }
        }
    }

    // The eye, and the axes it is used with, are per entity. They go back to the base values
    // before R_RotateScreenEdges so that the next entity starts from the world's view.
    VectorCopy(r_base_view_forward, r_view_forward);
    VectorCopy(r_base_view_right, r_view_right);
    VectorCopy(r_base_view_up, r_view_up);
    VectorCopy(r_base_model_eye, r_model_eye);
    R_RotateScreenEdges();
}

} // namespace

void R_MarkVisibleLeaves() {
    // The marks depend only on the leaf the eye is in, so they stay valid while it does not
    // change.
    if (r_old_view_leaf == r_view_leaf) return;
    r_vis_frame_count++;
    r_old_view_leaf = r_view_leaf;
    model_rec_t* world = cl.world;
    const uint8_t* row = Mod_LeafVisibility(r_view_leaf, world);
    for (int32_t i = 0; i < world->leaf_count; i++) {
        // Bit i stands for leaf i + 1, leaf 0 having no bit: i = 10 tests bit 2 of byte 1 and
        // marks leaf 11.
        if (!(row[i >> 3] & (1 << (i & 7)))) continue;
        world_node_common_t* node = &world->leaves[i + 1];
        do {
            // A marked node has all its ancestors marked already, so the climb can stop.
            if (node->pvs_mark == r_vis_frame_count) break;
            node->pvs_mark = r_vis_frame_count;
            node = node->parent;
        } while (node);
    }
}

void R_WalkWorld() {
    r_current_entity = SURFACE_ENTITY_WORLD;
    VectorCopy(r_eye_origin, r_model_eye);
    emit_model = cl.world;
    R_WalkNode(cl.world->nodes, CLIP_FLAGS_ALL);
}

// Recurses into the child on the eye's side, emits the node's own faces, then loops on to the far
// child. Keys therefore rise with depth from the eye, and only near children deepen the stack.
void R_WalkNode(world_node_common_t* node, int32_t clip_flags) {
    for (;;) {
        if (node->contents == CONT_SOLID || node->pvs_mark != r_vis_frame_count) return;

        if (clip_flags) {
            for (int i = 0; i < 4; i++) {
                if (!(clip_flags & (1 << i))) continue;
                const int* corners = r_frustum_corners[i];
                const view_clip_plane_t& plane = r_clip_planes[i];
                float reject[3];
                float accept[3];
                for (int j = 0; j < 3; j++) {
                    // The first three indices pick the box corner farthest along the plane's
                    // normal, the last three the nearest. If even the farthest is outside, the
                    // whole box is; if the nearest is inside, the plane's bit is dropped for
                    // everything below, since child boxes lie within this one.
                    reject[j] = node->box[corners[j]];
                    accept[j] = node->box[corners[3 + j]];
                }
                if (DotProduct(reject, plane.normal) - plane.distance <= 0) return;
                if (DotProduct(accept, plane.normal) - plane.distance >= 0) clip_flags &= ~(1 << i);
            }
        }

        if (IsLeaf(node)) {
            world_leaf_t* leaf = AsLeaf(node);
            // Stamps the leaf's faces for this frame. Nodes test the stamp only after their near
            // side has been walked, so a face reached through no visited leaf is skipped.
            for (int32_t i = 0; i < leaf->markface_count; i++) leaf->first_markface[i]->frame_mark = r_frame_count;
            if (leaf->fragments) R_StoreEfrags(leaf->fragments);
            leaf->sort_key = next_surface_key++;
            return;
        }

        world_node_t* n = AsNode(node);
        const float d = PlaneDistance(r_model_eye, n->plane);
        const int side = d >= 0 ? 0 : 1;
        R_WalkNode(n->children[side], clip_flags);
        if (n->face_count) {
            for (int i = 0; i < n->face_count; i++) {
                world_face_t* face = &cl.world->faces[n->face_start + i];
                if (face->frame_mark == r_frame_count && FacesEye(face, d)) R_EmitFace(face, clip_flags);
            }
            next_surface_key++;
        }
        node = n->children[!side];
    }
}

void R_EmitFace(world_face_t* face, int32_t clip_flags) {
    if (surface_cursor >= surface_pool_end) {
        r_surfaces_short++;
        return;
    }
    // The 4 leaves room beyond the face's own edges, as for those closing the screen's sides.
    // Testing before the first edge means a face is never left half emitted.
    if (edge_cursor + static_cast<uint32_t>(face->surface_edge_count) + 4 >= edge_pool_end) {
        r_edges_short += face->surface_edge_count;
        return;
    }
    float distinv;
    if (!FaceDistanceInverse(face, &distinv)) return;

    r_faces_clipped++;
    view_clip_plane_t* first = LinkClipPlanes(clip_flags);
    BeginFace();

    const world_edge_t* edges = emit_model->edges;
    const world_vertex_t* vertices = emit_model->vertices;
    for (int32_t i = 0; i < face->surface_edge_count; i++) {
        const int32_t e = emit_model->surface_edges[face->surface_edge_start + i];
        // The sign gives the direction: -7 means edge 7 walked from its vertex 1 to its vertex 0.
        const uint32_t number = static_cast<uint32_t>(e < 0 ? -e : e);
        // The cache knows an edge by its number alone, which cannot tell apart two entities
        // sharing a model, so brush models clip each edge afresh.
        if (!r_in_submodel && UseCachedEdge(number)) {
            // A cached edge did not pass through the clipper, so the last vertex held there is not
            // where the next edge starts.
            reuse_last_vertex = 0;
            continue;
        }
        const world_edge_t& edge = edges[number];
        const float* start = vertices[edge.vertex[e < 0 ? 1 : 0]].position;
        const float* end = vertices[edge.vertex[e < 0 ? 0 : 1]].position;
        // Preset to the index the next record would get, and stored back after the call so that
        // the edge keeps whatever the clipper left in it.
        edge_cache_word = edge_cursor;
        emitting_world_edge = number;
        R_ClipAndEmitEdge(start, end, first);
        emit_model->edges[number].edge_cache_offset = edge_cache_word;
        reuse_last_vertex = 1;
    }
    EmitClosingEdges(first);
    // The face lies wholly outside the view, so it uses up neither a surface slot nor a sort key.
    if (!any_edge_emitted) return;
    FillSurface(face, distinv, r_in_submodel ? r_submodel_key : next_surface_key++);
}

void R_EmitClippedFace(brush_clip_edge_t* edges, world_face_t* face) {
    if (surface_cursor >= surface_pool_end) {
        r_surfaces_short++;
        return;
    }
    // The pieces gain edges where they were cut: count the piece's own.
    const int32_t count = CountClipEdges(edges);
    if (edge_cursor + static_cast<uint32_t>(count) + 4 >= edge_pool_end) {
        r_edges_short += count;
        return;
    }
    float distinv;
    if (!FaceDistanceInverse(face, &distinv)) return;

    r_faces_clipped++;
    view_clip_plane_t* first = LinkClipPlanes(entity_clip_flags);
    BeginFace();
    emitting_world_edge = EDGE_OWNER_NONE;
    // Cutting prepends edges to the lists, so neighbours need not share a vertex; unlike
    // R_EmitFace, this loop does not set reuse_last_vertex.
    for (brush_clip_edge_t* edge = edges; edge; edge = edge->next) R_ClipAndEmitEdge(edge->start, edge->end, first);
    EmitClosingEdges(first);
    if (!any_edge_emitted) return;
    FillSurface(face, distinv, r_submodel_key);
}

void R_ClipBrushFace(world_face_t* face, world_node_t* top) {
    // Loaded faces have at least one edge; a face of more than the list holds is not drawn.
    if (face->surface_edge_count > BRUSH_CLIP_EDGES - 2) {
        Console_Print("Out of edges for bmodel\n");
        return;
    }
    clip_edge_count = 0;
    clip_vertex_count = 0;
    clip_abandoned = false;
    clip_face = face;
    brush_clip_edge_t* list = nullptr;
    const world_vertex_t* vertices = emit_model->vertices;
    // Running backwards while prepending leaves the list in the face's own edge order.
    for (int32_t i = face->surface_edge_count - 1; i >= 0; i--) {
        const int32_t e = emit_model->surface_edges[face->surface_edge_start + i];
        const world_edge_t& edge = emit_model->edges[e < 0 ? -e : e];
        brush_clip_edge_t* clip = &clip_edges[clip_edge_count++];
        clip->start = vertices[edge.vertex[e < 0 ? 1 : 0]].position;
        clip->end = vertices[edge.vertex[e < 0 ? 0 : 1]].position;
        clip->next = list;
        list = clip;
    }
    ClipBrushPolygon(list, top);
}

// Returns the screen planes that the model may cross as bits, or CLIP_FLAGS_REJECTED when it is
// wholly outside one of them.
int32_t R_BrushBoxClipFlags(const float* origin, const float* angles, const model_rec_t* model) {
    int32_t clip_flags = 0;
    // The stored bounds do not fit a turned model, so a sphere round the origin is tested instead.
    // With radius 50, a distance of -60 rejects, 20 sets the plane's bit and 80 leaves it clear.
    if (angles[0] != 0 || angles[1] != 0 || angles[2] != 0) {
        for (int i = 0; i < 4; i++) {
            const float d = DotProduct(origin, r_clip_planes[i].normal) - r_clip_planes[i].distance;
            if (d <= -model->radius) return CLIP_FLAGS_REJECTED;
            if (d <= model->radius) clip_flags |= 1 << i;
        }
        return clip_flags;
    }
    float box[6];
    for (int j = 0; j < 3; j++) {
        box[j] = origin[j] + model->bounds_min[j];
        box[3 + j] = origin[j] + model->bounds_max[j];
    }
    for (int i = 0; i < 4; i++) {
        const int* corners = r_frustum_corners[i];
        const view_clip_plane_t& plane = r_clip_planes[i];
        float reject[3];
        float accept[3];
        for (int j = 0; j < 3; j++) {
            reject[j] = box[corners[j]];
            accept[j] = box[corners[3 + j]];
        }
        if (DotProduct(reject, plane.normal) - plane.distance <= 0) return CLIP_FLAGS_REJECTED;
        if (DotProduct(accept, plane.normal) - plane.distance <= 0) clip_flags |= 1 << i;
    }
    return clip_flags;
}

// Descends while the box stays on one side of each plane and returns the first node that splits
// it, or the leaf that holds it. An unmarked node or a solid leaf on the way gives null.
world_node_common_t* R_FindEntityTopNode(const float* box_min, const float* box_max) {
    world_node_common_t* node = cl.world->nodes;
    for (;;) {
        if (node->pvs_mark != r_vis_frame_count) return nullptr;
        if (IsLeaf(node)) return node->contents == CONT_SOLID ? nullptr : node;
        world_node_t* n = AsNode(node);
        const int32_t sides = BoxSidesOfEntity(n, box_min, box_max);
        if (sides == 1) node = n->children[0];
        else if (sides == 2) node = n->children[1];
        else return node;
    }
}

void R_DrawBrushEntities() {
    if (r_drawentities.number == 0.0f) return;
    r_in_submodel = 1;
    for (int32_t i = 0; i < cl_render_list.count; i++) {
        const scene_entity_t* entity = cl_render_list.entities[i];
        if (!entity->model || entity->model->kind != MODEL_BRUSH) continue;
        DrawBrushEntity(i);
    }
    // Later emitting must find the world as the current model again, with its edge cache and
    // running keys back in use.
    r_in_submodel = 0;
    r_current_entity = SURFACE_ENTITY_WORLD;
    currententity = &cl_entity_slots[0];
    emit_model = cl.world;
}
