/*
 * Reads a text font into 8 by 8 bit cells and draws shapes and text into pictures of one-byte
 * colours. ParseFont makes the Font that BuildConchars and the text functions take their glyphs
 * from, one byte a row. The drawing functions keep no state beyond the picture passed in, and what
 * is drawn later covers what was there. Shapes and text may reach over the edges, since each pixel
 * is either tested with inside() or comes from a loop over the picture.
 */
#include "tools/lib/art.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace tool {

// Expects "@ code" lines, each followed by eight rows of '#' and '.'. A code given twice keeps its
// later cell, and codes not given keep what a new Font holds.
Font ParseFont(const std::string& text) {
    Font font;
    std::istringstream in(text);
    std::string line;
    // Counts the rows inside cells too, so an error names the true line of the text.
    int number = 0;
    // Throws, so nothing after a call to it runs.
    auto fail = [&](const std::string& what) {
        throw std::runtime_error("font line " + std::to_string(number) + ": " + what);
    };
    while (std::getline(in, line)) {
        number++;
        // Skipped between cells only. Inside a cell a leading '#' is ink.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '@') fail("expected \"@ code\"");
        // The number ends at the first character that is no digit, so the rest of the line can be
        // a remark, as in "@ 65 'A'".
        int code = std::stoi(line.substr(1));
        if (code < 0 || code > 255) fail("code out of range");
        for (int y = 0; y < 8; y++) {
            if (!std::getline(in, line)) fail("cell ends early");
            number++;
            if (line.size() != 8) fail("a row has 8 columns");
            uint8_t bits = 0;
            for (int x = 0; x < 8; x++) {
                if (line[x] == '#') {
                    bits |= static_cast<uint8_t>(0x80 >> x);
                } else if (line[x] != '.') {
                    fail("columns are '#' or '.'");
                }
            }
            font.rows[code][y] = bits;
        }
    }
    return font;
}

RowColors Gradient(uint8_t top, uint8_t bottom) {
    RowColors c{};
    // Dividing by 7 makes row 0 exactly top and row 7 exactly bottom: 10 to 24 gives 10, 12, 14
    // and so on. The difference is a signed int, so top may be the larger.
    for (int i = 0; i < 8; i++) c[i] = static_cast<uint8_t>(std::lround(top + (bottom - top) * (i / 7.0)));
    return c;
}

Picture BuildConchars(const Font& font, const RowColors& plain, const RowColors& alternate, uint8_t shadow) {
    Picture p(128, 128, 0);
    for (int code = 0; code < 256; code++) {
        // Codes 128 to 131 have glyphs of their own. Those from 132 up repeat the lower half in
        // the alternate ink, so 193 is drawn from cell 65.
        int source = (code >= 128 && code <= 131) || code < 128 ? code : code - 128;
        const RowColors& ink = code < 128 ? plain : alternate;
        // The sheet has 16 cells a row: code 65 is column 1 of row 4, at pixel 8, 32.
        int ox = (code % 16) * 8, oy = (code / 16) * 8;
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                if (font.Ink(source, x, y)) {
                    p.at(ox + x, oy + y) = ink[y];
                } else if (x > 0 && y > 0 && font.Ink(source, x - 1, y - 1)) {
                    // Reached only where the glyph has no ink, so shadow never covers it. The
                    // tests on x and y keep the look up and left inside the same cell.
                    p.at(ox + x, oy + y) = shadow;
                }
            }
        }
    }
    return p;
}

// Covers x to x + w - 1 and y to y + h - 1; a width or height of zero or less draws nothing.
void Fill(Picture& p, int x, int y, int w, int h, uint8_t color) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            if (p.inside(i, j)) p.at(i, j) = color;
}

// The order settles the shared corners: the dark edges come last and take the top right and bottom
// left.
void Panel(Picture& p, int x, int y, int w, int h, uint8_t face, uint8_t light, uint8_t dark) {
    Fill(p, x, y, w, h, face);
    Fill(p, x, y, w, 1, light);
    Fill(p, x, y, 1, h, light);
    Fill(p, x, y + h - 1, w, 1, dark);
    Fill(p, x + w - 1, y, 1, h, dark);
}

