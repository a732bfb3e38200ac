// Which world and brush-model faces the edge lists see each frame, in which order: the leaves
// visible from the view leaf are marked, the world is walked front to back with frustum culling,
// and every face that looks towards the eye is clipped into screen edges with one surface record.
// Brush entities are turned into the view's frame; where one straddles world planes its faces
// are cut along the world's tree so that the pieces sort against the world.
#pragma once

#include <cstdint>

#include "core/model.h"

struct view_clip_plane_t;

// The clip flags of a box against the four screen edges: bit i, plane i still to test.
constexpr int32_t CLIP_FLAGS_ALL = 15;
constexpr int32_t CLIP_FLAGS_REJECTED = 16;
// Faces whose plane passes this close to the eye are not drawn from the node walk.
constexpr float BACKFACE_EPSILON = 0.01f;

// The per-face lists of the brush-face clipper.
constexpr int BRUSH_CLIP_EDGES = 3000;
constexpr int BRUSH_CLIP_VERTICES = 1000;

// Raised whenever the view leaf changes; marks on nodes and leaves equal to it are this view's.
extern int32_t r_vis_frame_count;
// Set while brush entities are drawn: faces sort by their leaf's key and reuse no world edge.
extern int32_t r_in_submodel;
// The key the faces of the brush entity being drawn take (their leaf's).
extern int32_t r_submodel_key;
// The model whose faces, edges and vertices R_EmitFace reads: the world, or the brush entity's.
extern const model_rec_t* emit_model;

// Per-frame counts for the statistics prints.
extern int32_t r_faces_clipped;
extern int32_t r_polygon_count;
extern int32_t r_surfaces_short;
extern int32_t r_edges_short;

// Marks the leaves and nodes the view leaf can see; nothing while the view leaf stays the same.
void R_MarkVisibleLeaves();
void R_WalkWorld();
void R_WalkNode(world_node_common_t* node, int32_t clip_flags);
void R_DrawBrushEntities();
// Clips a face of the current model against the active screen edges into edges and a surface.
void R_EmitFace(world_face_t* face, int32_t clip_flags);

// An edge of a brush face being cut along the world's planes.
struct brush_clip_edge_t {
    const float* start;
    const float* end;
    brush_clip_edge_t* next;
};
void R_EmitClippedFace(brush_clip_edge_t* edges, world_face_t* face);
void R_ClipBrushFace(world_face_t* face, world_node_t* top);
// The entity's box against the frustum: clip flags, or CLIP_FLAGS_REJECTED.
int32_t R_BrushBoxClipFlags(const float* origin, const float* angles, const model_rec_t* model);
// The first world node whose plane cuts the box, the one visible leaf holding it, or null.
world_node_common_t* R_FindEntityTopNode(const float* box_min, const float* box_max);
