// Memory: the heap block divided into the low hunk (per-level data, freed back to marks), the
// high hunk (video buffers and one temporary load), the zone (small blocks freed one by one,
// inside the low hunk) and the cache between the two hunk ends (evicted least recently used).
//
// Rules for everything stored in hunk, zone or cache memory: no object with a constructor,
// destructor or owning pointer lives there; cache data moves when a hunk end passes it, so
// nothing points into cache data from inside the heap, and a record holding a cache_handle_t
// never moves.
//
// Every routine here is safe to call before Memory_Init: allocations fail with their own
// messages, lookups find nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// The data of a cached block, or null when nothing is cached. Owned by the cache: it sets the
// pointer when the block is allocated or moved and clears it when the block is evicted or freed.
struct cache_handle_t {
    void* data;
};

constexpr int HUNK_SENTINEL = 0x1DF001ED;
constexpr int HUNK_HEADER_SIZE = 16;
constexpr int HUNK_NAME_SIZE = 8;
constexpr int HUNK_ALIGN = 16;
constexpr int ZONE_ID = 0x1D4A11;
constexpr int ZONE_BLOCK_HEADER_SIZE = 24;
constexpr int ZONE_TRAILER_SIZE = 4;   // the ZONE_ID copy in the last bytes of a used block
constexpr int ZONE_BLOCK_ALIGN = 8;
constexpr int ZONE_MIN_FRAGMENT = 64;  // a free block is split only when this much would be left over
constexpr int ZONE_HEADER_SIZE = 32;
constexpr int ZONE_DEFAULT_SIZE = 0x100000;
constexpr int ZONE_MAX_KB = 2097151;   // "-zone" range, in kilobytes, from 1
constexpr int CACHE_NAME_SIZE = 16;
constexpr int CACHE_HEADER_SIZE = 48;
constexpr int CACHE_ALIGN = 16;

// Directly before each hunk block's data. Blocks, header included, are multiples of 16 bytes.
struct hunk_header_t {
    int32_t sentinel;          // HUNK_SENTINEL
    int32_t size;              // header included
    char name[HUNK_NAME_SIZE]; // not terminated when 8 long
};
static_assert(sizeof(hunk_header_t) == HUNK_HEADER_SIZE);

// Zone blocks tile the zone and form a circular list in address order through the sentinel in
// the zone header. Links are byte offsets from the zone header, so the header stays 24 bytes and
// user data 8-byte aligned.
struct zone_block_t {
    int32_t size;  // header and trailer included; 0 for the sentinel
    int32_t tag;   // 0 free; 1 for Z_Malloc's blocks and the sentinel
    int32_t id;    // ZONE_ID; 0 for the sentinel
    uint32_t next;
    uint32_t prev;
    int32_t spare;
};
static_assert(sizeof(zone_block_t) == ZONE_BLOCK_HEADER_SIZE);

struct zone_header_t {
    int32_t size;          // the whole zone, this header included
    zone_block_t sentinel; // at offset 4
    uint32_t rover;        // where the next search starts
};
static_assert(sizeof(zone_header_t) == ZONE_HEADER_SIZE);

// Directly before each cache block's data. Links are CACHE_LINK_NONE, CACHE_LINK_HEAD, or a
// block's byte offset from the heap base plus one.
constexpr uint32_t CACHE_LINK_NONE = 0;
constexpr uint32_t CACHE_LINK_HEAD = 0xFFFFFFFFu;
struct cache_block_t {
    int32_t size;      // header included, a multiple of 16
    uint32_t prev;     // address ring, lowest block first
    uint32_t next;
    uint32_t lru_prev; // recency ring, most recently used after the head
    uint32_t lru_next;
    int32_t spare;
    cache_handle_t* owner;
    char name[CACHE_NAME_SIZE]; // at most 15 characters, terminated
};
static_assert(sizeof(cache_block_t) == CACHE_HEADER_SIZE);

// The whole state of the three allocators. A plain record, so a test can keep a copy and put it
// back around work on a heap of its own.
struct memory_state_t {
    uint8_t* heap_base;
    int heap_size;
    int low_used;       // bytes used from the bottom
    int high_used;      // bytes used from the top
    bool temp_pending;  // a Hunk_AllocTemp block waits to be released
    int temp_high_mark; // high_used to release it to
    cache_block_t cache_head;
    zone_header_t* zone; // the zone Z_Malloc uses
};
extern memory_state_t memory_state;

// Set-up. Memory_Init registers "hunk_print" and Cache_Setup "flush", each once per process.
void Memory_Init(void* heap_base, int heap_size);
void Cache_Setup();

// Low hunk: zero-filled, never freed one by one. Failure is fatal.
void* Hunk_Alloc(int size, const char* name);
void* Hunk_AllocUnnamed(int size);
int Hunk_GetLowUsed();
void Hunk_FreeToLowMark(int mark);
// High hunk; the only soft failure: prints and returns null.
void* Hunk_HighAllocName(int size, const char* name);
// One temporary high block at a time: the next temporary request, any high allocation,
// Hunk_GetHighUsed and Hunk_FreeToHighMark release it.
void* Hunk_AllocTemp(int size);
int Hunk_GetHighUsed();
void Hunk_FreeToHighMark(int mark);
void Hunk_Check();
void Hunk_ListBlocks(bool all);

// Zone. Z_InitZone also makes the zone the one Z_Malloc uses.
void Z_InitZone(void* zone, int size);
void* Z_Malloc(int size);
void* Z_TagMalloc(int size, int tag);
void Z_Free(void* data);
void Z_CheckHeap();
// Bytes in the zone's free blocks (0 before a zone exists), and the block a request of `size`
// bytes takes: what callers that must leave the zone a reserve weigh a request against.
int64_t Z_FreeBytes();
int64_t Z_BlockBytes(int size);

// Cache. Cached data may move or vanish whenever either hunk grows or another block is cached:
// read it through Cache_Lookup each time.
void* Cache_Alloc(cache_handle_t* handle, int size, const char* name);
void* Cache_Lookup(cache_handle_t* handle);
void Cache_Free(cache_handle_t* handle);
void Cache_ReportSize();
void Cache_Flush();

// Outside the heap; failure is fatal.
void* Mem_AllocOrFail(size_t size);
void* Mem_AllocZeroedOrFail(size_t count, size_t size);
