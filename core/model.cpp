/*
 * Keeps the model table and brings models into memory by name. Mod_FindAndLoad claims a record
 * through Mod_ForName; Mod_NumForName then reads the file unless the data is still there, and
 * Mod_LoadFromBytes picks the loader from the first four bytes. A level change marks records
 * unreferenced through Mod_ResetCache, which lets a full table reuse them. Load errors pass
 * through Mod_Error, whose outcome depends on the peer scope depth. The rest finds the leaf
 * holding a point and unpacks visibility rows; Mod_InitNoVis must run before the all-visible row
 * is used.
 */
#include "core/model.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "render/renderer.h"

model_rec_t mod_known[MAX_MOD_KNOWN];
int mod_numknown;
model_rec_t* loadmodel;
// Base name of the model last handed to Mod_LoadFromBytes, cut to 31 characters.
char loadname[32];

namespace {
uint8_t mod_novis[MOD_VIS_ROW_BYTES];
uint8_t mod_decompressed[MOD_VIS_ROW_BYTES];
// A count, not a flag, so that leaving an inner scope keeps the outer one in force.
int mod_peer_depth;
} // namespace

mod_peer_scope_t::mod_peer_scope_t() { mod_peer_depth++; }
// Also runs while an exception unwinds, so a failed load cannot leave the depth raised.
mod_peer_scope_t::~mod_peer_scope_t() { mod_peer_depth--; }
bool Mod_InPeerScope() { return mod_peer_depth > 0; }

void Mod_Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in a model name is not read as a
    // format.
    if (mod_peer_depth > 0) Host_Error("%s", text);
    Sys_FatalError("%s", text);
}

void Mod_InitNoVis() {
    std::memset(mod_novis, 0xFF, sizeof(mod_novis));
    Cmd_AddCommand("mcache", Mod_PrintCache);
}

// Names and alias cache blocks stay, so an alias model still cached needs no reading on the next
// level. Brush models and sprites lose MODEL_PRESENT and are loaded again.
void Mod_ResetCache() {
    for (int i = 0; i < mod_numknown; i++) {
        model_rec_t* model = &mod_known[i];
        model->load_state = MODEL_UNREFERENCED;
        // Its data lay on the hunk that the level change releases.
        if (model->kind == MODEL_SPRITE) model->cache.data = nullptr;
    }
}

void Mod_ClearModels() {
    // The cache points at the handles inside the records: free before clearing them.
    for (int i = 0; i < mod_numknown; i++) {
        model_rec_t* model = &mod_known[i];
        if (model->kind == MODEL_ALIAS && model->cache.data) Cache_Free(&model->cache);
    }
    std::memset(mod_known, 0, sizeof(mod_known));
    mod_numknown = 0;
    loadmodel = nullptr;
}

// Finds or claims a record without loading it. A record found by name keeps its load state, even
// unreferenced; the longest name accepted has 63 characters.
model_rec_t* Mod_ForName(const char* name) {
    if (!name || !name[0]) Mod_Error("Mod_ForName: NULL name");
    if (std::strlen(name) >= MODEL_NAME_SIZE) Mod_Error("Mod_ForName: name too long: %s", name);

    model_rec_t* candidate = nullptr;
    for (int i = 0; i < mod_numknown; i++) {
        model_rec_t* model = &mod_known[i];
        if (std::strcmp(model->name, name) == 0) return model;
        // The last unreferenced non-alias record wins, else the first unreferenced alias record.
        if (model->load_state == MODEL_UNREFERENCED && (!candidate || model->kind != MODEL_ALIAS)) candidate = model;
    }

    model_rec_t* model;
    // The candidate matters only once the table is full; until then a new record is appended.
    if (mod_numknown < R_ModelTableSize()) {
        model = &mod_known[mod_numknown++];
    } else {
        if (!candidate) Mod_Error("mod_numknown == MAX_MOD_KNOWN");
        model = candidate;
        // Without this, Mod_NumForName could find the old model's block and return it under the
        // new name.
        if (model->kind == MODEL_ALIAS && model->cache.data) Cache_Free(&model->cache);
    }
    Str_CopyBounded(model->name, name, sizeof(model->name));
    model->load_state = MODEL_NEEDS_LOAD;
    return model;
}

// For an alias model the cache decides whether it is present, not load_state, because its block
// can be gone while the state still says present. Returns null for a missing file when must_exist
// is 0.
model_rec_t* Mod_NumForName(model_rec_t* model, int must_exist) {
    if (model->kind == MODEL_ALIAS) {
        if (Cache_Lookup(&model->cache)) {
            model->load_state = MODEL_PRESENT;
            return model;
        }
    } else if (model->load_state == MODEL_PRESENT) {
        return model;
    }

    uint8_t stack_buffer[MOD_STACK_BUFFER_SIZE];
    uint8_t* data = nullptr;
    // A name that fails the path check counts as missing.
    if (COM_PathIsSafe(model->name))
        data = COM_LoadToBuffer(model->name, stack_buffer, static_cast<int>(sizeof(stack_buffer)));
    if (!data) {
        if (must_exist) Mod_Error("Mod_NumForName: %s not found", model->name);
        return nullptr;
    }
    return Mod_LoadFromBytes(model, data, com_filesize);
}

