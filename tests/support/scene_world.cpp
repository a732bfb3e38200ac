/*
 * Drives the software renderer against a client whose globals are filled in by hand, with the
 * video descriptor pointed at memory owned here, and reads back pixels or recorded spans. Setup
 * comes first, since it builds the colour map and takes the hunk mark that a reset frees back to.
 * Then a map is loaded and shown, and entities and lights are added after that, because showing a
 * map clears them. The frame buffers, the recorder and the next entity slot are shared state, so
 * the process holds one scene at a time.
 */
#include "tests/support/scene_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/zone.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "render/texture.h"
#include "soft/edge_list.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sky.h"
#include "soft/surface_cache.h"
#include "soft/view_geometry.h"
#include "tests/support/harness.h"
#include "tools/lib/palette.h"

namespace {

// The sample program's styles: steady, flickering, pulsing.
const char* const SAMPLE_STYLES[] = {"m", "mnmlmnomlmnmmlkmnomm", "ghijklmnopqrqponmlkjih"};

// The memory that vid, d_depth_buffer and the surface cache point into. Reassigning a vector may
// move it, so SceneWorld_SetFrame publishes the pointers again each time.
struct frame_buffers_t {
    int width = 0;
    int height = 0;
    int guard = 0;
    int stride = 0;
    std::vector<uint8_t> pixels; // guard band included
    std::vector<int16_t> depth;
    std::vector<uint8_t> cache;
};

struct recorder_t {
    bool active = false;
    bool draw = true;
    int batches = 0;
    std::vector<recorded_span_t> spans;
};

frame_buffers_t frame;
recorder_t recorder;
// Slot 0 holds the world and slot 1 is the view entity, so added entities start at 2.
int next_entity_slot = 2;
// How far the low hunk was filled when setup ended; level data lies above it.
int level_mark;
std::vector<uint8_t> colormap;

// Takes the place of the renderer's batch drawer while recording. It walks the pool from
// SURFACE_BACKGROUND up to the cursor and copies each span together with its surface's fields, so
// the record does not depend on the pools afterwards.
void RecordBatch() {
    recorder.batches++;
    for (span_surface_t* surface = surface_pool + SURFACE_BACKGROUND; surface < surface_cursor; surface++) {
        const uint32_t index = static_cast<uint32_t>(surface - surface_pool);
        for (const span_rec_t* span = D_SpanAt(surface->spans); span; span = D_NextSpan(span))
            recorder.spans.push_back(
                {span->u, span->v, span->count, index, surface->data, surface->entity, surface->key, surface->flags});
    }
    if (recorder.draw) D_DrawSurfaceList();
}

} // namespace

// Later calls return at once, even with another directory: the first call decides the search path.
void SceneWorld_Setup(const char* sample_dir) {
    static bool once;
    if (once) return;
    once = true;
    Mod_InitNoVis();
    R_InitDefaultTexture();
    V_Setup();
    Chase_Setup();
    Cvar_RegisterVariable(&scr_viewsize, nullptr);
    R_Setup();
    if (sample_dir) {
        host_params.basedir = sample_dir;
        host_params.cachedir = nullptr;
        COM_SetupSearchPath();
    }
    colormap = tool::BuildColormap(tool::SamplePalette());
    // Padded as the video layer publishes it: the model drawers read 256 rows.
    colormap.resize(static_cast<size_t>(COLORMAP_PADDED_ROWS) * 256);
    // The padding rows repeat the last real row; without this they would hold the zeros that
    // resize put there.
    for (int row = COLORMAP_ROWS; row < COLORMAP_PADDED_ROWS; row++)
        std::memcpy(&colormap[static_cast<size_t>(row) * 256], &colormap[(COLORMAP_ROWS - 1) * 256], 256);
    // Taken last, so whatever the steps above left on the hunk survives SceneWorld_Reset.
    level_mark = Hunk_GetLowUsed();
}

void SceneWorld_BootForFuzzing() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    SceneWorld_Setup(nullptr);
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    // Silenced only after the boot, so what the boot prints can still be seen.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// The order matters: the surface cache is flushed while the faces it refers to still exist, and
// the hunk is freed last. Model pointers obtained before the call must not be used after it.
void SceneWorld_Reset() {
    // The faces' cache slots live on the level's hunk.
    if (d_cache_base) D_FlushSurfaceCache();
    // Must run before the table is zeroed, which would lose the handles of the cached alias
    // models.
    for (int i = 0; i < mod_numknown; i++)
        if (mod_known[i].kind == MODEL_ALIAS && mod_known[i].cache.data) Cache_Free(&mod_known[i].cache);
    std::memset(mod_known, 0, sizeof(mod_known));
    mod_numknown = 0;
    cl.world = nullptr;
    cl_entity_slots[0] = scene_entity_t{};
    cl_render_list.count = 0;
    Hunk_FreeToLowMark(level_mark);
}

