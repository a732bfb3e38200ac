/*
 * Draws the sample game's pictures and synthesises its sounds in memory, and returns them with two
 * scripts as a map from file path to bytes. BuildSampleGame drives the work: it makes the palette
 * and colormap, then has Art draw with the caller's font. Part of those pictures collect as lumps
 * for gfx.wad, and the rest become separate .lmp entries. Sounds start as vectors of doubles made
 * from tones and seeded noise, get mixed at relative gains, and become 16-bit samples in ToSound,
 * while Music converts its own two channels. Colours are palette indices taken from ramps, where a
 * higher level is brighter.
 */
#include "tools/lib/sample_game.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tools/lib/palette.h"
#include "tools/lib/picture.h"
#include "tools/lib/wad.h"
#include "tools/lib/wav.h"

namespace tool {

namespace {

using pal::Grey;
using pal::Ramp;
// Pictures created with T as their fill start out fully transparent, so whatever is not drawn over
// stays see-through.
constexpr uint8_t T = TRANSPARENT_INDEX;

// ---------------------------------------------------------------------------------------------
// Colours and text styles

struct Scheme {
    // Palette indices in the order Panel takes them: the surface, then the two edge colours.
    uint8_t face, light, dark;
};
constexpr Scheme MENU{Ramp(pal::BLUE, 3), Ramp(pal::BLUE, 7), Ramp(pal::BLUE, 0)};
constexpr Scheme BAR{Ramp(pal::BROWN, 3), Ramp(pal::BROWN, 6), Ramp(pal::BROWN, 0)};
// The edge colours are swapped in brightness compared with MENU and BAR: "light" is level 0 and
// "dark" is level 4 around a level 1 face. The same Panel call therefore draws a recess instead of
// a raised plate.
constexpr Scheme SLOT{Ramp(pal::BROWN, 1), Ramp(pal::BROWN, 0), Ramp(pal::BROWN, 4)};

const RowColors GOLD = Gradient(Ramp(pal::FIRE, 15), Ramp(pal::FIRE, 9));
const RowColors WHITE = Gradient(Grey(15), Grey(11));
const RowColors DIM = Gradient(Grey(8), Grey(6));
const RowColors RED = Gradient(Ramp(pal::RED, 15), Ramp(pal::RED, 9));

// Covers the whole picture, so it has to come before text or shapes are drawn on it.
void PanelOf(Picture& p, const Scheme& s) { Panel(p, 0, 0, p.width, p.height, s.face, s.light, s.dark); }

// ---------------------------------------------------------------------------------------------
// Pictures

class Art {
public:
    // Keeps a reference to the font, not a copy, so the font must outlive this object.
    explicit Art(const Font& font) : font_(font) {}

    // A panel with a caption at twice the font's size.
    Picture Caption(const std::string& text, const Scheme& s = MENU, const RowColors& ink = GOLD, int pad = 8) {
        // The height of 24 holds glyphs of 8 rows at scale 2, which is 16 rows, with 4 rows above
        // and 4 below.
        Picture p(TextWidth(text, 2) + 2 * pad, 24);
        PanelOf(p, s);
        Text(p, font_, pad + 1, 4, text, 2, ink, pal::SHADOW);
        return p;
    }

    // Menu items at (72, 32): one caption every `pitch` rows on one panel.
    Picture Items(const std::vector<std::string>& items, int pitch = 20, const RowColors& ink = WHITE) {
        // The width comes from the character count, at 8 pixels a glyph times scale 2, plus 12 for
        // the margins. "SINGLE PLAYER" has 13 characters, so the main menu is 13 * 16 + 12 = 220
        // wide, and its five items at pitch 20 make it 100 high.
        size_t longest = 0;
        for (const auto& i : items) longest = std::max(longest, i.size());
        Picture p(static_cast<int>(longest) * 16 + 12, pitch * static_cast<int>(items.size()));
        PanelOf(p, MENU);
        for (size_t n = 0; n < items.size(); n++) {
            // Centres the 16-row text inside its row: pitch 20 leaves 2 pixels above it and pitch
            // 18 leaves 1. A pitch below 16 would make neighbouring captions overlap.
            Text(p, font_, 6, static_cast<int>(n) * pitch + (pitch - 16) / 2, items[n], 2, ink, pal::SHADOW);
        }
        return p;
    }

    Picture Conback() {
        Picture p(320, 200);
        // Integer division turns the gradient into flat bands of 36 rows. Rows 0 to 35 get level
        // 5, row 36 gets 5 - 180 / 180 = 4, and row 179 gets 5 - 895 / 180 = 1. Level 0 starts at
        // row 180.
        for (int y = 0; y < 200; y++) {
            // Deep blue at the top to near black; the last rows stay one colour for the version.
            int level = y < 180 ? 5 - y * 5 / 180 : 0;
            Fill(p, 0, y, 320, 1, Ramp(pal::BLUE, level));
        }
        // The stripes go down before the captions, because the title covers rows 48 to 79 and the
        // stripe at row 56 would otherwise cut through it.
        for (int y = 8; y < 180; y += 24) Fill(p, 0, y, 320, 1, Ramp(pal::BLUE, 6));
        TextCentered(p, font_, 48, "MORVEK", 4, GOLD, pal::SHADOW);
        TextCentered(p, font_, 90, "sample game", 2, WHITE, pal::SHADOW);
        TextCentered(p, font_, 120, "type help for the keys,", 1, WHITE, pal::SHADOW);
        TextCentered(p, font_, 130, "map start to play", 1, WHITE, pal::SHADOW);
        Fill(p, 0, 179, 320, 1, Ramp(pal::BLUE, 7));
        return p;
    }

    // The tall plaque beside the menu titles, drawn transparent.
    Picture Plaque() {
        Picture p(32, 144, T);
        Panel(p, 0, 0, 32, 144, Ramp(pal::RED, 4), Ramp(pal::RED, 9), Ramp(pal::RED, 1));
        // Bit 0 of the counter picks the right side and bit 1 the bottom, so corner 2 is (0, 143).
        // This runs after Panel, which would paint the four pixels again.
        for (int corner = 0; corner < 4; corner++) {
            int x = corner % 2 ? 31 : 0, y = corner / 2 ? 143 : 0;
            p.at(x, y) = T;
        }
        const std::string word = "MORVEK";
        // Stacks one letter per step of 20 rows. The sixth starts at 12 + 5 * 20 = 112 and ends at
        // row 127, inside the 144 rows; a longer word would need a smaller step.
        for (size_t i = 0; i < word.size(); i++) {
            Text(p, font_, 8, 12 + static_cast<int>(i) * 20, std::string(1, word[i]), 2, GOLD, pal::SHADOW);
        }
        return p;
    }

    // Six frames of a turning cursor: a ring of dots with one lit.
    Picture MenuDot(int frame) {
        Picture p(16, 16, T);
        // The dots sit 60 degrees apart, and dot 0 is the lit one. Subtracting the frame moves the
        // whole ring back one place per frame, so the lit dot is at the right in frame 0 and at
        // the upper right in frame 1, since y grows downwards. Six frames make a full turn, and
        // frame 6 would look like frame 0 again.
        for (int k = 0; k < 6; k++) {
            double a = (k - frame) * std::numbers::pi / 3;
            bool lit = k == 0;
            Disc(p, 8 + 5.5 * std::cos(a), 8 + 5.5 * std::sin(a), lit ? 2.6 : 1.6,
                 lit ? pal::BRIGHT_YELLOW : Ramp(pal::FIRE, 8));
        }
        Disc(p, 8, 8, 1.5, Ramp(pal::FIRE, 12));
        return p;
    }

