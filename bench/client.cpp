// The client's two per-frame costs: parsing full 1024-byte frame datagrams (time, client data
// and entity updates as a busy server sends them), and placing 256 moving entities with their
// lights and trails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/parse.h"
#include "client/protocol.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/support/client_level.h"
#include "tests/support/harness.h"

namespace {


constexpr int kDatagramBytes = SERVER_DATAGRAM_MAX;

void Parse(const std::vector<uint8_t>& block) {
    std::memcpy(net_inbound.data, block.data(), block.size());
    net_inbound.length = static_cast<int32_t>(block.size());
    if (!Harness_Guarded(CL_ParseServerMessage)) std::abort();
}

// A level on a client connected over the loopback, once.
void Level() {
    static bool ready;
    if (ready) return;
    ready = true;
    // Not dedicated: prints stay off the benchmark's output.
    Harness_BootCore("bench_client", 64 * 1024 * 1024, false, {"-nolan"});
    char base_template[] = "/tmp/morvek-bench-XXXXXX";
    static std::string base = mkdtemp(base_template);
    std::string error;
    if (!Harness_WriteBoxMap(base, "corridor", HARNESS_CORRIDOR_MAP, &error)) std::abort();
    Harness_BringUpClient(base);
    if (!Harness_ConnectLocal()) std::abort();
    cl_conn.state = CONN_CONNECTED;

    static const char* const models[] = {"maps/corridor.bsp"};
    std::vector<uint8_t> space(4096);
    sizebuf out{};
    out.data = space.data();
    out.capacity = static_cast<int32_t>(space.size());
    Proto_WriteServerInfo(&out, 16, 1, "Bench", models, 1, nullptr, 0);
    Parse(std::vector<uint8_t>(out.data, out.data + out.length));
    cl_conn.signon = SIGNON_STAGES;
}

// Time, client data, then as many moving entities as fit, as the server fills a frame.
std::vector<uint8_t> FrameDatagram(float time, int* entities) {
    std::vector<uint8_t> space(kDatagramBytes);
    sizebuf out{};
    out.data = space.data();
    out.capacity = kDatagramBytes;
    Proto_WriteTime(&out, time);
    proto_client_data_t data{};
    data.view_height = 22;
    data.velocity[0] = 320;
    data.items = 0x1001;
    data.weapon_model = 1;
    data.health = 100;
    data.ammo = 25;
    data.active_weapon = 1;
    Proto_WriteClientData(&out, data);
    int count = 0;
    for (int n = 1; out.capacity - out.length >= ENTITY_UPDATE_MAX_BYTES; n++) {
        proto_entity_state_t s{};
        s.model = 1;
        s.origin[0] = static_cast<float>(n % 500);
        s.origin[1] = static_cast<float>(n * 3 % 500) + time;
        s.origin[2] = 24;
        s.angles[1] = static_cast<float>(n * 7 % 360);
        s.frame = n & 7;
        Proto_WriteEntityUpdate(&out, n, EU_ORIGIN_X | EU_ORIGIN_Y | EU_ORIGIN_Z | EU_YAW | EU_FRAME | EU_MODEL, s);
        count++;
    }
    *entities = count;
    return std::vector<uint8_t>(out.data, out.data + out.length);
}

void BM_ParseFrameDatagram(benchmark::State& state) {
    Level();
    int entities = 0;
    std::vector<uint8_t> blocks[2] = {FrameDatagram(1.0f, &entities), FrameDatagram(1.05f, &entities)};
    int64_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& block = blocks[i++ & 1];
        Parse(block);
        bytes += static_cast<int64_t>(block.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["entities"] = entities;
}
BENCHMARK(BM_ParseFrameDatagram);

void BM_UpdateEntities(benchmark::State& state) {
    Level();
    // The world stands in as every entity's model, with the flags of a rocket: a trail and a light.
    static model_rec_t rocket;
    rocket = *cl.world;
    rocket.flags = MODEL_FLAG_ROCKET;
    cl.msg_time[1] = 1.0;
    cl.msg_time[0] = 1.05;
    cl.entity_count = 257;
    for (int n = 1; n <= 256; n++) {
        scene_entity_t& e = cl_entity_slots[n];
        e.model = &rocket;
        e.update_time = cl.msg_time[0];
        e.effects = (n & 1) ? EFFECT_MUZZLE_FLASH : EFFECT_DIM_LIGHT;
        for (int i = 0; i < 3; i++) {
            e.origin_history[1][i] = static_cast<float>(n + i);
            e.origin_history[0][i] = static_cast<float>(n + i + 10);
        }
        e.angle_history[0][1] = static_cast<float>(n);
    }
    double t = 1.0;
    for (auto _ : state) {
        t += 0.001;
        if (t > 1.05) t = 1.0;
        cl.time = cl.display_time = t;
        cl.prev_time = t - 0.001;
        CL_UpdateEntities();
        benchmark::DoNotOptimize(cl_render_list.count);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_UpdateEntities);

} // namespace

BENCHMARK_MAIN();
