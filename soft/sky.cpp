/*
 * Splits a sky texture into two layers at map load and blends them into r_sky_image as the sky
 * scrolls. R_StartSkyFrame sets r_sky_time, which R_ComposeSky turns into a whole-texel shift, so
 * it must run first.
 */
#include "soft/sky.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "soft/raster_math.h"

uint8_t r_sky_image[SKY_IMAGE_BYTES];
uint8_t r_sky_front[SKY_IMAGE_ROWS * SKY_LAYER_STRIDE];
uint8_t r_sky_mask[SKY_IMAGE_ROWS * SKY_LAYER_STRIDE];
float r_sky_time;
int32_t r_sky_composed;
int32_t r_sky_last_shift = -1;

namespace {
constexpr int SKY_HALF = 128;
} // namespace

void R_InitSkyTexture(world_texture_t* texture) {
    // The loader keeps sky textures at 256 x 128 texels.
    const uint8_t* source = TextureMip(texture, 0);
    for (int y = 0; y < SKY_IMAGE_ROWS; y++) {
        const uint8_t* row = source + y * SKY_IMAGE_STRIDE;
        std::memcpy(r_sky_image + y * SKY_IMAGE_STRIDE + SKY_HALF, row + SKY_HALF, SKY_HALF);
        for (int x = 0; x < SKY_LAYER_STRIDE; x++) {
            const uint8_t texel = row[x % SKY_HALF];
            r_sky_front[y * SKY_LAYER_STRIDE + x] = texel;
            // Texel 0 is transparent: its mask keeps the back layer.
            r_sky_mask[y * SKY_LAYER_STRIDE + x] = texel == 0 ? 255 : 0;
        }
    }
    // Forces a blend for the new texture.
    r_sky_last_shift = -1;
}

void R_StartSkyFrame() {
    const int g = IntegerGcd(static_cast<int>(SKY_SPEED), static_cast<int>(SKY_SPEED_2));
    // With speeds 8 and 2 the divisor is 2 and the period 512 seconds, or 4096 front texels: 32
    // whole repeats, so the wrap does not show.
    const double period = (2.0 / g) * (8.0 / g) * 128.0;
    r_sky_time = static_cast<float>(cl.time - period * std::trunc(cl.time / period));
    r_sky_composed = 0;
}

void R_ComposeSky() {
    const int32_t shift = D_Truncate(r_sky_time * SKY_SPEED);
    // An unchanged shift leaves the image and r_sky_composed as they are.
    if (shift == r_sky_last_shift) return;
    r_sky_last_shift = shift;
    for (int y = 0; y < SKY_IMAGE_ROWS; y++) {
        // At shift 20, row 120 reads front row 12.
        const int row = ((shift + y) & (SKY_HALF - 1)) * SKY_LAYER_STRIDE;
        uint8_t* out = r_sky_image + y * SKY_IMAGE_STRIDE;
        const uint8_t* back = out + SKY_HALF;
        for (int x = 0; x < SKY_HALF; x += 4) {
            const int ofs = row + ((shift + x) & (SKY_HALF - 1));
            uint32_t b, m, f;
            std::memcpy(&b, back + x, 4);
            std::memcpy(&m, r_sky_mask + ofs, 4);
            std::memcpy(&f, r_sky_front + ofs, 4);
            const uint32_t composed = (b & m) | f;
            std::memcpy(out + x, &composed, 4);
        }
    }
    r_sky_composed = 1;
}
