/*
 * Drives one software-rendered view from start to finish and keeps the state its drawers share.
 * R_Setup registers the variables, R_StartMap chooses the edge and surface pools for a map, and
 * R_RenderView then draws a frame: view set-up, leaf marking, world and brush edges in one scan,
 * sprites and alias models, the weapon, particles, then the warp and the statistics. The drawers
 * read the eye and axes from globals, so code that moves r_model_eye for one model has to put back
 * the r_base_ copy before the next. Sound is mixed between phases unless r_dspeeds is timing them.
 */
#include "soft/scene.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "devices/sound.h"
#include "render/light.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "render/time_refresh.h"
#include "server/server.h"
#include "soft/alias.h"
#include "soft/bsp_walk.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/sky.h"
#include "soft/sprite.h"
#include "soft/special_spans.h"
#include "soft/surface_cache.h"
#include "soft/view_geometry.h"
#include "soft/warp.h"

float r_proj_center_x;
float r_proj_center_y;
float r_proj_scale_x;
float r_proj_scale_y;
float r_proj_inv_scale_x;
float r_proj_inv_scale_y;
float r_proj_shrunk_scale_x;
float r_proj_shrunk_scale_y;
float r_proj_aspect;
float r_model_tex_scale;

float r_eye_origin[3];
float r_model_eye[3];
// Copies of the axes and eye taken by R_BeginViewFrame, before entity drawing shifts or turns the
// live ones; the model drawers here restore r_model_eye from them.
float r_base_view_forward[3];
float r_base_view_right[3];
float r_base_view_up[3];
float r_base_model_eye[3];

int32_t r_warp_active;
uint8_t* r_warp_source;

int32_t r_frame_count;
int32_t r_cache_blocks_built;
int32_t r_current_entity = SURFACE_ENTITY_WORLD;

view_clip_plane_t r_clip_planes[4];
// Per clip plane, six indexes into a box stored as three minimums then three maximums: the reject
// corner's x, y and z, then the accept corner's.
int r_frustum_corners[4][6];
float r_entity_rotation[3][3];

world_leaf_t* r_view_leaf;
world_leaf_t* r_old_view_leaf;
int32_t r_alias_models_drawn;
int32_t r_most_surfaces_used;
int32_t r_most_edges_used;

cvar_rec_t r_draworder = CVAR("r_draworder", "0");
cvar_rec_t r_speeds = CVAR("r_speeds", "0");
cvar_rec_t r_timegraph = CVAR("r_timegraph", "0");
cvar_rec_t r_graphheight = CVAR("r_graphheight", "10");
cvar_rec_t r_drawflat = CVAR("r_drawflat", "0");
cvar_rec_t r_ambient = CVAR("r_ambient", "0");
cvar_rec_t r_clearcolor = CVAR("r_clearcolor", "2");
cvar_rec_t r_waterwarp = CVAR("r_waterwarp", "0", 1);
cvar_rec_t r_fullbright = CVAR("r_fullbright", "0");
cvar_rec_t r_drawentities = CVAR("r_drawentities", "1");
cvar_rec_t r_drawviewmodel = CVAR("r_drawviewmodel", "1", 1);
cvar_rec_t r_truegunangle = CVAR("r_truegunangle", "0", 1);
cvar_rec_t r_polymodelstats = CVAR("r_polymodelstats", "0");
cvar_rec_t r_dspeeds = CVAR("r_dspeeds", "0");
cvar_rec_t r_reportsurfout = CVAR("r_reportsurfout", "0");
cvar_rec_t r_maxsurfs = CVAR("r_maxsurfs", "0");
cvar_rec_t r_numsurfs = CVAR("r_numsurfs", "0");
cvar_rec_t r_reportedgeout = CVAR("r_reportedgeout", "0");
cvar_rec_t r_maxedges = CVAR("r_maxedges", "0");
cvar_rec_t r_numedges = CVAR("r_numedges", "0");
cvar_rec_t r_aliastransbase = CVAR("r_aliastransbase", "200");
cvar_rec_t r_aliastransadj = CVAR("r_aliastransadj", "100");

