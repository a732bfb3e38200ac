// Texture animation, sprite frame selection and the default texture.
#pragma once

struct world_texture_t;
struct sprite_hdr_t;
struct sprite_image_t;

// The checkered texture of faces whose texture is missing; on the low hunk from host start-up.
extern world_texture_t* r_notexture_mip;

void R_InitDefaultTexture();
// The frame of an animated texture to draw now for the current entity.
world_texture_t* R_TextureAnimation(world_texture_t* texture);
// The frame of a sprite to draw now for the current entity.
sprite_image_t* R_SelectSpriteFrame(sprite_hdr_t* sprite);
