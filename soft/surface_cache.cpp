/*
 * Hands out blocks of lit texels for faces from one region, and gives the same block back while
 * its texture and light levels still match. D_GetSurfaceBlock checks the face's slot for the mip
 * level, gets room from D_SCAlloc when the slot is empty, and has R_ComposeSurface fill the
 * texels. Block and slot refer to each other, and the slot is cleared before the block's memory
 * goes to another face. D_SetupSurfaceCache must come before the first allocation.
 */
#include "soft/surface_cache.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "render/light.h"
#include "render/texture.h"
#include "soft/lit_blocks.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"

uint8_t* d_cache_base;
int32_t d_cache_size;
uint32_t d_cache_rover;
int32_t d_cache_thrashed;
int32_t d_cache_flush_count;
int32_t d_cache_quiet_setup;

namespace {

constexpr int NO_STYLE = 255;

surf_cache_block_t* BlockAt(uint32_t offset) {
    return reinterpret_cast<surf_cache_block_t*>(d_cache_base + offset);
}
uint32_t OffsetOf(const surf_cache_block_t* block) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - d_cache_base);
}

// Owner slots and textures live in the level's hunk memory: 32-bit heap offsets plus one.
uint32_t HeapLink(const void* pointer) {
    const uint8_t* base = memory_state.heap_base;
    const auto* at = static_cast<const uint8_t*>(pointer);
    if (!base || at < base || at >= base + memory_state.heap_size)
        Sys_FatalError("D_GetSurfaceBlock: face data outside the heap");
    return static_cast<uint32_t>(at - base) + 1;
}
surf_cache_block_t** SlotFromLink(uint32_t link) {
    return reinterpret_cast<surf_cache_block_t**>(memory_state.heap_base + (link - 1));
}

// Clears the face's pointer as well as the block's link; otherwise the face would go on drawing
// from memory that holds another face's texels.
void ReleaseOwner(surf_cache_block_t* block) {
    if (block->owner_slot) {
        *SlotFromLink(block->owner_slot) = nullptr;
        block->owner_slot = 0;
    }
}

// Releases no owners: a caller whose blocks still belong to faces must do that first, as
// D_FlushSurfaceCache does.
void MakeSingleFreeBlock() {
    surf_cache_block_t* block = BlockAt(0);
    std::memset(block, 0, sizeof(*block));
    block->size = d_cache_size;
    d_cache_rover = 0;
}

int32_t ReadSizeOption() {
    int arg = COM_FindArg("-surfcachesize");
    if (!arg) return -1;
    const char* text = arg + 1 < com_argc ? com_argv[arg + 1] : "";
    int64_t kilobytes = Sys_TextToInt64(text);
    // The upper limit keeps the byte count within a signed 32-bit number: 2097151 KB is 2147482624
    // bytes.
    if (kilobytes < SURF_CACHE_MIN_KB || kilobytes > SURF_CACHE_MAX_KB)
        Sys_FatalError("Bad -surfcachesize value: %s (%d to %d KB)", text, SURF_CACHE_MIN_KB, SURF_CACHE_MAX_KB);
    return static_cast<int32_t>(kilobytes * 1024);
}

} // namespace

int32_t D_SurfaceCacheSize(int32_t width, int32_t height) {
    int32_t option = ReadSizeOption();
    if (option >= 0) return option;
    int64_t pixels = static_cast<int64_t>(width) * height;
    // The two rules meet at 64000 pixels, where 3 bytes a pixel plus 422400 is also 614400. A
    // frame of 640 by 480 gets 1344000.
    if (pixels <= 64000) return 614400;
    return static_cast<int32_t>(pixels * 3 + 422400);
}

void D_SetupSurfaceCache(void* region, int32_t size) {
    if (!d_cache_quiet_setup) Console_Print("%ik surface cache\n", size / 1024);
    d_cache_base = static_cast<uint8_t*>(region);
    d_cache_size = size - SURF_CACHE_GUARD_SIZE;
    MakeSingleFreeBlock();
    // The guard holds 0, 1, 2, 3 just past the usable size; D_CheckCacheGuard stops the program
    // once one of them has been overwritten.
    for (int i = 0; i < SURF_CACHE_GUARD_SIZE; i++) d_cache_base[d_cache_size + i] = static_cast<uint8_t>(i);
}

void D_FlushSurfaceCache() {
    // Before setup there is no chain to walk, so an early flush does nothing.
    if (!d_cache_base) return;
    d_cache_flush_count++;
    for (surf_cache_block_t* block = BlockAt(0);; block = BlockAt(block->next)) {
        ReleaseOwner(block);
        if (!block->next) break;
    }
    MakeSingleFreeBlock();
}

void D_CheckCacheGuard() {
    for (int i = 0; i < SURF_CACHE_GUARD_SIZE; i++)
        if (d_cache_base[d_cache_size + i] != i) Sys_FatalError("D_CheckCacheGuard: failed");
}