namespace {

constexpr int32_t ITEM_INVISIBILITY = 0x80000;
constexpr int STAT_HEALTH = 0;
constexpr int TIME_GRAPH_SLOTS = 100;
constexpr uint8_t GRAPH_BAR_COLOUR = 0xFF;
constexpr uint8_t GRAPH_BACK_COLOUR = 0x30;
constexpr float CHASE_PITCH_SCALE = 0.3f;
const float model_light_direction[3] = {-1, 0, 0};

// Fixed arrays the edge drawing uses when the map's pools are not on the hunk, and the warp
// buffer; static so that nothing outlives a frame pointing into a dead one.
alignas(32) edge_rec_t stack_edges[EDGE_FIRST + STACK_EDGES];
// The extra record matches the extra of 1 that R_StartMap asks of PlacePool: either pool ends at
// its base + 1 + count.
alignas(32) span_surface_t stack_surfaces[1 + STACK_SURFACES];
// A spare row for the model drawers, which may stop one row past the view.
alignas(32) uint8_t warp_buffer[WARP_WIDTH * (WARP_HEIGHT + 1)];

// The map's pools on the low hunk, or null for the fixed arrays.
edge_rec_t* hunk_edges;
// Leaves out the EDGE_FIRST leading records, and has a meaning only while hunk_edges is set, as
// PlacePool does not write it when it returns null.
uint32_t hunk_edge_count;
span_surface_t* hunk_surfaces;
uint32_t hunk_surface_count;

// The r_fullbright value the surface cache was last flushed for; R_BeginViewFrame compares against
// it.
float last_fullbright;
int32_t last_warp_active;

// Stamps from Sys_Seconds. The start is taken when NeedsFrameStart says so, the rest only under
// r_dspeeds, so a reader must test the same variables first.
struct frame_times_t {
    double start;
    double world_start, world_end; // also the brush start
    double brush_end, scan_end;    // the scan starts at brush_end; scan_end starts the entities
    double entities_end, weapon_end, particles_end;
};
frame_times_t times;

// Ring of frame times in units of 10 ms: a 35 ms frame is stored as 3. Between frames, index is
// the slot the next frame will fill.
struct time_graph_t {
    uint8_t ring[TIME_GRAPH_SLOTS];
    int index;
};
time_graph_t graph;

double Now() { return Sys_Seconds(); }

bool NeedsFrameStart() { return r_timegraph.number != 0 || r_speeds.number != 0 || r_dspeeds.number != 0; }

// The frame buffer must be locked on entry and is locked again on return; it is let go so that the
// lock is not held while sound is mixed.
void MixBetweenPhases() {
    VID_UnlockFrameBuffer();
    S_MixExtra();
    VID_LockFrameBuffer();
}

// The whole part of a pool variable; the hunk block it asks for, when there is room for it.
template <typename T>
T* PlacePool(const cvar_rec_t& variable, int32_t fixed, uint32_t extra, const char* name, const char* plural,
             uint32_t* count) {
    // A request no larger than the fixed array returns null with *count untouched, so callers test
    // the pointer before using the count.
    int32_t n = D_Truncate(variable.number);
    if (n <= fixed) return nullptr;
    if (n > MAX_POOL_RECORDS) n = MAX_POOL_RECORDS;
    const size_t bytes = (static_cast<size_t>(n) + extra) * sizeof(T);
    // Widened to 64 bits so the subtraction cannot wrap. The pool may take at most half the free
    // hunk, header included: with 8 MB free, a pool needing more than 4 MB falls back to the fixed
    // array.
    const int64_t free_low = static_cast<int64_t>(memory_state.heap_size) - memory_state.low_used -
                             memory_state.high_used;
    if (static_cast<int64_t>(bytes + HUNK_HEADER_SIZE) > free_low / 2) {
        Console_Print("R_StartMap: no room for %d %s; using %d\n", n, plural, fixed);
        return nullptr;
    }
    *count = static_cast<uint32_t>(n);
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(bytes), name));
}

