// A dedicated server on the sample arena with sixteen signed-on test clients over the in-memory
// LAN, each sending a move a frame: the server frame with and without player-culling traces, and
// the culling test alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "server/cull.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/test_client.h"

namespace {

// Must agree with the "16" given to -dedicated in StartServer, which is a separate literal.
constexpr int CLIENTS = 16;
constexpr int SERVER_HOST = 1;
constexpr int CLIENT_HOST = 9;

std::vector<std::unique_ptr<TestClient>> clients;

// Runs one server frame on the calling thread. create_host names the server's host during the
// frame and the clients' host again afterwards, which is what the code between frames expects.
void ServerFrame() {
    MemLan::create_host = SERVER_HOST;
    host_frame_active = 1;
    try {
        Host_RunServerFrame();
    } catch (const host_abort_t&) {
        // A host error would leave a server not worth measuring, so the process ends.
        std::abort();
    }
    host_frame_active = 0;
    MemLan::create_host = CLIENT_HOST;
    // The game's clock moves only here, by 0.05 s a frame, so the simulated rate stays at 20
    // frames a second however fast the real frame was.
    FakeClock::Advance(0.05);
}

// The first call starts the server and signs all the clients on; later calls return at once, so
// the benchmarks share one running game.
void StartServer() {
    static bool started = false;
    if (started) return;
    started = true;
    // Static because argv keeps pointers into these strings, which must neither move nor be freed
    // while the arguments are in use.
    static std::vector<std::string> words = {"bench_server", "-dedicated", "16", "-noudp", "-basedir",
                                             MORVEK_SAMPLE_DIR};
    static std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    COM_SetupArgs(static_cast<int>(argv.size()), argv.data());
    sys_dedicated = 1;
    static host_params_t params;
    params.basedir = MORVEK_SAMPLE_DIR;
    params.arg_count = com_argc;
    params.arg_values = com_argv;
    params.heap_size = 64 * 1024 * 1024;
    params.heap_base = std::calloc(1, static_cast<size_t>(params.heap_size));
    Host_Init(&params);
    // The clients' own connections, kept below the level memory as the host's are.
    NET_AllocatePool(CLIENTS);
    host_hunk_mark = Hunk_GetLowUsed();

    FakeClock::Install();
    MemLan::Install(true);
    net_listen_port = 26000;
    MemLan::listen_socket = MemLan::Open(SERVER_HOST, 26000);
    MemLan::create_host = CLIENT_HOST;

    // The map command runs outside ServerFrame, so the flag is raised by hand around it.
    host_frame_active = 1;
    Cmd_RunString("map arena", CMD_SOURCE_LOCAL);
    host_frame_active = 0;
    if (!server_level.running) std::abort();

    // Client and server share one thread, so a client waiting in Connect would block the server.
    // This hook lets the server accept connections whenever the fake clock naps, switching the
    // host there and back as ServerFrame does.
    FakeClock::on_nap = [] {
        MemLan::create_host = SERVER_HOST;
        Host_CheckForNewClients();
        MemLan::create_host = CLIENT_HOST;
    };
    for (int i = 0; i < CLIENTS; i++) {
        clients.push_back(std::make_unique<TestClient>());
        clients.back()->name = "bot" + std::to_string(i);
        if (!clients.back()->Connect(MemLan::INDEX, "10.0.0.1")) std::abort();
    }
    FakeClock::on_nap = nullptr;
    // Signing on takes several exchanges, so frames and polls alternate until every client is
    // through. The limit of 400 frames is 20 s of game time, after which the process aborts.
    for (int frame = 0; frame < 400; frame++) {
        ServerFrame();
        bool all = true;
        for (auto& c : clients) {
            // Polled in a statement of its own, so that one unready client does not keep the rest
            // from being polled by short-circuiting the test below.
            c->Poll();
            all = all && c->signon == SIGNON_STAGE_COUNT + 1;
        }
        if (all) return;
    }
    std::abort();
}

void BM_ServerFrameSixteenClients(benchmark::State& state) {
    StartServer();
    // Argument 1 runs with the culling traces and 0 without; the value is put back to 1 after the
    // loop.
    sv_cullplayers_trace.number = static_cast<float>(state.range(0));
    int turn = 0;
    for (auto _ : state) {
        for (auto& c : clients) {
            // All clients turn together by 7 degrees a frame, wrapping at 360: turn 52 gives 364,
            // hence 4.
            const float angles[3] = {0, static_cast<float>((turn * 7) % 360), 0};
            c->SendMove(angles, 200, 0, 0);
        }
        // Timed by hand with the real clock, so sending the moves and polling the clients are left
        // out of the result.
        auto start = std::chrono::steady_clock::now();
        ServerFrame();
        auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        for (auto& c : clients) {
            c->Poll();
            // Emptied every frame, like the LAN's record of sent packets below, so that neither
            // grows with the number of iterations.
            c->received.clear();
        }
        MemLan::sent.clear();
        turn++;
    }
    sv_cullplayers_trace.number = 1;
}
BENCHMARK(BM_ServerFrameSixteenClients)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlayerHiddenByTrace(benchmark::State& state) {
    StartServer();
    int64_t pairs = 0;
    int hidden = 0;
    for (auto _ : state) {
        // Clients are entities 1 to 16, since entity 0 is the world. Each ordered pair is tested,
        // so a against b and b against a both count: 16 * 15 = 240 tests an iteration.
        for (int a = 1; a <= CLIENTS; a++)
            for (int b = 1; b <= CLIENTS; b++) {
                if (a == b) continue;
                hidden += SV_PlayerHiddenByTrace(EDICT_NUM(a), EDICT_NUM(b));
                pairs++;
            }
    }
    // Keeps the sum in use, so that the tests feeding it cannot be optimised away.
    benchmark::DoNotOptimize(hidden);
    state.SetItemsProcessed(pairs);
}
BENCHMARK(BM_PlayerHiddenByTrace);

} // namespace

BENCHMARK_MAIN();
