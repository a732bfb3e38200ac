/*
 * Draws small textures from formulas and converts them to palette indexes with smaller mip levels.
 * Each drawing function passes Draw a rule for one texel, built mostly from seeded noise and
 * Shade, and SampleDefs ties those functions to names and sizes. MAP_MakeTexture looks a name up
 * there, or draws a checker, then runs the image through ToIndexes and MAP_BuildMips. The
 * randomness is a hash of position and seed, so the same name and palette give the same texels on
 * every run.
 */
#include "tools/lib/map_textures.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A texel before palette mapping. The bright flag picks the palette range that MAP_NearestColour
// searches.
struct rgb_t {
    int r, g, b;
    bool bright = false; // full-bright texel
};

using image_t = std::vector<rgb_t>;

// Mixes in unsigned arithmetic, where overflow wraps by definition; signed integers would make it
// undefined.
uint32_t Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Keeps 24 bits and divides by 2 to the 24th, so the result is at least 0 and stays below 1.
double Random01(int x, int y, int seed) { return (Hash(x, y, seed) & 0xFFFFFF) / double(0x1000000); }

// Tileable value noise: period cells across the texture.
double Noise(double x, double y, int period_x, int period_y, int seed) {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    auto at = [&](int xi, int yi) {
        // The second addition and modulo bring negative cells into range: cell -1 with period 8
        // becomes 7. Cell 8 becomes 0, which makes the right edge blend into the left one.
        return Random01(((xi % period_x) + period_x) % period_x, ((yi % period_y) + period_y) % period_y, seed);
    };
    // Smoothstep weights flatten the blend at cell borders so the grid does not show: 0.25 becomes
    // 0.15625, while 0 and 1 stay as they are.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double top = at(x0, y0) * (1 - sx) + at(x0 + 1, y0) * sx;
    double bottom = at(x0, y0 + 1) * (1 - sx) + at(x0 + 1, y0 + 1) * sx;
    return top * (1 - sy) + bottom * sy;
}

// Noise of a few octaves over a w x h texture, tiling, in 0..1.
double Fractal(int x, int y, int w, int h, int base_cells, int seed) {
    double sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0, cells = base_cells; octave < 3; octave++, cells *= 2, amplitude *= 0.5) {
        // The vertical count follows the aspect ratio to keep cells square: a 64 x 16 texture with
        // 16 cells across gets 4 down. The lower bound of 1 keeps Noise from taking a modulo by
        // zero.
        int cx = std::max(1, cells), cy = std::max(1, cells * h / w);
        sum += amplitude * Noise(x * double(cx) / w, y * double(cy) / h, cx, cy, seed + octave * 31);
        weight += amplitude;
    }
    // The amplitudes 1, 0.5 and 0.25 add up to 1.75; dividing by that sum returns the result to
    // the range of a single octave.
    return sum / weight;
}

// Scales a colour and saturates at 0 and 255. The result has bright unset, so callers that want a
// full-bright texel set the flag afterwards.
rgb_t Shade(int r, int g, int b, double f) {
    return rgb_t{std::clamp(static_cast<int>(r * f), 0, 255), std::clamp(static_cast<int>(g * f), 0, 255),
                 std::clamp(static_cast<int>(b * f), 0, 255)};
}