    // Pieces of the framed text box: a light border around a dark middle, corners cut.
    Picture BoxPiece(int w, bool top, bool bottom, bool left, bool right, bool alt) {
        // Starts as plain face colour, so a piece without edges or `alt` is just the middle of the
        // box.
        Picture p(w, 8, MENU.face);
        if (alt) {
            // Gives the alternate middle piece a dotted row, one pixel in four.
            for (int x = 0; x < w; x += 4) p.at(x, 3) = Ramp(pal::BLUE, 4);
        }
        // Each side is first a light strip 2 pixels thick, and then a dark strip 1 pixel thick
        // covers its outer half. All the light strips must be drawn before the dark ones;
        // otherwise, at a corner, the light strip of one side would break the dark line of the
        // other.
        uint8_t edge = MENU.light, outer = MENU.dark;
        // Each edge: a dark outer line and a light inner one.
        if (top) Fill(p, 0, 0, w, 2, edge);
        if (bottom) Fill(p, 0, 6, w, 2, edge);
        if (left) Fill(p, 0, 0, 2, 8, edge);
        if (right) Fill(p, w - 2, 0, 2, 8, edge);
        if (top) Fill(p, 0, 0, w, 1, outer);
        if (bottom) Fill(p, 0, 7, w, 1, outer);
        if (left) Fill(p, 0, 0, 1, 8, outer);
        if (right) Fill(p, w - 1, 0, 1, 8, outer);
        // This position means something just for corner pieces, which the next test selects: top
        // with right at width 8 gives (7, 0). Straight edges and middles keep their full rectangle
        // so that they join without gaps.
        int cx = left ? 0 : w - 1, cy = top ? 0 : 7;
        if ((top || bottom) && (left || right)) p.at(cx, cy) = T;
        return p;
    }

    // Parts are painted from back to front, with later shapes covering earlier ones.
    Picture PlayerFigure() {
        // Shirt and pants use the first colour rows the setup menu translates (16-31, 96-111).
        Picture p(48, 56, T);
        // Levels must stay within 0 to 15 to remain in the translated row: shirt(10) is 26 and
        // pants(10) is 106. Pixels that should keep their colour for all players must use indices
        // outside both rows.
        auto shirt = [](int level) { return static_cast<uint8_t>(16 + level); };
        auto pants = [](int level) { return static_cast<uint8_t>(96 + level); };
        Disc(p, 24, 8, 6.5, Ramp(pal::SKIN, 9));
        Disc(p, 22, 7, 1, Grey(2));
        Disc(p, 27, 7, 1, Grey(2));
        Fill(p, 21, 14, 7, 2, Ramp(pal::SKIN, 7));
        Polygon(p, {{12, 16}, {36, 16}, {34, 34}, {14, 34}}, shirt(10));
        // A darker strip over the left side of the torso just drawn, to give it shade. The pants
        // get the same treatment below.
        Polygon(p, {{12, 16}, {18, 16}, {17, 34}, {14, 34}}, shirt(6));
        Polygon(p, {{6, 18}, {12, 16}, {12, 30}, {8, 30}}, shirt(8));
        Polygon(p, {{36, 16}, {42, 18}, {40, 30}, {36, 30}}, shirt(8));
        Fill(p, 7, 30, 5, 4, Ramp(pal::SKIN, 8));
        Fill(p, 36, 30, 5, 4, Ramp(pal::SKIN, 8));
        // The point (24, 40) between the two feet cuts a notch upwards into the outline, which
        // splits one polygon into two legs.
        Polygon(p, {{14, 34}, {34, 34}, {33, 50}, {26, 50}, {24, 40}, {22, 50}, {15, 50}}, pants(10));
        Polygon(p, {{14, 34}, {19, 34}, {18, 50}, {15, 50}}, pants(6));
        Fill(p, 14, 50, 9, 5, Grey(4));
        Fill(p, 25, 50, 9, 5, Grey(4));
        return p;
    }

    // A full-screen help page: heading, then lines of text; "*keys|meaning" puts the keys in gold.
    Picture HelpPage(const std::string& heading, const std::vector<std::string>& lines, int page) {
        // Lines are neither wrapped nor counted here, so the caller has to fit them. From x 16 a
        // plain line has room for 38 characters of 8 pixels. With the first line at row 44 and a
        // step of 11, thirteen lines end at row 183, just above the footer at 186.
        Picture p(320, 200);
        Panel(p, 0, 0, 320, 200, Ramp(pal::BLUE, 1), Ramp(pal::BLUE, 4), Ramp(pal::BLUE, 0));
        Panel(p, 8, 6, 304, 28, MENU.face, MENU.light, MENU.dark);
        TextCentered(p, font_, 12, heading, 2, GOLD, pal::SHADOW);
        int y = 44;
        for (const std::string& line : lines) {
            size_t split = line.find('|');
            // A line counts as a key entry when it has both the star and the bar; with one of them
            // missing it is drawn as it stands. An empty line is tested first, so line[0] is not
            // read from it, and it simply leaves a blank row.
            if (!line.empty() && line[0] == '*' && split != std::string::npos) {
                // The length split - 1 leaves out the star: in "*SPACE|jump" the bar is at 6, so
                // the key is the 5 characters from index 1 and the meaning starts at index 7. A
                // key text may take 18 characters before it reaches the meanings at x 160.
                Text(p, font_, 16, y, line.substr(1, split - 1), 1, GOLD, pal::SHADOW);
                Text(p, font_, 160, y, line.substr(split + 1), 1, WHITE, pal::SHADOW);
            } else {
                Text(p, font_, 16, y, line, 1, WHITE, pal::SHADOW);
            }
            y += 11;
        }
        // `page` counts from 0 while the reader sees 1 to 6. The total is fixed text and has to
        // change along with the number of help pages built in BuildSampleGame.
        std::string footer = "page " + std::to_string(page + 1) + " of 6  - arrows turn the page";
        TextCentered(p, font_, 186, footer, 1, DIM);
        return p;
    }

    // Labels of the intermission screen at (0, 56), drawn transparent beside the numbers at x 160.
    Picture Intermission() {
        Picture p(160, 112, T);
        const char* labels[] = {"TIME", "SECRETS", "KILLS"};
        for (int i = 0; i < 3; i++) {
            std::string text = labels[i];
            // Subtracting the text width lines the labels up on their right ends, 10 pixels short
            // of the numbers. They start at rows 8, 48 and 88.
            Text(p, font_, 150 - TextWidth(text, 2), 8 + 40 * i, text, 2, GOLD, pal::SHADOW);
        }
        return p;
    }

    // A brick wall made by arithmetic alone, so the pattern is the same on each build.
    Picture Backtile() {
        Picture p(64, 64);
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                // Courses are 16 rows high and bricks 32 pixels long, with odd courses shifted by
                // half a brick. At y 16 the joint falls where (x + 16) % 32 is 0, at x 16 and 48.
                // The size of 64 holds two bricks across and four courses, so the joints meet when
                // the tile repeats.
                int row = y / 16, bx = (x + (row % 2) * 16) % 32, by = y % 16;
                uint8_t c = Ramp(pal::BROWN, 3);
                // The order of the tests matters: the dark joint wins over the lit edge next to
                // it, and the specks land just inside the brick.
                if (by == 0 || bx == 0) {
                    c = Ramp(pal::BROWN, 1);
                } else if (by == 1 || bx == 1) {
                    c = Ramp(pal::BROWN, 5);
                } else if (((x * 7 + y * 13) % 11) == 0) {
                    c = Ramp(pal::BROWN, 2);
                }
                p.at(x, y) = c;
            }
        }
        return p;
    }

    Picture DiscIcon() {
        Picture p(24, 24);
        Panel(p, 0, 0, 24, 24, Grey(3), Grey(6), Grey(1));
        Disc(p, 12, 12, 10, Grey(11));
        // Ring takes the outer radius and then the inner one, so this is a rim one pixel wide on
        // the disc below it.
        Ring(p, 12, 12, 10, 9, Grey(14));
        Ring(p, 12, 12, 7, 6, Grey(9));
        Disc(p, 12, 12, 3, Grey(3));
        Line(p, 14, 6, 17, 9, Grey(15));
        return p;
    }

    // A 32 x 32 warning icon: a panel and a word.
    Picture WordIcon(const std::string& word, int row) {
        // `row` is a palette ramp, so one argument colours the face and both edges.
        Picture p(32, 32);
        Panel(p, 0, 0, 32, 32, Ramp(row, 5), Ramp(row, 10), Ramp(row, 1));
        Text(p, font_, (33 - TextWidth(word, 1)) / 2, 12, word, 1, WHITE, pal::SHADOW);
        return p;
    }

    Picture NetIcon() {
        // Adds a cable with two stubs under the word, which ends at row 19; the bar starts at row
        // 22.
        Picture p = WordIcon("NET", pal::BLUE);
        Fill(p, 6, 22, 20, 2, Grey(12));
        Fill(p, 10, 24, 2, 4, Grey(12));
        Fill(p, 20, 24, 2, 4, Grey(12));
        return p;
    }

