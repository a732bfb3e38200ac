// Drawing for the sample game's pictures: the console font read from its text drawing, and a
// few shapes on 8-bit pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/picture.h"

namespace tool {

// 256 cells of 8 x 8, one byte a row, bit 7 the leftmost column.
struct Font {
    std::array<std::array<uint8_t, 8>, 256> rows{};
    bool Ink(int code, int x, int y) const { return (rows[code & 0xFF][y] >> (7 - x)) & 1; }
};

// Reads the text drawing ("@ code" then 8 rows of '#'/'.'); malformed input throws.
Font ParseFont(const std::string& text);

// Ink colour of each of a glyph's 8 rows (top to bottom).
using RowColors = std::array<uint8_t, 8>;
RowColors Gradient(uint8_t top, uint8_t bottom);

// The console character set: 128 x 128, index 0 transparent; codes 0-127 in `plain`, 128-255
// copies of 0-127 in `alternate` (except 128-131, drawn from their own cells), each with a
// one-pixel shadow where the cell has room.
Picture BuildConchars(const Font& font, const RowColors& plain, const RowColors& alternate, uint8_t shadow);

void Fill(Picture& p, int x, int y, int w, int h, uint8_t color);
// A flat panel with a one-pixel bevel: `light` on the top and left edge, `dark` on the others.
void Panel(Picture& p, int x, int y, int w, int h, uint8_t face, uint8_t light, uint8_t dark);
void Disc(Picture& p, double cx, double cy, double r, uint8_t color);
void Ring(Picture& p, double cx, double cy, double r_outer, double r_inner, uint8_t color);
void Line(Picture& p, int x0, int y0, int x1, int y1, uint8_t color);
// Fills the polygon (pixel centres inside, even-odd rule).
void Polygon(Picture& p, const std::vector<std::pair<double, double>>& points, uint8_t color);

// Text in the console font, each cell scale x 8 pixels; the shadow (one step down-right, -1 for
// none) is drawn where no ink is.
void Text(Picture& p, const Font& font, int x, int y, const std::string& text, int scale, const RowColors& ink,
          int shadow = -1);
int TextWidth(const std::string& text, int scale);
void TextCentered(Picture& p, const Font& font, int y, const std::string& text, int scale, const RowColors& ink,
                  int shadow = -1);

} // namespace tool