// 3 x 3 rotations of angles in degrees, in the brush entities' order: yaw about z, pitch about
// y, roll about x, combined roll x (pitch x yaw).
void BuildEntityRotation(const float* angles) {
    auto sine = [](float degrees, float* s, float* c) {
        double radians = degrees * (M_PI_DOUBLE * 2 / 360);
        *s = static_cast<float>(std::sin(radians));
        *c = static_cast<float>(std::cos(radians));
    };
    float s, c;
    sine(angles[1], &s, &c);
    // The rows take world vectors into the entity's space: at yaw 90, s is 1 and c about 0, so
    // world (0, 1, 0) becomes (1, 0, 0), the entity's forward.
    const float yaw[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    sine(angles[0], &s, &c);
    const float pitch[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    float pitch_yaw[3][3];
    Matrix3Multiply(pitch, yaw, pitch_yaw);
    sine(angles[2], &s, &c);
    const float roll[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    Matrix3Multiply(roll, pitch_yaw, r_entity_rotation);
}

// Works from a copy because each component of the result needs all three of the input, and v is
// overwritten as it goes.
void Rotate(float* v) {
    const float in[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; i++) v[i] = DotProduct(in, r_entity_rotation[i]);
}

// The light an alias model at origin takes from the floor under it and the dynamic lights.
model_lighting_t ModelLighting(const float* origin, int32_t floor_level, bool need_radius) {
    model_lighting_t lighting;
    lighting.ambient = floor_level;
    lighting.directed = floor_level;
    // Points at a constant with static storage, so the returned struct stays valid after this
    // call.
    lighting.direction = model_light_direction;
    for (const dyn_light_t& light : cl_dyn_lights) {
        if (light.expire_time < cl.time) continue;
        if (need_radius && light.radius == 0) continue;
        float delta[3];
        VectorSubtract(origin, light.origin, delta);
        // A light fades evenly to nothing at its radius: one of radius 200 at distance 120 adds
        // 80. It raises ambient alone, and the sum is truncated light by light.
        const float add = light.radius - VectorMagnitude(delta);
        if (add > 0) lighting.ambient = D_Truncate(static_cast<float>(lighting.ambient) + add);
    }
    // Ambient is capped first, then directed gives way so that the two total at most 192: a floor
    // level of 100 lifted to 180 ends as ambient 128 and directed 64.
    if (lighting.ambient > 128) lighting.ambient = 128;
    if (lighting.ambient + lighting.directed > 192) lighting.directed = 192 - lighting.ambient;
    return lighting;
}

// Draws a sprite or alias model with r_model_eye set relative to it, then puts the eye back for
// the next drawer. A true result from R_AliasCullByBox lets the alias model through; other model
// kinds draw nothing.
void DrawEntityModel(scene_entity_t* entity) {
    currententity = entity;
    // The box test and the sprite both place the model relative to the eye.
    VectorSubtract(r_eye_origin, entity->origin, r_model_eye);
    if (entity->model->kind == MODEL_SPRITE) {
        R_DrawSprite();
    } else if (entity->model->kind == MODEL_ALIAS && R_AliasCullByBox()) {
        const model_lighting_t lighting = ModelLighting(entity->origin, R_SampleLightAtPoint(entity->origin), false);
        R_AliasDrawModel(&lighting);
        r_alias_models_drawn++;
    }
    VectorCopy(r_base_model_eye, r_model_eye);
}

} // namespace

// Belongs at the end of the frame: it takes the present time as the frame's end and reads counters
// that R_BeginViewFrame cleared.
void R_PrintStatistics() {
    if (r_polymodelstats.number != 0) Console_Print("%3i polygon model drawn\n", r_alias_models_drawn);
    if (r_speeds.number != 0) {
        const double ms = (Now() - times.start) * 1000;
        Console_Print("%5.1f ms %3i/%3i/%3i poly %3i surf\n", ms, r_faces_clipped, r_polygon_count,
                      r_drawn_surface_count, r_cache_blocks_built);
        // Cleared here and not with the counters in R_BeginViewFrame, so the printed figure covers
        // the blocks built since the last print.
        r_cache_blocks_built = 0;
    }
    if (r_dspeeds.number != 0) {
        const double total = (Now() - times.start) * 1000;
        // Phases are differences between neighbouring stamps. In the printed line p is particles,
        // w world, b brush entities, s the edge scan, e entity models and v the weapon.
        const double particles = (times.particles_end - times.weapon_end) * 1000;
        const double world = (times.world_end - times.world_start) * 1000;
        const double brush = (times.brush_end - times.world_end) * 1000;
        const double scan = (times.scan_end - times.brush_end) * 1000;
        const double entities = (times.entities_end - times.scan_end) * 1000;
        const double weapon = (times.weapon_end - times.entities_end) * 1000;
        Console_Print("%3i %4.1fp %3iw %4.1fb %3is %4.1fe %4.1fv\n", D_Truncate(total), particles, D_Truncate(world),
                      brush, D_Truncate(scan), entities, weapon);
    }
    if (r_reportsurfout.number != 0 && r_surfaces_short) Console_Print("Short %d surfaces\n", r_surfaces_short);
    if (r_reportedgeout.number != 0 && r_edges_short)
        Console_Print("Short roughly %d edges\n", r_edges_short * 2 / 3);
}

scene_entity_t* currententity;

// An index outside the render list, which R_RotateBrushModel takes to mean the world, gives the
// zero origin.
void R_EntityOrigin(int32_t entity, float* origin) {
    if (entity < 0 || entity >= cl_render_list.count) VectorClear(origin);
    else VectorCopy(cl_render_list.entities[entity]->origin, origin);
}

// Turns the live eye and axes into the current entity's space, then rebuilds the clip planes from
// them. The turn builds on whatever is there, so a second call without restoring the r_base_
// copies would add to the first. For the world the angles are zero and nothing turns.
void R_RotateBrushModel() {
    const float zero[3] = {0, 0, 0};
    const bool world = r_current_entity < 0 || r_current_entity >= cl_render_list.count;
    BuildEntityRotation(world ? zero : cl_render_list.entities[r_current_entity]->angles);
    Rotate(r_model_eye);
    Rotate(r_view_forward);
    Rotate(r_view_right);
    Rotate(r_view_up);
    R_RotateScreenEdges();
}

void R_RotateScreenEdges() {
    for (int i = 0; i < 4; i++) {
        const float* n = r_screen_edge_normals[i];
        float* out = r_clip_planes[i].normal;
        // The stored normals are on the view axes, with the first component counted against right:
        // (1, 0, 0) comes out as the reverse of r_view_right.
        for (int k = 0; k < 3; k++) out[k] = -n[0] * r_view_right[k] + n[1] * r_view_up[k] + n[2] * r_view_forward[k];
        // The planes pass through the eye, so the distance is the eye's own projection on the
        // normal. This has to run again whenever r_model_eye or the axes change.
        r_clip_planes[i].distance = DotProduct(r_model_eye, out);
    }
}

void R_BuildFrustumCornerIndexes() {
    // The reject corner lies farthest in front of the plane (when even it is behind, the whole
    // box is), the accept corner farthest behind it (when even it is in front, so is the box).
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++) {
            // A normal of (0.7, -0.7, 0) gives reject indexes 3, 1, 5 and accept indexes 0, 4, 2;
            // a zero component counts as positive.
            const bool negative = r_clip_planes[i].normal[j] < 0;
            r_frustum_corners[i][j] = negative ? j : 3 + j;
            r_frustum_corners[i][3 + j] = negative ? 3 + j : j;
        }
    }
}

