// Demo playback as "timedemo" runs it, without a renderer: CL_GetMessage reading one block a
// frame and the parser taking it, over a demo of the corridor level (server information and
// signon, then frames of time, client data and moving entities).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/demo.h"
#include "client/parse.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/filesys.h"
#include "core/host.h"
#include "tests/support/client_level.h"
#include "tests/support/harness.h"
#include "tools/lib/demo_file.h"

namespace {

// Setup() builds a demo in memory block by block, writes it to the game directory once, and the
// benchmark then plays that file through the "timedemo" command on each iteration. The file holds
// 2003 blocks: three for signon and one for each of the 2000 frames. Playback goes on until
// cl_conn.playing_back drops, with host_frame_number moved on by hand because no host loop is
// running. The timing covers starting the demo as well as reading and parsing it.
constexpr int kFrames = 2000;
constexpr int kEntities = 48;

tool::DemoBlock BlockOf(const std::function<void(sizebuf*)>& write) {
    // One scratch buffer serves all blocks; the bytes are copied into the result below, so the
    // next call may overwrite it.
    static std::vector<uint8_t> space(DEMO_MAX_MESSAGE);
    sizebuf out{};
    out.data = space.data();
    out.capacity = static_cast<int32_t>(space.size());
    write(&out);
    tool::DemoBlock block;
    block.length = out.length;
    block.bytes.assign(out.data, out.data + out.length);
    return block;
}

void Setup() {
    static bool ready;
    if (ready) return;
    ready = true;
    Harness_BootCore("bench_demo", 64 * 1024 * 1024, false, {"-nolan"});
    char base_template[] = "/tmp/morvek-bench-XXXXXX";
    static std::string base = mkdtemp(base_template);
    std::string error;
    if (!Harness_WriteBoxMap(base, "corridor", HARNESS_CORRIDOR_MAP, &error)) std::abort();
    Harness_BringUpClient(base);

    // Model numbers count from 1, so the entities' model 2 is "*1", a part of the map, and 1 is
    // the map itself.
    static const char* const models[] = {"maps/corridor.bsp", "*1"};
    std::vector<tool::DemoBlock> blocks;
    // The signon blocks must stay in this order: the server information names the models that the
    // baselines in the next block refer to, and each block ends with its stage number, 1 to 3.
    blocks.push_back(BlockOf([](sizebuf* o) {
        Proto_WriteServerInfo(o, 8, 1, "Bench", models, 2, nullptr, 0);
        Proto_WriteSignonNum(o, 1);
    }));
    blocks.push_back(BlockOf([](sizebuf* o) {
        proto_entity_state_t s{};
        s.model = 2;
        for (int e = 1; e <= kEntities; e++) Proto_WriteSpawnBaseline(o, e, s);
        Proto_WriteSignonNum(o, 2);
    }));
    blocks.push_back(BlockOf([](sizebuf* o) {
        for (int i = 0; i < 8; i++) Proto_WriteUpdateName(o, i, "player");
        Proto_WriteSetView(o, 1);
        Proto_WriteSignonNum(o, 3);
    }));
    for (int frame = 0; frame < kFrames; frame++) {
        blocks.push_back(BlockOf([&](sizebuf* o) {
            // Time rises by 0.05 a frame, from 1.0 to about 100.95 in the last one.
            Proto_WriteTime(o, 1.0f + 0.05f * static_cast<float>(frame));
            proto_client_data_t data{};
            data.view_height = 22;
            data.health = 100;
            Proto_WriteClientData(o, data);
            for (int e = 1; e <= kEntities; e++) {
                proto_entity_state_t s{};
                s.model = 2;
                // Entities start 16 units apart, move 4 a frame and wrap at 1000: entity 1 is at
                // 16 in frame 0 and back at 0 in frame 246.
                s.origin[0] = static_cast<float>((frame * 4 + e * 16) % 1000);
                s.origin[1] = static_cast<float>(e);
                s.angles[1] = static_cast<float>(frame % 360);
                // The flags list the fields that change. The model is not among them, so it comes
                // from the baseline.
                Proto_WriteEntityUpdate(o, e, EU_ORIGIN_X | EU_ORIGIN_Y | EU_YAW, s);
            }
        }));
    }
    tool::Bytes file = tool::BuildDemo("-1", blocks);
    // The file name has to match the "timedemo bench" command, and com_gamedir has to be set up by
    // then.
    FILE* out = std::fopen((std::string(com_gamedir) + "/bench.dem").c_str(), "wb");
    if (!out) std::abort();
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
}

void BM_TimedemoPlayback(benchmark::State& state) {
    Setup();
    int64_t blocks = 0;
    for (auto _ : state) {
        // Each playback starts from the same state, whatever the one before left behind.
        cl_conn.state = CONN_DISCONNECTED;
        Cmd_RunString("timedemo bench", CMD_SOURCE_LOCAL);
        if (!cl_conn.playing_back) {
            state.SkipWithError("the demo did not start");
            return;
        }
        while (cl_conn.playing_back) {
            // A timedemo gives out one block a frame, so without a new frame number the inner loop
            // would get nothing more and the outer one would not end.
            host_frame_number++;
            // The guard turns an error raised while reading or parsing into a false result, so a
            // bad block ends the benchmark with a message.
            bool whole = Harness_Guarded([&] {
                while (CL_GetMessage() == 1) {
                    CL_ParseServerMessage();
                    blocks++;
                }
            });
            if (!whole) {
                state.SkipWithError("a block was refused");
                return;
            }
        }
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimedemoPlayback)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
