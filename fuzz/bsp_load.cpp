// Maps from arbitrary bytes through the brush loader, in the scope of a model a server named: a
// bad file must end in a host error (a clean refusal), and a file that loads must answer the map
// queries without leaving the arrays it built.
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
#include "render/texture.h"
#include "tests/support/harness.h"

namespace {

int level_mark;

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    Mod_InitNoVis();
    R_InitDefaultTexture();
    // A client that is not connected: host errors end the frame instead of the program.
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_frame_active = 1;
    level_mark = Hunk_GetLowUsed();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void Check(model_rec_t* world, const uint8_t* data, size_t size) {
    if (world->kind != MODEL_BRUSH) return;
    if (world->leaf_count < 0 || world->leaf_count > MOD_MAX_VIS_LEAVES) std::abort();
    // Points from the input itself.
    for (size_t i = 0; i + 12 <= size && i < 240; i += 12) {
        float p[3];
        std::memcpy(p, data + i, sizeof(p));
        world_leaf_t* leaf = Mod_PointInLeaf(p, world);
        if (leaf < world->leaves || leaf >= world->leaves + world->leaf_total) std::abort();
        Mod_LeafVisibility(leaf, world);
    }
    for (int i = 0; i < world->leaf_total && i < 512; i++) {
        const uint8_t* row = Mod_LeafVisibility(&world->leaves[i], world);
        volatile uint8_t sink = row[MOD_VIS_ROW_BYTES - 1];
        (void)sink;
    }
    for (int i = 0; i < world->face_total; i++) {
        const world_face_t& f = world->faces[i];
        if (f.surface_edge_start < 0 || f.surface_edge_start + f.surface_edge_count > world->surface_edge_count) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > (1u << 22)) return 0;
    Mod_ClearModels();
    Hunk_FreeToLowMark(level_mark);
    mod_peer_scope_t scope;
    try {
        model_rec_t* model = Mod_ForName("maps/fuzz.bsp");
        Mod_LoadFromBytes(model, data, static_cast<int>(size));
        Check(model, data, size);
    } catch (const host_abort_t&) {
        if (mod_known[0].load_state != MODEL_NEEDS_LOAD) std::abort();
    }
    return 0;
}
