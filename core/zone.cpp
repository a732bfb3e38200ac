/*
 * Hands out memory from one heap using the counters and links in memory_state. A hunk allocation
 * first raises its counter, then has the cache clear the claimed range, and only then zeroes the
 * range and writes a header. The cache code reads the same counters to find its limits, so a
 * shrinking hunk needs no call to it. Memory_Init sets up the cache rings before it makes the
 * first hunk allocation, which becomes the zone. The zone then runs its own block list inside that
 * allocation. Two helpers at the end use the C library's heap and touch none of this state.
 */
#include "core/zone.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys/sys.h"

// Shared by the hunk, zone and cache code. The heap is used by whoever reads these counters, so
// they must be right before a helper such as Cache_TryAlloc or HighBottom is called.
memory_state_t memory_state;

namespace {

bool hunk_command_registered;
bool flush_command_registered;

// Sizes are rounded in 64 bits: a size near 2^31 read from a file must not wrap.
int64_t RoundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Room between the two hunk ends. Cache blocks in that space count as free, because the hunks may
// push them out whenever they grow.
int64_t HunkFree() {
    return static_cast<int64_t>(memory_state.heap_size) - memory_state.low_used - memory_state.high_used;
}

// Lowest byte of the high hunk. It follows high_used, so callers must mind whether they ask before
// or after changing that counter.
uint8_t* HighBottom() { return memory_state.heap_base + memory_state.heap_size - memory_state.high_used; }

// Keeps at most 8 characters and drops the rest without a terminator, so longer names that agree
// in their first 8 look identical to Hunk_ListBlocks. A null name is stored as "unknown".
void CopyHunkName(hunk_header_t* header, const char* name) {
    if (!name) name = "unknown";
    std::memset(header->name, 0, sizeof(header->name));
    for (int i = 0; i < HUNK_NAME_SIZE && name[i]; i++) header->name[i] = name[i];
}

// -------------------------------------------------------------------------------------------------
// Zone

zone_block_t* ZoneBlock(zone_header_t* zone, uint32_t offset) {
    return reinterpret_cast<zone_block_t*>(reinterpret_cast<uint8_t*>(zone) + offset);
}

uint32_t ZoneOffset(zone_header_t* zone, const zone_block_t* block) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - reinterpret_cast<uint8_t*>(zone));
}

// Block offsets start at 32 and are multiples of 8, so the sentinel's offset of 4 can't be
// mistaken for a block.
constexpr uint32_t ZONE_SENTINEL_OFFSET = offsetof(zone_header_t, sentinel);

// The mark goes at the end of the whole block, not right behind the requested bytes. A request of
// 10 gives a block of 40: data from byte 24, the mark at 36. Bytes 34 and 35 are padding, and
// writes there go unnoticed. block->size must already be final.
void WriteTrailer(zone_block_t* block) {
    int32_t id = ZONE_ID;
    std::memcpy(reinterpret_cast<uint8_t*>(block) + block->size - ZONE_TRAILER_SIZE, &id, sizeof(id));
}

int32_t ReadTrailer(const zone_block_t* block) {
    int32_t id;
    std::memcpy(&id, reinterpret_cast<const uint8_t*>(block) + block->size - ZONE_TRAILER_SIZE, sizeof(id));
    return id;
}

// A link that may be followed: the sentinel, or a header that lies wholly inside the zone.
bool ZoneLinkValid(const zone_header_t* zone, uint32_t offset) {
    // The sentinel has to be let through first: its offset lies inside the zone header and would
    // fail the range test below.
    if (offset == ZONE_SENTINEL_OFFSET) return true;
    return offset >= ZONE_HEADER_SIZE && offset % ZONE_BLOCK_ALIGN == 0 &&
           static_cast<int64_t>(offset) + ZONE_BLOCK_HEADER_SIZE <= zone->size;
}

// -------------------------------------------------------------------------------------------------
// Cache

cache_block_t* CacheBlock(uint32_t link) {
    // The head lives in memory_state, not in the heap, so no offset can express it and it has a
    // link value of its own.
    if (link == CACHE_LINK_HEAD) return &memory_state.cache_head;
    return reinterpret_cast<cache_block_t*>(memory_state.heap_base + (link - 1));
}

uint32_t CacheLink(const cache_block_t* block) {
    if (block == &memory_state.cache_head) return CACHE_LINK_HEAD;
    // The added one keeps a block at the very start of the heap apart from CACHE_LINK_NONE: offset
    // 0 becomes link 1, offset 4096 becomes 4097.
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - memory_state.heap_base) + 1;
}