    Picture TurtleIcon() {
        Picture p(32, 32);
        Panel(p, 0, 0, 32, 32, Ramp(pal::GREEN, 3), Ramp(pal::GREEN, 7), Ramp(pal::GREEN, 0));
        // Head and legs come before the shell, which then hides their inner parts. The leg counter
        // splits into column and row, giving centres at (9, 12), (21, 12), (9, 22) and (21, 22).
        Disc(p, 26, 17, 3, Ramp(pal::GREEN, 11));
        for (int leg = 0; leg < 4; leg++) Disc(p, 9 + (leg % 2) * 12, 12 + (leg / 2) * 10, 2.5, Ramp(pal::GREEN, 11));
        Disc(p, 15, 17, 8, Ramp(pal::OLIVE, 8));
        Ring(p, 15, 17, 8, 7, Ramp(pal::OLIVE, 4));
        Line(p, 9, 17, 21, 17, Ramp(pal::OLIVE, 4));
        Line(p, 15, 10, 15, 24, Ramp(pal::OLIVE, 4));
        return p;
    }

    // Status-bar digits, 24 x 24: the glyph at three times its size over the transparent index.
    Picture Digit(char c, const RowColors& ink) {
        Picture p(24, 24, T);
        Text(p, font_, 1, 0, std::string(1, c), 3, ink, pal::SHADOW);
        return p;
    }

    Picture StatusBar() {
        Picture p(320, 24);
        PanelOf(p, BAR);
        // Sunken slots under the icons and numbers.
        for (auto [x, w] : {std::pair{0, 24}, {24, 72}, {112, 24}, {136, 72}, {224, 24}, {248, 72}}) {
            // Each pair is a start and a width; the slot is drawn one pixel in from both sides, so
            // {24, 72} becomes a panel at x 25 that is 70 wide. A width of 72 has room for three
            // digits of 24.
            Panel(p, x + 1, 1, w - 2, 22, SLOT.face, SLOT.light, SLOT.dark);
        }
        return p;
    }

    Picture InventoryBar(int row = pal::BROWN) {
        Picture p(320, 24);
        Panel(p, 0, 0, 320, 24, Ramp(row, 3), Ramp(row, 6), Ramp(row, 0));
        // Four small slots at x 4, 52, 100 and 148, above the row of large ones.
        for (int i = 0; i < 4; i++) Panel(p, 48 * i + 4, 1, 28, 7, SLOT.face, SLOT.light, SLOT.dark);
        // Seven slots the size of a Weapon picture, 24 x 16, cover x 0 to 167. The strip from 168
        // to 191 keeps the plain panel.
        for (int i = 0; i < 7; i++) Panel(p, 24 * i, 8, 24, 16, SLOT.face, SLOT.light, SLOT.dark);
        // 96 pixels hold six icons of 16, and the 32 pixels of the next slot hold four sigils of
        // 8.
        Panel(p, 192, 8, 96, 16, SLOT.face, SLOT.light, SLOT.dark);
        Panel(p, 288, 8, 32, 16, SLOT.face, SLOT.light, SLOT.dark);
        return p;
    }

    Picture ScoreBar() {
        Picture p(320, 24);
        PanelOf(p, BAR);
        Panel(p, 2, 2, 316, 20, SLOT.face, SLOT.light, SLOT.dark);
        return p;
    }

    // A weapon slot, 24 x 16: its short name; `state` 0 owned, 1 active, 2..6 the pickup flash.
    Picture Weapon(const std::string& label, int state) {
        Picture p(24, 16);
        // Indexed by state - 2, so the flash has exactly five steps and `state` must not go above
        // 6.
        static const int flash_rows[] = {pal::YELLOW, pal::FIRE, pal::RED, pal::FIRE, pal::YELLOW};
        RowColors ink = DIM;
        Scheme s = SLOT;
        if (state == 0) ink = WHITE;
        if (state == 1) {
            ink = GOLD;
            s = {Ramp(pal::BROWN, 6), Ramp(pal::BROWN, 9), Ramp(pal::BROWN, 2)};
        }
        if (state >= 2) {
            int row = flash_rows[state - 2];
            // The face brightens by one level per step, from 6 in state 2 to 10 in state 6, while
            // the ramp also changes. State 4, for example, is red at level 8.
            s = {Ramp(row, 4 + state), Ramp(row, 10), Ramp(row, 2)};
            ink = WHITE;
        }
        PanelOf(p, s);
        Text(p, font_, (25 - TextWidth(label, 1)) / 2, 4, label, 1, ink, pal::SHADOW);
        return p;
    }

    // A small item icon, 16 x 16 (or 24 x 24): a shape in a slot.
    Picture Icon(int size, int row, int shape) {
        Picture p(size, size);
        Panel(p, 0, 0, size, size, SLOT.face, SLOT.light, SLOT.dark);
        // Shapes are laid out from the centre c and the radius r, so one drawing serves both
        // sizes: 24 gives c 12 and r 8.64, and 16 gives c 8 and r 5.76. Casts to int cut the
        // fraction off, so check both sizes after changing a factor.
        double c = size / 2.0, r = size * 0.36;
        // Shells, nails and the rocket use fixed colours instead of these, so `row` has no effect
        // on shapes 6, 7 and 8.
        uint8_t hi = Ramp(row, 13), mid = Ramp(row, 9), lo = Ramp(row, 5);
        switch (shape) {
        case 0: // key
            // The bow, the shaft and the bit. At size 16 the shaft covers x 7 to 13 in rows 7 and
            // 8, and the bit hangs under its end at x 12 and 13, from row 8 to 10.
            Ring(p, c - r * 0.5, c, r * 0.55, r * 0.25, hi);
            Fill(p, static_cast<int>(c - r * 0.1), static_cast<int>(c - 1), static_cast<int>(r * 1.3), 2, hi);
            Fill(p, static_cast<int>(c + r * 0.8), static_cast<int>(c), 2, static_cast<int>(r * 0.6), hi);
            break;
        case 1: // eye
            Disc(p, c, c, r, mid);
            Disc(p, c, c, r * 0.45, Grey(1));
            Disc(p, c - r * 0.2, c - r * 0.2, 1, Grey(15));
            break;
        case 2: // shield
            Polygon(p, {{c - r, c - r}, {c + r, c - r}, {c + r, c}, {c, c + r * 1.2}, {c - r, c}}, mid);
            Polygon(p, {{c - r * 0.5, c - r * 0.6}, {c, c - r * 0.6}, {c, c + r * 0.7}, {c - r * 0.5, c}}, hi);
            break;
        case 3: // bubble suit
            Ring(p, c, c, r, r - 1.5, hi);
            Disc(p, c - r * 0.35, c - r * 0.35, r * 0.25, hi);
            break;
        case 4: // quad: four squares
            for (int q = 0; q < 4; q++) {
                // The step of 1.1 r against a side of 0.9 r leaves the gap. At size 16 the squares
                // start at 2 and 8 and are 5 wide, so a single pixel separates them.
                Fill(p, static_cast<int>(c - r + (q % 2) * r * 1.1), static_cast<int>(c - r + (q / 2) * r * 1.1),
                     static_cast<int>(r * 0.9), static_cast<int>(r * 0.9), q == 0 ? hi : mid);
            }
            break;
        case 5: // armour vest
            Polygon(p, {{c - r, c - r * 0.8}, {c - r * 0.3, c - r}, {c, c - r * 0.6}, {c + r * 0.3, c - r},
                        {c + r, c - r * 0.8}, {c + r * 0.8, c + r}, {c - r * 0.8, c + r}},
                    mid);
            Line(p, static_cast<int>(c), static_cast<int>(c - r * 0.5), static_cast<int>(c), static_cast<int>(c + r), lo);
            break;
        case 6: // shells: two cartridges
            for (int s = 0; s < 2; s++) {
                int x = static_cast<int>(c - r + s * r * 1.1);
                Fill(p, x, static_cast<int>(c - r * 0.6), static_cast<int>(r * 0.8), static_cast<int>(r * 1.6), Ramp(pal::RED, 10));
                // The yellow base overlaps the red case and must be drawn after it. At size 24 the
                // case covers rows 6 to 18 and the base rows 17 to 20.
                Fill(p, x, static_cast<int>(c + r * 0.6), static_cast<int>(r * 0.8), static_cast<int>(r * 0.5), Ramp(pal::YELLOW, 10));
            }
            break;
        case 7: // nails: spikes
            for (int s = 0; s < 3; s++) {
                double x = c - r + s * r;
                // The half width of 1.5 is in pixels and does not scale with the icon, so the
                // spikes keep the same thickness at a smaller size.
                Polygon(p, {{x - 1.5, c - r}, {x + 1.5, c - r}, {x + 1, c + r * 0.6}, {x, c + r}, {x - 1, c + r * 0.6}}, Grey(12));
            }
            break;
        case 8: // rocket
            Polygon(p, {{c - r * 0.35, c + r}, {c - r * 0.35, c - r * 0.4}, {c, c - r}, {c + r * 0.35, c - r * 0.4},
                        {c + r * 0.35, c + r}},
                    Grey(11));
            Polygon(p, {{c - r * 0.35, c + r * 0.4}, {c - r * 0.8, c + r}, {c - r * 0.35, c + r}}, Ramp(pal::RED, 10));
            Polygon(p, {{c + r * 0.35, c + r * 0.4}, {c + r * 0.8, c + r}, {c + r * 0.35, c + r}}, Ramp(pal::RED, 10));
            break;
        case 9: // cells: a battery with a bolt
            Panel(p, static_cast<int>(c - r * 0.7), static_cast<int>(c - r), static_cast<int>(r * 1.4),
                  static_cast<int>(r * 2), Ramp(row, 6), Ramp(row, 11), Ramp(row, 2));
            // The bolt goes over the battery panel. Its outline is the same when turned half way
            // round the centre.
            Polygon(p, {{c + 1, c - r * 0.7}, {c - r * 0.4, c + 1}, {c, c + 1}, {c - 1, c + r * 0.7},
                        {c + r * 0.4, c - 1}, {c, c - 1}},
                    pal::BRIGHT_YELLOW);
            break;
        case 10: // diamond
            Polygon(p, {{c, c - r}, {c + r, c}, {c, c + r}, {c - r, c}}, mid);
            Polygon(p, {{c, c - r * 0.5}, {c + r * 0.5, c}, {c, c + r * 0.5}, {c - r * 0.5, c}}, hi);
            break;
        default: // ring
            Ring(p, c, c, r, r * 0.5, mid);
            break;
        }
        return p;
    }

