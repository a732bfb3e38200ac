/*
 * Turns one face's texture at one mip level into lit texels. R_ComposeSurface reads the job from
 * r_surface_build, has R_BuildLightBlock fill light_block, then calls the mip's builder once per
 * block column, moving the light, source and dest pointers in build between calls. The builders
 * take no arguments, so all of this passes through globals and two jobs cannot overlap. The job
 * and block_colormap must be set before the call.
 */
#include "soft/lit_blocks.h"

#include <cstddef>

#include "client/client.h"
#include "render/light.h"
#include "render/renderer.h"
#include "soft/scene.h"

surface_build_t r_surface_build;
int32_t light_block[LIGHT_BLOCK_VALUES];
uint8_t* block_colormap;

const lit_block_builder_t lit_block_builders[MIP_LEVELS] = {R_LitBlockMip0, R_LitBlockMip1, R_LitBlockMip2,
                                                            R_LitBlockMip3};

namespace {

// What R_ComposeSurface sets up for the builder of one block column.
struct block_build_state_t {
    const int32_t* light;    // the column's top-left light value
    int32_t light_row_width; // light values per row
    int32_t block_rows;
    const uint8_t* source; // the texture texel at the column's top-left
    const uint8_t* source_end;
    int32_t source_size;
    int32_t texture_width;
    uint8_t* dest;
    int32_t dest_row_bytes;
};
block_build_state_t build;

// One block column of light cells, B = 16 >> mip texels on a side, k = 4 - mip. Light runs from
// the right edge leftwards, interpolated with shifts only.
void BuildBlockColumn(const int block_side, const int shift) {
    const int32_t* light = build.light;
    const uint8_t* source = build.source;
    uint8_t* dest = build.dest;
    const uint8_t* colormap = block_colormap;
    for (int32_t row = 0; row < build.block_rows; row++) {
        int32_t left = light[0];
        int32_t right = light[1];
        light += build.light_row_width;
        // light already points at the next row here, so light[0] and light[1] are the cell's lower
        // corners and the steps lead from the upper corners down to them.
        const int32_t left_step = (light[0] - left) >> shift;
        const int32_t right_step = (light[1] - right) >> shift;
        for (int y = 0; y < block_side; y++) {
            // With left 0x1000, right 0x0800 and shift 4 the step is 0x80; the rightmost texel
            // gets 0x0800 and the leftmost 0x0F80, one step short of the left corner.
            const int32_t step = (left - right) >> shift;
            int32_t value = right;
            for (int b = block_side - 1; b >= 0; b--) {
                // The high byte of the value picks a 256-byte colour map row and the texel picks
                // the entry in it: value 0x1234 with texel 0x56 reads entry 0x1256.
                dest[b] = colormap[(value & 0xFF00) + source[b]];
                value += step;
            }
            source += build.texture_width;
            dest += build.dest_row_bytes;
            right += right_step;
            left += left_step;
        }
        // The texture repeats down the face.
        if (source >= build.source_end) source -= build.source_size;
    }
}

} // namespace

int32_t R_LightSampleCount(const world_face_t* face) {
    // Samples stand at both ends of a 16-texel cell, hence the + 1: extents 64 and 32 give 5 x 3 =
    // 15.
    return ((face->tex_extent[0] >> 4) + 1) * ((face->tex_extent[1] >> 4) + 1);
}

void R_LitBlockMip0() { BuildBlockColumn(16, 4); }
void R_LitBlockMip1() { BuildBlockColumn(8, 3); }
void R_LitBlockMip2() { BuildBlockColumn(4, 2); }
void R_LitBlockMip3() { BuildBlockColumn(2, 1); }

void R_PatchBlockColormap() {}

void R_BuildLightBlock() {
    const world_face_t* face = r_surface_build.face;
    const int32_t n = R_LightSampleCount(face);
    // These zeros skip the inversion at the end, where more light gives a lower value, so they
    // select colour map row 0, the bright end.
    if (r_fullbright.number != 0.0f || !cl.world || !cl.world->lighting_data) {
        for (int32_t i = 0; i < n; i++) light_block[i] = 0;
        return;
    }
    // In 64 bits: "r_ambient" is a server's to stuff.
    const int64_t ambient = static_cast<int64_t>(r_viewdef.ambient_level) * 256;
    int64_t sums[LIGHT_BLOCK_VALUES];
    for (int32_t i = 0; i < n; i++) sums[i] = ambient;
    if (const uint8_t* samples = face->light_samples) {
        // The styles' sample maps lie one after another, n bytes each, and 255 ends the list.
        for (int style = 0; style < MAX_FACE_STYLES && face->light_styles[style] != 255; style++) {
            const int64_t scale = r_surface_build.style_scales[style];
            for (int32_t i = 0; i < n; i++) sums[i] += samples[i] * scale;
            samples += n;
        }
    }
    for (int32_t i = 0; i < n; i++)
        light_block[i] = static_cast<int32_t>(sums[i] < INT32_MIN ? INT32_MIN : sums[i] > INT32_MAX ? INT32_MAX : sums[i]);
    if (face->light_mark_frame == r_frame_count) R_AddDynamicLightsToBlock(face, light_block, (face->tex_extent[0] >> 4) + 1, LIGHT_BLOCK_VALUES);
    // Light becomes a colour map row by inversion, so dynamic lights must be added before this. A
    // sample of 200 at scale 256 is 51200; (65280 - 51200) >> 2 is 3520, which is 0x0DC0, row 13.
    for (int32_t i = 0; i < n; i++) {
        // Valid light stays within 64..16320; anything a server makes of its styles stays inside
        // the colour map.
        int64_t value = (0xFF00 - static_cast<int64_t>(light_block[i])) >> 2;
        light_block[i] = static_cast<int32_t>(value < LIGHT_VALUE_MIN   ? LIGHT_VALUE_MIN
                                              : value > LIGHT_VALUE_MAX ? LIGHT_VALUE_MAX
                                                                        : value);
    }
}

void R_ComposeSurface() {
    R_BuildLightBlock();
    const surface_build_t& job = r_surface_build;
    const world_face_t* face = job.face;
    const int m = job.mip;
    const uint8_t* texels = TextureMip(job.texture, m);
    const int32_t width = static_cast<int32_t>(job.texture->width >> m);
    const int32_t height = static_cast<int32_t>(job.texture->height >> m);
    const int block_side = 16 >> m;
    const int shift = 4 - m;

    build.light_row_width = (face->tex_extent[0] >> 4) + 1;
    build.block_rows = job.height >> shift;
    build.texture_width = width;
    build.source_size = width * height;
    build.source_end = texels + build.source_size;
    build.dest_row_bytes = job.row_bytes;
    const int32_t block_columns = job.width >> shift;

    // Adding a large multiple of width keeps the remainder from going negative: a minimum of -16
    // on a 64-texel width starts at column 48.
    int32_t column = ((face->tex_min[0] >> m) + (width << 16)) % width;
    const int32_t row = ((face->tex_min[1] >> m) + (height << 16)) % height;
    const uint8_t* row_start = texels + static_cast<ptrdiff_t>(row) * width;
    const lit_block_builder_t builder = lit_block_builders[m];
    for (int32_t i = 0; i < block_columns; i++) {
        build.light = light_block + i;
        build.dest = job.dest + i * block_side;
        build.source = row_start + column;
        builder();
        column += block_side;
        // Resetting to 0 loses no texels as long as the start column and the width are multiples
        // of block_side.
        if (column >= width) column = 0;
    }
}
