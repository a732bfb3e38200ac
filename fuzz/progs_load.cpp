// A game program from arbitrary bytes: the load-time checks, and for an image that passes them,
// a run of each of its functions with the engine's built-ins on a level of a compiled map, with
// two player slots (one taken), then physics frames over whatever the functions left in the
// edicts. Whatever the program holds, a run ends normally, in a run error or in one of the fatal
// errors the server keeps for its own data; it leaves the VM's stacks empty and never touches
// memory outside its blocks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/model.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "render/texture.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/golden_map.h"
#include "tests/support/harness.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

namespace {

int level_mark;
std::vector<uint8_t> map_bytes;

struct documented_fatal_t {};

// The fatal errors a program may reach through the built-ins; any other is a fault.
const char* const kDocumentedFatals[] = {
    "SV_StartSound: volume = ",
    "SV_StartSound: attenuation = ",
    "SV_StartSound: channel = ",
    "Trigger in clipping list",
    "SV_RecursiveHullCheck: bad node number",
    "SV_ModelIndex: model ",
    "ED_Alloc: no free edicts",
    "SOLID_BSP without MOVETYPE_PUSH",
    "MOVETYPE_PUSH with a non bsp model",
    "Mod_NumForName: ",
    "SV_Physics: bad movetype ",
    "SV_Physics_client: bad movetype ",
    "SV_FlyMove: !trace.ent",
    // The frame and signon buffers stop the program when full.
    "SZ_GetSpace: overflow without allowoverflow set",
};

void ThrowDocumentedFatal(const char* text) {
    for (const char* prefix : kDocumentedFatals)
        if (std::strncmp(text, prefix, std::strlen(prefix)) == 0) throw documented_fatal_t{};
    // One string longer than a whole message buffer.
    if (std::strncmp(text, "SZ_GetSpace: ", 13) == 0 && std::strstr(text, " is > full buffer size"))
        throw documented_fatal_t{};
    std::fprintf(stderr, "undocumented fatal error: %s\n", text);
    std::abort();
}

std::vector<uint8_t> CompileGoldenMap() {
    map_source_t source;
    std::string error;
    bsp_file_t bsp;
    map_compile_options_t options;
    map_palette_t palette = MAP_DefaultPalette();
    options.textures = [palette](const std::string& name, bsp_miptex_rec* out) {
        return MAP_MakeTexture(name, palette, out);
    };
    options.light = false;
    if (!MAP_Parse(GOLDEN_MAP, "golden.box", &source, &error) || !MAP_Compile(source, options, &bsp, nullptr, &error)) {
        std::fprintf(stderr, "fuzz_progs_load: the golden map does not compile: %s\n", error.c_str());
        std::abort();
    }
    return BSP_Write(bsp);
}

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    PR_Setup();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    SV_RegisterCvars();
    map_bytes = CompileGoldenMap();
    // A client that is not connected: run errors end the frame instead of the program.
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    level_mark = Hunk_GetLowUsed();
    Sys_SetFatalHook(ThrowDocumentedFatal);
    // Prints are not what is being tested.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void StartLevel(const uint8_t* data, size_t size) {
    Hunk_FreeToLowMark(level_mark);
    Mod_ClearModels();
    // The program, the level and its area tree lay on the hunk just released.
    PR_ResetProgram();
    SV_ResetLevel();
    SV_ResetWorld();
    server_persistent.player_slots = 1;
    // A load never depends on what the table holds.
    std::memset(pr_builtin_table, 0, sizeof(pr_builtin_table));
    PR_LoadProgsFromMemory(data, static_cast<int>(size));
    server_level.edict_capacity = EDICT_LIMIT;
    server_level.edict_base = static_cast<edict_rec_t*>(Hunk_Alloc(EDICT_LIMIT * pr_edict_bytes, "edicts"));
    server_level.num_edicts = 2;
    model_rec_t* map = Mod_LoadFromBytes(Mod_ForName("maps/golden.bsp"), map_bytes.data(),
                                         static_cast<int>(map_bytes.size()));
    Harness_StartLevel(map, "maps/golden.bsp", 2);
    Harness_TakeSlot(0);
    server_persistent.client_slots[0].in_game = 1;
    Cbuf_Clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;
    char error[256];
    if (!PR_CheckProgs(data, static_cast<int>(size), error, sizeof(error))) {
        if (!error[0]) std::abort();
        return 0;
    }
    // Keep the edict block small enough for the fuzzing heap.
    int32_t fields = Bytes_I32(std::span<const uint8_t>(data, size), 56);
    if (fields > 1024) return 0;
    StartLevel(data, size);

    int count = pr_progs.function_count < 64 ? pr_progs.function_count : 64;
    for (int f = 1; f < count; f++) {
        // The spawn functions run while the level loads, the rest once it runs.
        server_level.phase = f % 2 ? LEVEL_LOADING : LEVEL_ACTIVE;
        host_in_error = 0;
        host_frame_active = 1;
        bool fatal = false;
        try {
            PR_ExecuteProgram(f);
        } catch (const host_abort_t&) {
        } catch (const documented_fatal_t&) {
            fatal = true;
        }
        host_frame_active = 0;
        if (pr_call_depth != 0 || pr_local_fill != 0 || pr_running_function) std::abort();
        // The program would have ended there.
        if (fatal) return 0;
        Cbuf_Clear();
    }

    server_level.phase = LEVEL_ACTIVE;
    for (int frame = 0; frame < 3; frame++) {
        host_in_error = 0;
        host_frame_active = 1;
        host_frame_delta = 0.1;
        bool fatal = false;
        try {
            SZ_Reset(&server_level.frame_datagram);
            SV_Physics();
        } catch (const host_abort_t&) {
        } catch (const documented_fatal_t&) {
            fatal = true;
        }
        host_frame_active = 0;
        if (pr_call_depth != 0 || pr_local_fill != 0 || pr_running_function) std::abort();
        if (fatal) break;
        Cbuf_Clear();
    }
    return 0;
}