void R_Setup() {
    R_BuildSineTables();
    Cmd_AddCommand("timerefresh", R_TimeRefresh_f);
    Cmd_AddCommand("pointfile", R_PointFile_f);
    cvar_rec_t* variables[] = {&r_draworder,     &r_speeds,        &r_timegraph,      &r_graphheight,
                               &r_drawflat,      &r_ambient,       &r_clearcolor,     &r_waterwarp,
                               &r_fullbright,    &r_drawentities,  &r_drawviewmodel,  &r_truegunangle,
                               &r_polymodelstats, &r_dspeeds,      &r_reportsurfout,  &r_maxsurfs,
                               &r_numsurfs,      &r_reportedgeout, &r_maxedges,       &r_numedges,
                               &r_aliastransbase, &r_aliastransadj};
    // Registration comes before the two sets below, which name their variable by its string.
    for (cvar_rec_t* variable : variables) Cvar_RegisterVariable(variable, nullptr);
    // The default of 0 would keep PlacePool on the fixed arrays; these values let a map ask for
    // larger pools, cut to MAX_POOL_RECORDS.
    Cvar_SetFloat("r_maxedges", 100000);
    Cvar_SetFloat("r_maxsurfs", 100000);
    // Planes 0 and 1 are marked as the left and right edges; the other two carry neither mark.
    for (view_clip_plane_t& plane : r_clip_planes) plane.left_edge = plane.right_edge = 0;
    r_clip_planes[0].left_edge = 1;
    r_clip_planes[1].right_edge = 1;
    r_viewdef.x_center = 0.5f;
    r_viewdef.y_center = 0.5f;
    R_AllocParticles();
    D_Setup();
}

