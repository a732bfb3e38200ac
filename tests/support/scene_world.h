// The software scene in process, for tests, benchmarks and fuzz targets (no test framework
// here): a map loaded through the file system or from bytes, the client's world, entities, light
// styles and dynamic lights as the client would leave them, and a frame with a guard band round
// it that the renderer draws into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct model_rec_t;
struct scene_entity_t;
struct dyn_light_t;

// The renderer's start-up and the sample game's search path (none without a directory); once per
// process, after the core is up and before any test takes a hunk mark.
void SceneWorld_Setup(const char* sample_dir);

// A fuzz target's start: the core, the renderer without a sample game, a disconnected client
// (so that load errors are host errors), and no output.
void SceneWorld_BootForFuzzing();

// Forgets every model and frees the hunk back to where the level data began.
void SceneWorld_Reset();
// "maps/start.bsp" and the like, from the sample game.
model_rec_t* SceneWorld_LoadSampleMap(const char* name);
// A map from bytes, as a server would name it (load errors are host errors); null when refused,
// with the error's text in *error.
model_rec_t* SceneWorld_LoadMapBytes(const char* name, const std::vector<uint8_t>& bytes, std::string* error);
// Makes the map the client's world (entity 0, no other entities, the sample's light styles, no
// dynamic lights, one player slot) and runs the renderer's per-map reset.
void SceneWorld_ShowMap(model_rec_t* world);

// A brush entity of one of the world's submodels ("*1"), shown this frame.
scene_entity_t* SceneWorld_AddBrushEntity(const char* model_name, const float origin[3], const float angles[3]);
// Any model's entity (an alias model or a sprite by file name), drawn with the fixture's colour
// map (the sample's, padded to 256 rows as the video layer publishes it).
scene_entity_t* SceneWorld_AddEntity(const char* model_name, const float origin[3], const float angles[3]);
uint8_t* SceneWorld_Colormap();
// The frame's render list holds what was added since the last clear.
void SceneWorld_ClearEntities();
dyn_light_t* SceneWorld_AddLight(const float origin[3], float radius);

// Frame and depth buffers of the size, with a guard band of the given width round the frame,
// every byte of frame and band filled with the sentinel; the view covers the whole frame.
constexpr uint8_t SCENE_SENTINEL = 0xA5;
void SceneWorld_SetFrame(int width, int height, int guard = 16);
void SceneWorld_FillFrame(uint8_t value);
void SceneWorld_SetEye(const float origin[3], const float angles[3], float fov = 90.0f);

// Runs one frame as the view code would (dynamic lights pushed, then the view rendered).
void SceneWorld_Render();

int SceneWorld_Width();
int SceneWorld_Height();
uint8_t SceneWorld_Pixel(int x, int y);
// Every pixel of the frame, row by row.
std::vector<uint8_t> SceneWorld_Frame();
// Whether every byte of the guard band still holds the sentinel; `spare` columns right of the
// frame and rows below it are left out (the model drawers may reach one past the view).
bool SceneWorld_GuardIntact(int spare = 0);

// Every span each surface got this frame, batch by batch, when recording: the spans are copied
// before the batch is drawn (or, with draw off, instead of drawing it).
struct recorded_span_t {
    int32_t u, v, count;
    uint32_t surface;
    int32_t face;     // the surface's face number
    int32_t entity;   // the surface's entity
    int32_t key;
    int32_t flags;
};
void SceneWorld_RecordSpans(bool draw);
void SceneWorld_StopRecording();
const std::vector<recorded_span_t>& SceneWorld_Spans();
int SceneWorld_Batches();
