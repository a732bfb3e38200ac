// Finding a file by name through a mounted pack of 2048 entries above a loose directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "tools/lib/pack.h"
#include "tests/support/harness.h"

namespace {
// Times opening and closing a file by name for four cases: first in the pack, last in the pack,
// loose in the directory, and nowhere. MountBigPack() writes the pack and the loose file on the
// first call, then boots the core with that directory and sets up the search path, so the files
// must exist before the mount. Find() is the loop the four cases share, and its timing includes
// the close.
void MountBigPack() {
    static bool mounted = false;
    if (mounted) return;
    mounted = true;
    // Static because the exit handler still needs the path. The process id keeps runs side by side
    // out of each other's directory.
    static std::string base = std::filesystem::temp_directory_path() / ("morvek-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(base + "/zu1");
    std::vector<tool::PackEntry> entries;
    for (int i = 0; i < PACK_MAX_FILES; i++) entries.push_back({"maps/entry" + std::to_string(i) + ".bsp", tool::ToBytes("x")});
    tool::WriteFile(base + "/zu1/pak0.pak", tool::BuildPack(entries));
    tool::WriteFile(base + "/zu1/loose.txt", tool::ToBytes("loose"));

    // Not dedicated: the per-find prints go only to a dedicated console.
    Harness_BootCore("bench_filesys", 16 * 1024 * 1024, false, {"-basedir", base});
    COM_SetupSearchPath();
    std::atexit([] { std::filesystem::remove_all(base); });
}

void Find(benchmark::State& state, const char* name) {
    MountBigPack();
    for (auto _ : state) {
        int handle;
        int length = COM_OpenFileHandle(name, &handle);
        COM_CloseFileHandle(handle);
        benchmark::DoNotOptimize(length);
    }
}

void BM_FindFirstEntry(benchmark::State& state) { Find(state, "maps/entry0.bsp"); }
// This is the last entry only while PACK_MAX_FILES is 2048; a change there needs a new name here.
void BM_FindLastEntry(benchmark::State& state) { Find(state, "maps/entry2047.bsp"); }
void BM_FindLooseBelowPack(benchmark::State& state) { Find(state, "loose.txt"); }
// Shares the "maps/" prefix with the pack's entries but exists in neither place, so the search has
// to fail in both.
void BM_FindMiss(benchmark::State& state) { Find(state, "maps/none.bsp"); }
BENCHMARK(BM_FindFirstEntry);
BENCHMARK(BM_FindLastEntry);
BENCHMARK(BM_FindLooseBelowPack);
BENCHMARK(BM_FindMiss);
} // namespace

BENCHMARK_MAIN();
