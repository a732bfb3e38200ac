// The sample game's palette and colour map.
//
// Palette, 16 rows of 16 RGB entries: row 0 greys from black to white; rows 1-13 colour ramps
// (rows 0-7 dark to bright, rows 8-15 bright to dark, as the player-colour translation expects;
// row 6 orange to yellow for the particle ramps); rows 14-15 full-bright colours; entries 0-223
// all differ. Colour map, 64 light rows: row r maps each colour c < 224 to the nearest of 0-223
// to palette[c] x (64 - r) / 32 (row 0 twice as bright, row 32 the identity); 224-255 map to
// themselves in every row.
#pragma once

#include <array>
#include <cstdint>

#include "tools/lib/bytes.h"

namespace tool {

constexpr int PALETTE_BYTES = 768;
constexpr int COLORMAP_ROWS = 64;
constexpr int COLORMAP_BYTES = COLORMAP_ROWS * 256;
constexpr int FULLBRIGHT_START = 224;

struct Rgb {
    uint8_t r, g, b;
};
using Palette = std::array<Rgb, 256>;

Palette SamplePalette();
Bytes PaletteBytes(const Palette& palette);
// Nearest of entries 0..223 by squared RGB distance, the lowest index on a tie.
uint8_t NearestColor(const Palette& palette, int r, int g, int b);
Bytes BuildColormap(const Palette& palette);

// Named places in the sample palette used by the art.
namespace pal {
constexpr uint8_t BLACK = 0;
constexpr uint8_t SHADOW = 1; // near-black, drawn where black would be transparent
inline constexpr uint8_t Grey(int level) { return static_cast<uint8_t>(level); } // 0..15
// Row `row` (1..13) at brightness 0 (darkest) to 15 (brightest), whichever way the row runs.
inline constexpr uint8_t Ramp(int row, int level) {
    return static_cast<uint8_t>(row * 16 + (row < 8 ? level : 15 - level));
}
constexpr int BROWN = 1, SKYBLUE = 2, GREEN = 3, RED = 4, OLIVE = 5, FIRE = 6, SKIN = 7, PURPLE = 8, ROSE = 9,
              SAND = 10, TEAL = 11, YELLOW = 12, BLUE = 13;
constexpr uint8_t BRIGHT_YELLOW = 226, BRIGHT_ORANGE = 229, BRIGHT_RED = 234, BRIGHT_BLUE = 243,
                  BRIGHT_WHITE = 250;
} // namespace pal

} // namespace tool
