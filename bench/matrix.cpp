// The matrix overlay's cost per screen update at its fullest (clock 150) at 640 x 480 and
// 1280 x 1024: the whole Matrix_Draw (grid cleared, rebuilt from the stream table, then drawn)
// beside drawing the same cells with Draw_CharAt alone, so the difference is what rebuilding the
// grid each update adds.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/client.h"
#include "client/matrix.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/wad.h"
#include "render/renderer.h"
#include "tests/support/harness.h"

namespace {
std::vector<uint8_t> frame(1280 * 1024);

void StartDrawing(int width, int height) {
    static bool started = false;
    if (!started) {
        started = true;
        Harness_BootCore("bench_matrix", 32 * 1024 * 1024, true, {"-basedir", MORVEK_SAMPLE_DIR});
        host_params.basedir = MORVEK_SAMPLE_DIR;
        COM_SetupSearchPath();
        W_LoadWadFile("gfx.wad");
        Draw_Setup();
    }
    vid.buffer = vid.console_buffer = frame.data();
    vid.row_stride = vid.console_stride = vid.width = vid.console_width = width;
    vid.height = vid.console_height = height;
}

// The overlay started seeded and run to clock 150, the next update drawing that clock again.
void StartOverlayAtClock150(int width, int height) {
    StartDrawing(width, height);
    cl_conn.state = CONN_CONNECTED;
    COM_SeedRand(1234);
    matrix_frame = 0;
    matrix_tick = 0;
    Matrix_Command();
    while (matrix_frame < 150) Matrix_Draw();
}

void BM_MatrixDraw(benchmark::State& state) {
    StartOverlayAtClock150(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        matrix_frame = 150;
        matrix_tick = 0;
        Matrix_Draw();
        benchmark::DoNotOptimize(frame.data());
    }
    matrix_frame = 0;
}
BENCHMARK(BM_MatrixDraw)->Args({640, 480})->Args({1280, 1024});

void BM_MatrixCellsDrawnAlone(benchmark::State& state) {
    StartOverlayAtClock150(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    matrix_tick = 0;
    Matrix_Draw(); // the grid at clock 150
    matrix_frame = 0;
    struct cell_t {
        int x, y, code;
    };
    std::vector<cell_t> cells;
    for (int r = 0; r < matrix_rows; r++)
        for (int c = 0; c < matrix_columns; c++)
            if (int code = matrix_grid[static_cast<size_t>(r * matrix_columns + c)]) cells.push_back({8 + 8 * c, 8 * r, code});
    for (auto _ : state) {
        for (const cell_t& cell : cells) Draw_CharAt(cell.x, cell.y, cell.code);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["cells"] = static_cast<double>(cells.size());
}
BENCHMARK(BM_MatrixCellsDrawnAlone)->Args({640, 480})->Args({1280, 1024});
} // namespace

BENCHMARK_MAIN();
