// The surface cache: lit blocks of the visible faces kept in one region between frames, a ring of
// blocks allocated by a rover and reclaimed in the order they were made.
#pragma once

#include <cstdint>

struct world_face_t;

constexpr int SURF_CACHE_HEADER_SIZE = 48;
constexpr int SURF_CACHE_GUARD_SIZE = 4;
constexpr int SURF_CACHE_MAX_WIDTH = 256;
constexpr int SURF_CACHE_MAX_TEXELS = 65536;
// A leftover smaller than this stays with its block instead of becoming a free one.
constexpr int SURF_CACHE_MIN_FRAGMENT = 257;
// "-surfcachesize" in KB: room for the largest block, its header and the guard, up to 2 GB.
constexpr int SURF_CACHE_MIN_KB = 65;
constexpr int SURF_CACHE_MAX_KB = 2097151;

// A block header; its texels follow it. Links are 32 bits on every platform: next is a region
// offset (0 for none: the first block is nobody's next), the owner slot and texture are heap
// offsets plus one (0 for none).
struct surf_cache_block_t {
    uint32_t next;
    uint32_t owner_slot; // the face's cache slot pointing here; 0 while the block is free
    int32_t style_values[4];
    int32_t dynamic_lit; // built with dynamic light: rebuilt at the next use
    int32_t size;        // bytes including the header
    int32_t width;       // texels per row
    int32_t height;
    float mip_factor;
    uint32_t texture; // the animation frame it was built from
};
static_assert(sizeof(surf_cache_block_t) == SURF_CACHE_HEADER_SIZE);

inline uint8_t* D_BlockTexels(surf_cache_block_t* block) {
    return reinterpret_cast<uint8_t*>(block) + SURF_CACHE_HEADER_SIZE;
}

// The region: its start, its usable size (without the guard) and the rover's offset, which is
// d_cache_size when the next allocation starts over at the region start.
extern uint8_t* d_cache_base;
extern int32_t d_cache_size;
extern uint32_t d_cache_rover;
// Set when one frame allocated more than the region holds; the screen shows the ram icon.
extern int32_t d_cache_thrashed;
// Flushes so far, so that what is reported once per flush can tell.
extern int32_t d_cache_flush_count;
// Set by the video layer while it sets a mode again without telling the user.
extern int32_t d_cache_quiet_setup;

int32_t D_SurfaceCacheSize(int32_t width, int32_t height);
void D_SetupSurfaceCache(void* region, int32_t size);
void D_FlushSurfaceCache();
surf_cache_block_t* D_SCAlloc(int32_t width, int32_t texel_bytes);
// The face's lit block at that mip level, built when missing or stale; null for a face whose
// block the cache cannot hold (too wide, too large, or more light samples than a block takes).
surf_cache_block_t* D_GetSurfaceBlock(world_face_t* face, int32_t mip);
void D_CheckCacheGuard();