uint8_t* CacheBytes(cache_block_t* block) { return reinterpret_cast<uint8_t*>(block); }

// Works only for a pointer to the start of a block's data, as held in a handle, since it just
// steps back over the header.
cache_block_t* CacheBlockOfData(void* data) {
    return reinterpret_cast<cache_block_t*>(static_cast<uint8_t*>(data) - CACHE_HEADER_SIZE);
}

bool CacheEmpty() { return memory_state.cache_head.next == CACHE_LINK_HEAD; }

// Takes the block out of the recency ring only; the address ring is left alone. Both links end as
// CACHE_LINK_NONE, which is what Cache_MakeLRU demands and what makes a second unlink fatal.
void Cache_UnlinkLRU(cache_block_t* block) {
    if (block->lru_next == CACHE_LINK_NONE || block->lru_prev == CACHE_LINK_NONE)
        Sys_FatalError("Cache_UnlinkLRU: NULL link");
    CacheBlock(block->lru_next)->lru_prev = block->lru_prev;
    CacheBlock(block->lru_prev)->lru_next = block->lru_next;
    block->lru_prev = block->lru_next = CACHE_LINK_NONE;
}

// Inserts the block right behind the head, as the most recently used. The block must be in no
// recency ring yet, or its old neighbours would keep links to it.
void Cache_MakeLRU(cache_block_t* block) {
    if (block->lru_next != CACHE_LINK_NONE || block->lru_prev != CACHE_LINK_NONE)
        Sys_FatalError("Cache_MakeLRU: active link");
    // In an empty ring this is the head itself, so the next assignment to lru_prev also makes the
    // block the least recently used one.
    cache_block_t* first = CacheBlock(memory_state.cache_head.lru_next);
    uint32_t link = CacheLink(block);
    first->lru_prev = link;
    block->lru_next = memory_state.cache_head.lru_next;
    block->lru_prev = CACHE_LINK_HEAD;
    // Has to come last, because the block's own lru_next is read from this field above.
    memory_state.cache_head.lru_next = link;
}

// Puts a fresh block of the given size at place, before `before` in the address ring.
cache_block_t* CachePlace(uint8_t* place, int64_t size, cache_block_t* before) {
    auto* block = reinterpret_cast<cache_block_t*>(place);
    // Zeroed links are CACHE_LINK_NONE, which Cache_MakeLRU checks for, and the zeroed name lets
    // Cache_Alloc copy characters without adding a terminator. The owner stays null until the
    // caller sets it.
    std::memset(block, 0, sizeof(*block));
    block->size = static_cast<int32_t>(size);
    uint32_t link = CacheLink(block);
    block->next = CacheLink(before);
    block->prev = before->prev;
    // The old neighbour is still reached through before->prev, so this must precede the next line,
    // which overwrites that link.
    CacheBlock(before->prev)->next = link;
    before->prev = link;
    Cache_MakeLRU(block);
    return block;
}

// Finds room for a block of size bytes (header included) between the hunk ends. Gaps are
// signed: while a hunk end passes a block, the space below or above it is negative.
cache_block_t* Cache_TryAlloc(int64_t size, bool skip_bottom) {
    uint8_t* low_end = memory_state.heap_base + memory_state.low_used;
    // With no blocks there is nothing left to evict, so too little room is fatal here instead of a
    // null return. Cache_Alloc's eviction loop relies on this to end.
    if (CacheEmpty() && !skip_bottom) {
        if (HunkFree() < size) Sys_FatalError("Cache_TryAlloc: %lld is greater then free hunk", static_cast<long long>(size));
        return CachePlace(low_end, size, &memory_state.cache_head);
    }
    uint8_t* candidate = low_end;
    // First fit in address order. With the low end at 4096 and blocks at 4096 to 8192 and from
    // 12288, a request for 4096 finds a gap of 0, then one of 12288 - 8192 = 4096, and is placed
    // at 8192.
    for (uint32_t link = memory_state.cache_head.next; link != CACHE_LINK_HEAD;) {
        cache_block_t* block = CacheBlock(link);
        bool lowest = link == memory_state.cache_head.next;
        // With skip_bottom the space under the lowest block is not offered, so a block that is
        // alone in the cache can only move upwards.
        if (!skip_bottom || !lowest) {
            std::ptrdiff_t gap = CacheBytes(block) - candidate;
            if (gap >= size) return CachePlace(candidate, size, block);
        }
        candidate = CacheBytes(block) + block->size;
        link = block->next;
    }
    // After the loop, candidate is the end of the highest block, so this is the space between it
    // and the high hunk.
    std::ptrdiff_t room = HighBottom() - candidate;
    if (room >= size) return CachePlace(candidate, size, &memory_state.cache_head);
    return nullptr;
}