    // A face, 24 x 24: health from 0 (most hurt) to 4; pain draws a grimace; `tint` recolours it.
    Picture Face(int health, bool pain, int tint = pal::SKIN, int eyes = 0) {
        Picture p(24, 24);
        Panel(p, 0, 0, 24, 24, SLOT.face, SLOT.light, SLOT.dark);
        // `health` must stay within 0 to 4: it sets the skin level, 6 to 10, and the outline is 4
        // levels darker. It also sets the number of bruises, 4 - health. Health 1 gives three, at
        // (6, 17), (10, 8) and (14, 17). They are drawn before the eyes and mouth, so the features
        // stay on top.
        int skin_level = 6 + health;
        Disc(p, 12, 12.5, 10, Ramp(tint, skin_level));
        Ring(p, 12, 12.5, 10, 9, Ramp(tint, skin_level - 4));
        // Bruises grow as health falls.
        for (int b = 0; b < 4 - health; b++) Disc(p, 6 + b * 4, 17 - (b % 2) * 9, 1.6, Ramp(pal::RED, 6));
        // `eyes` 1 gives yellow eyes and 2 blue ones; other values give the normal dark ones.
        uint8_t eye = eyes == 1 ? Ramp(pal::YELLOW, 13) : eyes == 2 ? pal::BRIGHT_BLUE : Grey(1);
        // At health 0 the eyes are crosses whether or not there is pain, so the two faces for that
        // level differ in the mouth alone. At other levels pain narrows the eyes to one row.
        if (health == 0) {
            for (int x : {6, 15}) {
                Line(p, x, 8, x + 3, 11, eye);
                Line(p, x + 3, 8, x, 11, eye);
            }
        } else {
            Fill(p, 7, 9, 3, pain ? 1 : 2, eye);
            Fill(p, 14, 9, 3, pain ? 1 : 2, eye);
        }
        uint8_t mouth = Ramp(pal::RED, 3);
        // Pain is tested first and hides the mouth that belongs to the health level. Without it
        // the mouth is a smile at 3 and 4, a flat line at 1 and 2, and a frown at 0; y grows
        // downwards, so the smile is the one whose middle is lower.
        if (pain) {
            Fill(p, 8, 16, 8, 3, mouth);
            Fill(p, 9, 17, 6, 1, Grey(14));
        } else if (health >= 3) {
            Line(p, 7, 15, 9, 17, mouth);
            Line(p, 9, 17, 15, 17, mouth);
            Line(p, 15, 17, 17, 15, mouth);
        } else if (health >= 1) {
            Fill(p, 8, 17, 8, 1, mouth);
        } else {
            Line(p, 7, 18, 9, 16, mouth);
            Line(p, 9, 16, 15, 16, mouth);
            Line(p, 15, 16, 17, 18, mouth);
        }
        return p;
    }

    // A sigil rune, 8 x 16.
    Picture Sigil(int n) {
        Picture p(8, 16);
        Panel(p, 0, 0, 8, 16, SLOT.face, SLOT.light, SLOT.dark);
        uint8_t c = Ramp(pal::PURPLE, 12);
        Fill(p, 3, 2, 2, 12, c);
        // Draws n + 1 short bars on alternate sides of the stem, 3 rows apart. With n at 3 the
        // last is at row 12, still inside the 16 rows, so n should not go higher.
        for (int k = 0; k <= n; k++) Fill(p, k % 2 ? 4 : 1, 3 + k * 3, 3, 1, c);
        return p;
    }

    // Harlune's team border for the face: two colour bars the player's colours replace.
    Picture TeamBorder() {
        Picture p(24, 24, T);
        // 16 + 8 and 96 + 8 are the middle levels of the shirt and pants rows that PlayerFigure
        // also uses. The grey sides are drawn afterwards over the full height, which leaves the
        // colour bars columns 3 to 20.
        Fill(p, 0, 0, 24, 3, 16 + 8);
        Fill(p, 0, 21, 24, 3, 96 + 8);
        Fill(p, 0, 0, 3, 24, Grey(10));
        Fill(p, 21, 0, 3, 24, Grey(10));
        return p;
    }

private:
    const Font& font_;
};

// ---------------------------------------------------------------------------------------------
// Sounds

constexpr int RATE = 11025;

// A small linear congruential generator. The same seed yields the same sequence, so the sounds do
// not change from build to build.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next() {
        // The multiplication relies on unsigned arithmetic wrapping at 32 bits.
        state_ = state_ * 1664525u + 1013904223u;
        // Takes 16 bits from the middle of the state, because the lowest bits of such a generator
        // repeat after short periods. The value 0 maps to -1, 32768 to 0 and 65535 to just under
        // 1.
        return (static_cast<int>(state_ >> 8) & 0xFFFF) / 32768.0 - 1.0;
    }

private:
    uint32_t state_;
};

using Signal = std::vector<double>;

// The sample count is cut to a whole number: 0.05 seconds is 551.25 samples and gives 551.
Signal Silence(double seconds) { return Signal(static_cast<size_t>(seconds * RATE), 0.0); }

// A linear rise multiplied by an exponential fall that already runs during the rise, so the peak
// stays a little below 1. `decay` is the time to fall to about 37 percent and must not be 0; a
// huge value such as 1e9 keeps the level practically constant. An attack of 0 skips the division
// and starts at full level.
double Env(double t, double attack, double decay) {
    double a = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    return a * std::exp(-t / decay);
}

// A tone sweeping from f0 to f1 with an attack and exponential decay.
Signal Tone(double seconds, double f0, double f1, double decay, double attack = 0.002, double square = 0) {
    Signal s = Silence(seconds);
    double phase = 0;
    for (size_t i = 0; i < s.size(); i++) {
        double t = static_cast<double>(i) / RATE;
        double f = f0 + (f1 - f0) * (t / seconds);
        // The phase is summed up sample by sample because the frequency changes. Computing sin(2 *
        // pi * f * t) directly would sweep twice as far: a tone meant to go from 400 to 1200 Hz
        // would end near 2000.
        phase += 2 * std::numbers::pi * f / RATE;
        double v = std::sin(phase);
        // Bends the sine towards a square wave; more `square` means steeper sides and more
        // overtones. Dividing by the tanh of the same drive brings the peak back to 1, so the
        // shape changes without raising the peak.
        if (square > 0) v = std::tanh(v * (1 + square * 8)) / std::tanh(1 + square * 8);
        s[i] = v * Env(t, attack, decay);
    }
    return s;
}