// Calls the rule once per texel and stores row by row from y 0, the layout that ToIndexes passes
// on and MAP_BuildMips indexes.
image_t Draw(int w, int h, const std::function<rgb_t(int, int)>& texel) {
    image_t image(static_cast<size_t>(w * h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) image[static_cast<size_t>(y * w + x)] = texel(x, y);
    return image;
}

// Staggered blocks with mortar: shared by stone and brick.
image_t Blocks(int w, int h, int bw, int bh, rgb_t base, rgb_t mortar, int seed) {
    return Draw(w, h, [=](int x, int y) {
        int row = y / bh;
        // Odd rows move by half a block and wrap at the texture width, so the pattern tiles as
        // long as bw divides w. With bw 32, x 16 in an odd row becomes 32, the joint at the start
        // of block 1.
        int shifted = (x + (row % 2) * (bw / 2)) % w;
        int col = shifted / bw;
        bool joint = (y % bh) == 0 || (shifted % bw) == 0;
        double n = Fractal(x, y, w, h, 8, seed);
        // One random value per block, taken from a separate seed, gives whole blocks a tone
        // between 0.85 and 1.15 on top of the fine noise.
        double block = 0.85 + 0.3 * Random01(col, row, seed + 7);
        if (joint) return Shade(mortar.r, mortar.g, mortar.b, 0.8 + 0.4 * n);
        bool edge = (y % bh) == 1 || (shifted % bw) == 1;
        double f = block * (0.75 + 0.5 * n) * (edge ? 1.15 : 1.0);
        return Shade(base.r, base.g, base.b, f);
    });
}

image_t Tiles(int w, int h, int size, rgb_t base, int seed) {
    return Draw(w, h, [=](int x, int y) {
        int tx = x % size, ty = y % size;
        double n = Fractal(x, y, w, h, 4, seed);
        double f = 0.8 + 0.35 * n;
        // A dark groove, a light line after it and a shaded line at the far side give the tile a
        // raised look. The order matters at corners, where the groove wins over the other two.
        if (tx == 0 || ty == 0) f *= 0.55;
        else if (tx == 1 || ty == 1) f *= 1.2;
        else if (tx == size - 1 || ty == size - 1) f *= 0.8;
        return Shade(base.r, base.g, base.b, f);
    });
}

image_t Metal(int w, int h, rgb_t base, int seed) {
    return Draw(w, h, [=](int x, int y) {
        int px = x % 32, py = y % 32;
        double n = Fractal(x, y, w, h, 16, seed);
        double f = 0.8 + 0.25 * n + 0.1 * ((x * 7 + y * 3) % 5 == 0);
        if (px == 0 || py == 0) f *= 0.5;
        else if (px == 1 || py == 1) f *= 1.25;
        int rx = px - 4, ry = py - 4, sx = px - 27, sy = py - 27;
        // The four tests cover the corners of a 32-texel plate, with centres at 4 and 27. A
        // squared distance of at most 2 includes the diagonal neighbours, so a rivet is 3 x 3
        // texels.
        bool rivet = (rx * rx + ry * ry <= 2) || (sx * sx + sy * sy <= 2) || (rx * rx + sy * sy <= 2) || (sx * sx + ry * ry <= 2);
        if (rivet) f *= 1.5;
        return Shade(base.r, base.g, base.b, f);
    });
}

image_t Wood(int w, int h, int seed) {
    return Draw(w, h, [=](int x, int y) {
        int plank = x / 16;
        // Noise cells are 2 texels wide and h / 8 tall, which stretches the grain along the plank.
        // Adding the plank number to the seed keeps the grain from running across plank borders.
        double grain = Noise(x * 0.5, y * 8.0 / h, w / 2, 8, seed + plank);
        double f = 0.7 + 0.4 * grain + 0.1 * Random01(plank, 0, seed);
        if (x % 16 == 0) f *= 0.45;
        return Shade(150, 96, 52, f);
    });
}

image_t Door(int w, int h, int seed) {
    return Draw(w, h, [=](int x, int y) {
        double n = Fractal(x, y, w, h, 8, seed);
        double f = 0.8 + 0.25 * n;
        bool frame = x < 4 || x >= w - 4 || y < 4 || y >= h - 4;
        if (frame) return Shade(90, 90, 100, f);
        // With h 128 this covers rows 59 to 69. The frame test comes first, so the stripe stops at
        // the frame.
        if (y > h / 2 - 6 && y < h / 2 + 6) return Shade(200, 160, 40, f); // stripe
        if ((x - 4) % 20 == 0) f *= 0.6;
        return Shade(110, 120, 135, f);
    });
}

image_t Hazard(int w, int h, int seed) {
    return Draw(w, h, [=](int x, int y) {
        double n = Fractal(x, y, w, h, 8, seed);
        // Diagonal bands 16 texels wide repeat every 32, so they join up when both sizes are
        // multiples of 32.
        bool yellow = ((x + y) / 16) % 2 == 0;
        return yellow ? Shade(220, 180, 30, 0.8 + 0.3 * n) : Shade(40, 40, 40, 0.8 + 0.3 * n);
    });
}

image_t LightPanel(int w, int h) {
    return Draw(w, h, [=](int x, int y) {
        bool rim = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        if (rim) return Shade(120, 120, 120, 1.0);
        // Brightness falls with the distance from the centre, counted as horizontal plus vertical
        // steps: 1.0 in the middle and about 0.84 at the inner corner (3, 3) of a 32 x 32 panel.
        rgb_t c = Shade(255, 240, 190, 1.0 - 0.2 * (std::abs(x - w / 2) + std::abs(y - h / 2)) / double(w));
        c.bright = true;
        return c;
    });
}

// Left half: the front layer (0 where the back shows); right half: the back layer.
image_t Sky(int seed) {
    return Draw(256, 128, [=](int x, int y) {
        // Both halves use the same 0 to 127 coordinate and a noise period of 128, so each layer
        // tiles by itself. The seed offset keeps the two cloud patterns different.
        int lx = x % 128;
        double n = Fractal(lx, y, 128, 128, 4, seed + (x < 128 ? 0 : 101));
        if (x < 128) {
            if (n < 0.55) return rgb_t{0, 0, 0};
            // The noise left above the threshold is stretched to 0..1 first, so cloud edges start
            // at 0.7 and the densest parts approach 1.2.
            return Shade(200, 200, 215, 0.7 + 0.5 * (n - 0.55) / 0.45);
        }
        return Shade(60, 80, 160, 0.7 + 0.6 * n);
    });
}

image_t Liquid(rgb_t base, bool bright, int seed) {
    return Draw(64, 64, [=](int x, int y) {
        double n = Fractal(x, y, 64, 64, 4, seed);
        // The waves repeat every 32 texels, twice across the texture, and the noise that bends
        // them tiles as well, so the sum has no seam.
        double ripple = 0.5 + 0.5 * std::sin((x + 3 * n * 16) * 2 * 3.14159265358979323846 / 32) * std::cos((y + 2 * n * 16) * 2 * 3.14159265358979323846 / 32);
        rgb_t c = Shade(base.r, base.g, base.b, 0.6 + 0.35 * n + 0.25 * ripple);
        c.bright = bright;
        return c;
    });
}

// A control panel whose lights blink: frames differ in which lights are on.
image_t Panel(int frame, bool alternate) {
    return Draw(32, 32, [=](int x, int y) {
        bool rim = x < 2 || y < 2 || x >= 30 || y >= 30;
        if (rim) return Shade(80, 80, 90, 1.0);
        int lx = (x - 4) / 8, ly = (y - 4) / 8;
        // Lamps are 5 texels wide, 8 apart, starting at 4, in a 3 x 3 grid. The tests for 4 are
        // needed because division and modulo round toward zero, which would put x 2 in the first
        // lamp column.
        bool in_light = x >= 4 && y >= 4 && (x - 4) % 8 < 5 && (y - 4) % 8 < 5 && lx < 3 && ly < 3;
        if (in_light) {
            // Neighbouring lamps differ in parity, so going from frame 0 to frame 1 swaps the lit
            // and the dark ones.
            bool on = ((lx + ly + frame) % 2) == 0;
            if (!on) return Shade(40, 40, 40, 1.0);
            rgb_t c = alternate ? Shade(240, 50, 40, 1.0) : Shade(60, 230, 80, 1.0);
            c.bright = true;
            return c;
        }
        return Shade(50, 55, 70, 0.9 + 0.2 * Random01(x, y, 5));
    });
}

// One table entry. Width and height must equal the size that draw produces, because
// MAP_MakeTexture passes them on with the drawn texels.
struct sample_def_t {
    const char* name;
    std::function<image_t()> draw;
    int width;
    int height;
};

// Built once on first use and shared by the name list, the lookup and the drawing, so a new entry
// here reaches all three.
const std::vector<sample_def_t>& SampleDefs() {
    static const std::vector<sample_def_t> defs = {
        {"stone", [] { return Blocks(64, 64, 32, 16, {128, 124, 118}, {60, 58, 55}, 11); }, 64, 64},
        {"brick", [] { return Blocks(64, 64, 16, 8, {150, 76, 52}, {90, 84, 76}, 12); }, 64, 64},
        {"floor", [] { return Tiles(64, 64, 32, {150, 138, 110}, 13); }, 64, 64},
        {"metal", [] { return Metal(64, 64, {104, 116, 132}, 14); }, 64, 64},
        {"wood", [] { return Wood(64, 64, 15); }, 64, 64},
        {"ceiling", [] { return Tiles(64, 64, 16, {90, 90, 96}, 16); }, 64, 64},
        {"door", [] { return Door(64, 128, 17); }, 64, 128},
        {"plat", [] { return Hazard(64, 64, 18); }, 64, 64},
        {"trim", [] { return Metal(64, 16, {150, 130, 90}, 19); }, 64, 16},
        {"light", [] { return LightPanel(32, 32); }, 32, 32},
        {"sky1", [] { return Sky(20); }, 256, 128},
        {"*water1", [] { return Liquid({50, 90, 160}, false, 21); }, 64, 64},
        {"*slime1", [] { return Liquid({70, 150, 40}, false, 22); }, 64, 64},
        {"*lava1", [] { return Liquid({230, 100, 20}, true, 23); }, 64, 64},
        {"+0panel", [] { return Panel(0, false); }, 32, 32},
        {"+1panel", [] { return Panel(1, false); }, 32, 32},
        {"+apanel", [] { return Panel(0, true); }, 32, 32},
    };
    return defs;
}

std::vector<uint8_t> ToIndexes(const image_t& image, const map_palette_t& palette) {
    std::vector<uint8_t> out;
    out.reserve(image.size());
    for (const rgb_t& c : image) out.push_back(static_cast<uint8_t>(MAP_NearestColour(palette, c.r, c.g, c.b, c.bright)));
    return out;
}

} // namespace

