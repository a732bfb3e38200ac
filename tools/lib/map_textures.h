// The sample game's procedural wall textures, drawn in RGB and mapped to the nearest colours of
// a palette, with their four mip levels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/bsp_file.h"

using map_palette_t = std::array<uint8_t, 768>;

// A stand-in palette for when no palette file is given (16 rows of 16: greys, then colour ramps;
// the last 32 entries full-bright).
map_palette_t MAP_DefaultPalette();
// Nearest entry by squared RGB distance, lowest index on a tie; full-brights (224-255) only when
// allowed.
int MAP_NearestColour(const map_palette_t& palette, int r, int g, int b, bool fullbright);

// The names the sample set draws.
const std::vector<std::string>& MAP_SampleTextureNames();
bool MAP_IsSampleTexture(const std::string& name);
// A sample texture, or for any other name a plain checker (64 x 64; 256 x 128 for "sky...").
bool MAP_MakeTexture(const std::string& name, const map_palette_t& palette, bsp_miptex_rec* out);
// Mip levels 1-3 from level 0 (width x height texels), averaged through the palette.
std::vector<uint8_t> MAP_BuildMips(const std::vector<uint8_t>& level0, int width, int height,
                                   const map_palette_t& palette);
