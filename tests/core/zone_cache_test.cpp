/*
 * Tests the data cache that lives in the free middle of the hunk, between its low and high ends.
 * Each test sizes that middle to a whole number of equal blocks, so every placement, move and
 * eviction can be predicted. The cache and its callers share the handles: an allocation fills in
 * the data pointer, a move rewrites it and an eviction clears it. A pointer copied from a handle
 * may therefore be stale after the next cache or hunk allocation, and the tests keep such copies
 * only to compare places.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/cvar.h"
#include "core/host.h"
#include "core/zone.h"
#include "tests/core/zone_fixture.h"
#include "tests/support/engine.h"

namespace {

constexpr int HEAP = 256 * 1024;
constexpr int DATA = 1000;                           // bytes asked for each block
// Header included and rounded up to 16: 1000 + 48 = 1048 becomes 1056.
constexpr int BLOCK = (DATA + CACHE_HEADER_SIZE + 15) / 16 * 16; // what each block takes

// A small heap whose free middle holds exactly `blocks` cache blocks of BLOCK bytes.
class CacheHeap {
public:
    // The filler's own header is subtracted as well. All the amounts are multiples of 16, so
    // rounding adds nothing and the high block leaves exactly the wanted room.
    explicit CacheHeap(int blocks) : heap_(HEAP, {"-zone", "64"}) {
        int filler = HunkFreeBytes() - blocks * BLOCK - HUNK_HEADER_SIZE;
        Hunk_HighAllocName(filler, "filler");
        EXPECT_EQ(HunkFreeBytes(), blocks * BLOCK);
    }
    // Address where the low hunk ends, and so where the first cache block begins.
    unsigned char* low_end() const { return memory_state.heap_base + memory_state.low_used; }

private:
    FreshHeap heap_;
};

// The header lies directly before the data, so the handle must hold a block.
cache_block_t* BlockOf(const cache_handle_t& handle) {
    return reinterpret_cast<cache_block_t*>(static_cast<unsigned char*>(handle.data) - CACHE_HEADER_SIZE);
}

void Fill(cache_handle_t& handle, unsigned char value) { std::memset(handle.data, value, DATA); }

// An evicted handle counts as not holding the bytes, so a lost block fails the expectation instead
// of crashing the test.
bool Holds(const cache_handle_t& handle, unsigned char value) {
    if (!handle.data) return false;
    auto* bytes = static_cast<const unsigned char*>(handle.data);
    for (int i = 0; i < DATA; i++)
        if (bytes[i] != value) return false;
    return true;
}

TEST(Cache, BlocksPackUpwardFromTheLowHunk) {
    CacheHeap heap(3);
    cache_handle_t a{}, b{}, c{};
    void* data = Cache_Alloc(&a, DATA, "progs/a_long_model_name.mdl");
    EXPECT_EQ(static_cast<unsigned char*>(data), heap.low_end() + CACHE_HEADER_SIZE);
    EXPECT_EQ(a.data, data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(BlockOf(a)->size, BLOCK);
    // The link back to the handle lets the cache update or clear it when the block moves or goes.
    EXPECT_EQ(BlockOf(a)->owner, &a);
    EXPECT_EQ(std::string(BlockOf(a)->name), "progs/a_long_mo"); // 15 characters kept
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    EXPECT_EQ(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(a.data) + BLOCK);
    EXPECT_EQ(static_cast<unsigned char*>(c.data), static_cast<unsigned char*>(b.data) + BLOCK);
    EXPECT_EQ(Cache_Lookup(&b), b.data);
    Cache_Free(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(Cache_Lookup(&b), nullptr);
    // The freed gap is reused first.
    cache_handle_t d{};
    // Worked out from a, because freeing b has already cleared its pointer.
    unsigned char* gap = static_cast<unsigned char*>(a.data) + BLOCK;
    EXPECT_EQ(Cache_Alloc(&d, DATA / 2, "d"), gap);
}

TEST(Cache, EvictsLeastRecentlyUsedFirst) {
    CacheHeap heap(3);
    cache_handle_t a{}, b{}, c{}, d{}, e{};
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    Fill(a, 1);
    Fill(b, 2);
    Fill(c, 3);
    // Saved now, since the eviction clears b.data.
    void* b_place = b.data;
    // A lookup counts as a use. Without it a, the oldest block, would be evicted instead of b.
    Cache_Lookup(&a); // recency now a, c, b
    Cache_Alloc(&d, DATA, "d");
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(d.data, b_place);
    EXPECT_TRUE(Holds(a, 1));
    EXPECT_TRUE(Holds(c, 3));
    // Recency a, d, c: two blocks' worth evicts c, then d, whose places join; a stays.
    Cache_Lookup(&a);
    void* d_place = d.data;
    // The request is 2 * 1056 - 48 - 64 = 2000 bytes, or 2048 with its header: more than one freed
    // place, less than two. The order in memory is a, d, c, so after both evictions the joined gap
    // begins where d was.
    Cache_Alloc(&e, 2 * BLOCK - CACHE_HEADER_SIZE - 64, "e");
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(e.data, d_place);
    EXPECT_TRUE(Holds(a, 1));
}

TEST(Cache, LowHunkGrowthMovesABlockWithItsBytes) {
    CacheHeap heap(3);
    cache_handle_t a{}, b{}, c{};
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    Fill(a, 0xA1);
    Fill(c, 0xC3);
    void* gap = b.data;
    Cache_Free(&b);
    // The level block takes exactly the bytes where a stands, and the gap left by b is the only
    // place a can move to.
    Hunk_Alloc(BLOCK - HUNK_HEADER_SIZE, "level");
    EXPECT_EQ(a.data, gap);
    EXPECT_TRUE(Holds(a, 0xA1));
    EXPECT_TRUE(Holds(c, 0xC3));
    // The moved header must still name its handle, or a later move or eviction would miss it.
    EXPECT_EQ(BlockOf(a)->owner, &a);
    EXPECT_EQ(std::string(BlockOf(a)->name), "a");
    EXPECT_EQ(Cache_Lookup(&a), gap);
    Hunk_Check();
}

TEST(Cache, LowHunkGrowthEmptiesTheHandleWithNoRoomLeft) {
    CacheHeap heap(3);
    cache_handle_t a{}, b{}, c{};
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    Fill(b, 0xB2);
    // Two blocks' worth: a and then b stand in the way; neither finds room.
    auto* level = static_cast<unsigned char*>(Hunk_Alloc(2 * BLOCK - HUNK_HEADER_SIZE, "level"));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_NE(c.data, nullptr);
    // The new block covers the place of b, so leftover 0xB2 bytes would show here.
    for (int i = 0; i < 2 * BLOCK - HUNK_HEADER_SIZE; i++) ASSERT_EQ(level[i], 0) << i;
}

TEST(Cache, HighHunkGrowthMovesOrFreesTheHighestBlock) {
    CacheHeap heap(3);
    cache_handle_t a{}, b{}, c{};
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    Fill(a, 0xA1);
    Fill(c, 0xC3);
    void* gap = b.data;
    Cache_Free(&b);
    // The high end grows down over c, the highest block, which moves into the gap left by b.
    auto* video = static_cast<unsigned char*>(Hunk_HighAllocName(BLOCK - HUNK_HEADER_SIZE, "video"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(c.data, gap);
    EXPECT_TRUE(Holds(c, 0xC3));
    EXPECT_TRUE(Holds(a, 0xA1));
    // Hunk memory must come back zeroed even where the moved block left its 0xC3 bytes.
    for (int i = 0; i < BLOCK - HUNK_HEADER_SIZE; i++) ASSERT_EQ(video[i], 0) << i;

    // Now full: the next high block evicts c outright.
    ASSERT_NE(Hunk_HighAllocName(BLOCK - HUNK_HEADER_SIZE, "video2"), nullptr);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_TRUE(Holds(a, 0xA1));
}

TEST(Cache, TemporaryLoadsPushBlocksAsideAndReleaseTheirRoom) {
    CacheHeap heap(4);
    cache_handle_t a{}, b{};
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Fill(b, 0xB2);
    // Blocks a and b fill the lower two of four places, so a temporary block of two places fits
    // above them.
    EXPECT_NE(Hunk_AllocTemp(2 * BLOCK - HUNK_HEADER_SIZE), nullptr);
    EXPECT_TRUE(Holds(b, 0xB2));
    // Three of the four places are now needed. That reaches down over b, which has nowhere to go,
    // but not over a.
    EXPECT_NE(Hunk_AllocTemp(3 * BLOCK - HUNK_HEADER_SIZE), nullptr); // the first is released
    EXPECT_NE(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
}

TEST(Cache, RequestsLargerThanTheFreeMiddleAreFatal) {
    CacheHeap heap(3);
    // One byte too many: 3121 + 48 = 3169 rounds up to 3184, which is the room of 3168 plus 16.
    int too_big = 3 * BLOCK - CACHE_HEADER_SIZE + 1;
    std::string message = "Cache_TryAlloc: " + std::to_string(3 * BLOCK + 16) + " is greater then free hunk";
    cache_handle_t a{}, b{}, c{}, big{};
    EXPECT_EXIT(Cache_Alloc(&big, too_big, "big"), testing::ExitedWithCode(1), message);
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    // The same message with a full cache shows that the limit is the whole free middle, not what
    // the cached blocks leave.
    EXPECT_EXIT(Cache_Alloc(&big, too_big, "big"), testing::ExitedWithCode(1), message);
    // 2147483647 + 48 rounds up to 2147483696, which no longer fits in an int, so the sum must be
    // made in a wider type.
    EXPECT_EXIT(Cache_Alloc(&big, INT_MAX, "huge"), testing::ExitedWithCode(1),
                "Cache_TryAlloc: 2147483696 is greater then free hunk");
    // Exactly the free middle fits once everything else is evicted.
    EXPECT_NE(Cache_Alloc(&big, 3 * BLOCK - CACHE_HEADER_SIZE, "fits"), nullptr);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(c.data, nullptr);
}

TEST(Cache, MisuseIsFatal) {
    CacheHeap heap(3);
    cache_handle_t a{}, empty{};
    Cache_Alloc(&a, DATA, "a");
    // A second allocation would overwrite the handle's only pointer to its first block.
    EXPECT_EXIT(Cache_Alloc(&a, DATA, "a"), testing::ExitedWithCode(1), "Cache_Alloc: already allocated");
    EXPECT_EXIT(Cache_Alloc(&empty, 0, "zero"), testing::ExitedWithCode(1), "Cache_Alloc: size 0");
    EXPECT_EXIT(Cache_Alloc(&empty, -5, "neg"), testing::ExitedWithCode(1), "Cache_Alloc: size -5");
    EXPECT_EXIT(Cache_Free(&empty), testing::ExitedWithCode(1), "Cache_Free: not allocated");
}

TEST(Cache, FlushFreesEveryBlock) {
    CacheHeap heap(3);
    cache_handle_t a{}, b{}, c{};
    Cache_Alloc(&a, DATA, "a");
    Cache_Alloc(&b, DATA, "b");
    Cache_Alloc(&c, DATA, "c");
    Cache_Flush();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(c.data, nullptr);
    // With no blocks left, both the address chain and the recency chain lead from the head back to
    // itself.
    EXPECT_EQ(memory_state.cache_head.next, CACHE_LINK_HEAD);
    EXPECT_EQ(memory_state.cache_head.lru_next, CACHE_LINK_HEAD);
    // The whole middle is one free stretch again.
    EXPECT_NE(Cache_Alloc(&a, 3 * BLOCK - CACHE_HEADER_SIZE, "all"), nullptr);
    Cache_Flush();
    Cache_Flush(); // an empty cache is fine
}

TEST(Cache, ReportSizeIsADeveloperPrint) {
    CacheHeap heap(3);
    float saved = developer.number;
    // The developer variable is shared by all tests, so its value is saved and put back.
    developer.number = 1;
    TestEngine_BeginCapture();
    Cache_ReportSize();
    std::string text = TestEngine_EndCapture();
    developer.number = saved;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%4.1f megabyte data cache\n", 3.0 * BLOCK / (1024 * 1024));
    EXPECT_EQ(text, expected);
}

} // namespace