void Disc(Picture& p, double cx, double cy, double r, uint8_t color) {
    // An inner radius of -1 lets even a distance of 0 pass, so the centre is filled.
    Ring(p, cx, cy, r, -1, color);
}

void Ring(Picture& p, double cx, double cy, double r_outer, double r_inner, uint8_t color) {
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            // Measured from the pixel's centre. The outer radius is included and the inner is not,
            // so two rings that meet at a radius share no pixel.
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d <= r_outer && d > r_inner) p.at(x, y) = color;
        }
    }
}

void Line(Picture& p, int x0, int y0, int x1, int y1, uint8_t color) {
    // One step a pixel along the longer axis leaves no gaps. From 0,0 to 4,2 takes 4 steps and
    // draws 5 pixels, both ends included.
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; i++) {
        // A line of a single point has no steps, and dividing by them must be avoided.
        double t = steps ? static_cast<double>(i) / steps : 0;
        int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
        int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
        if (p.inside(x, y)) p.at(x, y) = color;
    }
}

// Even-odd rule: a pixel is inside if a ray from its centre to the right crosses an odd number of
// edges.
void Polygon(Picture& p, const std::vector<std::pair<double, double>>& points, uint8_t color) {
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            double px = x + 0.5, py = y + 0.5;
            bool inside = false;
            // j trails i and starts at the last point, which closes the outline. With no points
            // the loop does not run.
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                auto [xi, yi] = points[i];
                auto [xj, yj] = points[j];
                // Horizontal edges fail the first test, so the division never meets yj == yi.
                // Comparing both ends the same way counts a corner shared by two edges passing
                // through it once.
                if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
            }
            if (inside) p.at(x, y) = color;
        }
    }
}

void Text(Picture& p, const Font& font, int x, int y, const std::string& text, int scale, const RowColors& ink,
          int shadow) {
    // Draws the whole text in one pass, so that all shadows are down before any ink and none falls
    // on a neighbouring glyph.
    auto draw = [&](int dx, int dy, bool is_shadow) {
        for (size_t n = 0; n < text.size(); n++) {
            // Without the cast, bytes above 127 could become negative codes where char is signed.
            auto code = static_cast<uint8_t>(text[n]);
            int cx = x + static_cast<int>(n) * 8 * scale;
            for (int gy = 0; gy < 8; gy++) {
                for (int gx = 0; gx < 8; gx++) {
                    if (!font.Ink(code, gx, gy)) continue;
                    for (int sy = 0; sy < scale; sy++) {
                        for (int sx = 0; sx < scale; sx++) {
                            int px = cx + gx * scale + sx + dx, py = y + gy * scale + sy + dy;
                            // The ink goes by glyph row, not by pixel, so the gradient stretches
                            // with the scale.
                            if (p.inside(px, py)) p.at(px, py) = is_shadow ? static_cast<uint8_t>(shadow) : ink[gy];
                        }
                    }
                }
            }
        }
    };
    // A negative shadow means none. The offset is one pixel at any scale.
    if (shadow >= 0) draw(1, 1, true);
    draw(0, 0, false);
}

int TextWidth(const std::string& text, int scale) { return static_cast<int>(text.size()) * 8 * scale; }

// Two characters at scale 2 in a picture 128 wide measure 32, so they start at (128 - 32 + 2) / 2
// = 49. The inked 30 pixels then have 49 free on each side.
void TextCentered(Picture& p, const Font& font, int y, const std::string& text, int scale, const RowColors& ink,
                  int shadow) {
    // Glyphs leave their last column empty; centre on the inked part.
    Text(p, font, (p.width - TextWidth(text, scale) + scale) / 2, y, text, scale, ink, shadow);
}

} // namespace tool
