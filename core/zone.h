// Memory: the heap block divided into the low hunk (per-level data, freed back to marks), the
// high hunk (video buffers and one temporary load), the zone (small blocks freed one by one,
// inside the low hunk) and the cache between the two hunk ends (evicted least recently used).
//
// Rules for everything stored in hunk, zone or cache memory: no object with a constructor,
// destructor or owning pointer lives there; cache data moves when a hunk end passes it, so
// nothing points into cache data from inside the heap, and a record holding a cache_handle_t
// never moves.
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
constexpr int ZONE_ID = 0x1D4A11;
constexpr int ZONE_BLOCK_HEADER_SIZE = 24;
constexpr int ZONE_HEADER_SIZE = 32;
constexpr int ZONE_DEFAULT_SIZE = 0x100000;
constexpr int CACHE_NAME_SIZE = 16;
constexpr int CACHE_HEADER_SIZE = 48;

// Set-up.
void Memory_Init(void* heap_base, int heap_size);
void Cache_Setup();

// Low hunk.
void* Hunk_Alloc(int size, const char* name);
void* Hunk_AllocUnnamed(int size);
int Hunk_GetLowUsed();
void Hunk_FreeToLowMark(int mark);
// High hunk; the only soft failure: prints and returns null.
void* Hunk_HighAllocName(int size, const char* name);
void* Hunk_AllocTemp(int size);
int Hunk_GetHighUsed();
void Hunk_FreeToHighMark(int mark);
void Hunk_Check();
void Hunk_ListBlocks(bool all);

// Zone.
void Z_InitZone(void* zone, int size);
void* Z_Malloc(int size);
void* Z_TagMalloc(int size, int tag);
void Z_Free(void* data);
void Z_CheckHeap();

// Cache.
void* Cache_Alloc(cache_handle_t* handle, int size, const char* name);
void* Cache_Lookup(cache_handle_t* handle);
void Cache_Free(cache_handle_t* handle);
void Cache_ReportSize();
void Cache_Flush();

// Outside the heap; failure is fatal.
void* Mem_AllocOrFail(size_t size);
void* Mem_AllocZeroedOrFail(size_t count, size_t size);
