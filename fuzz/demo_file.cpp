// Demo files played through CL_GetMessage and the server message parser: the first byte picks
// timedemo or paced playback and whether to rewind part-way, the rest is the file. Every input
// ends normally or in a host error, with the file closed and nothing left playing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/demo.h"
#include "client/parse.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "tests/support/client_level.h"
#include "tests/support/harness.h"

namespace {

std::string demo_path;

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true, {"-nolan"});
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    char base_template[] = "/tmp/morvek-fuzz-XXXXXX";
    static std::string base = mkdtemp(base_template);
    std::string error;
    if (!Harness_WriteBoxMap(base, "corridor", HARNESS_CORRIDOR_MAP, &error)) std::abort();
    Harness_BringUpClient(base);
    demo_path = std::string(com_gamedir) + "/f.dem";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size < 1) return 0;
    int mode = data[0];
    FILE* file = std::fopen(demo_path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    Cvar_Set("cl_demorewind", "0");
    cl_conn.state = CONN_DISCONNECTED;
    Harness_Guarded([&] { Cmd_RunString(mode & 1 ? "timedemo f" : "playdemo f", CMD_SOURCE_LOCAL); });
    for (int frame = 0; frame < 200 && cl_conn.playing_back; frame++) {
        host_frame_number++;
        host_elapsed_time += 0.01;
        cl.display_time += cl_demorewind.number != 0 ? -0.05 : 0.05;
        if ((mode & 2) && frame == 100) Cvar_Set("cl_demorewind", "1");
        Harness_Guarded([] {
            for (int block = 0; block < 16 && CL_GetMessage() == 1; block++) CL_ParseServerMessage();
        });
    }
    Cvar_Set("cl_demorewind", "0");
    CL_EndDemoPlayback();
    if (cl_conn.playing_back || cl_conn.demo_stream || CL_DemoRewindDepth() != 0) std::abort();
    cl_conn.state = CONN_DISCONNECTED;
    Cbuf_Clear();
    return 0;
}