model_rec_t* SceneWorld_LoadSampleMap(const char* name) { return Mod_FindAndLoad(name, 1); }

// A refused load arrives as host_abort_t, which is caught here. The two globals forced for the
// load are put back on that path as well as on success, and *error is touched only when it is
// given.
model_rec_t* SceneWorld_LoadMapBytes(const char* name, const std::vector<uint8_t>& bytes, std::string* error) {
    const int saved_frame_active = host_frame_active;
    const int saved_state = cl_conn.state;
    host_frame_active = 1;
    cl_conn.state = CONN_DISCONNECTED;
    model_rec_t* model = nullptr;
    try {
        mod_peer_scope_t scope;
        model = Mod_LoadFromBytes(Mod_ForName(name), bytes.data(), static_cast<int>(bytes.size()));
    } catch (const host_abort_t&) {
        if (error) *error = "refused";
        model = nullptr;
    }
    host_frame_active = saved_frame_active;
    cl_conn.state = saved_state;
    return model;
}

void SceneWorld_ShowMap(model_rec_t* world) {
    cl.world = world;
    cl.maxclients = 1;
    cl.time = 0;
    cl.view_ent_num = 1;
    cl.intermission = 0;
    for (scene_entity_t& entity : cl_entity_slots) entity = scene_entity_t{};
    cl_entity_slots[0].model = world;
    std::memset(cl_style_ramps, 0, sizeof(cl_style_ramps));
    for (size_t i = 0; i < std::size(SAMPLE_STYLES); i++) {
        cl_style_ramps[i].length = static_cast<int32_t>(std::strlen(SAMPLE_STYLES[i]));
        // The ramps were zeroed above and the copy stops one byte short of the array, so the
        // pattern stays terminated. The steady style "m" gets length 1.
        std::strncpy(cl_style_ramps[i].pattern, SAMPLE_STYLES[i], STYLE_PATTERN_SIZE - 1);
    }
    std::memset(cl_dyn_lights, 0, sizeof(cl_dyn_lights));
    // The fragment pool as the client's reset chains it.
    std::memset(cl_efrag_pool, 0, sizeof(cl_efrag_pool));
    // Links each record to the next; the memset left the last link null, which ends the free list.
    for (int i = 0; i < EFRAG_POOL_SIZE - 1; i++) cl_efrag_pool[i].next_of_entity = &cl_efrag_pool[i + 1];
    cl.free_fragments = cl_efrag_pool;
    SceneWorld_ClearEntities();
    R_StartMap();
    r_view_changed = 1;
}

// Null when the entity slots or the render list are full. The returned entity keeps its place
// until a clear lets its slot be handed out again.
scene_entity_t* SceneWorld_AddBrushEntity(const char* model_name, const float origin[3], const float angles[3]) {
    model_rec_t* model = Mod_FindAndLoad(model_name, 1);
    if (next_entity_slot >= MAX_ENTITY_SLOTS || cl_render_list.count >= RENDER_LIST_SIZE) return nullptr;
    scene_entity_t* entity = &cl_entity_slots[next_entity_slot++];
    *entity = scene_entity_t{};
    entity->model = model;
    VectorCopy(origin, entity->origin);
    VectorCopy(angles, entity->angles);
    cl_render_list.entities[cl_render_list.count++] = entity;
    return entity;
}

scene_entity_t* SceneWorld_AddEntity(const char* model_name, const float origin[3], const float angles[3]) {
    scene_entity_t* entity = SceneWorld_AddBrushEntity(model_name, origin, angles);
    if (entity) entity->colormap = colormap.data();
    return entity;
}

uint8_t* SceneWorld_Colormap() { return colormap.data(); }

// Only the counters go back. A slot keeps its old contents until it is reused, when it is blanked
// first.
void SceneWorld_ClearEntities() {
    cl_render_list.count = 0;
    next_entity_slot = 2;
}