// Moves a block out of a hunk end's way, or frees it when there is nowhere to go.
void Cache_Relocate(cache_block_t* block) {
    // The old block is still linked during the search, so the place found can't overlap it and a
    // plain memcpy will do. The new block also enters the recency ring as the most recently used.
    cache_block_t* moved = Cache_TryAlloc(block->size, true);
    cache_handle_t* owner = block->owner;
    if (moved) {
        std::memcpy(CacheBytes(moved) + CACHE_HEADER_SIZE, CacheBytes(block) + CACHE_HEADER_SIZE,
                    static_cast<size_t>(block->size - CACHE_HEADER_SIZE));
        moved->owner = owner;
        std::memcpy(moved->name, block->name, sizeof(moved->name));
        // Cache_Free finds the old block through owner->data and then clears that pointer. The
        // handle may therefore be pointed at the new block only afterwards; the other way round
        // would free the copy.
        Cache_Free(owner);
        owner->data = CacheBytes(moved) + CACHE_HEADER_SIZE;
        return;
    }
    Cache_Free(owner);
}

// Clears cache blocks from below the new low end, lowest first. A moved block may land just above
// its old place and still be too low, so the lowest block is looked up again on each pass until it
// starts at or above the limit.
void Cache_EvictBelow(int new_low_used) {
    while (!CacheEmpty()) {
        cache_block_t* lowest = CacheBlock(memory_state.cache_head.next);
        if (CacheBytes(lowest) >= memory_state.heap_base + new_low_used) return;
        Cache_Relocate(lowest);
    }
}

// Counterpart for the high hunk: works down from the highest block until one ends at or below the
// new bottom. Blocks ending exactly at the bottom stay.
void Cache_EvictAbove(int new_high_used) {
    uint8_t* bottom = memory_state.heap_base + memory_state.heap_size - new_high_used;
    cache_block_t* relocated = nullptr;
    while (!CacheEmpty()) {
        cache_block_t* highest = CacheBlock(memory_state.cache_head.prev);
        if (CacheBytes(highest) + highest->size <= bottom) return;
        // A block found highest again at the address just handled is freed outright, so the loop
        // can't go on moving it.
        if (highest == relocated) {
            Cache_Free(highest->owner);
        } else {
            relocated = highest;
            Cache_Relocate(highest);
        }
    }
}

void HunkPrintCommand() { Hunk_ListBlocks(false); }

// "-zone": read as Str_ToInt reads, but in 64 bits and saturating instead of wrapping, so that
// an absurd value is refused rather than turned into a small one.
int64_t ReadZoneKilobytes(const char* text) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        text++;
    }
    constexpr int64_t limit = INT64_C(1) << 40;
    int64_t value = 0;
    // A value below 2^40 times 16 plus 15 stays far inside 64 bits, and once the limit is reached
    // further digits leave it there.
    auto add = [&](int64_t base, int digit) { value = value >= limit ? limit : value * base + digit; };
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (text += 2;; text++) {
            char c = *text;
            if (c >= '0' && c <= '9') add(16, c - '0');
            else if (c >= 'a' && c <= 'f') add(16, c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') add(16, c - 'A' + 10);
            else break;
        }
    } else if (text[0] == '\'') {
        value = static_cast<uint8_t>(text[1]);
    } else {
        for (; *text >= '0' && *text <= '9'; text++) add(10, *text - '0');
    }
    return negative ? -value : value;
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Set-up