model_rec_t* Mod_LoadFromBytes(model_rec_t* model, const uint8_t* data, int length) {
    char base[MODEL_NAME_SIZE];
    COM_BaseNameOf(model->name, base, sizeof(base));
    Str_CopyBounded(loadname, base, sizeof(loadname));
    loadmodel = model;
    model->load_state = MODEL_PRESENT;

    // Taken before any loader allocates, so that a failed load can give back all it took from the
    // low hunk.
    int mark = Hunk_GetLowUsed();
    try {
        // A negative length is read as an empty file.
        int32_t magic = byte_reader_t(data, static_cast<size_t>(length > 0 ? length : 0)).I32();
        if (magic == ALIAS_MAGIC)
            Mod_LoadAliasModel(model, data, length);
        else if (magic == SPRITE_MAGIC)
            Mod_LoadSpriteModel(model, data, length);
        else
            Mod_LoadBrushModel(model, data, length);
    } catch (const host_abort_t&) {
        // A peer-named model failed: leave nothing half-loaded behind.
        model->load_state = MODEL_NEEDS_LOAD;
        Hunk_FreeToLowMark(mark);
        throw;
    }
    return model;
}

model_rec_t* Mod_FindAndLoad(const char* name, int must_exist) {
    return Mod_NumForName(Mod_ForName(name), must_exist);
}

// Loads nothing and drops the lookup's result, but an unknown name still claims a record.
void Mod_TouchCached(const char* name) {
    model_rec_t* model = Mod_ForName(name);
    if (model->load_state == MODEL_PRESENT && model->kind == MODEL_ALIAS) Cache_Lookup(&model->cache);
}

void* Mod_Extradata(model_rec_t* model) {
    // A sprite keeps a hunk pointer in the data word; it is no cache block.
    if (model->kind != MODEL_ALIAS) return model->cache.data;
    void* data = Cache_Lookup(&model->cache);
    if (data) return data;
    // The block has left the cache, so the file is read again; this call can therefore raise a
    // load error.
    Mod_NumForName(model, 1);
    if (!model->cache.data) Mod_Error("Mod_Extradata: caching failed");
    return model->cache.data;
}

world_leaf_t* Mod_PointInLeaf(const float* point, model_rec_t* model) {
    if (!model || !model->nodes) Sys_FatalError("Mod_PointInLeaf: bad model");
    world_node_common_t* node = model->nodes;
    while (!IsLeaf(node)) {
        world_node_t* n = AsNode(node);
        float d = DotProduct(point, n->plane->normal) - n->plane->distance;
        // A point exactly on the plane goes to the back child: with plane x = 64 and point x = 64,
        // d is 0 and children[1] is taken.
        node = n->children[d > 0 ? 0 : 1];
    }
    return AsLeaf(node);
}

// Nonzero bytes are copied; a zero byte is followed by a count of zero bytes to produce. 05 00 03
// 80 unpacks to 05 00 00 00 80. 100 leaves need 13 bytes, and a null row means all visible.
uint8_t* Mod_ExpandVisRow(const uint8_t* row, model_rec_t* model) {
    int row_bytes = (model->leaf_count + 7) >> 3;
    if (row_bytes > MOD_VIS_ROW_BYTES) row_bytes = MOD_VIS_ROW_BYTES;
    if (row_bytes < 0) row_bytes = 0;
    std::memset(mod_decompressed, 0, sizeof(mod_decompressed));
    if (!row) {
        std::memset(mod_decompressed, 0xFF, static_cast<size_t>(row_bytes));
        return mod_decompressed;
    }
    // Rows end at the row size or at the end of the lump, whichever comes first.
    const uint8_t* end = row;
    if (model->visibility_data && row >= model->visibility_data &&
        row < model->visibility_data + model->visibility_size)
        end = model->visibility_data + model->visibility_size;
    uint8_t* out = mod_decompressed;
    uint8_t* out_end = mod_decompressed + row_bytes;
    while (out < out_end && row < end) {
        if (*row) {
            *out++ = *row++;
            continue;
        }
        if (end - row < 2) break;
        int count = row[1];
        row += 2;
        int room = static_cast<int>(out_end - out);
        // The run is clamped so that out cannot pass out_end. A count of 0 produces nothing, yet
        // row has moved on, so the loop still ends.
        out += count < room ? count : room; // already zero
    }
    return mod_decompressed;
}

uint8_t* Mod_LeafVisibility(world_leaf_t* leaf, model_rec_t* model) {
    // The first leaf gets the shared all-ones row, which callers must not modify.
    if (leaf == model->leaves) return mod_novis;
    return Mod_ExpandVisRow(leaf->pvs_row, model);
}

// Takes the larger magnitude on each axis, giving a sphere around the origin that holds the whole
// box. Bounds (-16, -16, -24) to (16, 16, 32) give corner (16, 16, 32) and radius about 39.2.
float Mod_BoundsRadius(const float* mins, const float* maxs) {
    float corner[3];
    for (int i = 0; i < 3; i++) {
        float a = mins[i] < 0 ? -mins[i] : mins[i];
        float b = maxs[i] < 0 ? -maxs[i] : maxs[i];
        corner[i] = a > b ? a : b;
    }
    return VectorNorm(corner);
}

void Mod_PrintCache() {
    Console_Print("Cached models:\n");
    for (int i = 0; i < mod_numknown; i++) {
        model_rec_t* model = &mod_known[i];
        Console_Print("%8p : %s", model->cache.data, model->name);
        // "(!R)" marks an unreferenced record, "(!P)" one that still needs loading.
        if (R_ListsModelLoadStates()) {
            if (model->load_state == MODEL_UNREFERENCED) Console_Print(" (!R)");
            if (model->load_state == MODEL_NEEDS_LOAD) Console_Print(" (!P)");
        }
        Console_Print("\n");
    }
}
