// Recording into a full ring of the default size, where each new name drops the oldest, with
// random addresses and with ascending ones (the tree becomes a chain as long as the ring, so
// each recording walks all of it); and "ipdump" of a full ring.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/filesys.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/iplog.h"
#include "tests/support/harness.h"

namespace {

int low_mark;

void Boot() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    static char program[] = "bench_iplog";
    Harness_BootCore(program, 16 * 1024 * 1024, false);
    // The lock file and the (missing) log file in a directory of the benchmark's own.
    static char directory[] = "/tmp/bench-iplog-XXXXXX";
    if (!mkdtemp(directory)) std::abort();
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", directory);
    std::snprintf(com_basedir, sizeof(com_basedir), "%s", directory);
    std::string game = std::string(directory) + "/zu1";
    Sys_MakeDirectory(game.c_str());
    low_mark = Hunk_GetLowUsed();
}

std::vector<std::string> Names() {
    std::vector<std::string> names(256);
    for (size_t i = 0; i < names.size(); i++) names[i] = "player" + std::to_string(i);
    return names;
}

// A full ring, each entry's address from `prefix`.
void FillRing(const std::function<int32_t()>& prefix) {
    Boot();
    Hunk_FreeToLowMark(low_mark);
    IPLog_Start(IPLOG_DEFAULT_ENTRIES);
    static const std::vector<std::string> names = Names();
    for (int32_t i = 0; i < IPLOG_DEFAULT_ENTRIES; i++) IPLog_Record(prefix(), names[static_cast<size_t>(i) & 255].c_str());
}

int32_t RandomPrefix(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return static_cast<int32_t>(*state >> 8);
}

void BM_RecordRandomPrefixes(benchmark::State& state) {
    uint32_t random = 12345;
    FillRing([&] { return RandomPrefix(&random); });
    for (auto _ : state) IPLog_Record(RandomPrefix(&random), "newcomer");
    IPLog_Reset();
}
BENCHMARK(BM_RecordRandomPrefixes);

void BM_RecordSortedPrefixes(benchmark::State& state) {
    int32_t next = 0;
    FillRing([&] { return next++; });
    for (auto _ : state) IPLog_Record(next++, "newcomer");
    IPLog_Reset();
}
BENCHMARK(BM_RecordSortedPrefixes)->Unit(benchmark::kMicrosecond);

// The whole command: "iplog.txt" written and closed each time.
void BM_DumpFullRing(benchmark::State& state) {
    uint32_t random = 777;
    FillRing([&] { return RandomPrefix(&random); });
    for (auto _ : state) IPLog_Dump_f();
    state.SetItemsProcessed(state.iterations() * (IPLOG_DEFAULT_ENTRIES - 1));
    IPLog_Reset();
}
BENCHMARK(BM_DumpFullRing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
