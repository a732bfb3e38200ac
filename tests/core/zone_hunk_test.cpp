/*
 * Tests the two-ended hunk allocator, the start-up that places the zone in it, and the wrappers
 * around the system allocator. Low blocks grow up from the base and high blocks down from the top,
 * sharing the gap between them; a caller reads a used count as a mark and later frees back to it.
 * Each heap test builds its own heap, whose first low block is the zone. Expected fatal errors run
 * in child processes, so the parent's heap stays usable after them. Asking for the high mark
 * releases a pending temporary block, so tests that want to see one read memory_state directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/zone.h"
#include "tests/core/zone_fixture.h"
#include "tests/support/engine.h"

namespace {

constexpr int HEAP = 4 * 1024 * 1024;
// The zone's share of the low hunk counts its hunk header: 1048576 + 16 = 1048592.
constexpr int ZONE_BLOCK = ZONE_DEFAULT_SIZE + HUNK_HEADER_SIZE;

// Valid only for pointers returned by the hunk, whose header lies directly before the data.
const hunk_header_t* HeaderOf(const void* data) {
    return reinterpret_cast<const hunk_header_t*>(static_cast<const unsigned char*>(data) - HUNK_HEADER_SIZE);
}

TEST(Hunk, LayoutAfterInitHoldsOnlyTheZone) {
    FreshHeap heap(HEAP);
    EXPECT_EQ(memory_state.heap_size, HEAP);
    EXPECT_EQ(Hunk_GetLowUsed(), ZONE_BLOCK);
    EXPECT_EQ(Hunk_GetHighUsed(), 0);
    const auto* zone_header = reinterpret_cast<const hunk_header_t*>(heap.base());
    EXPECT_EQ(zone_header->sentinel, HUNK_SENTINEL);
    EXPECT_EQ(zone_header->size, ZONE_BLOCK);
    // Compared by length, because a name that fills its field has no terminator.
    EXPECT_EQ(std::string(zone_header->name, 4), "zone");
    // The zone's own size leaves out the hunk header, unlike the block size above.
    EXPECT_EQ(memory_state.zone->size, ZONE_DEFAULT_SIZE);
    Hunk_Check();
}

TEST(Hunk, BlockSizesRoundToSixteenPlusHeader) {
    FreshHeap heap(HEAP);
    struct Case {
        int size, block;
    };
    // The size is rounded up to 16 and then 16 is added for the header: 17 becomes 32 + 16 = 48,
    // and 1000 becomes 1008 + 16 = 1024. An empty block still costs its header.
    for (Case c : {Case{0, 16}, Case{1, 32}, Case{16, 32}, Case{17, 48}, Case{1000, 1024}}) {
        int before = Hunk_GetLowUsed();
        void* data = Hunk_Alloc(c.size, "sized");
        EXPECT_EQ(Hunk_GetLowUsed() - before, c.block) << c.size;
        EXPECT_EQ(HeaderOf(data)->size, c.block) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % HUNK_ALIGN, 0u);
        before = Hunk_GetHighUsed();
        void* high = Hunk_HighAllocName(c.size, "sized");
        EXPECT_EQ(Hunk_GetHighUsed() - before, c.block) << c.size;
        EXPECT_EQ(HeaderOf(high)->size, c.block) << c.size;
    }
    Hunk_Check();
}

TEST(Hunk, AllocZeroFillsAndNamesTheBlock) {
    FreshHeap heap(HEAP);
    int mark = Hunk_GetLowUsed();
    auto* first = static_cast<unsigned char*>(Hunk_Alloc(64, "dirty"));
    // The pattern makes sure that the zeros found later come from clearing, not from memory that
    // was never written.
    std::memset(first, 0xAB, 64);
    Hunk_FreeToLowMark(mark);
    // The released bytes are zeroed, header included.
    for (int i = 0; i < 80; i++) ASSERT_EQ(heap.base()[mark + i], 0) << i;

    auto* again = static_cast<unsigned char*>(Hunk_Alloc(64, "-HOST_HUNKLEVEL-"));
    EXPECT_EQ(again, first);
    for (int i = 0; i < 64; i++) ASSERT_EQ(again[i], 0);
    // Eight characters kept, no terminator.
    EXPECT_EQ(std::string(HeaderOf(again)->name, HUNK_NAME_SIZE), "-HOST_HU");
    // This name is shorter than the field, so a plain string conversion stops at its zero byte.
    EXPECT_EQ(std::string(HeaderOf(Hunk_AllocUnnamed(4))->name), "unknown");
}

TEST(Hunk, FillingTheGapExactlySucceedsOneMoreFails) {
    FreshHeap heap(HEAP);
    // Fills part of the high end first, so that the limit tested depends on both ends.
    Hunk_HighAllocName(HunkFreeBytes() / 2, "video");
    int room = HunkFreeBytes();
    // The request plus its header equals the remaining room exactly.
    EXPECT_NE(Hunk_Alloc(room - HUNK_HEADER_SIZE, "all"), nullptr);
    EXPECT_EQ(HunkFreeBytes(), 0);
    TestEngine_BeginCapture();
    // Even an empty block needs 16 bytes for its header. The high end reports this and returns
    // null, while the low end treats it as fatal, so callers of the high end must check the
    // result.
    EXPECT_EQ(Hunk_HighAllocName(0, "none"), nullptr);
    EXPECT_EQ(TestEngine_EndCapture(), "Hunk_HighAlloc: failed on 16 bytes\n");
    EXPECT_EXIT(Hunk_Alloc(0, "none"), testing::ExitedWithCode(1), "Hunk_Alloc: failed on 16 bytes");
}

TEST(Hunk, HugeSizesFailWithoutWrapping) {
    FreshHeap heap(HEAP);
    int low = Hunk_GetLowUsed();
    // INT_MAX rounds up to 2147483648, and the header makes it 2147483664. In a 32-bit int the sum
    // would turn negative and seem to fit.
    EXPECT_EXIT(Hunk_Alloc(INT_MAX, "huge"), testing::ExitedWithCode(1), "Hunk_Alloc: failed on 2147483664 bytes");
    // Here the rounded size, 2147483632, still fits in an int, and only adding the header passes
    // the limit.
    EXPECT_EXIT(Hunk_Alloc(INT_MAX - 20, "huge"), testing::ExitedWithCode(1), "Hunk_Alloc: failed on 2147483648 bytes");
    EXPECT_EXIT(Hunk_Alloc(-1, "neg"), testing::ExitedWithCode(1), "Hunk_Alloc: bad size: -1");
    EXPECT_EXIT(Hunk_HighAllocName(-16, "neg"), testing::ExitedWithCode(1), "Hunk_HighAllocName: bad size: -16");

    TestEngine_BeginCapture();
    EXPECT_EQ(Hunk_HighAllocName(INT_MAX, "huge"), nullptr);
    // Temporary requests fail with the message of the high end, since they are taken from there.
    EXPECT_EQ(Hunk_AllocTemp(INT_MAX), nullptr);
    EXPECT_EQ(TestEngine_EndCapture(),
              "Hunk_HighAlloc: failed on 2147483664 bytes\nHunk_HighAlloc: failed on 2147483664 bytes\n");
    // Failed requests must leave both marks where they were.
    EXPECT_EQ(Hunk_GetLowUsed(), low);
    EXPECT_EQ(Hunk_GetHighUsed(), 0);
}

TEST(Hunk, OnlyOneTemporaryBlockAtATime) {
    FreshHeap heap(HEAP);
    void* first = Hunk_AllocTemp(100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(HeaderOf(first)->name), "temp");
    // 100 rounds up to 112, plus 16 is 128. The field is read directly because Hunk_GetHighUsed
    // would release the block.
    EXPECT_EQ(memory_state.high_used, 128);
    // The second request releases the first, so it lands in the same place.
    void* second = Hunk_AllocTemp(100);
    EXPECT_EQ(second, first);
    EXPECT_EQ(memory_state.high_used, 128);
    // Reading the mark releases it too.
    EXPECT_EQ(Hunk_GetHighUsed(), 0);

    Hunk_AllocTemp(100);
    void* video = Hunk_HighAllocName(32, "video");
    EXPECT_EQ(memory_state.high_used, 48); // the temporary block is gone, the new one alone
    // The first high block's data ends at the very top of the heap, with its header just below the
    // data, at HEAP - 48.
    EXPECT_EQ(static_cast<unsigned char*>(video), heap.base() + HEAP - 32);

    int mark = Hunk_GetHighUsed();
    Hunk_AllocTemp(500);
    Hunk_FreeToHighMark(mark); // releases the temporary block first, then the mark is valid
    EXPECT_EQ(Hunk_GetHighUsed(), 48);
    EXPECT_FALSE(memory_state.temp_pending);
}

TEST(Hunk, BadMarksAreFatal) {
    FreshHeap heap(HEAP);
    Hunk_HighAllocName(100, "video");
    int low = Hunk_GetLowUsed();
    int high = Hunk_GetHighUsed();
    EXPECT_EXIT(Hunk_FreeToLowMark(-1), testing::ExitedWithCode(1), "Hunk_FreeToLowMark: bad mark -1");
    // A mark may only lie between 0 and the current use, since freeing can shrink an end but not
    // grow it.
    EXPECT_EXIT(Hunk_FreeToLowMark(low + 16), testing::ExitedWithCode(1),
                "Hunk_FreeToLowMark: bad mark " + std::to_string(low + 16));
    EXPECT_EXIT(Hunk_FreeToHighMark(-1), testing::ExitedWithCode(1), "Hunk_FreeToHighMark: bad mark -1");
    EXPECT_EXIT(Hunk_FreeToHighMark(high + 16), testing::ExitedWithCode(1),
                "Hunk_FreeToHighMark: bad mark " + std::to_string(high + 16));
    // A mark equal to the current use is valid and frees nothing.
    Hunk_FreeToLowMark(low);
    Hunk_FreeToHighMark(high);
    Hunk_FreeToHighMark(0);
    EXPECT_EQ(Hunk_GetHighUsed(), 0);
}

TEST(Hunk, CheckCatchesTrashedHeaders) {
    FreshHeap heap(HEAP);
    Hunk_Alloc(40, "victim");
    // The first block after the zone, so its header is at a known offset.
    auto* victim = reinterpret_cast<hunk_header_t*>(heap.base() + ZONE_BLOCK);
    victim->sentinel = 0;
    // The pattern repeats the engine's message letter for letter, spelling included.
    EXPECT_EXIT(Hunk_Check(), testing::ExitedWithCode(1), "Hunk_Check: trahsed sentinal");
    victim->sentinel = HUNK_SENTINEL;
    // 0 and 8 are smaller than a header, 24 is not a multiple of 16, and HEAP would run past the
    // end, because the block starts after the zone. A walk that accepted 0 would never advance.
    for (int bad : {0, 8, 24, HEAP}) {
        victim->size = bad;
        EXPECT_EXIT(Hunk_Check(), testing::ExitedWithCode(1), "Hunk_Check: bad size") << bad;
        // The listing walks the same headers and must stop on the same fault.
        EXPECT_EXIT(Hunk_ListBlocks(false), testing::ExitedWithCode(1), "Hunk_Check: bad size") << bad;
    }
}

TEST(Hunk, PrintSumsRunsAndKeepsEightCharacterNames) {
    FreshHeap heap(HEAP);
    // Neighbouring blocks of one name are summed: 100 takes 128 and 20 takes 48, together 176. The
    // two empty blocks give 16 + 16 = 32.
    Hunk_Alloc(100, "a");
    Hunk_Alloc(20, "a");
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    Hunk_Alloc(0, "-HOST_HUxyz"); // same first eight characters: one run
    // High blocks are listed by address, and later ones lie lower, so sounds comes out before
    // video. What remains is 4194304 - 1048592 - 176 - 32 - 32 - 1024 = 3144448.
    Hunk_HighAllocName(1000, "video");
    Hunk_HighAllocName(10, "sounds");
    TestEngine_BeginCapture();
    Hunk_ListBlocks(false);
    EXPECT_EQ(TestEngine_EndCapture(),
              "          : 4194304 total hunk size\n"
              "-------------------------\n"
              "          : 1048592     zone (TOTAL)\n"
              "          :     176        a (TOTAL)\n"
              "          :      32 -HOST_HU (TOTAL)\n"
              "-------------------------\n"
              "          : 3144448 REMAINING\n"
              "-------------------------\n"
              "          :      32   sounds (TOTAL)\n"
              "          :    1024    video (TOTAL)\n"
              "-------------------------\n"
              "       7 total blocks\n");

    TestEngine_BeginCapture();
    // With true, each block gets its own line, so the run of 176 appears as 128 and 48 and no
    // totals are printed.
    Hunk_ListBlocks(true);
    std::string all = TestEngine_EndCapture();
    EXPECT_NE(all.find(" :     128        a\n"), std::string::npos) << all;
    EXPECT_NE(all.find(" :      48        a\n"), std::string::npos) << all;
    EXPECT_NE(all.find(" :      16 -HOST_HU\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("(TOTAL)"), std::string::npos) << all;
    EXPECT_NE(all.find("       7 total blocks\n"), std::string::npos) << all;
}

TEST(MemoryInit, ZoneOptionSizesTheZone) {
    struct Case {
        const char* value;
        int bytes;
    };
    for (Case c : {Case{"2048", 2 * 1024 * 1024}, Case{"0x800", 2 * 1024 * 1024}, Case{"1", 1024}}) {
        // The option stands second on the command line to show that it is searched for. Its value
        // counts kilobytes, in decimal or hexadecimal: 0x800 is 2048.
        FreshHeap heap(HEAP, {"-dedicated", "-zone", c.value});
        EXPECT_EQ(memory_state.zone->size, c.bytes) << c.value;
        EXPECT_EQ(Hunk_GetLowUsed(), c.bytes + HUNK_HEADER_SIZE) << c.value;
        // Even the smallest zone, 1 KB, must be usable after start-up.
        void* data = Z_Malloc(100);
        EXPECT_NE(data, nullptr);
        Z_Free(data);
    }
}

TEST(MemoryInit, BadZoneOptionIsFatal) {
    // The heap is built inside the child process, because the failure comes from the constructor
    // itself.
    EXPECT_EXIT(FreshHeap(HEAP, {"-zone"}), testing::ExitedWithCode(1),
                "Memory_Init: you must specify a size in KB after -zone");
    // 2097152 KB would be 2^31 bytes, one more than an int holds. 4294967297 is 2^32 + 1 and would
    // pass as 1 if it were cut to 32 bits, so the range must be checked on the wide value.
    for (const char* bad : {"0", "-1", "2097152", "abc", "-zone", "99999999999999999999999", "0x7fffffffffffffffff",
                            "4294967297"}) {
        EXPECT_EXIT(FreshHeap(HEAP, {"-zone", bad}), testing::ExitedWithCode(1),
                    std::string("Memory_Init: bad -zone size ") + bad + " \\(1 to 2097151 KB\\)")
            << bad;
    }
    // In range but larger than the heap: the hunk's own failure.
    EXPECT_EXIT(FreshHeap(HEAP, {"-zone", "8192"}), testing::ExitedWithCode(1), "Hunk_Alloc: failed on 8388624 bytes");
}

TEST(MemoryInit, NothingBeforeInitCrashes) {
    TestEngine_Init();
    memory_state_t saved = memory_state;
    // An all-zero state stands for a program that has not yet called Memory_Init. It is swapped in
    // by hand because FreshHeap would initialise it, and the saved state must go back before the
    // test ends.
    memory_state = {};
    Cache_Setup();
    cache_handle_t handle{};
    EXPECT_EQ(Cache_Lookup(&handle), nullptr);
    EXPECT_EQ(Hunk_GetLowUsed(), 0);
    Hunk_Check();
    Z_CheckHeap();
    EXPECT_EQ(Z_TagMalloc(8, 1), nullptr);
    // 8 rounds up to 16, plus 16 for the header is 32, and a heap of size zero has no room for it.
    EXPECT_EXIT(Hunk_Alloc(8, "x"), testing::ExitedWithCode(1), "Hunk_Alloc: failed on 32 bytes");
    EXPECT_EXIT(Z_Malloc(8), testing::ExitedWithCode(1), "Z_Malloc: failed on allocation of 8 bytes");
    int local = 0;
    EXPECT_EXIT(Z_Free(&local), testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
    // 8 + 48 = 56 rounds up to 64.
    EXPECT_EXIT(Cache_Alloc(&handle, 8, "x"), testing::ExitedWithCode(1), "Cache_TryAlloc: 64 is greater then free hunk");
    memory_state = saved;
}

TEST(Mem, SystemAllocatorWrappers) {
    TestEngine_Init();
    auto* bytes = static_cast<unsigned char*>(Mem_AllocZeroedOrFail(16, 4));
    for (int i = 0; i < 64; i++) ASSERT_EQ(bytes[i], 0);
    std::free(bytes);
    // malloc may return null for zero bytes, and that must not be taken for lack of memory; free
    // accepts null as well.
    std::free(Mem_AllocOrFail(0));
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator stops on such requests itself.
    EXPECT_EXIT(Mem_AllocOrFail(SIZE_MAX / 2), testing::ExitedWithCode(1), "Not enough memory free; check disk space");
    EXPECT_EXIT(Mem_AllocZeroedOrFail(SIZE_MAX / 2, 4), testing::ExitedWithCode(1),
                "Not enough memory free; check disk space");
#endif
}

} // namespace