// Noise through a one-pole low-pass (cutoff 0..1 of the band), with an envelope.
Signal FilteredNoise(double seconds, double cutoff, double decay, uint32_t seed, double attack = 0.002,
                     bool high_pass = false) {
    Signal s = Silence(seconds);
    Noise n(seed);
    double low = 0;
    for (size_t i = 0; i < s.size(); i++) {
        double t = static_cast<double>(i) / RATE;
        double x = n.Next();
        // The filter moves a fraction `cutoff` of the way to each new sample. At 1 it passes the
        // noise unchanged; a small value such as 0.05 leaves a dull and much quieter rumble.
        low += cutoff * (x - low);
        // The high-pass output is what the low-pass removed, so there a larger cutoff gives a
        // thinner sound.
        s[i] = (high_pass ? x - low : low) * Env(t, attack, decay);
    }
    return s;
}

// Takes pointers to signals, so callers keep each part in a named variable until the call is over.
// The gains apply to the raw signals, and strongly filtered noise is already quiet, so they are
// not loudness ratios. The sum may exceed 1; ToSound rescales it later.
Signal Mix(std::initializer_list<std::pair<const Signal*, double>> parts) {
    size_t length = 0;
    // The result is as long as the longest part, and shorter ones simply end early.
    for (auto [s, g] : parts) length = std::max(length, s->size());
    Signal out(length, 0.0);
    for (auto [s, g] : parts)
        for (size_t i = 0; i < s->size(); i++) out[i] += (*s)[i] * g;
    return out;
}

// Plays b straight after a. With Silence as the first part it serves as a delay.
Signal Then(const Signal& a, const Signal& b) {
    Signal out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Scales to the given peak and ends with a short fade so nothing clicks.
Sound ToSound(Signal s, double peak, int loop_start = -1) {
    // The small floor keeps a silent signal from dividing by zero further down.
    double top = 1e-9;
    for (double v : s) top = std::max(top, std::abs(v));
    // Looping sounds skip the fade, since a dip at the end would be heard on each pass. For the
    // others the last sample is multiplied by 0, the one before by 1/64 and so on; a signal
    // shorter than 64 samples is faded over its whole length.
    size_t fade = loop_start >= 0 ? 0 : std::min<size_t>(s.size(), 64);
    for (size_t i = 0; i < fade; i++) s[s.size() - 1 - i] *= static_cast<double>(i) / fade;
    Sound sound;
    sound.rate = RATE;
    sound.bits = 16;
    sound.loop_start = loop_start;
    // `peak` is a fraction of full scale and must not exceed 1, or the cast to 16 bits would
    // overflow. At 0.5 the loudest sample becomes 0.5 * 32767, rounded to 16384. The loudest value
    // was measured before the fade.
    for (double v : s) sound.samples.push_back(static_cast<int16_t>(std::lround(v / top * peak * 32767)));
    return sound;
}

// A seamless loop: the head is cross-faded with what follows the end, so the last sample runs
// into the first.
Signal Seamless(const Signal& long_signal, size_t length, size_t fade) {
    // long_signal must hold at least length + fade samples, and fade must not exceed length,
    // because the blend reads that far past the end of the loop.
    Signal out(long_signal.begin(), long_signal.begin() + static_cast<long>(length));
    for (size_t i = 0; i < fade; i++) {
        double w = static_cast<double>(i) / fade;
        // At i 0 the weight is 0, so the loop starts with long_signal[length], the natural
        // successor of its last sample, long_signal[length - 1]. The weight then grows until the
        // original head takes over.
        out[i] = long_signal[i] * w + long_signal[length + i] * (1 - w);
    }
    return out;
}

// Low-pass noise for the flow, with random bubbles on top. The extra quarter second exists for the
// cross-fade in Seamless. The bubbles have their own generator, so changing them leaves the flow
// as it was.
Signal Water() {
    size_t length = 2 * RATE, fade = RATE / 4;
    Signal s = FilteredNoise(static_cast<double>(length + fade) / RATE, 0.05, 1e9, 101);
    Noise bubbles(202);
    double phase = 0, freq = 300, left = 0;
    for (size_t i = 0; i < s.size(); i++) {
        // A new bubble can start when the previous one has ended. The threshold is passed with a
        // chance of 0.0015 / 2 per sample, or about 8 times a second of waiting. The order of the
        // test matters for the sequence too: no number is drawn while a bubble sounds.
        if (left <= 0 && bubbles.Next() > 0.9985) {
            // Next() + 1 lies between 0 and 2, so the starting pitch is between 250 and 750 Hz.
            freq = 250 + 250 * (bubbles.Next() + 1);
            left = 0.06 * RATE;
        }
        if (left > 0) {
            // The pitch rises by nearly half over the 0.06 seconds of a bubble: the factor goes
            // from 1 to 1 + 0.06 * 8 = 1.48, so 300 Hz ends near 444. `left` counts the remaining
            // samples and also fades the volume to nothing.
            phase += 2 * std::numbers::pi * freq * (1 + (0.06 * RATE - left) / RATE * 8) / RATE;
            s[i] += 0.25 * std::sin(phase) * (left / (0.06 * RATE));
            left--;
        }
    }
    return Seamless(s, length, fade);
}

Signal Wind() {
    size_t length = 3 * RATE, fade = RATE / 2;
    Signal s = FilteredNoise(static_cast<double>(length + fade) / RATE, 0.03, 1e9, 303);
    for (size_t i = 0; i < s.size(); i++) {
        double t = static_cast<double>(i) / RATE;
        // The gusts move the gain between 0.2 and 1. Both periods, 3 and 1.5 seconds, fit a whole
        // number of times into the 3-second loop, so the gusts match where the loop closes. If the
        // length changes, these periods have to change with it.
        s[i] *= 0.6 + 0.4 * std::sin(2 * std::numbers::pi * t / 3.0) * std::sin(2 * std::numbers::pi * t / 1.5 + 1);
    }
    return Seamless(s, length, fade);
}

// The music of the start level: ten seconds of four chords (96 beats a minute, four beats each)
// with a pad, a plucked bass and an arpeggio, in stereo. Every note ends inside the bar it
// starts in, so the track loops without a seam.
Sound Music() {
    constexpr double BEAT = 0.625;
    constexpr int BEATS = 16;
    // 16 beats of 0.625 seconds are 10 seconds, or 110250 frames.
    const size_t frames = static_cast<size_t>(BEAT * BEATS * RATE);
    Signal left(frames, 0.0), right(frames, 0.0);
    // Equal temperament with MIDI note 69 at 440 Hz; 12 steps double the frequency, so note 57 is
    // 220 Hz.
    auto pitch = [](int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); };
    // Adds a note with a linear attack and release inside its own span.
    auto note = [&](double start, double length, double freq, double gain, double pan, double attack,
                    double decay, int harmonics) {
        size_t first = static_cast<size_t>(start * RATE);
        size_t count = static_cast<size_t>(length * RATE);
        // The release lasts 551 samples, a twentieth of a second, or the whole note if that is
        // shorter.
        size_t release = std::min<size_t>(count, RATE / 20);
        for (size_t i = 0; i < count && first + i < frames; i++) {
            double t = static_cast<double>(i) / RATE;
            double v = 0;
            // Each harmonic h is weighted by 1 / h squared, so the tone stays soft even with 4 of
            // them.
            for (int h = 1; h <= harmonics; h++) v += std::sin(2 * std::numbers::pi * freq * h * t) / (h * h);
            double env = std::min(1.0, t / attack) * std::exp(-t / decay);
            // Scales the last `release` samples down to 1 / release at the final one. It works
            // together with the decay, which alone would leave a slow pad note at an audible level
            // and make it click when it stops.
            if (i + release > count) env *= static_cast<double>(count - i) / release;
            // `pan` runs from -1 to 1 and shifts gain from one side to the other: -0.4 gives 1.4
            // on the left and 0.6 on the right. Notes add to what is already in the buffers.
            left[first + i] += v * env * gain * (1 - pan);
            right[first + i] += v * env * gain * (1 + pan);
        }
    };
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}}; // Am F C G
    for (int c = 0; c < 4; c++) {
        double bar = c * 4 * BEAT;
        // The three chord notes spread over the stereo field at -0.4, 0 and 0.4 and last the whole
        // bar.
        for (int k = 0; k < 3; k++) note(bar, 4 * BEAT, pitch(chords[c][k]), 0.18, -0.4 + 0.4 * k, 0.4, 6.0, 3);
        // The bass repeats the first chord note an octave lower on each beat; for the first bar
        // that is note 45, 110 Hz.
        for (int b = 0; b < 4; b++) note(bar + b * BEAT, BEAT, pitch(chords[c][0] - 12), 0.5, 0.3, 0.005, 0.25, 4);
        for (int e = 0; e < 8; e++) {
            // Eight half-beat notes step through the chord, and the last two jump up an octave.
            // For the first chord the tones are 57, 60, 64, 57, 60, 64, 69 and 72, and the call
            // below raises them all by 12.
            int tone = chords[c][e % 3] + (e >= 6 ? 12 : 0);
            note(bar + e * BEAT / 2, BEAT / 2, pitch(tone + 12), 0.22, e % 2 ? 0.6 : -0.6, 0.003, 0.12, 2);
        }
    }
    double top = 1e-9;
    // Both channels share one peak, so scaling keeps the balance between them.
    for (size_t i = 0; i < frames; i++) top = std::max({top, std::abs(left[i]), std::abs(right[i])});
    Sound sound;
    sound.rate = RATE;
    sound.bits = 16;
    sound.channels = 2;
    // Samples are interleaved, left before right for each frame.
    for (size_t i = 0; i < frames; i++) {
        sound.samples.push_back(static_cast<int16_t>(std::lround(left[i] / top * 0.6 * 32767)));
        sound.samples.push_back(static_cast<int16_t>(std::lround(right[i] / top * 0.6 * 32767)));
    }
    return sound;
}

