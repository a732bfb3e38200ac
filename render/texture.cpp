/*
 * Picks the image of an animated texture or sprite that is due at cl.time, and builds the
 * checkered default texture. Both selectors also read currententity; the texture one accepts null
 * there, the sprite one needs an entity. They return pointers to existing images and allocate
 * nothing.
 */
#include "render/texture.h"

#include <cmath>
#include <cstdint>

#include "client/client.h"
#include "core/console.h"
#include "core/sys/sys.h"

#include "core/model.h"
#include "core/zone.h"
#include "render/renderer.h"
#include "soft/raster_math.h" // the checked conversion, header only

world_texture_t* r_notexture_mip;

void R_InitDefaultTexture() {
    constexpr int levels_bytes = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    auto* texture = static_cast<world_texture_t*>(Hunk_Alloc(sizeof(world_texture_t) + levels_bytes, "notexture"));
    texture->width = 16;
    texture->height = 16;
    int offset = sizeof(world_texture_t);
    for (int m = 0; m < MIP_LEVELS; m++) {
        // Offsets count from the start of the header, so the first level begins right behind it
        // and each next one side * side bytes later: 256, 64, 16, then 4 bytes.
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

world_texture_t* R_TextureAnimation(world_texture_t* texture) {
    if (currententity && currententity->frame != 0 && texture->cycle_alternate) texture = texture->cycle_alternate;
    if (texture->cycle_length == 0) return texture;
    // Ten steps a second, floored so that a clock that ran backwards still lands in the cycle.
    const int64_t tenths = D_Truncate(std::floor(cl.time * 10.0));
    // The remainder keeps the sign of tenths: -3 in a cycle of 20 gives -3, which the next line
    // turns into 17.
    int64_t step = tenths % texture->cycle_length;
    if (step < 0) step += texture->cycle_length;
    int links = 0;
    while (texture->cycle_start > step || texture->cycle_end <= step) {
        texture = texture->cycle_next;
        if (!texture) Sys_FatalError("R_TextureAnimation: broken cycle");
        if (++links > 100) Sys_FatalError("R_TextureAnimation: infinite cycle");
    }
    return texture;
}

sprite_image_t* R_SelectSpriteFrame(sprite_hdr_t* sprite) {
    int32_t n = currententity->frame;
    if (n < 0 || n >= sprite->frame_count) {
        Console_Print("R_DrawSprite: no such frame %d\n", n);
        n = 0;
    }
    const sprite_frame_ref_t& ref = sprite->frames[n];
    if (ref.kind == 0) return static_cast<sprite_image_t*>(ref.data);
    const auto* group = static_cast<const sprite_group_t*>(ref.data);
    const double full = group->intervals[group->count - 1];
    double t = cl.time + currententity->anim_phase;
    // Intervals are running end times, so the last is the full length. With ends 0.1, 0.2 and 0.3,
    // a time of 0.75 becomes 0.15 and selects frame 1.
    t -= full * std::trunc(t / full);
    for (int i = 0; i < group->count - 1; i++)
        if (group->intervals[i] > t) return group->frames[i];
    return group->frames[group->count - 1];
}