void Memory_Init(void* heap_base, int heap_size) {
    // The system allocator aligns to 16 already; a test's buffer might not.
    auto base = reinterpret_cast<uintptr_t>(heap_base);
    // Rounds the start up to 16 and takes the skipped bytes off the size. A base of 0x1008 with
    // 1000 bytes becomes 0x1010 with 992.
    uintptr_t aligned = (base + HUNK_ALIGN - 1) & ~static_cast<uintptr_t>(HUNK_ALIGN - 1);
    int64_t size = heap_base ? static_cast<int64_t>(heap_size) - static_cast<int64_t>(aligned - base) : 0;
    memory_state.heap_base = heap_base ? reinterpret_cast<uint8_t*>(aligned) : nullptr;
    // The size is cut to a multiple of 16 as well, because high hunk blocks are measured down from
    // the heap's end and would otherwise be misaligned. A null or too small buffer leaves a heap
    // of size 0.
    memory_state.heap_size = size > 0 ? static_cast<int>(size & ~static_cast<int64_t>(HUNK_ALIGN - 1)) : 0;
    memory_state.low_used = 0;
    memory_state.high_used = 0;
    memory_state.temp_pending = false;
    memory_state.temp_high_mark = 0;
    memory_state.zone = nullptr;

    // Must run before the first Hunk_Alloc, which walks the cache ring to clear its range.
    Cache_Setup();

    int zone_size = ZONE_DEFAULT_SIZE;
    int arg = COM_FindArg("-zone");
    if (arg) {
        // The option needs an argument behind it; as the last word on the command line it has
        // none.
        if (arg >= com_argc - 1) Sys_FatalError("Memory_Init: you must specify a size in KB after -zone");
        const char* text = com_argv[arg + 1];
        int64_t kilobytes = ReadZoneKilobytes(text);
        if (kilobytes < 1 || kilobytes > ZONE_MAX_KB)
            Sys_FatalError("Memory_Init: bad -zone size %s (1 to %d KB)", text, ZONE_MAX_KB);
        // Can't overflow: the largest accepted value, 2097151 KB, is 2147482624 bytes, just under
        // 2^31.
        zone_size = static_cast<int>(kilobytes * 1024);
    }
    // The zone is the first block of the low hunk, so it lives on only while nobody frees the hunk
    // to a mark taken before it.
    void* zone = Hunk_Alloc(zone_size, "zone");
    Z_InitZone(zone, zone_size);

    if (!hunk_command_registered) {
        hunk_command_registered = true;
        Cmd_AddCommand("hunk_print", HunkPrintCommand);
    }
}

void Cache_Setup() {
    std::memset(&memory_state.cache_head, 0, sizeof(memory_state.cache_head));
    // An empty ring is a head linked to itself. Zero would not do, since CacheEmpty compares with
    // CACHE_LINK_HEAD.
    memory_state.cache_head.next = memory_state.cache_head.prev = CACHE_LINK_HEAD;
    memory_state.cache_head.lru_next = memory_state.cache_head.lru_prev = CACHE_LINK_HEAD;
    if (!flush_command_registered) {
        flush_command_registered = true;
        Cmd_AddCommand("flush", Cache_Flush);
    }
}

// -------------------------------------------------------------------------------------------------
// Hunk

void* Hunk_Alloc(int size, const char* name) {
    if (size < 0) Sys_FatalError("Hunk_Alloc: bad size: %i", size);
    // A request for 20 bytes takes 32 + 16 = 48. A request for 0 is allowed and takes just the
    // header.
    int64_t block_size = RoundUp(size, HUNK_ALIGN) + HUNK_HEADER_SIZE;
    if (block_size > HunkFree())
        Sys_FatalError("Hunk_Alloc: failed on %lld bytes", static_cast<long long>(block_size));
    uint8_t* block = memory_state.heap_base + memory_state.low_used;
    // Raised before the eviction, because Cache_TryAlloc takes the low end from this counter when
    // it looks for new places.
    memory_state.low_used += static_cast<int>(block_size);
    // Move cache blocks out first: zeroing would destroy what a relocation copies.
    Cache_EvictBelow(memory_state.low_used);
    std::memset(block, 0, static_cast<size_t>(block_size));
    auto* header = reinterpret_cast<hunk_header_t*>(block);
    header->sentinel = HUNK_SENTINEL;
    header->size = static_cast<int32_t>(block_size);
    CopyHunkName(header, name);
    return block + HUNK_HEADER_SIZE;
}

void* Hunk_AllocUnnamed(int size) { return Hunk_Alloc(size, "unknown"); }

int Hunk_GetLowUsed() { return memory_state.low_used; }

// Drops and zeroes everything allocated since the mark. Only the range is tested, so pass a value
// from Hunk_GetLowUsed; a mark inside a block would cut it in two and Hunk_Check would stop there.
void Hunk_FreeToLowMark(int mark) {
    if (mark < 0 || mark > memory_state.low_used) Sys_FatalError("Hunk_FreeToLowMark: bad mark %i", mark);
    std::memset(memory_state.heap_base + mark, 0, static_cast<size_t>(memory_state.low_used - mark));
    memory_state.low_used = mark;
}