map_palette_t MAP_DefaultPalette() {
    static const int hues[16][3] = {
        {255, 255, 255}, {160, 110, 60}, {120, 160, 220}, {90, 170, 70},  {200, 50, 40},  {200, 170, 120},
        {255, 170, 40},  {230, 160, 140}, {160, 90, 200}, {200, 80, 160}, {220, 200, 160}, {60, 170, 160},
        {240, 220, 60},  {60, 80, 220},   {255, 200, 80}, {120, 160, 255}};
    map_palette_t palette{};
    for (int row = 0; row < 16; row++) {
        for (int i = 0; i < 16; i++) {
            // Rows 0-7 run dark to bright, the others bright to dark.
            int step = row < 8 ? i : 15 - i;
            // Starts at 1/16 rather than 0, so the darkest step keeps its hue: row 1 begins at 10,
            // 6, 3. Row 8 runs the other way and begins with its full colour.
            double f = (step + 1) / 16.0;
            for (int c = 0; c < 3; c++) palette[static_cast<size_t>((row * 16 + i) * 3 + c)] = static_cast<uint8_t>(hues[row][c] * f);
        }
    }
    // Entry 0 would otherwise be 15, 15, 15, and black texels would land on a dark coloured entry.
    // The sky's front layer relies on black mapping to 0 with this palette.
    for (int c = 0; c < 3; c++) palette[static_cast<size_t>(c)] = 0;
    return palette;
}

