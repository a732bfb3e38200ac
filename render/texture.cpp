#include "render/texture.h"

#include <cstdint>

#include "core/model.h"
#include "core/zone.h"

world_texture_t* r_notexture_mip;

void R_InitDefaultTexture() {
    constexpr int levels_bytes = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    auto* texture = static_cast<world_texture_t*>(Hunk_Alloc(sizeof(world_texture_t) + levels_bytes, "notexture"));
    texture->width = 16;
    texture->height = 16;
    int offset = sizeof(world_texture_t);
    for (int m = 0; m < MIP_LEVELS; m++) {
        texture->mip_offset[m] = offset;
        int side = 16 >> m;
        int half = 8 >> m;
        uint8_t* texels = TextureMip(texture, m);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) texels[y * side + x] = ((x < half) != (y < half)) ? 0 : 255;
        offset += side * side;
    }
    r_notexture_mip = texture;
}

// Animation frames follow the client's entities and clock; until they exist every texture shows
// its first frame.
world_texture_t* R_TextureAnimation(world_texture_t* texture) { return texture; }
