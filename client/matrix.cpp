/*
 * Runs a timed overlay of falling characters over the screen. Matrix_Command sizes the grid from
 * the screen and gives each stream a column, a start step and a seed; none of that changes
 * afterwards. Matrix_Draw advances the clock in matrix_frame, then FillStream works out from seed
 * and time alone which cells are lit, so the grid is rebuilt on each update. The crosshair number
 * is set to 0 for the run and put back when the clock runs out.
 */
#include "client/matrix.h"

#include <algorithm>

#include "client/client.h"
#include "client/keys.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "render/renderer.h"

int32_t matrix_frame;
int32_t matrix_tick;
int32_t matrix_columns;
int32_t matrix_rows;
int32_t matrix_stream_count;
std::vector<matrix_stream_t> matrix_streams;
std::vector<uint8_t> matrix_grid;
float matrix_saved_crosshair;

namespace {

constexpr int kTicksPerStep = 3;
constexpr int kTailSteps = 40;   // cells this old vanish
constexpr int kBrightSteps = 15; // cells younger than this use the bright glyphs
constexpr int kPlainDigits = 48;
constexpr int kBrightDigits = 18;
constexpr int kAlternateDigits = 176;
// The inverse of kCellMultiplier modulo 8191: 2187 x 5794 = 12671478 = 1547 x 8191 + 1, so one
// step with each leaves a state unchanged.
constexpr int kLengthMultiplier = 5794;
constexpr int kCellMultiplier = 2187;
constexpr int kRunSteps = 204;
// The final characters of the closing streams.
constexpr int32_t kClosingSeeds[MATRIX_CLOSING_SEEDS] = {4121, 733, 6007, 2890, 5555, 1234, 7777, 3141};

// The variable belongs to the view code; the overlay only borrows its number.
cvar_rec_t* Crosshair() { return Cvar_Lookup("crosshair"); }

// The layout minimum of 16 rows keeps the length modulus positive: row is at most 7 there, leaving
// 16 - 7 - 6 = 3. The stream ends above the bottom row.
matrix_stream_t FallingStream(int i) {
    matrix_stream_t s{};
    s.column = COM_Rand() % matrix_columns;
    s.row = COM_Rand() % (matrix_rows / 2);
    s.length = COM_Rand() % (matrix_rows - s.row - 6) + 6;
    s.start_frame = COM_Rand() % 100 + i / 4;
    s.seed = COM_Rand() % (MATRIX_GENERATOR_MODULUS - 1) + 1;
    return s;
}

matrix_stream_t ClosingStream(int i) {
    matrix_stream_t s{};
    s.closing = true;
    // With eight closing streams i - matrix_stream_count runs from -8 to -1, so columns lie 3
    // apart from middle - 11 to middle + 10.
    s.column = 3 * (i - matrix_stream_count) + matrix_columns / 2 + 13;
    s.row = COM_Rand() % (matrix_rows / 4) + matrix_rows / 4 - 4;
    s.length = matrix_rows / 2 - s.row;
    s.start_frame = COM_Rand() % 32 + 100;
    s.seed = kClosingSeeds[MATRIX_CLOSING_SEEDS - (matrix_stream_count - i)];
    // Cancels all but one of FillStream's steps, so the final cell depends on its seed and not on
    // the random length.
    for (int k = 0; k < s.length - 1; k++) s.seed = Matrix_StepGenerator(s.seed, kLengthMultiplier);
    return s;
}

void FillStream(const matrix_stream_t& stream, int32_t t) {
    if (t < stream.start_frame) return;
    if (!stream.closing && t > stream.start_frame + stream.length + kTailSteps) return;
    int32_t age = t - stream.start_frame;
    int32_t s = stream.seed;
    for (int32_t k = 0; k <= age && k < stream.length; k++) {
        // Vanished cells must step the generator too, since each value follows from the one
        // before.
        s = Matrix_StepGenerator(s, kCellMultiplier);
        int32_t n = age - k;
        bool last = stream.closing && k == stream.length - 1;
        if (n >= kTailSteps && !last) continue;
        int32_t g;
        if (last) {
            g = s;
        } else {
            int32_t v = s;
            // These cells keep changing digit, every fourth or third step; the others stay fixed.
            if ((s & 0xF00) == 0xF00)
                v += 7 * (t / 4);
            else if ((s & 0xF00) == 0xE00)
                v += 7 * (t / 3);
            g = v % 10;
        }
        int32_t base;
        if (n == 0 || (last && n < kTailSteps))
            base = kPlainDigits;
        else if (n >= kBrightSteps || last)
            base = kAlternateDigits;
        else
            base = kBrightDigits;
        int32_t row = stream.row + k;
        if (row >= matrix_rows) break;
        matrix_grid[static_cast<size_t>(row * matrix_columns + stream.column)] = static_cast<uint8_t>((g + base) % 256);
    }
}

} // namespace

