/*
 * Generates the sample palette from a few hues and derives the light table from it. SamplePalette
 * fills greys, ramps and full-bright rows, then checks that the ordinary colours differ.
 * BuildColormap scales each ordinary colour per light row and looks the result up again with
 * NearestColor, so its output depends on that check having held.
 */
#include "tools/lib/palette.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tool {

namespace {
struct Hue {
    int r, g, b;
};
// Brightest colour of rows 1-13 (row 6 is its own ramp).
constexpr Hue ROW_HUES[14] = {
    {0, 0, 0},       {196, 136, 84},  {150, 172, 255}, {92, 204, 72},  {232, 44, 32},  {204, 184, 104},
    {0, 0, 0},       {244, 184, 152}, {192, 104, 232}, {244, 124, 172}, {232, 212, 172}, {72, 204, 192},
    {252, 232, 64},  {64, 92, 244},
};

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)); }

Rgb Mix(Hue a, Hue b, double t) {
    return {Clamp(a.r + (b.r - a.r) * t), Clamp(a.g + (b.g - a.g) * t), Clamp(a.b + (b.b - a.b) * t)};
}
} // namespace

Palette SamplePalette() {
    Palette p{};
    for (int k = 0; k < 16; k++) {
        // 15 x 17 is 255, so the sixteen greys run evenly from black to full white.
        auto v = static_cast<uint8_t>(k * 17);
        p[k] = {v, v, v};
    }
    for (int row = 1; row <= 13; row++) {
        for (int level = 0; level < 16; level++) {
            double t = level / 15.0;
            Rgb c;
            if (row == pal::FIRE) {
                c = Mix({64, 20, 0}, {255, 244, 96}, t);
            } else {
                Hue h = ROW_HUES[row];
                // The darkest step keeps 12 percent of the hue, so the red of row 1 runs from 24
                // to 196. Starting at 0 would make the ramps share black and fail the check below.
                double scale = 0.12 + 0.88 * t;
                c = {Clamp(h.r * scale), Clamp(h.g * scale), Clamp(h.b * scale)};
            }
            p[pal::Ramp(row, level)] = c;
        }
    }
    // Full-bright: fire yellows to oranges, reds, blues, whites; 255 is the transparent index.
    for (int k = 0; k < 8; k++) p[224 + k] = Mix({255, 255, 160}, {255, 128, 0}, k / 7.0);
    for (int k = 0; k < 8; k++) p[232 + k] = Mix({255, 160, 128}, {224, 0, 0}, k / 7.0);
    for (int k = 0; k < 8; k++) p[240 + k] = Mix({160, 224, 255}, {0, 64, 255}, k / 7.0);
    for (int k = 0; k < 7; k++) p[248 + k] = Mix({255, 255, 255}, {255, 232, 128}, k / 6.0);
    // The transparent index shares the colour of the status bar's sunken slots, so a picture
    // drawn opaque there still looks right.
    p[255] = p[pal::Ramp(pal::BROWN, 1)];

    // With two equal entries NearestColor would return the lower index for both, and light row 32
    // would no longer map each colour to itself.
    for (int a = 0; a < FULLBRIGHT_START; a++) {
        for (int b = a + 1; b < FULLBRIGHT_START; b++) {
            if (p[a].r == p[b].r && p[a].g == p[b].g && p[a].b == p[b].b) {
                throw std::logic_error("palette entries " + std::to_string(a) + " and " + std::to_string(b) + " agree");
            }
        }
    }
    return p;
}

Bytes PaletteBytes(const Palette& palette) {
    Bytes out;
    for (const Rgb& c : palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

// The full-bright entries are left out of the search, so a shaded colour never turns into one that
// ignores light.
uint8_t NearestColor(const Palette& palette, int r, int g, int b) {
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < FULLBRIGHT_START; i++) {
        long dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
        long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<uint8_t>(best);
}

Bytes BuildColormap(const Palette& palette) {
    Bytes out(COLORMAP_BYTES);
    for (int row = 0; row < COLORMAP_ROWS; row++) {
        for (int c = 0; c < 256; c++) {
            uint8_t mapped;
            if (c >= FULLBRIGHT_START) {
                mapped = static_cast<uint8_t>(c);
            } else {
                // At row 16 a component of 100 becomes 100 x 48 / 32 = 150; at row 0 a component
                // of 200 would be 400 and is held at 255.
                int r = std::min(255, palette[c].r * (64 - row) / 32);
                int g = std::min(255, palette[c].g * (64 - row) / 32);
                int b = std::min(255, palette[c].b * (64 - row) / 32);
                mapped = NearestColor(palette, r, g, b);
            }
            out[static_cast<size_t>(row) * 256 + c] = mapped;
        }
    }
    return out;
}

} // namespace tool
