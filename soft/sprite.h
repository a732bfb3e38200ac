// Sprites: the oriented quad of a sprite entity, clipped to the screen edges and projected, then
// turned into its own span list and drawn with a depth test against the world's depth.
#pragma once

#include <cstdint>

struct sprite_image_t;

struct sprite_point_t {
    float u, v; // screen column and row
    float s, t;
    float inv_z;
};

// A clipped sprite polygon has at most this many points; the buffers hold one more.
constexpr int SPRITE_MAX_POINTS = 19;
constexpr int SPRITE_POINT_ROOM = 20;

struct sprite_draw_desc_t {
    int32_t point_count;
    sprite_point_t* points; // room for one more entry, a copy of point 0
    sprite_image_t* frame;
    float up[3], right[3], forward[3]; // forward is the plane normal, away from the viewer
    float near_inv_z;
};
extern sprite_draw_desc_t r_sprite_to_draw;

struct sprite_span_t {
    int32_t u, v;
    int32_t count; // SPRITE_SPAN_END ends a list
};
static_assert(sizeof(sprite_span_t) == 12);
constexpr int32_t SPRITE_SPAN_END = -128;
// One span a row of the tallest view, and the end.
constexpr int SPRITE_SPAN_ROOM = 1025;

// Draws currententity's sprite; r_model_eye is the eye less the entity's origin.
void R_DrawSprite();
void R_SetupAndDrawSprite();
// Draws r_sprite_to_draw's polygon.
void D_RasterizeSprite();
// Draws a span list in the frame: texel 255 is transparent, ties in depth go to the sprite.
void D_DrawSpriteRuns(const sprite_span_t* spans);
