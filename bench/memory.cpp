// The zone beside the system allocator on the same pattern, and the cache when every request
// has to evict.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/zone.h"

namespace {

constexpr int HEAP_SIZE = 16 * 1024 * 1024;

void FreshHeap() {
    static void* heap = std::aligned_alloc(HUNK_ALIGN, HEAP_SIZE);
    Memory_Init(heap, HEAP_SIZE);
}

// Sizes of 16 to 256 bytes and the order blocks are replaced in, drawn once so that both
// allocators see the same sequence and the drawing stays out of the timing.
struct Pattern {
    std::vector<int> sizes;
    std::vector<int> victims;
    explicit Pattern(int live) {
        std::mt19937 random(2024);
        sizes.resize(4096);
        victims.resize(4096);
        for (auto& s : sizes) s = 16 + static_cast<int>(random() % 241);
        for (auto& v : victims) v = static_cast<int>(random() % static_cast<unsigned>(live));
    }
};

// Each iteration frees one of `live` blocks and allocates a new one; Z_Malloc checks the whole
// zone every time, so the figure grows with the number of live blocks.
void BM_ZoneMallocFree(benchmark::State& state) {
    int live = static_cast<int>(state.range(0));
    FreshHeap();
    Pattern pattern(live);
    std::vector<void*> blocks(static_cast<size_t>(live));
    for (int i = 0; i < live; i++) blocks[static_cast<size_t>(i)] = Z_Malloc(pattern.sizes[static_cast<size_t>(i)]);
    size_t step = 0;
    for (auto _ : state) {
        size_t victim = static_cast<size_t>(pattern.victims[step & 4095]);
        Z_Free(blocks[victim]);
        blocks[victim] = Z_Malloc(pattern.sizes[step & 4095]);
        benchmark::DoNotOptimize(blocks[victim]);
        step++;
    }
    for (void* b : blocks) Z_Free(b);
}
BENCHMARK(BM_ZoneMallocFree)->Arg(100)->Arg(300)->Arg(600);

void BM_SystemMallocFree(benchmark::State& state) {
    int live = static_cast<int>(state.range(0));
    Pattern pattern(live);
    std::vector<void*> blocks(static_cast<size_t>(live));
    for (int i = 0; i < live; i++) {
        size_t size = static_cast<size_t>(pattern.sizes[static_cast<size_t>(i)]);
        blocks[static_cast<size_t>(i)] = std::calloc(1, size);
    }
    size_t step = 0;
    for (auto _ : state) {
        size_t victim = static_cast<size_t>(pattern.victims[step & 4095]);
        std::free(blocks[victim]);
        // Zero-filled, as Z_Malloc's blocks are.
        blocks[victim] = std::calloc(1, static_cast<size_t>(pattern.sizes[step & 4095]));
        benchmark::DoNotOptimize(blocks[victim]);
        step++;
    }
    for (void* b : blocks) std::free(b);
}
BENCHMARK(BM_SystemMallocFree)->Arg(100)->Arg(300)->Arg(600);

// A cache holding `blocks` blocks of 4 KB with every one in use: each request evicts the least
// recently used block and takes its place.
void BM_CacheAllocEvicting(benchmark::State& state) {
    int blocks = static_cast<int>(state.range(0));
    constexpr int data = 4096 - CACHE_HEADER_SIZE;
    FreshHeap();
    int room = blocks * 4096;
    int filler = memory_state.heap_size - memory_state.low_used - room - HUNK_HEADER_SIZE;
    Hunk_HighAllocName(filler, "filler");
    std::vector<cache_handle_t> handles(static_cast<size_t>(blocks + 1), cache_handle_t{nullptr});
    for (int i = 0; i < blocks; i++) Cache_Alloc(&handles[static_cast<size_t>(i)], data, "fill");
    size_t next = static_cast<size_t>(blocks);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cache_Alloc(&handles[next], data, "bench"));
        next = (next + 1) % handles.size();
    }
    if (handles[next].data) state.SkipWithError("a request did not evict");
    Cache_Flush();
}
BENCHMARK(BM_CacheAllocEvicting)->Arg(64)->Arg(512);

} // namespace

BENCHMARK_MAIN();
