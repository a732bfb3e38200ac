// One idle host frame of a dedicated server with nothing connected.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"

namespace {
// Google Benchmark may call a benchmark function several times while it settles on an iteration
// count, so the flag keeps the host from being started twice.
void StartDedicatedHost() {
    static bool started = false;
    if (started) return;
    started = true;
    static std::vector<std::string> words = {"bench_host", "-dedicated", "-nolan", "-basedir", MORVEK_SAMPLE_DIR};
    // These pointers lead into the strings of `words`, so that list must not change once they are
    // taken; both are static and so outlive this call.
    static std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    COM_SetupArgs(static_cast<int>(argv.size()), argv.data());
    sys_dedicated = 1;

    static host_params_t params;
    params.basedir = MORVEK_SAMPLE_DIR;
    params.arg_count = com_argc;
    params.arg_values = com_argv;
    params.heap_size = 32 * 1024 * 1024;
    params.heap_base = std::calloc(1, static_cast<size_t>(params.heap_size));
    Host_Init(&params);
}

void BM_IdleDedicatedFrame(benchmark::State& state) {
    StartDedicatedHost();
    // Every frame is told that 0.05 s passed, however long it really took.
    for (auto _ : state) Host_AdvanceFrame(0.05f);
}
BENCHMARK(BM_IdleDedicatedFrame);
} // namespace

BENCHMARK_MAIN();
