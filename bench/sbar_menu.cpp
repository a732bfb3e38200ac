// The 2D cost of the status bar and the menus per frame on the sample pack, at 320 x 200 and
// 640 x 480, each beside a plain copy of the same frame: the bar with the frag panel and clock,
// the deathmatch ranking, and the main menu over the darkened frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/wad.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/support/harness.h"

namespace {
// Sized for the larger case; at 320 x 200 only the first 64,000 bytes are used.
std::vector<uint8_t> frame(640 * 480);
player_score_t scores[8];
team_tally_t teams[TEAM_SLOTS];

// Runs once for all the cases. The search path is set up before the wad and the colormap are asked
// for, and the drawing code is set up after both are loaded.
void StartDrawing() {
    static bool started = false;
    if (started) return;
    started = true;
    Harness_BootCore("bench_sbar_menu", 32 * 1024 * 1024, true, {"-basedir", MORVEK_SAMPLE_DIR});
    host_params.basedir = MORVEK_SAMPLE_DIR;
    COM_SetupSearchPath();
    W_LoadWadFile("gfx.wad");
    host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
    Draw_Setup();
    Sbar_Setup();

    // The client state points at these arrays rather than owning them, so they are globals that
    // outlast every benchmark.
    cl.scores = scores;
    cl.team_tallies = teams;
    cl.maxclients = 8;
    cl.view_ent_num = 3;
    cl.time = 100;
    cl.ping_update_time = cl.status_request_time = 1e9; // no requests
    cl.match_minutes = 10;
    // With cl.time at 100, the match clock stands 60 past its start.
    cl.match_clock_start = 40;
    // Sets bits 0 to 3, 8, 13, 17 and 28.
    cl.items = 1 | 2 | 4 | 8 | 256 | 8192 | (1 << 17) | (1 << 28);
    cl.stats[CSTAT_HEALTH] = 80;
    cl.stats[CSTAT_ARMOR] = 150;
    cl.stats[CSTAT_AMMO] = cl.stats[CSTAT_SHELLS] = 42;
    cl.stats[CSTAT_ACTIVE_WEAPON] = 1;
    for (int i = 0; i < 8; i++) {
        Str_CopyBounded(scores[i].name, "player with a long name", sizeof(scores[i].name));
        // Runs 20, 17, 14 and so on down to -1 for the last player, so the scores include
        // two-digit, one-digit and negative numbers.
        scores[i].frags = 20 - 3 * i;
        // Two colours packed in one byte, the first in the high four bits: player 3 gets 3 and 10,
        // which is 0x3A.
        scores[i].colors = (i << 4) | (13 - i);
        scores[i].ping = 20 + i;
    }
}

// Each drawing benchmark calls this before its loop, because the cases share vid and the previous
// one may have left another size. The stride equals the width, so rows lie packed in the buffer.
void UseFrame(int width, int height) {
    vid.buffer = vid.console_buffer = frame.data();
    vid.row_stride = vid.console_stride = vid.width = vid.console_width = width;
    vid.height = vid.console_height = height;
    vid.page_count = 1;
    vid.colormap = host_colormap;
    scr_sbar_lines = 48;
    scr_con_current = 0;
}

void Report(benchmark::State& state) {
    // kIsRate divides the iteration count by the measured time, and one iteration is one frame.
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StatusBarWithPanel(benchmark::State& state) {
    StartDrawing();
    UseFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Set here rather than assumed, since the ranking benchmark leaves game_type at 1.
    cl.game_type = 0;
    sb_showscores = 0;
    for (auto _ : state) {
        // Marked again on every pass, so that no pass can find the bar already up to date and skip
        // the drawing.
        Sbar_MarkDirty();
        Sbar_Render();
        benchmark::DoNotOptimize(frame.data());
    }
    Report(state);
}
BENCHMARK(BM_StatusBarWithPanel)->Args({320, 200})->Args({640, 480});

void BM_DeathmatchRanking(benchmark::State& state) {
    StartDrawing();
    UseFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cl.game_type = 1;
    sb_showscores = 1;
    // Marked once, outside the timing, unlike in the status bar's loop.
    Sbar_MarkDirty();
    for (auto _ : state) {
        Sbar_Render();
        benchmark::DoNotOptimize(frame.data());
    }
    // Put back so that the scores are not left showing for a later benchmark; game_type is not put
    // back.
    sb_showscores = 0;
    Report(state);
}
BENCHMARK(BM_DeathmatchRanking)->Args({320, 200})->Args({640, 480});

// Nothing restores the frame between passes, so each pass draws over what the one before it left
// in the buffer.
void BM_MainMenuOverTheDarkenedFrame(benchmark::State& state) {
    StartDrawing();
    UseFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    key_dest = KEYDEST_MENU;
    menu_state = MENU_STATE_MAIN;
    for (auto _ : state) {
        M_Render();
        benchmark::DoNotOptimize(frame.data());
    }
    // The menu state is global, so it is closed and the keys go back to the game before the next
    // case.
    menu_state = MENU_STATE_NONE;
    key_dest = KEYDEST_GAME;
    Report(state);
}
BENCHMARK(BM_MainMenuOverTheDarkenedFrame)->Args({320, 200})->Args({640, 480});

// Needs no game setup: it copies between two buffers of its own, 64,000 bytes for the small size
// and 307,200 for the large one, as the yardstick for the drawing rates.
void BM_CopyFrame(benchmark::State& state) {
    size_t bytes = static_cast<size_t>(state.range(0) * state.range(1));
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    Report(state);
}
BENCHMARK(BM_CopyFrame)->Args({320, 200})->Args({640, 480});
} // namespace

BENCHMARK_MAIN();
