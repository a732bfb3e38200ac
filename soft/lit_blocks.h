// Lit surface blocks: a face's texture at one mip level, tiled over the face and darkened texel
// by texel by its light map through the colour map, ready for the span drawers.
#pragma once

#include <cstdint>

#include "core/model.h"

// One light value per light sample of a face: 18 x 18 at most.
constexpr int LIGHT_BLOCK_VALUES = 18 * 18;
// The value range after the light block is built: the colour map's rows 0 to 63, times 256.
constexpr int32_t LIGHT_VALUE_MIN = 64;
constexpr int32_t LIGHT_VALUE_MAX = 0x3FFF;

struct surface_build_t {
    uint8_t* dest;
    int32_t row_bytes;
    world_face_t* face;
    int32_t style_scales[MAX_FACE_STYLES]; // 8.8, 256 = 1.0
    world_texture_t* texture;              // the animation frame to show
    int32_t mip;
    int32_t width; // texels at that mip level
    int32_t height;
};

extern surface_build_t r_surface_build;
extern int32_t light_block[LIGHT_BLOCK_VALUES];
// The colour map the builders read, taken at each view change, so a block keeps the map it was
// built with whatever vid.colormap does meanwhile.
extern uint8_t* block_colormap;

using lit_block_builder_t = void (*)();
extern const lit_block_builder_t lit_block_builders[MIP_LEVELS];

// Builds the job's texels into its destination. The job's face has at most LIGHT_BLOCK_VALUES
// light samples.
void R_ComposeSurface();
// The builders read block_colormap; there is nothing to patch.
void R_PatchBlockColormap();
void R_BuildLightBlock();
void R_LitBlockMip0();
void R_LitBlockMip1();
void R_LitBlockMip2();
void R_LitBlockMip3();
// Light samples of a face: ((extent s >> 4) + 1) x ((extent t >> 4) + 1).
int32_t R_LightSampleCount(const world_face_t* face);
