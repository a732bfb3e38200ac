// Alias models and sprites from arbitrary bytes through the OpenGL loaders, with no context, in
// the scope of a model a server named: a bad file ends in a host error and leaves the hunk as it
// was; a model that loads is walked through its block's offsets and its command list, which
// must stay inside the block and name only the poses' vertices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "client/client.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "core/zone.h"
#include "gl/mesh.h"
#include "gl/model_alias.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "tests/support/harness.h"

namespace {

int level_mark;

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    Mod_InitNoVis();
    GL_TextureSetup();
    gl_video.usable = false;
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_frame_active = 1;
    // Mesh cache files go to a directory of the run's own.
    static char directory[] = "/tmp/fuzz_gl_model_XXXXXX";
    if (!mkdtemp(directory)) std::abort();
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", directory);
    level_mark = Hunk_GetLowUsed();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void Inside(int64_t offset, int64_t bytes, int64_t block_size) {
    if (offset < 0 || bytes < 0 || offset + bytes > block_size) std::abort();
}

void WalkAlias(model_rec_t* model) {
    auto* header = static_cast<gl_alias_hdr_t*>(Mod_Extradata(model));
    const auto* block = reinterpret_cast<const cache_block_t*>(static_cast<uint8_t*>(model->cache.data) - CACHE_HEADER_SIZE);
    const int64_t size = block->size - CACHE_HEADER_SIZE;
    Inside(0, GL_AliasHeaderSize(header->frame_count), size);
    for (int i = 0; i < header->skin_count; i++)
        Inside(header->skin_texels[i], int64_t(header->skin_width) * header->skin_height, size);
    Inside(header->pose_data, int64_t(header->pose_count) * header->pose_vertex_count * 4, size);
    for (int i = 0; i < header->frame_count; i++) {
        const gl_alias_frame_t& f = header->frames[i];
        if (f.first_pose < 0 || f.pose_count < 1 || f.first_pose + f.pose_count > header->pose_count) std::abort();
        if (f.pose_count > 1 && !(f.interval > 0)) std::abort();
    }
    // The command list walks to its 0 inside the block and names pose_vertex_count vertices.
    int64_t at = header->command_list, vertices = 0;
    for (;;) {
        Inside(at, 4, size);
        int32_t count;
        std::memcpy(&count, reinterpret_cast<uint8_t*>(header) + at, 4);
        at += 4;
        if (count == 0) break;
        int64_t k = count < 0 ? -int64_t(count) : count;
        if (k < 3) std::abort();
        at += 8 * k;
        vertices += k;
    }
    if (vertices != header->pose_vertex_count) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > (1u << 22)) return 0;
    Mod_ClearModels();
    Hunk_FreeToLowMark(level_mark);
    if (size < 4 || (std::memcmp(data, "ZUPO", 4) != 0 && std::memcmp(data, "ZUSP", 4) != 0)) return 0;
    // Each input meshes afresh: a cache file from an earlier input would stand in for its list.
    std::remove((std::string(com_gamedir) + "/glmorvek/fuzz.ms2").c_str());
    mod_peer_scope_t scope;
    try {
        model_rec_t* model = Mod_LoadFromBytes(Mod_ForName("progs/fuzz.mdl"), data, static_cast<int>(size));
        if (model->kind == MODEL_ALIAS) {
            if (Hunk_GetLowUsed() != level_mark) std::abort();
            WalkAlias(model);
        }
    } catch (const host_abort_t&) {
        if (Hunk_GetLowUsed() != level_mark) std::abort();
    }
    return 0;
}
