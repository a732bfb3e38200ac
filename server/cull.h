// Player culling: a player no straight line from the viewer's eye reaches is left out of the
// viewer's snapshot, so a wall-hack sees nothing through walls.
#pragma once

struct edict_rec_t;
struct model_rec_t;
struct collision_hull_t;
struct trace_result_t;

// 1 when no point trace from the viewer's eye reaches the other player's position or a corner
// of his box.
int SV_PlayerHiddenByTrace(edict_rec_t* viewer, edict_rec_t* other);
// Non-zero when the trace of that box through the model's hulls was blocked.
int SV_CullTraceHull(model_rec_t* model, int hull_number, const float* start, const float* end, const float* box_min,
                     const float* box_max, trace_result_t* trace);
bool K1BSP_RecursiveHullCheck(const collision_hull_t* hull, int node_number, float start_fraction,
                              float end_fraction, const float* start, const float* end, trace_result_t* trace);
// The contents at a point, from a checked node number; negative zero lies in front of a plane.
int SV_HullPointContents(const collision_hull_t* hull, int node_number, const float* point);