void R_StartMap() {
    if (cl.world)
        for (int32_t i = 0; i < cl.world->leaf_total; i++) cl.world->leaves[i].fragments = nullptr;
    // R_BeginViewFrame copies this to r_old_view_leaf, so a leaf kept from the last map would be
    // carried into the first frame of this one.
    r_view_leaf = nullptr;
    R_ResetParticles();
    // The extras match the fixed arrays: one surface and EDGE_FIRST edges beyond the count. A null
    // result makes R_DrawWorldEdges use the fixed array for that pool.
    hunk_surfaces = PlacePool<span_surface_t>(r_maxsurfs, STACK_SURFACES, 1, "surfaces", "surfaces",
                                              &hunk_surface_count);
    hunk_edges = PlacePool<edge_rec_t>(r_maxedges, STACK_EDGES, EDGE_FIRST, "edges", "edges", &hunk_edge_count);
    if (hunk_surfaces) {
        surface_pool = hunk_surfaces;
        surface_pool_end = hunk_surfaces + 1 + hunk_surface_count;
        R_PatchSurfaceBase();
    }
    r_most_surfaces_used = 0;
    r_most_edges_used = 0;
    r_view_changed = 0;
    last_warp_active = 0;
}

void R_BeginViewFrame() {
    // Forced anew each frame, so with more than one client a console change to these lasts no
    // longer than the next frame.
    if (cl.maxclients > 1) {
        Cvar_Set("r_draworder", "0");
        Cvar_Set("r_fullbright", "0");
        Cvar_Set("r_ambient", "0");
        Cvar_Set("r_drawflat", "0");
    }
    // The cursors still stand where the last frame left them, since R_DrawWorldEdges resets the
    // lists later on, so both reports describe the previous frame.
    if (r_numsurfs.number != 0)
        Console_Print("Used %d of %d surfs; %d max\n", static_cast<int>(surface_cursor - surface_pool),
                      static_cast<int>(surface_pool_end - surface_pool), r_most_surfaces_used);
    if (r_numedges.number != 0)
        Console_Print("Used %d of %d edges; %d max\n", static_cast<int>(edge_cursor - EDGE_FIRST),
                      static_cast<int>(edge_pool_end - EDGE_FIRST), r_most_edges_used);

    const int32_t ambient = D_Truncate(r_ambient.number);
    r_viewdef.ambient_level = ambient < 0 ? 0 : ambient;
    if (!server_level.running) r_draworder.number = 0;

    // Blocks already in the surface cache were built under the old setting, so they are dropped
    // and built again as needed.
    if (r_fullbright.number != last_fullbright) {
        last_fullbright = r_fullbright.number;
        D_FlushSurfaceCache();
    }

    R_AnimateLightStyles();
    r_frame_count++;
    VectorCopy(r_viewdef.eye_origin, r_model_eye);
    VectorCopy(r_viewdef.eye_origin, r_eye_origin);
    AnglesToVectors(r_viewdef.eye_angles, r_view_forward, r_view_right, r_view_up);

    r_old_view_leaf = r_view_leaf;
    r_view_leaf = Mod_PointInLeaf(r_eye_origin, cl.world);
    r_warp_active = r_waterwarp.number != 0 && r_view_leaf->contents <= CONT_WATER;

    // The view geometry is rebuilt only when the warp goes on or off, the view was marked as
    // changed, or lcd_x is set; other frames reuse it.
    if (r_warp_active != last_warp_active || r_view_changed || lcd_x.number != 0) {
        last_warp_active = r_warp_active;
        // Without the warp, or when the whole frame fits in the warp buffer, the view is drawn at
        // full size and needs no scaling.
        if (!r_warp_active || (vid.width <= WARP_WIDTH && vid.height <= WARP_HEIGHT)) {
            const view_rect_t full = {0, 0, vid.width, vid.height, nullptr};
            R_UpdateViewGeometry(full, scr_sbar_lines, vid.aspect);
        } else {
            float w = static_cast<float>(vid.width);
            float h = static_cast<float>(vid.height);
            // Width is fitted first and takes height with it; height is then capped alone. If the
            // buffer were 320 by 200, a 640 by 480 frame would become 320 by 240, then 320 by 200.
            if (vid.width > WARP_WIDTH) {
                w = WARP_WIDTH;
                h = h * WARP_WIDTH / static_cast<float>(vid.width);
            }
            if (h > WARP_HEIGHT) h = WARP_HEIGHT;
            const view_rect_t full = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), nullptr};
            const int lines = static_cast<int>(h / static_cast<float>(vid.height) * static_cast<float>(scr_sbar_lines));
            // Makes up for the uneven shrink so that shapes keep their proportions once stretched
            // back: in that same case the factor is 640 / 480 x 200 / 320, about 0.83, times
            // vid.aspect.
            const float aspect = static_cast<float>(vid.width) / static_cast<float>(vid.height) * (h / w) * vid.aspect;
            R_UpdateViewGeometry(full, lines, aspect);
        }
        r_view_changed = 0;
    }

    // Needs this frame's axes and eye and any new view geometry, and must itself come before
    // R_BuildFrustumCornerIndexes, which reads the signs of these plane normals.
    R_RotateScreenEdges();
    VectorCopy(r_view_forward, r_base_view_forward);
    VectorCopy(r_view_right, r_base_view_right);
    VectorCopy(r_view_up, r_base_view_up);
    VectorCopy(r_model_eye, r_base_model_eye);
    R_StartSkyFrame();
    R_BuildFrustumCornerIndexes();
    d_cache_thrashed = 0;
    r_faces_clipped = 0;
    r_polygon_count = 0;
    r_drawn_surface_count = 0;
    r_surfaces_short = 0;
    r_edges_short = 0;
    r_alias_models_drawn = 0;
    D_StartFrame();
}