// The block comes back without an owner: the caller has to link it to a slot, or a later reclaim
// cannot tell the face that its block is gone.
surf_cache_block_t* D_SCAlloc(int32_t width, int32_t texel_bytes) {
    if (width < 0 || width > SURF_CACHE_MAX_WIDTH) Sys_FatalError("D_SCAlloc: bad cache width %d\n", width);
    if (texel_bytes < 1 || texel_bytes > SURF_CACHE_MAX_TEXELS)
        Sys_FatalError("D_SCAlloc: bad cache size %d\n", texel_bytes);
    // Rounded up to a multiple of 4 so that the next header stays aligned: 101 texels need 149
    // bytes with the header and take 152.
    const int32_t size = (SURF_CACHE_HEADER_SIZE + texel_bytes + 3) & ~3;
    if (size > d_cache_size) Sys_FatalError("D_SCAlloc: %i > cache size", size);

    // The rover equals the usable size when the last allocation ended the region.
    bool wrapped_now = false;
    if (static_cast<int64_t>(d_cache_size) - d_cache_rover < size) {
        d_cache_rover = 0;
        wrapped_now = true;
    }
    surf_cache_block_t* block = BlockAt(d_cache_rover);
    ReleaseOwner(block);
    // Blocks lie in address order without gaps, so taking in a neighbour means adding its size and
    // skipping its link, after its owner has been released.
    while (block->size < size) {
        if (!block->next) Sys_FatalError("D_SCAlloc: hit the end of memory");
        surf_cache_block_t* absorbed = BlockAt(block->next);
        ReleaseOwner(absorbed);
        block->size += absorbed->size;
        block->next = absorbed->next;
    }

    if (block->size - size < SURF_CACHE_MIN_FRAGMENT) {
        d_cache_rover = block->next ? block->next : static_cast<uint32_t>(d_cache_size);
    } else {
        uint32_t rest = OffsetOf(block) + static_cast<uint32_t>(size);
        surf_cache_block_t* free_block = BlockAt(rest);
        std::memset(free_block, 0, sizeof(*free_block));
        free_block->size = block->size - size;
        free_block->next = block->next;
        block->next = rest;
        block->size = size;
        d_cache_rover = rest;
    }

    block->width = width;
    // Worked out from the size actually granted, so with a small leftover kept it can exceed the
    // rows asked for.
    if (width > 0) block->height = (block->size - SURF_CACHE_HEADER_SIZE) / width;
    block->owner_slot = 0;

    // Thrashing: the rover came round again this frame, or passed where it stood at frame start.
    if (d_cache_rover_wrapped) {
        if (wrapped_now || d_cache_rover >= d_cache_rover_at_frame) d_cache_thrashed = 1;
    } else if (wrapped_now) {
        d_cache_rover_wrapped = 1;
    }
    D_CheckCacheGuard();
    return block;
}

surf_cache_block_t* D_GetSurfaceBlock(world_face_t* face, int32_t mip) {
    world_texture_t* texture = R_TextureAnimation(face->texmap->texture);
    int32_t levels[MAX_FACE_STYLES];
    for (int i = 0; i < MAX_FACE_STYLES; i++) {
        int style = face->light_styles[i];
        // Style numbers come from the map file; only the 64 animated ones have levels.
        levels[i] = style != NO_STYLE && style < LIGHT_STYLE_SLOTS ? r_light_style_levels[style] : 0;
    }
    const bool dynamic = face->light_mark_frame == r_frame_count;
    const uint32_t texture_link = HeapLink(texture);

    surf_cache_block_t** slot = &face->surf_cache[mip];
    surf_cache_block_t* block = *slot;
    // A block built with dynamic light fails this test even after the light has gone, so it is
    // rebuilt once without it.
    if (block && !block->dynamic_lit && !dynamic && block->texture == texture_link &&
        std::memcmp(block->style_values, levels, sizeof(levels)) == 0)
        return block;

    const int32_t width = face->tex_extent[0] >> mip;
    const int32_t height = face->tex_extent[1] >> mip;
    const int64_t texel_bytes = static_cast<int64_t>(width) * height;
    if (width < 1 || width > SURF_CACHE_MAX_WIDTH || texel_bytes < 1 || texel_bytes > SURF_CACHE_MAX_TEXELS ||
        R_LightSampleCount(face) > LIGHT_BLOCK_VALUES)
        return nullptr;

    // A stale block is filled again in place; only an empty slot allocates. The slot and the owner
    // link are set together, so that a later reclaim can find the slot.
    if (!block) {
        block = D_SCAlloc(width, static_cast<int32_t>(texel_bytes));
        *slot = block;
        block->owner_slot = HeapLink(slot);
        block->mip_factor = 1.0f / static_cast<float>(1 << mip);
    }
    block->dynamic_lit = dynamic ? 1 : 0;
    // The texture and levels stored here are what the next call compares with to decide whether
    // the block is still good.
    block->texture = texture_link;
    std::memcpy(block->style_values, levels, sizeof(levels));
    r_cache_blocks_built++;

    r_surface_build.dest = D_BlockTexels(block);
    r_surface_build.row_bytes = block->width;
    r_surface_build.face = face;
    std::memcpy(r_surface_build.style_scales, levels, sizeof(levels));
    r_surface_build.texture = texture;
    r_surface_build.mip = mip;
    r_surface_build.width = width;
    r_surface_build.height = height;
    R_ComposeSurface();
    return block;
}
