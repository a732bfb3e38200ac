// Arbitrary bytes as the player model's mesh cache file: the sample's progs/player.mdl loads
// through the OpenGL loader with the bytes as glmorvek/player.ms2 in the game directory. Bytes
// that hold a sound list are used as they are; any others are rebuilt and rewritten.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "client/client.h"
#include "core/common.h"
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
std::vector<uint8_t> player;
std::string cache_path;

void Init() {
    // A game directory of the run's own: the sample's pack (for player.mdl) and the cache file.
    static char directory[] = "/tmp/fuzz_mesh_cache_XXXXXX";
    if (!mkdtemp(directory)) std::abort();
    static std::string base = directory;
    mkdir((base + "/zu1").c_str(), 0755);
    mkdir((base + "/zu1/glmorvek").c_str(), 0755);
    if (symlink(MORVEK_SAMPLE_DIR "/zu1/pak0.pak", (base + "/zu1/pak0.pak").c_str()) != 0) std::abort();
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true, {"-basedir", base});
    COM_SetupSearchPath();
    unsigned char* bytes = COM_LoadFile("progs/player.mdl", COM_LOAD_ZONE);
    if (!bytes) std::abort();
    player.assign(bytes, bytes + com_filesize);
    Z_Free(bytes);
    cache_path = std::string(com_gamedir) + "/glmorvek/player.ms2";
    Mod_InitNoVis();
    GL_TextureSetup();
    gl_video.usable = false;
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_frame_active = 1;
    level_mark = Hunk_GetLowUsed();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;
    Mod_ClearModels();
    Hunk_FreeToLowMark(level_mark);
    FILE* file = std::fopen(cache_path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    mod_peer_scope_t scope;
    try {
        model_rec_t* model = Mod_LoadFromBytes(Mod_ForName("progs/player.mdl"), player.data(), static_cast<int>(player.size()));
        auto* header = static_cast<gl_alias_hdr_t*>(Mod_Extradata(model));
        // Used as it was, or rebuilt and the file replaced by the fresh list.
        std::string list = GL_MeshCacheBytes();
        std::string now;
        if (FILE* in = std::fopen(cache_path.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) now.append(buffer, n);
            std::fclose(in);
        }
        if (now != list) std::abort();
        for (int32_t i = 0; i < gl_mesh.order_count; i++)
            if (gl_mesh.order[i] < 0 || gl_mesh.order[i] >= header->vertex_count) std::abort();
        if (header->pose_vertex_count != gl_mesh.order_count) std::abort();
    } catch (const host_abort_t&) {
        std::abort(); // the model itself is sound
    }
    return 0;
}
