// World collision: the area tree of linked edicts, trigger touches, point contents and hull
// traces against the map and every solid edict.
#pragma once

#include <cstdint>

struct edict_rec_t;
struct collision_hull_t;

// An edict's link in an area-tree node's list; prev_link is null while unlinked.
struct area_link_t {
    area_link_t* prev_link;
    area_link_t* next_link;
};

constexpr int AREA_NODE_COUNT = 32;
constexpr int AREA_TREE_DEPTH = 4;
// How far a crossing point stays off the plane it crossed.
constexpr float DIST_EPSILON = 0.03125f;

struct area_tree_node_t {
    int32_t split_axis; // 0 x, 1 y, -1 a leaf
    float split_at;
    area_tree_node_t* child_nodes[2]; // [0] above split_at, [1] below
    area_link_t trigger_list;         // SOLID_TOUCH_ONLY edicts
    area_link_t solid_list;           // every other linked edict
};

struct trace_plane_t {
    float surface_normal[3];
    float distance;
};

struct trace_result_t {
    int32_t fully_solid;   // the whole move lay in solid
    int32_t started_solid; // the start point was in solid
    int32_t reached_open;  // the move passed an empty leaf
    int32_t reached_water; // the move passed a non-solid, non-empty leaf
    float completed_fraction; // 1: not blocked
    float end_position[3];
    trace_plane_t hit_plane;
    edict_rec_t* hit_entity; // null when nothing was hit
};

enum : int { TRACE_ALL = 0, TRACE_NO_MONSTERS = 1, TRACE_MISSILE = 2 };

// The state of one SV_TraceMove.
struct trace_request_t {
    float swept_min[3];
    float swept_max[3];
    const float* box_min_ref;
    const float* box_max_ref;
    float missile_min[3];
    float missile_max[3];
    const float* start_ref;
    const float* end_ref;
    trace_result_t result;
    int32_t trace_kind;
    edict_rec_t* ignore_entity;
};

extern area_tree_node_t sv_area_nodes[AREA_NODE_COUNT];

// Prepares the box hull and builds the area tree over the map's bounds; every link starts empty.
void SV_BuildWorldAreas();
// No area tree: every node and link forgotten (the links lie in the level's edicts).
void SV_ResetWorld();
void SV_UnlinkFromArea(edict_rec_t* edict);
void SV_RelinkEntity(edict_rec_t* edict, bool touch_triggers);
void SV_TouchLinks(edict_rec_t* edict, area_tree_node_t* node);

// Map hull 0, with the currents reported as CONT_WATER.
int SV_ContentsAtPoint(const float* point);
// Node numbers are trusted. Uses nothing but its arguments (the client traces its own map).
int SV_HullPointContentsUnchecked(const collision_hull_t* hull, int node_number, const float* point);
// What tells the hull traces apart: how a point's contents are found, the fatal text for a node
// number out of range, and whether backing up past the start is reported.
struct hull_walker_t {
    int (*point_contents)(const collision_hull_t* hull, int node_number, const float* point);
    const char* bad_node_text;
    bool note_backup_past_zero;
};
// The one hull trace the world and player culling share.
bool SV_WalkHullCheck(const hull_walker_t& walker, const collision_hull_t* hull, int node_number,
                      float start_fraction, float end_fraction, const float* start, const float* end,
                      trace_result_t* trace);
// True when the segment is entirely clear in that subtree. Uses nothing but its arguments.
bool SV_RecursiveHullCheck(const collision_hull_t* hull, int node_number, float start_fraction, float end_fraction,
                           const float* start, const float* end, trace_result_t* trace);

// The hull to trace a mover of that box against the edict, and the hull's offset. A box hull
// stays valid only until the next call.
const collision_hull_t* SV_ChooseEntityHull(edict_rec_t* edict, const float* box_min, const float* box_max,
                                            float* offset);
trace_result_t SV_TraceAgainstEntity(edict_rec_t* edict, const float* start, const float* box_min,
                                     const float* box_max, const float* end);
trace_result_t SV_TraceMove(const float* start, const float* box_min, const float* box_max, const float* end,
                            int trace_kind, edict_rec_t* ignore_entity);
// The world edict when the edict's box at its position is in solid, else null.
edict_rec_t* SV_EntityStuck(edict_rec_t* edict);