// Gathers the edges of the world and the brush entities into one set of lists, then scans them
// together. The pools are chosen first, because the walk and the scan both work in them.
void R_DrawWorldEdges() {
    if (hunk_edges) {
        edge_pool = hunk_edges;
        edge_pool_count = hunk_edge_count;
    } else {
        edge_pool = stack_edges;
        edge_pool_count = STACK_EDGES;
    }
    if (hunk_surfaces) {
        surface_pool = hunk_surfaces;
        surface_pool_end = hunk_surfaces + 1 + hunk_surface_count;
    } else {
        surface_pool = stack_surfaces;
        surface_pool_end = stack_surfaces + 1 + STACK_SURFACES;
    }
    // Follows the choice of surface_pool, which may have just moved to another array.
    R_PatchSurfaceBase();
    R_ResetEdgeLists();

    const bool dspeeds = r_dspeeds.number != 0;
    if (dspeeds) times.world_start = Now();
    R_WalkWorld();
    if (dspeeds) times.world_end = Now();
    R_DrawBrushEntities();
    if (dspeeds) times.brush_end = Now();
    else MixBetweenPhases();
    R_ScanActiveEdges();

    // High-water marks for the map: R_StartMap clears them, and r_numsurfs and r_numedges print
    // them.
    const int32_t surfaces_used = static_cast<int32_t>(surface_cursor - surface_pool);
    const int32_t edges_used = static_cast<int32_t>(edge_cursor - EDGE_FIRST);
    if (surfaces_used > r_most_surfaces_used) r_most_surfaces_used = surfaces_used;
    if (edges_used > r_most_edges_used) r_most_edges_used = edges_used;
}

