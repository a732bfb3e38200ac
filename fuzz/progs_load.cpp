// A game program from arbitrary bytes: the load-time checks, and for an image that passes them,
// a run of each of its functions. Whatever the program holds, a run ends normally or in a run
// error, leaves the VM's stacks empty and never touches memory outside its blocks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/harness.h"

namespace {

int level_mark;
func_t running;

void RunOne_f() {
    PR_ExecuteProgram(running);
    // The rest of the host frame is not under test.
    throw host_abort_t{};
}

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    PR_Setup();
    Cmd_AddCommand("fuzz_run", RunOne_f);
    // A client that is not connected: run errors end the frame instead of the program.
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    level_mark = Hunk_GetLowUsed();
    // Prints are not what is being tested.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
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

    Hunk_FreeToLowMark(level_mark);
    PR_ResetProgram();
    std::memset(&server_level, 0, sizeof(server_level));
    server_persistent.player_slots = 1;
    std::memset(pr_builtin_table, 0, sizeof(pr_builtin_table));
    PR_LoadProgsFromMemory(data, static_cast<int>(size));
    server_level.edict_capacity = EDICT_LIMIT;
    server_level.edict_base = static_cast<edict_rec_t*>(Hunk_Alloc(EDICT_LIMIT * pr_edict_bytes, "edicts"));
    server_level.num_edicts = 2;
    server_level.level_time = 1;

    int count = pr_progs.function_count < 64 ? pr_progs.function_count : 64;
    for (int f = 1; f < count; f++) {
        running = f;
        host_in_error = 0;
        host_previous_time = host_elapsed_time - 1.0;
        Cbuf_AddText("fuzz_run\n");
        Host_RunOneFrame(0.05);
        if (pr_call_depth != 0 || pr_local_fill != 0 || pr_running_function) std::abort();
    }
    return 0;
}
