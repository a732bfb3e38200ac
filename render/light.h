// Light styles, dynamic lights and light sampling, shared by both renderers: the level of each
// style this frame, the world faces each live dynamic light reaches, the light under a point for
// models, and the marked lights added into a face's light block.
#pragma once

#include <cstdint>

struct dyn_light_t;
struct model_rec_t;
struct world_face_t;
struct world_node_common_t;

constexpr int LIGHT_STYLE_SLOTS = 64;
// Face style bytes run to 254 (255: none): every one has a level, the first 64 animated.
constexpr int LIGHT_STYLE_VALUES = 256;
// The level of an empty pattern; letter 'a' + k gives k x LIGHT_STYLE_STEP.
constexpr int32_t LIGHT_STYLE_NORMAL = 256;
constexpr int32_t LIGHT_STYLE_STEP = 22;
// How far below a point the light sample looks for a floor.
constexpr float LIGHT_SAMPLE_DEPTH = 2048.0f;
// The level of a world without light data.
constexpr int32_t LIGHT_SAMPLE_UNLIT = 255;

// The level of each light style this frame; 256 is normal light.
extern int32_t r_light_style_levels[LIGHT_STYLE_VALUES];
// Faces whose light_mark_frame equals this carry this frame's dynamic-light bits.
extern int32_t r_dlight_frame;

// Ten steps a second of each style's pattern, from the client clock.
void R_AnimateLightStyles();
// Whether the light shines at the client's time.
bool R_DynamicLightIsLive(const dyn_light_t& light);
// Marks the world faces of every live dynamic light, once per frame before the world is drawn.
void R_PushDynamicLights();
// Sets bit on every face of model under node whose plane the light's sphere reaches.
void R_MarkDynamicLights(const dyn_light_t* light, uint32_t bit, world_node_common_t* node, model_rec_t* model);
// The light level on the floor under the point, at least the view's ambient level.
int32_t R_SampleLightAtPoint(const float* point);
// Adds the lights marked on the face into its light block (one value per light sample).
void R_AddDynamicLightsToBlock(const world_face_t* face, int32_t* block);
