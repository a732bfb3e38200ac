// The "matrix" overlay of falling digits.
#pragma once

#include <cstdint>
#include <vector>

constexpr int MATRIX_CELL_SIZE = 8;
// The layout needs a closing column left of the middle and a quarter of the rows above the
// closing row: smaller screens start no overlay.
constexpr int MATRIX_MIN_COLUMNS = 22;
constexpr int MATRIX_MIN_ROWS = 16;
constexpr int MATRIX_CLOSING_SEEDS = 8;
constexpr int32_t MATRIX_GENERATOR_MODULUS = 8191;

struct matrix_stream_t {
    int32_t column;
    int32_t row; // first cell
    int32_t length;
    int32_t start_frame;
    int32_t seed; // generator state 1..8190
    bool closing; // one of the streams that close in on the middle and stay
};

// The clock: 0 while off, from 1 one step every third screen update.
extern int32_t matrix_frame;
extern int32_t matrix_tick;
// The layout fixed when "matrix" starts, from the screen size of that moment.
extern int32_t matrix_columns;
extern int32_t matrix_rows;
extern int32_t matrix_stream_count;
extern std::vector<matrix_stream_t> matrix_streams;
// matrix_columns x matrix_rows cells, row by row; 0 is empty.
extern std::vector<uint8_t> matrix_grid;
extern float matrix_saved_crosshair;

// s x m modulo 8191 by folding the product.
int32_t Matrix_StepGenerator(int32_t s, int32_t m);
// The "matrix" command.
void Matrix_Command();
// Once per screen update, as the last 2D layer.
void Matrix_Draw();