// A radius of 0 marks a free slot. The light expires one second after cl.time, so one added at
// time 0 lasts until 1.0; null when no slot is free.
dyn_light_t* SceneWorld_AddLight(const float origin[3], float radius) {
    for (dyn_light_t& light : cl_dyn_lights) {
        if (light.radius != 0) continue;
        VectorCopy(origin, light.origin);
        light.radius = radius;
        light.expire_time = static_cast<float>(cl.time) + 1.0f;
        return &light;
    }
    return nullptr;
}

void SceneWorld_SetFrame(int width, int height, int guard) {
    frame.width = width;
    frame.height = height;
    frame.guard = guard;
    frame.stride = width + 2 * guard;
    frame.pixels.assign(static_cast<size_t>(frame.stride) * (height + 2 * guard), SCENE_SENTINEL);
    // With the spare row the model drawers may reach.
    frame.depth.assign(static_cast<size_t>(width) * (height + 1), 0);
    vid = video_desc_t{};
    // Skips the band above and left of the frame. For 320 by 200 with a guard of 16 the stride is
    // 352, the allocation 352 * 232 = 81664 bytes, and the first visible pixel sits at 16 * 352 +
    // 16 = 5648.
    vid.buffer = frame.pixels.data() + static_cast<size_t>(guard) * frame.stride + guard;
    vid.row_stride = frame.stride;
    vid.width = width;
    vid.height = height;
    vid.aspect = 1.0f;
    vid.colormap = colormap.data();
    vid.page_count = 1;
    d_depth_buffer = frame.depth.data();

    // Flushed before frame.cache is reassigned, as that may free the memory the old cache lives
    // in.
    if (d_cache_base) D_FlushSurfaceCache();
    const int size = D_SurfaceCacheSize(width, height);
    frame.cache.assign(static_cast<size_t>(size), 0);
    d_cache_quiet_setup = 1;
    D_SetupSurfaceCache(frame.cache.data(), size);
    d_cache_quiet_setup = 0;

    scr_sbar_lines = 0;
    Cvar_Set("viewsize", "100");
    r_view_changed = 1;
}

// Goes row by row, so the guard band keeps its sentinel.
void SceneWorld_FillFrame(uint8_t value) {
    for (int y = 0; y < frame.height; y++) std::memset(vid.buffer + static_cast<size_t>(y) * frame.stride, value, frame.width);
}

void SceneWorld_SetEye(const float origin[3], const float angles[3], float fov) {
    VectorCopy(origin, r_viewdef.eye_origin);
    VectorCopy(angles, r_viewdef.eye_angles);
    // Moving or turning the eye needs no such mark; only a new field of view does.
    if (r_viewdef.horizontal_fov != fov) r_view_changed = 1;
    r_viewdef.horizontal_fov = fov;
}

void SceneWorld_Render() {
    R_PushDynamicLights();
    R_RenderView();
}

int SceneWorld_Width() { return frame.width; }
int SceneWorld_Height() { return frame.height; }
uint8_t SceneWorld_Pixel(int x, int y) { return vid.buffer[static_cast<size_t>(y) * frame.stride + x]; }

std::vector<uint8_t> SceneWorld_Frame() {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; y++) {
        const uint8_t* row = vid.buffer + static_cast<size_t>(y) * frame.stride;
        out.insert(out.end(), row, row + frame.width);
    }
    return out;
}

// Scans the whole allocation, band rows included. For 320 by 200 with a guard of 16 and a spare of
// 1, columns 16 to 336 of rows 16 to 216 are left out.
bool SceneWorld_GuardIntact(int spare) {
    const int rows = frame.height + 2 * frame.guard;
    for (int y = 0; y < rows; y++) {
        const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * frame.stride;
        const bool inside_rows = y >= frame.guard && y < frame.guard + frame.height + spare;
        for (int x = 0; x < frame.stride; x++) {
            if (inside_rows && x >= frame.guard && x < frame.guard + frame.width + spare) continue;
            if (row[x] != SCENE_SENTINEL) return false;
        }
    }
    return true;
}

// Starts from an empty record. Spans and batches then add up over every render until the next
// call, so call it again before each frame that is to be looked at alone.
void SceneWorld_RecordSpans(bool draw) {
    recorder = recorder_t{};
    recorder.active = true;
    recorder.draw = draw;
    span_batch_drawer = RecordBatch;
}

// The recorded spans and the batch count stay readable after this.
void SceneWorld_StopRecording() {
    recorder.active = false;
    span_batch_drawer = D_DrawSurfaceList;
}

const std::vector<recorded_span_t>& SceneWorld_Spans() { return recorder.spans; }
int SceneWorld_Batches() { return recorder.batches; }