void R_DrawEntityModels() {
    if (r_drawentities.number == 0) return;
    scene_entity_t* player = &cl_entity_slots[cl.view_ent_num];
    for (int32_t i = 0; i < cl_render_list.count; i++) {
        scene_entity_t* entity = cl_render_list.entities[i];
        // Brush models were already drawn with the world's edges in R_DrawWorldEdges.
        if (!entity->model || entity->model->kind == MODEL_BRUSH) continue;
        r_current_entity = i;
        if (entity != player) {
            DrawEntityModel(entity);
            continue;
        }
        // The player's own model is drawn only when the chase view is on, as the eye otherwise
        // sits at the player.
        if (chase_active.number == 0) continue;
        // A copy: the player's own pitch is the client's, and a paused client never sets it again.
        scene_entity_t shown = *entity;
        // A pitch of 30 degrees is shown as 9.
        shown.angles[0] *= CHASE_PITCH_SCALE;
        DrawEntityModel(&shown);
    }
    // Back to the world for later drawing. This also drops any pointer to the local copy above,
    // which no longer exists.
    r_current_entity = SURFACE_ENTITY_WORLD;
    currententity = &cl_entity_slots[0];
}

void R_DrawWeaponModel() {
    scene_entity_t* weapon = &cl.view_weapon;
    // No weapon is shown in the chase view, while invisible, when dead, or before a weapon model
    // is set.
    if (r_drawviewmodel.number == 0 || chase_active.number != 0 || (cl.items & ITEM_INVISIBILITY) ||
        cl.stats[STAT_HEALTH] <= 0 || !weapon->model)
        return;
    currententity = weapon;
    VectorSubtract(r_eye_origin, weapon->origin, r_model_eye);
    int32_t level = R_SampleLightAtPoint(weapon->origin);
    // Keeps the weapon visible in the dark: a floor level of 10 is raised to 24 before the dynamic
    // lights are added.
    if (level < 24) level = 24;
    const model_lighting_t lighting = ModelLighting(weapon->origin, level, true);
    R_AliasDrawModel(&lighting);
    VectorCopy(r_base_model_eye, r_model_eye);
    currententity = &cl_entity_slots[0];
}