int MAP_NearestColour(const map_palette_t& palette, int r, int g, int b, bool fullbright) {
    int best = 0;
    long best_distance = -1;
    // The ranges do not mix: a full-bright request searches 224 to 255 alone, and an ordinary one
    // cannot return an index from there.
    int first = fullbright ? 224 : 0;
    int last = fullbright ? 256 : 224;
    for (int i = first; i < last; i++) {
        long dr = r - palette[static_cast<size_t>(i * 3)], dg = g - palette[static_cast<size_t>(i * 3 + 1)],
             db = b - palette[static_cast<size_t>(i * 3 + 2)];
        long d = dr * dr + dg * dg + db * db;
        // The negative start value accepts the first candidate; after that a strict comparison
        // keeps the lowest index among equals.
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

const std::vector<std::string>& MAP_SampleTextureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& d : SampleDefs()) list.push_back(d.name);
        return list;
    }();
    return names;
}

bool MAP_IsSampleTexture(const std::string& name) {
    for (const auto& d : SampleDefs())
        if (name == d.name) return true;
    return false;
}

// Returns the four levels one after another, largest first. A 64 x 64 texture yields 4096 + 1024 +
// 256 + 64 = 5440 bytes. Level 0 must hold width * height indexes, and sizes divisible by 8 halve
// without dropping a row or column.
std::vector<uint8_t> MAP_BuildMips(const std::vector<uint8_t>& level0, int width, int height, const map_palette_t& palette) {
    std::vector<uint8_t> all = level0;
    std::vector<uint8_t> previous = level0;
    int w = width, h = height;
    for (int m = 1; m < 4; m++) {
        int nw = w / 2, nh = h / 2;
        std::vector<uint8_t> next(static_cast<size_t>(nw * nh));
        for (int y = 0; y < nh; y++)
            for (int x = 0; x < nw; x++) {
                int sum[3] = {0, 0, 0};
                int bright = 0;
                for (int k = 0; k < 4; k++) {
                    // k runs over the 2 x 2 block in the larger level: k / 2 selects the row and k
                    // % 2 the column.
                    uint8_t index = previous[static_cast<size_t>((2 * y + k / 2) * w + 2 * x + k % 2)];
                    for (int c = 0; c < 3; c++) sum[c] += palette[static_cast<size_t>(index * 3 + c)];
                    if (index >= 224) bright++;
                }
                // Indexes cannot be averaged, so the colours are averaged and matched again. Two
                // or more full-bright texels out of four keep the result full-bright.
                next[static_cast<size_t>(y * nw + x)] =
                    static_cast<uint8_t>(MAP_NearestColour(palette, sum[0] / 4, sum[1] / 4, sum[2] / 4, bright >= 2));
            }
        all.insert(all.end(), next.begin(), next.end());
        // The next level is made from this one, not from level 0, so palette rounding carries on
        // down the chain.
        previous = std::move(next);
        w = nw;
        h = nh;
    }
    return all;
}