void* Hunk_HighAllocName(int size, const char* name) {
    if (size < 0) Sys_FatalError("Hunk_HighAllocName: bad size: %i", size);
    if (memory_state.temp_pending) {
        // Cleared before the call, since Hunk_FreeToHighMark tests the same flag and would
        // otherwise call itself without end. The release comes before the size test so that the
        // temporary block's room counts as free; it is gone even if this request then fails.
        memory_state.temp_pending = false;
        Hunk_FreeToHighMark(memory_state.temp_high_mark);
    }
    int64_t block_size = RoundUp(size, HUNK_ALIGN) + HUNK_HEADER_SIZE;
    if (block_size > HunkFree()) {
        Console_Print("Hunk_HighAlloc: failed on %lld bytes\n", static_cast<long long>(block_size));
        return nullptr;
    }
    // The counter goes up first: both the relocation search and HighBottom below must see the new
    // end.
    memory_state.high_used += static_cast<int>(block_size);
    Cache_EvictAbove(memory_state.high_used);
    uint8_t* block = HighBottom();
    std::memset(block, 0, static_cast<size_t>(block_size));
    auto* header = reinterpret_cast<hunk_header_t*>(block);
    header->sentinel = HUNK_SENTINEL;
    header->size = static_cast<int32_t>(block_size);
    CopyHunkName(header, name);
    return block + HUNK_HEADER_SIZE;
}

void* Hunk_AllocTemp(int size) {
    if (memory_state.temp_pending) {
        memory_state.temp_pending = false;
        Hunk_FreeToHighMark(memory_state.temp_high_mark);
    }
    // The height to return to, taken after the previous temporary block has gone.
    int mark = Hunk_GetHighUsed();
    // Hunk_HighAllocName rounds to 16, in 64 bits.
    void* data = Hunk_HighAllocName(size, "temp");
    if (data) {
        memory_state.temp_high_mark = mark;
        // Set only after the allocation, which would otherwise release the new block as a pending
        // one. On failure nothing is pending.
        memory_state.temp_pending = true;
    }
    return data;
}

// Not a plain read: it releases a pending temporary block, so its data is lost, and a mark taken
// here never includes one.
int Hunk_GetHighUsed() {
    if (memory_state.temp_pending) {
        memory_state.temp_pending = false;
        Hunk_FreeToHighMark(memory_state.temp_high_mark);
    }
    return memory_state.high_used;
}

void Hunk_FreeToHighMark(int mark) {
    if (memory_state.temp_pending) {
        memory_state.temp_pending = false;
        Hunk_FreeToHighMark(memory_state.temp_high_mark);
    }
    if (mark < 0 || mark > memory_state.high_used) Sys_FatalError("Hunk_FreeToHighMark: bad mark %i", mark);
    // Zeroing comes before the counter is lowered, as HighBottom still has to give the old bottom.
    std::memset(HighBottom(), 0, static_cast<size_t>(memory_state.high_used - mark));
    memory_state.high_used = mark;
}

namespace {

// Tests one block of a hunk that ends at end; returns the block after it.
const hunk_header_t* CheckHunkBlock(const hunk_header_t* header, const uint8_t* end) {
    if (header->sentinel != HUNK_SENTINEL) Sys_FatalError("Hunk_Check: trahsed sentinal");
    // A size of at least one header makes the walk advance, and one that stays within end keeps
    // the next header from being looked for outside the hunk.
    if (header->size < HUNK_HEADER_SIZE || header->size % HUNK_ALIGN != 0 ||
        header->size > end - reinterpret_cast<const uint8_t*>(header))
        Sys_FatalError("Hunk_Check: bad size");
    return reinterpret_cast<const hunk_header_t*>(reinterpret_cast<const uint8_t*>(header) + header->size);
}

} // namespace

// Walks the low hunk only, header to header, and is fatal at the first bad one.
void Hunk_Check() {
    const uint8_t* end = memory_state.heap_base + memory_state.low_used;
    for (auto* header = reinterpret_cast<const hunk_header_t*>(memory_state.heap_base);
         reinterpret_cast<const uint8_t*>(header) < end;)
        header = CheckHunkBlock(header, end);
}