// Records this frame's time and plots the ring from the newest at the right to the oldest at the
// left. It writes to vid.buffer and not to the draw target, so it has to follow the warp.
void R_DrawTimeGraph(double frame_start) {
    graph.ring[graph.index] = static_cast<uint8_t>(D_Truncate((Now() - frame_start) / 0.01));
    const view_rect_t& view = r_viewdef.view_rect;
    // Each step takes two rows; the graph stays inside the view.
    int32_t steps = D_Clamp(D_Truncate(r_graphheight.number), 0, (view.height - 2) / 2);
    // Centres the 100 columns in a wider view: at width 320 they run from 210 down to 111. A
    // narrower view starts at its last column.
    int32_t x = view.width <= TIME_GRAPH_SLOTS ? view.width - 1 : view.width - (view.width - TIME_GRAPH_SLOTS) / 2;
    int a = graph.index;
    do {
        const int32_t bar = graph.ring[a] < steps ? graph.ring[a] : steps;
        const int32_t column = view.x + x;
        int32_t row = view.y + view.height - 2;
        for (int32_t i = 0; i < steps; i++, row -= 2) {
            // Steps whose two rows or column would fall outside the view's top or the frame buffer
            // are skipped, not drawn partly.
            if (row - 1 < view.y || column < 0 || column >= vid.width || row >= vid.height) continue;
            uint8_t* dest = vid.buffer + static_cast<ptrdiff_t>(row) * vid.row_stride + column;
            dest[0] = i < bar ? GRAPH_BAR_COLOUR : GRAPH_BACK_COLOUR;
            // The upper row of a step stays in the back colour, so a bar reads as separate ticks.
            dest[-vid.row_stride] = GRAPH_BACK_COLOUR;
        }
        // In a view narrower than the ring, the oldest frames are left out.
        if (x == 0) break;
        x--;
        if (--a < 0) a = TIME_GRAPH_SLOTS - 1;
    } while (a != graph.index);
    // Moves on to the oldest slot, which the next frame overwrites.
    graph.index = (graph.index + 1) % TIME_GRAPH_SLOTS;
}

// The caller must hold the frame buffer lock, as MixBetweenPhases begins by releasing it. The
// order matters: set-up finds the view leaf that marking relies on, and solid surfaces go before
// the models and particles.
void R_RenderViewFrame() {
    r_warp_source = warp_buffer;
    // Taken before any set-up so that the totals cover the whole frame.
    if (NeedsFrameStart()) times.start = Now();
    R_BeginViewFrame();
    R_MarkVisibleLeaves();
    const bool dspeeds = r_dspeeds.number != 0;
    if (!dspeeds) MixBetweenPhases();
    currententity = &cl_entity_slots[0];
    R_DrawWorldEdges();

    if (dspeeds) times.scan_end = Now();
    else MixBetweenPhases();
    R_DrawEntityModels();
    if (dspeeds) times.entities_end = Now();
    R_DrawWeaponModel();
    if (dspeeds) times.weapon_end = Now();
    R_DrawAndMoveParticles();
    if (dspeeds) times.particles_end = Now();

    // Runs once all 3D drawing is done, so that models, the weapon and particles are warped along
    // with the world.
    if (r_warp_active) D_WarpView();
    V_SetContentsShift(r_view_leaf->contents);

    if (r_timegraph.number != 0) R_DrawTimeGraph(times.start);
    R_PrintStatistics();
}

void R_RenderView() {
    // The low hunk mark must be a multiple of 4; any other value stops the program.
    if (Hunk_GetLowUsed() & 3) Sys_FatalError("Hunk is missaligned");
    if (!cl.world || !cl_entity_slots[0].model) Sys_FatalError("R_RenderView: NULL worldmodel");
    R_RenderViewFrame();
}

bool R_TimeRefreshBegin() { return true; }

// Draws and shows one complete view, taking the lock that R_RenderViewFrame expects. The rectangle
// is copied so that its next link can be cut without touching r_viewdef, leaving a single
// rectangle to present.
void R_TimeRefreshView() {
    VID_LockFrameBuffer();
    R_RenderView();
    VID_UnlockFrameBuffer();
    view_rect_t shown = r_viewdef.view_rect;
    shown.next = nullptr;
    VID_Present(&shown);
}

// Nothing is left to do, as R_TimeRefreshView presents each view itself.
void R_TimeRefreshViewsDone() {}

// Puts back the yaw passed in by the caller; the other angles are left as they are.
void R_TimeRefreshEnd(float yaw) { r_viewdef.eye_angles[1] = yaw; }

