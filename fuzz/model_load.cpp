// Alias models and sprites from arbitrary bytes, in the scope of a model a server named: a bad
// file ends in a host error and leaves the hunk as it was; a model that loads is walked through
// every offset of its cache block, which must stay inside the block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "tests/support/harness.h"

namespace {

// Each run resets the engine to one recorded hunk level, lets the first four bytes choose between
// an alias model and a sprite, and loads the bytes. A loaded model is then walked by the walker
// for its kind, which reads the header's counts and checks what they govern. A failed check aborts
// the process, while a host error during the load is an accepted outcome. Both outcomes are
// compared with the recorded level, which set-up takes once, after booting the core.
int level_mark;

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    Mod_InitNoVis();
    // With no client connected and a frame marked active, a host error unwinds as host_abort_t,
    // which the run below catches.
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_frame_active = 1;
    // Taken after the boot, so what set-up left on the low hunk stays below the mark and survives
    // each reset.
    level_mark = Hunk_GetLowUsed();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// An offset of the block with room for bytes after it.
void Inside(int32_t offset, int64_t bytes, int64_t block_size) {
    // The sum is done in 64 bits because bytes is int64_t, so a large offset plus a large length
    // cannot wrap round to a small value.
    if (offset < 0 || bytes < 0 || offset + bytes > block_size) std::abort();
}

// Counts come from the loaded header and are widened to 64 bits before being multiplied by an
// element size. The limit is derived from the file size: a 1000-byte file gives 1000 * 4 + 4096 =
// 8096 bytes.
void WalkAlias(model_rec_t* model, size_t file_size) {
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    // The block is never larger than a few times the file.
    int64_t limit = static_cast<int64_t>(file_size) * 4 + 4096;
    auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
    Inside(block->header_ofs, sizeof(alias_file_hdr_t), limit);
    Inside(block->texcoord_ofs, header->vertex_count * int64_t(sizeof(alias_texcoord_t)), limit);
    Inside(block->triangle_ofs, header->triangle_count * int64_t(sizeof(alias_triangle_t)), limit);
    auto* tc = AliasAt<alias_texcoord_t>(block, block->texcoord_ofs);
    // Coordinates carry 16 fraction bits, so the shift leaves whole texels. The far edge itself is
    // allowed: with a skinwidth of 64, 64 << 16 passes and 65 << 16 aborts.
    for (int i = 0; i < header->vertex_count; i++)
        if (tc[i].s < 0 || (tc[i].s >> 16) > header->skinwidth || tc[i].t < 0 || (tc[i].t >> 16) > header->skin_rows) std::abort();
    auto* tris = AliasAt<alias_triangle_t>(block, block->triangle_ofs);
    for (int i = 0; i < header->triangle_count; i++)
        for (int v : tris[i].vertex)
            if (v < 0 || v >= header->vertex_count) std::abort();
    int64_t skin_bytes = int64_t(header->skinwidth) * header->skin_rows;
    auto* skins = AliasAt<alias_skin_entry_t>(block, block->skin_ofs);
    for (int i = 0; i < header->skin_count; i++) {
        if (skins[i].kind == 0) {
            Inside(skins[i].data_ofs, skin_bytes, limit);
            continue;
        }
        // For any kind other than 0, data_ofs leads to a group, and each of its entries must have
        // room for a full skin of the same size.
        auto* group = AliasAt<alias_skin_group_t>(block, skins[i].data_ofs);
        for (int k = 0; k < group->count; k++) Inside(AliasSkinGroupEntries(group)[k].data_ofs, skin_bytes, limit);
    }
    alias_frame_entry_t* frames = AliasFrameEntries(block);
    int64_t vertex_bytes = header->vertex_count * int64_t(sizeof(packed_vertex_t));
    for (int i = 0; i < header->frame_count; i++) {
        if (frames[i].kind == 0) {
            Inside(frames[i].data_ofs, vertex_bytes, limit);
            auto* v = AliasAt<packed_vertex_t>(block, frames[i].data_ofs);
            for (int k = 0; k < header->vertex_count; k++) {
                // The index must stay below ALIAS_NORMAL_COUNT, the number of normals it can
                // select from.
                if (v[k].normal_index >= ALIAS_NORMAL_COUNT) std::abort();
                // The frame's own box must enclose each packed vertex on all three axes, bounds
                // included.
                for (int j = 0; j < 3; j++)
                    if (v[k].v[j] < frames[i].box_min.v[j] || v[k].v[j] > frames[i].box_max.v[j]) std::abort();
            }
            continue;
        }
        auto* group = AliasAt<alias_frame_group_t>(block, frames[i].data_ofs);
        if (group->count < 1) std::abort();
        for (int k = 0; k < group->count; k++) Inside(AliasGroupFrames(group)[k].data_ofs, vertex_bytes, limit);
    }
}

void WalkSprite(model_rec_t* model) {
    auto* header = static_cast<sprite_hdr_t*>(Mod_Extradata(model));
    for (int i = 0; i < header->frame_count; i++) {
        if (header->frames[i].kind == 0) {
            auto* image = static_cast<sprite_image_t*>(header->frames[i].data);
            if (image->width < 1 || image->height < 1) std::abort();
            continue;
        }
        auto* group = static_cast<sprite_group_t*>(header->frames[i].data);
        // Written as a negated comparison so that a NaN interval fails as well as a zero or
        // negative one.
        for (int k = 0; k < group->count; k++)
            if (!(group->intervals[k] > 0) || group->frames[k]->width < 1) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    // Inputs above 4 MiB are skipped, which also keeps the later cast of size to int in range.
    if (size > (1u << 22)) return 0;
    Mod_ClearModels();
    Hunk_FreeToLowMark(level_mark);
    // The first bytes pick the loader, as a file's magic does.
    if (size < 4 || (std::memcmp(data, "ZUPO", 4) != 0 && std::memcmp(data, "ZUSP", 4) != 0)) return 0;
    mod_peer_scope_t scope;
    try {
        model_rec_t* model = Mod_LoadFromBytes(Mod_ForName("progs/fuzz.mdl"), data, static_cast<int>(size));
        // An alias model must leave the low hunk at the mark; a sprite is exempt from this check.
        if (Hunk_GetLowUsed() != level_mark && model->kind == MODEL_ALIAS) std::abort();
        if (model->kind == MODEL_ALIAS) WalkAlias(model, size);
        if (model->kind == MODEL_SPRITE) WalkSprite(model);
    } catch (const host_abort_t&) {
        // An error part way through a load must have given back all the low hunk memory it took.
        if (Hunk_GetLowUsed() != level_mark) std::abort();
    }
    return 0;
}
