// The two-layer scrolling sky: the back layer and the masked front layer taken from a map's sky
// texture at load, and the image the sky spans read, composed when the scroll moved.
#pragma once

#include <cstdint>

struct world_texture_t;

constexpr int SKY_IMAGE_ROWS = 128;
constexpr int SKY_IMAGE_STRIDE = 256; // columns 0..127 are drawn, 128..255 hold the back layer
constexpr int SKY_IMAGE_BYTES = SKY_IMAGE_ROWS * SKY_IMAGE_STRIDE;
// The front layer's rows: 128 columns and 3 repeated, so a four-byte read at 127 needs no wrap.
constexpr int SKY_LAYER_STRIDE = 131;
// Texels per second the front layer and the scroll move, and the second layer's speed.
constexpr float SKY_SPEED = 8.0f;
constexpr float SKY_SPEED_2 = 2.0f;

extern uint8_t r_sky_image[SKY_IMAGE_BYTES];
extern uint8_t r_sky_front[SKY_IMAGE_ROWS * SKY_LAYER_STRIDE];
extern uint8_t r_sky_mask[SKY_IMAGE_ROWS * SKY_LAYER_STRIDE];
// Seconds into the sky's scroll period.
extern float r_sky_time;
// The image is composed for this frame.
extern int32_t r_sky_composed;
// The shift the image was last composed at; -1 before the first.
extern int32_t r_sky_last_shift;

// A texture whose name begins with "sky", as the map loader meets it.
void R_InitSkyTexture(world_texture_t* texture);
void R_StartSkyFrame();
void R_ComposeSky();
