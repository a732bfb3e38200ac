/*
 * Runs the zone allocator inside small private zones, so that each test knows the exact size and
 * the one free block it starts from. LocalZone swaps its buffer in as the current zone and later
 * puts the old one back, while its accessors turn the offsets stored in the blocks into pointers.
 * The tests allocate and free, step back from the data to the header with BlockOf, then compare
 * sizes, tags, links and the rover. Z_CheckHeap exits the process when the block list is damaged,
 * so a plain call to it is a check too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "core/zone.h"
#include "tests/support/engine.h"

namespace {

// A zone of exactly the given size in a buffer of the test's own, current while it lives.
class LocalZone {
public:
    // Whole 64-bit words keep the buffer 8-byte aligned and at least `size` bytes long: 4096 gives
    // 4111 / 8 = 513 words, one to spare.
    explicit LocalZone(int size) : storage_(static_cast<size_t>(size + 15) / 8) {
        TestEngine_Init();
        // Must be read before Z_InitZone makes the new zone current, because the destructor
        // restores this pointer.
        saved_ = memory_state.zone;
        Z_InitZone(storage_.data(), size);
    }
    ~LocalZone() { memory_state.zone = saved_; }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

    zone_header_t* zone() { return reinterpret_cast<zone_header_t*>(storage_.data()); }
    zone_block_t* at(uint32_t offset) {
        return reinterpret_cast<zone_block_t*>(reinterpret_cast<unsigned char*>(zone()) + offset);
    }
    zone_block_t* first() { return at(zone()->sentinel.next); }
    zone_block_t* next(zone_block_t* block) { return at(block->next); }
    uint32_t offset(const void* block) {
        return static_cast<uint32_t>(static_cast<const unsigned char*>(block) - reinterpret_cast<unsigned char*>(zone()));
    }
    int free_blocks() {
        int count = 0;
        // The list is a ring through the sentinel, so the walk ends on returning there; tag 0
        // marks a free block, and the sentinel itself is not counted.
        for (zone_block_t* b = first(); b != &zone()->sentinel; b = next(b)) count += b->tag == 0;
        return count;
    }

private:
    std::vector<uint64_t> storage_;
    zone_header_t* saved_;
};

zone_block_t* BlockOf(void* data) {
    return reinterpret_cast<zone_block_t*>(static_cast<unsigned char*>(data) - ZONE_BLOCK_HEADER_SIZE);
}

// The block size a request takes: header, data, trailer, rounded to 8.
constexpr int Needed(int size) {
    // Adding the alignment less one before dividing rounds up: 100 bytes take 128 exactly, and 101
    // would take 136.
    return (size + ZONE_BLOCK_HEADER_SIZE + ZONE_TRAILER_SIZE + ZONE_BLOCK_ALIGN - 1) / ZONE_BLOCK_ALIGN * ZONE_BLOCK_ALIGN;
}

TEST(Zone, InitGivesOneFreeBlockAfterTheHeader) {
    LocalZone z(4096);
    EXPECT_EQ(z.zone()->size, 4096);
    EXPECT_EQ(z.zone()->sentinel.size, 0);
    EXPECT_EQ(z.zone()->sentinel.tag, 1);
    EXPECT_EQ(z.zone()->sentinel.id, 0);
    zone_block_t* block = z.first();
    EXPECT_EQ(z.offset(block), static_cast<uint32_t>(ZONE_HEADER_SIZE));
    EXPECT_EQ(block->size, 4096 - ZONE_HEADER_SIZE);
    EXPECT_EQ(block->tag, 0);
    EXPECT_EQ(block->next, z.offset(&z.zone()->sentinel));
    EXPECT_EQ(block->prev, z.offset(&z.zone()->sentinel));
    EXPECT_EQ(z.zone()->rover, z.offset(block));
    Z_CheckHeap();
}

TEST(Zone, BlockSizesAlignmentAndTrailer) {
    LocalZone z(4096);
    struct Case {
        int size, block;
    };
    // Header and trailer take 28 bytes together, so the smallest block is 32 and has room for 4
    // data bytes; the fifth pushes it to 40.
    for (Case c : {Case{0, 32}, Case{1, 32}, Case{4, 32}, Case{5, 40}, Case{100, 128}}) {
        auto* data = static_cast<unsigned char*>(Z_Malloc(c.size));
        zone_block_t* block = BlockOf(data);
        EXPECT_EQ(block->size, c.block) << c.size;
        EXPECT_EQ(block->tag, 1);
        EXPECT_EQ(block->id, ZONE_ID);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        int32_t trailer;
        // The trailer occupies the block's last four bytes, not the bytes just after the data: a
        // 1-byte request has three bytes of padding between them.
        std::memcpy(&trailer, reinterpret_cast<unsigned char*>(block) + block->size - 4, 4);
        EXPECT_EQ(trailer, ZONE_ID);
        for (int i = 0; i < c.size; i++) ASSERT_EQ(data[i], 0);
        std::memset(data, 0xEE, static_cast<size_t>(c.size));
    }
    Z_CheckHeap();
}

TEST(Zone, SplitsOnlyWhenMoreThanSixtyFourBytesRemain) {
    constexpr int free_size = 200;
    {
        LocalZone z(ZONE_HEADER_SIZE + free_size);
        // 108 bytes need 136 of the 200, and a remainder of exactly 64 stays inside the block as
        // slack.
        void* data = Z_Malloc(free_size - ZONE_MIN_FRAGMENT - 28); // needs 136: 64 over
        EXPECT_EQ(BlockOf(data)->size, free_size);
        EXPECT_EQ(z.free_blocks(), 0);
        Z_CheckHeap();
    }
    {
        LocalZone z(ZONE_HEADER_SIZE + free_size);
        // 100 bytes need 128, and the 72 left are above the limit, so they become a free block of
        // their own, where the rover then rests.
        void* data = Z_Malloc(free_size - 72 - 28); // needs 128: 72 over
        EXPECT_EQ(BlockOf(data)->size, 128);
        zone_block_t* rest = z.next(BlockOf(data));
        EXPECT_EQ(rest->size, 72);
        EXPECT_EQ(rest->tag, 0);
        EXPECT_EQ(rest->id, ZONE_ID);
        EXPECT_EQ(z.zone()->rover, z.offset(rest));
        Z_CheckHeap();
    }
}

TEST(Zone, FitsTheBlockJustBeforeTheRover) {
    LocalZone z(1024);
    void* a = Z_Malloc(100); // 128 bytes
    void* b = Z_Malloc(8);
    int rest = z.next(BlockOf(b))->size;
    Z_Malloc(rest - 28); // takes the tail whole: no free block left
    ASSERT_EQ(z.free_blocks(), 0);
    Z_Free(a);
    void* again = Z_Malloc(100); // the freed block, whole; the rover moves to b
    ASSERT_EQ(again, a);
    ASSERT_EQ(z.zone()->rover, z.offset(BlockOf(b)));
    // With the sentinel on one side and b in use on the other, the block cannot merge, and the
    // rover stays on b.
    Z_Free(again);
    // The only fitting block is the one before the rover, where the search ends.
    EXPECT_EQ(Z_TagMalloc(100, 1), a);
    Z_CheckHeap();
}

TEST(Zone, FreeMergesNeighboursAndTheRoverFollows) {
    LocalZone z(4096);
    void* a = Z_Malloc(40);
    void* b = Z_Malloc(40);
    void* c = Z_Malloc(40);
    Z_Free(a); // the sentinel before it is never merged
    EXPECT_EQ(z.free_blocks(), 2);
    Z_Free(c); // merges with the free tail, where the rover was
    // The tail's header disappears in the merge, so a rover left on it would point into the middle
    // of a free block.
    EXPECT_EQ(z.zone()->rover, z.offset(BlockOf(c)));
    EXPECT_EQ(z.free_blocks(), 2);
    Z_Free(b); // joins both sides
    EXPECT_EQ(z.free_blocks(), 1);
    EXPECT_EQ(z.first()->size, 4096 - ZONE_HEADER_SIZE);
    EXPECT_EQ(z.first()->next, z.offset(&z.zone()->sentinel));
    EXPECT_EQ(z.zone()->rover, z.offset(z.first()));
    Z_CheckHeap();
}

TEST(Zone, BadFreesAreFatal) {
    LocalZone z(4096);
    auto* data = static_cast<unsigned char*>(Z_Malloc(64));
    int outside = 0;
    // EXPECT_EXIT runs its statement in a child process, so the fatal exit leaves this zone as it
    // was for the next check.
    EXPECT_EXIT(Z_Free(nullptr), testing::ExitedWithCode(1), "Z_Free: NULL pointer");
    EXPECT_EXIT(Z_Free(data + 8), testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
    EXPECT_EXIT(Z_Free(data + 3), testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
    EXPECT_EXIT(Z_Free(&outside), testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
    EXPECT_EXIT(Z_Free(reinterpret_cast<unsigned char*>(z.zone()) + 8), testing::ExitedWithCode(1),
                "Z_Free: freed a pointer without ZONEID");
    EXPECT_EXIT(Z_TagMalloc(8, 0), testing::ExitedWithCode(1), "Z_TagMalloc: tried to use a 0 tag");
    Z_Malloc(8); // keeps the freed block from merging away
    Z_Free(data);
    EXPECT_EXIT(Z_Free(data), testing::ExitedWithCode(1), "Z_Free: freed a freed pointer");
}

TEST(Zone, CheckHeapCatchesCorruption) {
    LocalZone z(4096);
    void* a = Z_Malloc(40);
    auto* b = static_cast<unsigned char*>(Z_Malloc(1));
    void* c = Z_Malloc(40);
    Z_Free(a);
    zone_block_t* block = BlockOf(b);

    block->size += 8;
    EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: block size does not touch the next block");
    // Z_Malloc stops with the checker's own message, so it runs the heap check itself.
    EXPECT_EXIT(Z_Malloc(8), testing::ExitedWithCode(1), "Z_CheckHeap: block size does not touch the next block");
    // Close to INT_MAX: adding the block's offset in signed 32 bits would overflow, and the size
    // must still be found wrong.
    block->size = 0x7FFFFFF0;
    EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: block size does not touch the next block");
    block->size -= 0x7FFFFFF0 - 32;

    uint32_t back = BlockOf(c)->prev;
    BlockOf(c)->prev += 8;
    EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: next block doesn't have proper back link");
    BlockOf(c)->prev = back;

    block->tag = 0;
    EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: two consecutive free blocks");
    block->tag = 1;

    // b starts 24 bytes into its 32-byte block, so b[4] is byte 28, the trailer's first.
    b[4] = 0; // one byte into the trailer
    EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: block overwritten past its end");
    b[4] = static_cast<unsigned char>(ZONE_ID & 0xFF);
    Z_CheckHeap();
}

TEST(Zone, FailuresAndHugeSizesDoNotWrap) {
    LocalZone z(1024);
    EXPECT_EQ(Z_TagMalloc(INT_MAX, 1), nullptr);
    // The smallest request whose sum with the 28 bytes of overhead passes INT_MAX.
    EXPECT_EQ(Z_TagMalloc(INT_MAX - 27, 1), nullptr);
    EXPECT_EQ(Z_TagMalloc(-1, 1), nullptr);
    EXPECT_EQ(Z_TagMalloc(1024, 1), nullptr);
    EXPECT_EQ(z.free_blocks(), 1);
    EXPECT_EXIT(Z_Malloc(-1), testing::ExitedWithCode(1), "Z_Malloc: failed on allocation of -1 bytes");
    EXPECT_EXIT(Z_Malloc(INT_MAX), testing::ExitedWithCode(1), "Z_Malloc: failed on allocation of 2147483647 bytes");
    // The largest request that fits takes the whole free block.
    void* all = Z_Malloc(1024 - ZONE_HEADER_SIZE - 28);
    EXPECT_EQ(z.free_blocks(), 0);
    EXPECT_EXIT(Z_Malloc(0), testing::ExitedWithCode(1), "Z_Malloc: failed on allocation of 0 bytes");
    Z_Free(all);
    Z_CheckHeap();
}

// Random allocations and frees with every block's contents checked: catches overlaps, lost
// merges and broken links that a single scenario misses.
TEST(Zone, RandomStormKeepsTheZoneConsistent) {
    constexpr int size = 64 * 1024;
    LocalZone z(size);
    std::mt19937 random(12345);
    struct Live {
        unsigned char* data;
        int size;
        unsigned char fill;
    };
    std::vector<Live> live;
    // Checks that nothing has written into the block before freeing it. A failed assertion leaves
    // just this lambda, which is why the main loop asks HasFatalFailure.
    auto release = [&](size_t index) {
        Live entry = live[index];
        for (int i = 0; i < entry.size; i++) ASSERT_EQ(entry.data[i], entry.fill) << "block " << index;
        Z_Free(entry.data);
        live[index] = live.back();
        live.pop_back();
    };
    int failures = 0;
    for (int step = 0; step < 20000; step++) {
        // 55 allocations to 45 frees let the zone fill up slowly, so that failures do occur.
        bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            int request = static_cast<int>(random() % 600);
            auto* data = static_cast<unsigned char*>(Z_TagMalloc(request, 1));
            if (!data) {
                failures++;
                // The list cannot be empty here: a wholly free 64 KB zone has room for requests
                // below 600 bytes.
                release(random() % live.size());
            } else {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
                // A block may be larger than needed, since a remainder of up to 64 bytes is not
                // split off.
                ASSERT_GE(BlockOf(data)->size, Needed(request));
                auto fill = static_cast<unsigned char>(step);
                std::memset(data, fill, static_cast<size_t>(request));
                live.push_back({data, request, fill});
            }
        } else {
            release(random() % live.size());
        }
        Z_CheckHeap();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(failures, 0); // the storm did fill the zone
    while (!live.empty()) release(live.size() - 1);
    EXPECT_EQ(z.free_blocks(), 1);
    EXPECT_EQ(z.first()->size, size - ZONE_HEADER_SIZE);
}

} // namespace