// With all set, prints each block; without it, one total for each run of neighbouring blocks with
// the same name, so blocks of 48 and 64 with one name print as 112. The same name further on
// starts a new total. Headers are checked on the way, so a damaged hunk is fatal here too.
void Hunk_ListBlocks(bool all) {
    Console_Print("          :%8i total hunk size\n", memory_state.heap_size);
    Console_Print("-------------------------\n");
    int total_blocks = 0;
    auto walk = [&](const uint8_t* start, const uint8_t* end) {
        int sum = 0;
        for (auto* header = reinterpret_cast<const hunk_header_t*>(start);
             reinterpret_cast<const uint8_t*>(header) < end;) {
            const hunk_header_t* next = CheckHunkBlock(header, end);
            total_blocks++;
            sum += header->size;
            char name[HUNK_NAME_SIZE + 1] = {};
            std::memcpy(name, header->name, HUNK_NAME_SIZE);
            if (all) Console_Print("%8p :%8i %8s\n", static_cast<const void*>(header), header->size, name);
            // The end test must come first: behind the last block there is no header whose name
            // could be compared.
            bool run_ends = reinterpret_cast<const uint8_t*>(next) >= end ||
                            std::strncmp(header->name, next->name, HUNK_NAME_SIZE) != 0;
            if (run_ends) {
                if (!all) Console_Print("          :%8i %8s (TOTAL)\n", sum, name);
                sum = 0;
            }
            header = next;
        }
    };
    walk(memory_state.heap_base, memory_state.heap_base + memory_state.low_used);
    Console_Print("-------------------------\n");
    // Includes the space that cache blocks occupy at the moment.
    Console_Print("          :%8i REMAINING\n", static_cast<int>(HunkFree()));
    Console_Print("-------------------------\n");
    walk(HighBottom(), memory_state.heap_base + memory_state.heap_size);
    Console_Print("-------------------------\n");
    Console_Print("%8i total blocks\n", total_blocks);
}

// -------------------------------------------------------------------------------------------------
// Zone

void Z_InitZone(void* zone_memory, int size) {
    if (!zone_memory || size < ZONE_HEADER_SIZE + ZONE_BLOCK_HEADER_SIZE + ZONE_TRAILER_SIZE)
        Sys_FatalError("Z_InitZone: zone of %i bytes is too small", size);
    auto* zone = static_cast<zone_header_t*>(zone_memory);
    // Whole 8-byte blocks keep every header aligned; a few bytes at the end may stay unused.
    int free_size = (size - ZONE_HEADER_SIZE) & ~(ZONE_BLOCK_ALIGN - 1);
    zone->size = size;
    // The sentinel's tag of 1 makes it look used, so searches pass over it and Z_Free never merges
    // a block with it.
    zone->sentinel = {0, 1, 0, ZONE_HEADER_SIZE, ZONE_HEADER_SIZE, 0};
    zone_block_t* block = ZoneBlock(zone, ZONE_HEADER_SIZE);
    *block = {free_size, 0, ZONE_ID, ZONE_SENTINEL_OFFSET, ZONE_SENTINEL_OFFSET, 0};
    zone->rover = ZONE_HEADER_SIZE;
    memory_state.zone = zone;
}

void* Z_Malloc(int size) {
    // Walks all zone blocks before each allocation, so damage shows up at the next request, at a
    // cost that grows with the number of blocks.
    if (memory_state.zone) Z_CheckHeap();
    void* data = Z_TagMalloc(size, 1);
    if (!data) Sys_FatalError("Z_Malloc: failed on allocation of %i bytes", size);
    std::memset(data, 0, static_cast<size_t>(size));
    return data;
}