// The keys are paths below sound/, a prefix that BuildSampleGame adds. Noise parts have different
// seeds so that layers and sounds do not share the same pattern.
std::map<std::string, Sound> Sounds() {
    std::map<std::string, Sound> s;
    s["misc/menu1.wav"] = ToSound(Tone(0.05, 880, 880, 0.015), 0.5);
    s["misc/menu2.wav"] = ToSound(Then(Tone(0.07, 660, 660, 0.05), Tone(0.12, 990, 990, 0.06)), 0.55);
    s["misc/menu3.wav"] = ToSound(Tone(0.05, 1320, 1100, 0.012, 0.001, 0.6), 0.45);
    s["misc/talk.wav"] = ToSound(Then(Then(Tone(0.06, 1000, 1000, 0.04), Silence(0.03)), Tone(0.08, 1250, 1250, 0.05)), 0.5);
    {
        Signal fizz = FilteredNoise(0.25, 0.6, 0.05, 11, 0.001, true);
        Signal zap = Tone(0.25, 1800, 600, 0.06);
        s["wizard/hit.wav"] = ToSound(Mix({{&fizz, 1.0}, {&zap, 0.5}}), 0.8);
    }
    {
        Signal thump = Tone(0.3, 140, 70, 0.08);
        Signal crack = FilteredNoise(0.3, 0.3, 0.04, 12);
        s["hknight/hit.wav"] = ToSound(Mix({{&thump, 1.0}, {&crack, 0.8}}), 0.85);
    }
    {
        Signal a = Tone(0.2, 2600, 2550, 0.04);
        Signal b = Tone(0.2, 4100, 4000, 0.025);
        s["weapons/tink1.wav"] = ToSound(Mix({{&a, 1.0}, {&b, 0.5}}), 0.6);
    }
    const double sweeps[3][2] = {{3200, 1400}, {2600, 900}, {3800, 2000}};
    // Three variants from one recipe: the sweep and the noise seed change, and the file number is
    // i + 1.
    for (int i = 0; i < 3; i++) {
        Signal whine = Tone(0.35, sweeps[i][0], sweeps[i][1], 0.1);
        Signal hit = FilteredNoise(0.35, 0.5, 0.02, 20 + static_cast<uint32_t>(i), 0.001, true);
        s["weapons/ric" + std::to_string(i + 1) + ".wav"] = ToSound(Mix({{&whine, 0.8}, {&hit, 1.0}}), 0.7);
    }
    {
        Signal boom = FilteredNoise(1.4, 0.08, 0.35, 31, 0.004);
        Signal rumble = Tone(1.4, 70, 35, 0.5, 0.01);
        Signal crack = FilteredNoise(1.4, 0.5, 0.05, 32, 0.001);
        s["weapons/r_exp3.wav"] = ToSound(Mix({{&boom, 1.0}, {&rumble, 0.6}, {&crack, 0.5}}), 0.95);
    }
    {
        Signal splash = FilteredNoise(0.5, 0.35, 0.12, 41, 0.005, true);
        Signal body = FilteredNoise(0.5, 0.1, 0.15, 42, 0.01);
        Signal gloop = Tone(0.5, 500, 900, 0.08, 0.02);
        s["misc/h2ohit1.wav"] = ToSound(Mix({{&splash, 1.0}, {&body, 0.7}, {&gloop, 0.3}}), 0.75);
    }
    {
        Signal thud = Tone(0.25, 110, 50, 0.07, 0.002);
        Signal grit = FilteredNoise(0.25, 0.2, 0.03, 51);
        s["demon/dland2.wav"] = ToSound(Mix({{&thud, 1.0}, {&grit, 0.6}}), 0.9);
    }
    // The weapons: a bright zap for the blaster, a hollow thump with a rising whistle for the orb.
    {
        Signal zap = Tone(0.22, 1900, 500, 0.06, 0.001, 0.4);
        Signal hiss = FilteredNoise(0.22, 0.7, 0.03, 61, 0.001, true);
        s["weapons/blaster.wav"] = ToSound(Mix({{&zap, 1.0}, {&hiss, 0.5}}), 0.8);
    }
    {
        Signal thump = Tone(0.45, 180, 90, 0.1, 0.003);
        Signal whistle = Tone(0.45, 400, 1200, 0.15, 0.02);
        Signal air = FilteredNoise(0.45, 0.15, 0.1, 62);
        s["weapons/orb.wav"] = ToSound(Mix({{&thump, 1.0}, {&whistle, 0.35}, {&air, 0.6}}), 0.85);
    }
    // The player: a grunt, a falling cry, and the shimmer of arriving.
    {
        Signal grunt = Tone(0.2, 220, 160, 0.07, 0.01, 0.5);
        Signal breath = FilteredNoise(0.2, 0.2, 0.05, 63);
        s["player/pain.wav"] = ToSound(Mix({{&grunt, 1.0}, {&breath, 0.4}}), 0.8);
    }
    {
        Signal cry = Tone(0.8, 330, 110, 0.3, 0.02, 0.4);
        // Silence delays the thud so that it lands during the last quarter second of the cry; 0.55
        // + 0.25 matches its 0.8 seconds.
        Signal thud = Then(Silence(0.55), Tone(0.25, 90, 50, 0.06));
        s["player/death.wav"] = ToSound(Mix({{&cry, 1.0}, {&thud, 0.9}}), 0.85);
    }
    {
        Signal rise = Tone(0.6, 300, 1500, 0.4, 0.05);
        Signal shimmer = Tone(0.6, 1500, 2600, 0.2, 0.1);
        Signal sweep = FilteredNoise(0.6, 0.5, 0.2, 64, 0.1, true);
        s["player/spawn.wav"] = ToSound(Mix({{&rise, 1.0}, {&shimmer, 0.4}, {&sweep, 0.3}}), 0.7);
    }
    // The walker: a snarl, a long groan, and the snap of its jaws.
    {
        Signal snarl = Tone(0.3, 140, 110, 0.1, 0.01, 0.8);
        Signal rasp = FilteredNoise(0.3, 0.3, 0.08, 65);
        s["monster/pain.wav"] = ToSound(Mix({{&snarl, 1.0}, {&rasp, 0.7}}), 0.85);
    }
    {
        Signal groan = Tone(1.0, 120, 60, 0.4, 0.03, 0.6);
        Signal rasp = FilteredNoise(1.0, 0.15, 0.3, 66);
        s["monster/death.wav"] = ToSound(Mix({{&groan, 1.0}, {&rasp, 0.6}}), 0.9);
    }
    {
        Signal snap = FilteredNoise(0.15, 0.6, 0.02, 67, 0.001, true);
        Signal crunch = Then(Silence(0.04), FilteredNoise(0.11, 0.25, 0.03, 68));
        s["monster/bite.wav"] = ToSound(Mix({{&snap, 1.0}, {&crunch, 0.8}}), 0.85);
    }
    // Loop start 0 makes the whole sound repeat and also turns off the end fade in ToSound, which
    // would spoil the join made by Seamless.
    s["ambience/water1.wav"] = ToSound(Water(), 0.4, 0);
    s["ambience/wind2.wav"] = ToSound(Wind(), 0.4, 0);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Scripts

const char* const MORVEK_RC = "// Run at every start: the defaults, your saved settings, your own script, then the\n"
                              "// +commands of the command line.\n"
                              "exec default.cfg\n"
                              "exec config.cfg\n"
                              "exec autoexec.cfg\n"
                              "stuffcmds\n";

// unbindall stands before the bind lines because it would wipe them if it came later. MORVEK_RC
// runs this script before config.cfg, so the player's saved settings are applied after these
// defaults.
const char* const DEFAULT_CFG = "// The sample game's default keys. Your changes are kept in config.cfg.\n"
                                "\n"
                                "// The options menu's reset runs resetall, then this file again.\n"
                                "alias resetall \"unbindall\"\n"
                                "unbindall\n"
                                "\n"
                                "bind \"`\" \"toggleconsole\"\n"
                                "bind \"~\" \"toggleconsole\"\n"
                                "\n"
                                "bind UPARROW \"+forward\"\n"
                                "bind DOWNARROW \"+back\"\n"
                                "bind LEFTARROW \"+left\"\n"
                                "bind RIGHTARROW \"+right\"\n"
                                "bind w \"+forward\"\n"
                                "bind s \"+back\"\n"
                                "bind a \"+moveleft\"\n"
                                "bind d \"+moveright\"\n"
                                "bind SPACE \"+jump\"\n"
                                "bind SHIFT \"+speed\"\n"
                                "\n"
                                "bind CTRL \"+attack\"\n"
                                "bind MOUSE1 \"+attack\"\n"
                                "bind 1 \"impulse 1\"\n"
                                "bind 2 \"impulse 2\"\n"
                                "bind 3 \"impulse 3\"\n"
                                "bind 4 \"impulse 4\"\n"
                                "bind 5 \"impulse 5\"\n"
                                "bind 6 \"impulse 6\"\n"
                                "bind 7 \"impulse 7\"\n"
                                "bind 8 \"impulse 8\"\n"
                                "bind q \"impulse 10\"\n"
                                "\n"
                                "bind TAB \"+showscores\"\n"
                                "bind t \"messagemode\"\n";

// ---------------------------------------------------------------------------------------------

Bytes Lmp(const Picture& p) { return BuildLmp(p); }

} // namespace

