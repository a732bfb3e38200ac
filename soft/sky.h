// The sky image the sky spans read.
#pragma once

#include <cstdint>

constexpr int SKY_IMAGE_ROWS = 128;
constexpr int SKY_IMAGE_STRIDE = 256; // columns 0..127 are drawn, 128..255 hold the back layer
constexpr int SKY_IMAGE_BYTES = SKY_IMAGE_ROWS * SKY_IMAGE_STRIDE;
// Texels per second the sky scrolls.
constexpr float SKY_SPEED = 8.0f;

extern uint8_t r_sky_image[SKY_IMAGE_BYTES];
// Seconds into the sky's scroll period.
extern float r_sky_time;
// The image is composed for this frame.
extern int32_t r_sky_composed;

void R_ComposeSky();