// Returns uncleared memory, or null when there is no zone, the size is negative or no free block
// is large enough. Tag 0 marks free blocks, so a caller can't use it.
void* Z_TagMalloc(int size, int tag) {
    if (tag == 0) Sys_FatalError("Z_TagMalloc: tried to use a 0 tag");
    zone_header_t* zone = memory_state.zone;
    if (!zone || size < 0) return nullptr;
    int64_t needed = Z_BlockBytes(size);
    if (needed > zone->size) return nullptr;

    // Once around the ring from the rover, the block before it included.
    zone_block_t* start = ZoneBlock(zone, zone->rover);
    // The loop tests a block before comparing it with this one, so the last block gets its turn
    // before the search gives up.
    zone_block_t* last = ZoneBlock(zone, start->prev);
    zone_block_t* block = start;
    while (block->tag != 0 || block->size < needed) {
        if (block == last) return nullptr;
        block = ZoneBlock(zone, block->next);
    }

    // For a request of 10, needing 40, a free block of 104 is handed out whole, since 64 is left
    // over and not more; one of 112 is split into 40 and 72.
    if (block->size - needed > ZONE_MIN_FRAGMENT) {
        auto* rest = reinterpret_cast<zone_block_t*>(reinterpret_cast<uint8_t*>(block) + needed);
        uint32_t rest_offset = ZoneOffset(zone, rest);
        *rest = {static_cast<int32_t>(block->size - needed), 0, ZONE_ID, block->next, ZoneOffset(zone, block), 0};
        // Uses block->next before the following line redirects it to the remainder.
        ZoneBlock(zone, block->next)->prev = rest_offset;
        block->next = rest_offset;
        block->size = static_cast<int32_t>(needed);
    }
    block->tag = tag;
    block->id = ZONE_ID;
    WriteTrailer(block);
    // May be the sentinel, which is harmless because the next search sees it as used and moves on.
    zone->rover = block->next;
    return reinterpret_cast<uint8_t*>(block) + ZONE_BLOCK_HEADER_SIZE;
}

void Z_Free(void* data) {
    if (!data) Sys_FatalError("Z_Free: NULL pointer");
    zone_header_t* zone = memory_state.zone;
    // Only read a header that lies inside the zone.
    std::ptrdiff_t offset = zone ? static_cast<uint8_t*>(data) - reinterpret_cast<uint8_t*>(zone) - ZONE_BLOCK_HEADER_SIZE : -1;
    if (offset < ZONE_HEADER_SIZE || offset + ZONE_BLOCK_HEADER_SIZE > zone->size ||
        offset % ZONE_BLOCK_ALIGN != 0 || ZoneBlock(zone, static_cast<uint32_t>(offset))->id != ZONE_ID)
        Sys_FatalError("Z_Free: freed a pointer without ZONEID");
    zone_block_t* block = ZoneBlock(zone, static_cast<uint32_t>(offset));
    if (block->tag == 0) Sys_FatalError("Z_Free: freed a freed pointer");
    block->tag = 0;

    // Merging on both sides keeps two free blocks from ever being neighbours, which Z_CheckHeap
    // insists on. The previous block goes first, and the merged result is then tried against the
    // next one.
    zone_block_t* previous = ZoneBlock(zone, block->prev);
    if (previous->tag == 0) {
        previous->size += block->size;
        previous->next = block->next;
        ZoneBlock(zone, block->next)->prev = block->prev;
        // The absorbed header is no longer in the list, so a rover left on it would start the next
        // search from stale links.
        if (zone->rover == ZoneOffset(zone, block)) zone->rover = ZoneOffset(zone, previous);
        block = previous;
    }
    zone_block_t* next = ZoneBlock(zone, block->next);
    if (next->tag == 0) {
        block->size += next->size;
        block->next = next->next;
        ZoneBlock(zone, next->next)->prev = ZoneOffset(zone, block);
        if (zone->rover == ZoneOffset(zone, next)) zone->rover = ZoneOffset(zone, block);
    }
}

void Z_CheckHeap() {
    zone_header_t* zone = memory_state.zone;
    if (!zone) return;
    const uint32_t sentinel = ZONE_SENTINEL_OFFSET;
    // Links and sizes are tested before they are followed, so a trashed zone stops here rather
    // than reading outside it.
    uint32_t offset = zone->sentinel.next;
    // Blocks tile the zone even when it is full, so the list has at least one and a sentinel
    // linked to itself is an error.
    if (offset == sentinel || !ZoneLinkValid(zone, offset))
        Sys_FatalError("Z_CheckHeap: block size does not touch the next block\n");
    for (;;) {
        zone_block_t* block = ZoneBlock(zone, offset);
        if (block->size < ZONE_BLOCK_HEADER_SIZE + ZONE_TRAILER_SIZE ||
            static_cast<int64_t>(offset) + block->size > zone->size)
            Sys_FatalError("Z_CheckHeap: block size does not touch the next block\n");
        bool last = block->next == sentinel;
        if (!last) {
            // Each block must end exactly where the next begins, which also makes offsets rise and
            // the walk finish.
            if (!ZoneLinkValid(zone, block->next) || offset + static_cast<uint32_t>(block->size) != block->next)
                Sys_FatalError("Z_CheckHeap: block size does not touch the next block\n");
            zone_block_t* next = ZoneBlock(zone, block->next);
            if (next->prev != offset) Sys_FatalError("Z_CheckHeap: next block doesn't have proper back link\n");
            if (block->tag == 0 && next->tag == 0) Sys_FatalError("Z_CheckHeap: two consecutive free blocks\n");
        }
        if (block->tag != 0 && ReadTrailer(block) != ZONE_ID)
            Sys_FatalError("Z_CheckHeap: block overwritten past its end\n");
        if (last) break;
        offset = block->next;
    }
}