// Works because 8192 leaves 1 modulo 8191, so the high bits can be added to the low ones. For 8190
// x 2 = 16380 that is 8188 + 1 = 8189.
int32_t Matrix_StepGenerator(int32_t s, int32_t m) {
    uint32_t x = static_cast<uint32_t>(s) * static_cast<uint32_t>(m);
    x = (x & 8191) + (x >> 13);
    if (x > 8190) x -= 8191;
    return static_cast<int32_t>(x);
}

void Matrix_Command() {
    if (cl_conn.state != CONN_CONNECTED) return;
    int32_t columns = vid.width / MATRIX_CELL_SIZE - 2;
    int32_t rows = vid.height / MATRIX_CELL_SIZE - 5;
    if (columns < MATRIX_MIN_COLUMNS || rows < MATRIX_MIN_ROWS) return;

    // A restart during a run must not save the number again, as it is already 0.
    if (matrix_frame == 0) {
        cvar_rec_t* crosshair = Crosshair();
        matrix_saved_crosshair = crosshair ? crosshair->number : 0;
        if (crosshair) crosshair->number = 0;
    }
    if (key_dest == KEYDEST_CONSOLE) toggleconsole();

    matrix_frame = 1;
    matrix_columns = columns;
    matrix_rows = rows;
    matrix_stream_count = (5 * vid.width + 128) / 16;
    matrix_grid.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    matrix_streams.resize(static_cast<size_t>(matrix_stream_count));
    for (int i = 0; i < matrix_stream_count; i++) {
        // At width 320 there are 108 streams: 0 to 99 fall and the last 8 close in.
        bool falling = 16 * i / 5 < vid.width;
        matrix_streams[static_cast<size_t>(i)] = falling ? FallingStream(i) : ClosingStream(i);
    }
}

void Matrix_Draw() {
    if (matrix_frame == 0) return;
    int32_t t = matrix_frame;
    // Late enough for the falling streams to have vanished: 320x200 gives 27 + 20 + 204 = 251
    // steps.
    if (t > matrix_stream_count / 4 + matrix_rows + kRunSteps) {
        matrix_frame = 0;
        if (cvar_rec_t* crosshair = Crosshair()) crosshair->number = matrix_saved_crosshair;
        return;
    }
    if (++matrix_tick == kTicksPerStep) {
        matrix_tick = 0;
        t++;
        matrix_frame++;
    }

    std::fill(matrix_grid.begin(), matrix_grid.end(), 0);
    for (const matrix_stream_t& stream : matrix_streams) FillStream(stream, t);

    for (int32_t row = 0; row < matrix_rows; row++) {
        const uint8_t* cells = matrix_grid.data() + static_cast<size_t>(row * matrix_columns);
        for (int32_t column = 0; column < matrix_columns; column++) {
            if (cells[column])
                Draw_CharAt(MATRIX_CELL_SIZE + MATRIX_CELL_SIZE * column, MATRIX_CELL_SIZE * row, cells[column]);
        }
    }
}