bool MAP_MakeTexture(const std::string& name, const map_palette_t& palette, bsp_miptex_rec* out) {
    *out = bsp_miptex_rec{};
    out->name = name;
    for (const auto& d : SampleDefs()) {
        if (name != d.name) continue;
        out->width = static_cast<uint32_t>(d.width);
        out->height = static_cast<uint32_t>(d.height);
        out->texels = MAP_BuildMips(ToIndexes(d.draw(), palette), d.width, d.height, palette);
        return true;
    }
    // Any other name: a checker in a colour of its own.
    bool sky = name.rfind("sky", 0) == 0;
    int w = sky ? 256 : 64, h = sky ? 128 : 64;
    uint32_t hash = 2166136261u;
    // An FNV-1a hash of the name, so one name gets the same colour each time; different names can
    // still share one.
    for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    // Each channel takes its own part of the hash and lies between 64 and 223, which keeps both
    // checker shades visible.
    rgb_t base{static_cast<int>(64 + hash % 160), static_cast<int>(64 + (hash >> 8) % 160), static_cast<int>(64 + (hash >> 16) % 160)};
    image_t image = Draw(w, h, [&](int x, int y) { return Shade(base.r, base.g, base.b, ((x / 16 + y / 16) % 2) ? 1.0 : 0.7); });
    out->width = static_cast<uint32_t>(w);
    out->height = static_cast<uint32_t>(h);
    out->texels = MAP_BuildMips(ToIndexes(image, palette), w, h, palette);
    return true;
}