// Adds 28 bytes for header and trailer, then rounds up to 8: 10 becomes 38, then 40.
int64_t Z_BlockBytes(int size) {
    return RoundUp(static_cast<int64_t>(size) + ZONE_BLOCK_HEADER_SIZE + ZONE_TRAILER_SIZE, ZONE_BLOCK_ALIGN);
}

// The sum may be spread over several blocks and includes their headers, so a request smaller than
// it can still fail.
int64_t Z_FreeBytes() {
    zone_header_t* zone = memory_state.zone;
    if (!zone) return 0;
    int64_t free_bytes = 0;
    for (uint32_t offset = zone->sentinel.next; offset != ZONE_SENTINEL_OFFSET;) {
        const zone_block_t* block = ZoneBlock(zone, offset);
        if (block->tag == 0) free_bytes += block->size;
        offset = block->next;
    }
    return free_bytes;
}

// -------------------------------------------------------------------------------------------------
// Cache

void* Cache_Alloc(cache_handle_t* handle, int size, const char* name) {
    if (handle->data) Sys_FatalError("Cache_Alloc: already allocated");
    if (size <= 0) Sys_FatalError("Cache_Alloc: size %i", size);
    int64_t block_size = RoundUp(static_cast<int64_t>(size) + CACHE_HEADER_SIZE, CACHE_ALIGN);
    cache_block_t* block;
    for (;;) {
        block = Cache_TryAlloc(block_size, false);
        if (block) break;
        if (memory_state.cache_head.lru_prev == CACHE_LINK_HEAD) Sys_FatalError("Cache_Alloc: out of memory");
        // Evicts the least recently used block through its owner, so that handle reads null
        // afterwards, then tries again. Eviction goes by age, not place, so several may go before
        // a large enough gap opens.
        Cache_Free(CacheBlock(memory_state.cache_head.lru_prev)->owner);
    }
    if (!name) name = "";
    for (int i = 0; i < CACHE_NAME_SIZE - 1 && name[i]; i++) block->name[i] = name[i];
    handle->data = CacheBytes(block) + CACHE_HEADER_SIZE;
    block->owner = handle;
    return Cache_Lookup(handle);
}

// Besides returning the data, marks the block as most recently used; reading handle->data directly
// would leave it first in line for eviction.
void* Cache_Lookup(cache_handle_t* handle) {
    if (!handle->data) return nullptr;
    cache_block_t* block = CacheBlockOfData(handle->data);
    Cache_UnlinkLRU(block);
    Cache_MakeLRU(block);
    return handle->data;
}

// Unlinks the block from both rings and clears the handle. The contents are not wiped; the space
// is free simply because no ring leads to it.
void Cache_Free(cache_handle_t* handle) {
    if (!handle->data) Sys_FatalError("Cache_Free: not allocated");
    cache_block_t* block = CacheBlockOfData(handle->data);
    CacheBlock(block->prev)->next = block->next;
    CacheBlock(block->next)->prev = block->prev;
    block->next = block->prev = CACHE_LINK_NONE;
    handle->data = nullptr;
    Cache_UnlinkLRU(block);
}

// Reports the room between the hunk ends, which is what the cache could use, not what it holds.
void Cache_ReportSize() {
    Console_DevPrint("%4.1f megabyte data cache\n", static_cast<double>(HunkFree()) / (1024.0 * 1024.0));
}

void Cache_Flush() {
    while (!CacheEmpty()) Cache_Free(CacheBlock(memory_state.cache_head.next)->owner);
}

// -------------------------------------------------------------------------------------------------
// Outside the heap

void* Mem_AllocOrFail(size_t size) {
    // malloc may return null for a size of 0, which would be taken for failure, so one byte is
    // asked for instead.
    void* data = std::malloc(size ? size : 1);
    if (!data) Sys_FatalError("Not enough memory free; check disk space");
    return data;
}

void* Mem_AllocZeroedOrFail(size_t count, size_t size) {
    void* data = std::calloc(count ? count : 1, size ? size : 1);
    if (!data) Sys_FatalError("Not enough memory free; check disk space");
    return data;
}
