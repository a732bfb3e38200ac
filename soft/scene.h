// The software scene renderer: start-up, the per-map reset and the frame (its set-up, the edge
// drawing of the world and brush entities, models, the view weapon, particles, the warp, the
// contents shift and the statistics prints), with the state the walk and the rasteriser read.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "soft/edge_list.h"

struct scene_entity_t;
struct world_leaf_t;

// Projection, recomputed at each view change.
extern float r_proj_center_x;
extern float r_proj_center_y;
extern float r_proj_scale_x;
extern float r_proj_scale_y;
extern float r_proj_inv_scale_x;
extern float r_proj_inv_scale_y;
// The scales less a three-pixel margin on each side, for the particle projection.
extern float r_proj_shrunk_scale_x;
extern float r_proj_shrunk_scale_y;
// The aspect the view change was given: the y scale over the x scale.
extern float r_proj_aspect;
// The alias rasteriser's texture-space scale of the view rectangle.
extern float r_model_tex_scale;

// The frame's eye; r_model_eye is the eye relative to the model being drawn (the world: the eye).
extern float r_eye_origin[3];
extern float r_model_eye[3];
// The frame's view axes and eye as they were before any brush entity turned them.
extern float r_base_view_forward[3];
extern float r_base_view_right[3];
extern float r_base_view_up[3];
extern float r_base_model_eye[3];

// The underwater view is drawn here (320 x 200) while r_warp_active is set.
constexpr int WARP_WIDTH = 320;
constexpr int WARP_HEIGHT = 200;
extern int32_t r_warp_active;
extern uint8_t* r_warp_source;

// Surface-cache blocks built since the last "r_speeds" print.
extern int32_t r_cache_blocks_built;
// Whose faces are being drawn: SURFACE_ENTITY_WORLD or an index in the frame's render list.
extern int32_t r_current_entity;

// The screen edges in the current model's space (left, right, top, bottom), and per plane the
// box corners (indexes into min x, y, z, max x, y, z) farthest behind it and farthest in front.
extern view_clip_plane_t r_clip_planes[4];
extern int r_frustum_corners[4][6];
// The current brush entity's rotation: model space = r_entity_rotation x world space.
extern float r_entity_rotation[3][3];

extern world_leaf_t* r_view_leaf;
extern world_leaf_t* r_old_view_leaf;
// Alias models drawn this frame, and the most surfaces and edges any frame of the map used.
extern int32_t r_alias_models_drawn;
extern int32_t r_most_surfaces_used;
extern int32_t r_most_edges_used;

// The lighting an alias model is drawn with.
struct model_lighting_t {
    int32_t ambient;
    int32_t directed;
    const float* direction; // world direction of the light
};

extern cvar_rec_t r_draworder;
extern cvar_rec_t r_speeds;
extern cvar_rec_t r_timegraph;
extern cvar_rec_t r_graphheight;
extern cvar_rec_t r_drawflat;
extern cvar_rec_t r_ambient;
extern cvar_rec_t r_clearcolor;
extern cvar_rec_t r_waterwarp;
extern cvar_rec_t r_fullbright;
extern cvar_rec_t r_drawentities;
extern cvar_rec_t r_drawviewmodel;
extern cvar_rec_t r_truegunangle;
extern cvar_rec_t r_polymodelstats;
extern cvar_rec_t r_dspeeds;
extern cvar_rec_t r_reportsurfout;
extern cvar_rec_t r_maxsurfs;
extern cvar_rec_t r_numsurfs;
extern cvar_rec_t r_reportedgeout;
extern cvar_rec_t r_maxedges;
extern cvar_rec_t r_numedges;
extern cvar_rec_t r_aliastransbase;
extern cvar_rec_t r_aliastransadj;

// The edge drawing's own arrays, used when the map's pools are not on the hunk.
constexpr int STACK_EDGES = 2400;
constexpr int STACK_SURFACES = 800;
// The most records the pool variables may ask for.
constexpr int32_t MAX_POOL_RECORDS = 1048576;

// Where an entity of the frame's render list stands.
void R_EntityOrigin(int32_t entity, float* origin);
// Turns r_view_forward, r_view_right, r_view_up and r_model_eye into the current entity's frame.
void R_RotateBrushModel();
// Turns the screen-edge planes into the current model's space for the current view axes.
void R_RotateScreenEdges();
void R_BuildFrustumCornerIndexes();

void R_BeginViewFrame();
void R_RenderViewFrame();
void R_DrawWorldEdges();
void R_DrawEntityModels();
void R_DrawWeaponModel();
void R_DrawTimeGraph(double frame_start);
// The "r_speeds", "r_dspeeds", model-count and shortage prints of the frame.
void R_PrintStatistics();

// Drawn by the particle code.
void R_DrawAndMoveParticles();