// Kept apart from BuildSampleGame, whose map has no autoexec.cfg, so the caller can decide whether
// to write it over an existing file.
std::string SampleAutoexec() {
    return "// Your own commands, run at every start after config.cfg. The build never changes this file.\n";
}

std::map<std::string, Bytes> BuildSampleGame(const Font& font) {
    std::map<std::string, Bytes> files;
    Art art(font);
    Palette palette = SamplePalette();
    files["gfx/palette.lmp"] = PaletteBytes(palette);
    // Made from the same palette that is stored above, so the two files belong together and change
    // together.
    files["gfx/colormap.lmp"] = BuildColormap(palette);

    // gfx.wad
    std::vector<WadLump> lumps;
    // The console characters are stored as bare texels with the raw type, while the other lumps go
    // through PictureLump.
    lumps.push_back({"conchars", WAD_TYPE_RAW,
                     BuildConchars(font, Gradient(Grey(15), Grey(11)), Gradient(Ramp(pal::FIRE, 15), Ramp(pal::FIRE, 9)),
                                   pal::SHADOW)
                         .texels});
    // Adds to `lumps` by reference, so calls have to come before BuildWad packs the list; a
    // picture added later would not reach gfx.wad.
    auto pic = [&](const std::string& name, const Picture& p) { lumps.push_back(PictureLump(name, p)); };
    pic("disc", art.DiscIcon());
    pic("backtile", art.Backtile());
    pic("ram", art.WordIcon("RAM", pal::RED));
    pic("net", art.NetIcon());
    pic("turtle", art.TurtleIcon());
    for (int d = 0; d < 10; d++) {
        // Two sets of digits with the same shapes: num_ in gold and anum_ in red.
        pic("num_" + std::to_string(d), art.Digit(static_cast<char>('0' + d), GOLD));
        pic("anum_" + std::to_string(d), art.Digit(static_cast<char>('0' + d), RED));
    }
    pic("num_minus", art.Digit('-', GOLD));
    pic("anum_minus", art.Digit('-', RED));
    pic("num_colon", art.Digit(':', GOLD));
    pic("num_slash", art.Digit('/', GOLD));

    pic("sb_shells", art.Icon(24, pal::RED, 6));
    pic("sb_nails", art.Icon(24, pal::SAND, 7));
    pic("sb_rocket", art.Icon(24, pal::RED, 8));
    pic("sb_cells", art.Icon(24, pal::TEAL, 9));
    pic("sb_armor1", art.Icon(24, pal::GREEN, 5));
    pic("sb_armor2", art.Icon(24, pal::YELLOW, 5));
    pic("sb_armor3", art.Icon(24, pal::RED, 5));
    for (int f = 1; f <= 5; f++) {
        // The numbering runs against health: face1 is health 4, the fittest, and face5 is health
        // 0.
        pic("face" + std::to_string(f), art.Face(5 - f, false));
        pic("face_p" + std::to_string(f), art.Face(5 - f, true));
    }
    pic("face_invis", art.Face(4, false, pal::SKYBLUE, 2));
    pic("face_invul2", art.Face(4, false, pal::YELLOW, 1));
    pic("face_inv2", art.Face(4, false, pal::SAND, 1));
    pic("face_quad", art.Face(4, false, pal::BLUE, 2));

    // Adds seven lumps for each weapon: inv_ for state 0, inv2_ for state 1, and inva1_ to inva5_
    // for the flash states 2 to 6, hence k + 1. The seven weapons of the first call make 49 lumps.
    auto weapons = [&](const std::vector<std::pair<std::string, std::string>>& list) {
        for (const auto& [name, label] : list) {
            pic("inv_" + name, art.Weapon(label, 0));
            pic("inv2_" + name, art.Weapon(label, 1));
            for (int k = 1; k <= 5; k++) pic("inva" + std::to_string(k) + "_" + name, art.Weapon(label, k + 1));
        }
    };
    weapons({{"shotgun", "SG"}, {"sshotgun", "SSG"}, {"nailgun", "NG"}, {"snailgun", "SNG"}, {"rlaunch", "GL"},
             {"srlaunch", "RL"}, {"lightng", "LG"}});
    pic("sb_key1", art.Icon(16, pal::SKYBLUE, 0));
    pic("sb_key2", art.Icon(16, pal::YELLOW, 0));
    pic("sb_invis", art.Icon(16, pal::SKYBLUE, 1));
    pic("sb_invuln", art.Icon(16, pal::RED, 2));
    pic("sb_suit", art.Icon(16, pal::GREEN, 3));
    pic("sb_quad", art.Icon(16, pal::BLUE, 4));
    for (int s = 1; s <= 4; s++) pic("sb_sigil" + std::to_string(s), art.Sigil(s - 1));
    pic("sbar", art.StatusBar());
    pic("ibar", art.InventoryBar());
    pic("scorebar", art.ScoreBar());

    // The two expansion packs' pictures, so that "-wendel" and "-harlune" start.
    weapons({{"laser", "LAS"}, {"mjolnir", "HAM"}, {"gren_prox", "PG"}, {"prox_gren", "PXG"}, {"prox", "PRX"}});
    pic("sb_wsuit", art.Icon(16, pal::TEAL, 3));
    pic("sb_eshld", art.Icon(16, pal::PURPLE, 2));
    pic("r_invbar1", art.InventoryBar(pal::OLIVE));
    pic("r_invbar2", art.InventoryBar(pal::RED));
    // The first entry names std::pair because the element type of the list is deduced from it; the
    // bare braces after it have no type of their own. Keep it on whichever entry comes first.
    for (auto [name, label] : {std::pair{"r_lava", "LVA"}, {"r_superlava", "SLV"}, {"r_gren", "GR"},
                               {"r_multirock", "MRL"}, {"r_plasma", "PLA"}}) {
        pic(name, art.Weapon(label, 0));
    }
    pic("r_shield1", art.Icon(16, pal::PURPLE, 2));
    pic("r_agrav1", art.Icon(16, pal::TEAL, 10));
    pic("r_teambord", art.TeamBorder());
    pic("r_ammolava", art.Icon(24, pal::FIRE, 10));
    pic("r_ammomulti", art.Icon(24, pal::RED, 8));
    pic("r_ammoplasma", art.Icon(24, pal::BLUE, 9));
    files["gfx.wad"] = BuildWad(lumps);

    // LMP pictures
    files["gfx/conback.lmp"] = Lmp(art.Conback());
    files["gfx/pause.lmp"] = Lmp(art.Caption("PAUSED"));
    files["gfx/loading.lmp"] = Lmp(art.Caption("LOADING"));
    files["gfx/vidmodes.lmp"] = Lmp(art.Caption("VIDEO MODES"));
    files["gfx/kplaque.lmp"] = Lmp(art.Plaque());
    // File numbers start at 1 and frames at 0, so menudot1 shows frame 0.
    for (int f = 1; f <= 6; f++) files["gfx/menudot" + std::to_string(f) + ".lmp"] = Lmp(art.MenuDot(f - 1));
    // The flags are top, bottom, left, right and alt, in that order. Corners and sides are 8
    // pixels wide, and the middle column is 16.
    files["gfx/box_tl.lmp"] = Lmp(art.BoxPiece(8, true, false, true, false, false));
    files["gfx/box_ml.lmp"] = Lmp(art.BoxPiece(8, false, false, true, false, false));
    files["gfx/box_bl.lmp"] = Lmp(art.BoxPiece(8, false, true, true, false, false));
    files["gfx/box_tr.lmp"] = Lmp(art.BoxPiece(8, true, false, false, true, false));
    files["gfx/box_mr.lmp"] = Lmp(art.BoxPiece(8, false, false, false, true, false));
    files["gfx/box_br.lmp"] = Lmp(art.BoxPiece(8, false, true, false, true, false));
    files["gfx/box_tm.lmp"] = Lmp(art.BoxPiece(16, true, false, false, false, false));
    files["gfx/box_mm.lmp"] = Lmp(art.BoxPiece(16, false, false, false, false, false));
    files["gfx/box_mm2.lmp"] = Lmp(art.BoxPiece(16, false, false, false, false, true));
    files["gfx/box_bm.lmp"] = Lmp(art.BoxPiece(16, false, true, false, false, false));
    files["gfx/ttl_main.lmp"] = Lmp(art.Caption("MAIN MENU"));
    files["gfx/ttl_sgl.lmp"] = Lmp(art.Caption("SINGLE PLAYER"));
    files["gfx/p_load.lmp"] = Lmp(art.Caption("LOAD GAME"));
    files["gfx/p_save.lmp"] = Lmp(art.Caption("SAVE GAME"));
    files["gfx/p_multi.lmp"] = Lmp(art.Caption("MULTIPLAYER"));
    files["gfx/p_option.lmp"] = Lmp(art.Caption("OPTIONS"));
    files["gfx/ttl_cstm.lmp"] = Lmp(art.Caption("CONTROLS"));
    files["gfx/mainmenu.lmp"] = Lmp(art.Items({"SINGLE PLAYER", "MULTIPLAYER", "OPTIONS", "HELP", "QUIT"}));
    files["gfx/sp_menu.lmp"] = Lmp(art.Items({"NEW GAME", "LOAD", "SAVE"}));
    files["gfx/mp_menu.lmp"] = Lmp(art.Items({"JOIN A GAME", "NEW GAME", "SETUP"}));
    // The transport rows are 19 pixels apart.
    const char* transports[] = {"SERIAL", "MODEM", "IPX", "TCP/IP", "LOCAL"};
    // Each picture holds a single caption and is 18 rows high, one less than the distance between
    // rows, so neighbours do not touch.
    for (int n = 1; n <= 5; n++) files["gfx/netmen" + std::to_string(n) + ".lmp"] = Lmp(art.Items({transports[n - 1]}, 18));
    files["gfx/dim_ipx.lmp"] = Lmp(art.Items({"IPX"}, 18, DIM));
    files["gfx/dim_tcp.lmp"] = Lmp(art.Items({"TCP/IP"}, 18, DIM));
    files["gfx/menuplyr.lmp"] = Lmp(art.PlayerFigure());

    // The last argument is the page index and must equal the digit in the file name, because the
    // footer is built from it: help0 with 0 reads "page 1 of 6".
    files["gfx/help0.lmp"] = Lmp(art.HelpPage("MOVING", {
        "*W / UPARROW|forward",
        "*S / DOWNARROW|back",
        "*A  D|step left, right",
        "*LEFT  RIGHT|turn",
        "*SPACE|jump",
        "*SHIFT|run",
        "*MOUSE|look and turn",
        "",
        "Swim and climb with the same keys.",
        "Keys can be changed in the menu:",
        "Options, then Controls.",
    }, 0));
    files["gfx/help1.lmp"] = Lmp(art.HelpPage("FIGHTING", {
        "*CTRL / MOUSE1|fire",
        "*2|the blaster",
        "*6|the orb launcher",
        "*Q|the other weapon",
        "*TAB|scores",
        "*T|talk to everyone",
        "*ESCAPE|menu",
        "",
        "The bar at the bottom shows your",
        "health and ammunition.",
    }, 1));
    files["gfx/help2.lmp"] = Lmp(art.HelpPage("THE CONSOLE", {
        "The key under ESCAPE (` or ~)",
        "opens the console. Type a command",
        "and press ENTER.",
        "",
        "*TAB|completes names",
        "*UP  DOWN|earlier lines",
        "*PGUP  PGDN|scroll",
        "",
        "cmdlist and cvarlist show what",
        "there is; bind sets keys.",
    }, 2));
    files["gfx/help3.lmp"] = Lmp(art.HelpPage("STARTING A GAME", {
        "In the console type:",
        "",
        "    map start",
        "",
        "to play the first level alone.",
        "skill 0 to 3 sets how hard the",
        "game is, before the map starts.",
        "",
        "Or choose Single Player, then",
        "New Game, in the menu.",
    }, 3));
    files["gfx/help4.lmp"] = Lmp(art.HelpPage("HOSTING", {
        "A dedicated server:",
        "",
        "  winmorvek -dedicated 8",
        "           +map arena",
        "",
        "It listens on UDP port 26000;",
        "-port or the port command",
        "changes it. Players join with",
        "  connect <address>",
        "maxplayers and deathmatch set",
        "the game before a map starts.",
    }, 4));
    files["gfx/help5.lmp"] = Lmp(art.HelpPage("ABOUT", {
        "This is the sample game that",
        "comes with the engine: its",
        "pictures, sounds and levels are",
        "made by the build from the",
        "sources in sample/ and tools/.",
        "",
        "Your own settings live in",
        "config.cfg and autoexec.cfg",
        "in the zu1 directory.",
    }, 5));
    files["gfx/ranking.lmp"] = Lmp(art.Caption("RANKINGS"));
    files["gfx/complete.lmp"] = Lmp(art.Caption("LEVEL COMPLETE"));
    files["gfx/inter.lmp"] = Lmp(art.Intermission());
    files["gfx/finale.lmp"] = Lmp(art.Caption("CONGRATULATIONS"));

    // Each call to Sounds builds the full set again, so it is called once here and its result
    // lives for the length of the loop.
    for (auto& [name, sound] : Sounds()) files["sound/" + name] = BuildWav(sound);
    files["cd/track02.wav"] = BuildWav(Music());

    files["morvek.rc"] = ToBytes(MORVEK_RC);
    files["default.cfg"] = ToBytes(DEFAULT_CFG);
    return files;
}

} // namespace tool
