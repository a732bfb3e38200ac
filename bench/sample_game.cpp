// The sample game's program in a deathmatch: one physics frame of 0.05 s on the arena with all
// sixteen player slots taken, every player running, turning and firing the blaster (dead ones press again
// and come back), in process with no sockets. Reports the frame time and the program's
// statements a frame, from the functions' profile counts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/host.h"
#include "core/model.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/harness.h"

namespace {

constexpr int PLAYERS = 16;
constexpr float FRAME = 0.05f;
int frame_number;

void Run(func_t function, edict_rec_t* self) {
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    pr_global_struct->other_entity = 0;
    PR_ExecuteProgram(function);
}

int64_t StatementsRun() {
    int64_t total = 0;
    for (int i = 0; i < pr_progs.function_count; i++) total += static_cast<uint32_t>(pr_function_table[i].profile_count);
    return total;
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    model_rec_t* map = Harness_StartGameLevel("bench_sample_game", MORVEK_SAMPLE_DIR, "maps/arena.bsp");
    Harness_StartLevel(map, "maps/arena.bsp", PLAYERS);
    pr_global_struct->deathmatch_mode = 1;
    host_frame_delta = FRAME;
    try {
        Run(ED_FunctionByName("world") - pr_function_table, EDICT_NUM(0));
        ED_LoadFromFile(map->entity_text);
        server_level.phase = LEVEL_ACTIVE;
        for (int i = 0; i < PLAYERS; i++) {
            Harness_TakeSlot(i);
            client_slot_t& slot = server_persistent.client_slots[i];
            slot.in_game = 1;
            edict_rec_t* player = slot.player_edict;
            static std::string names[PLAYERS];
            names[i] = "bot" + std::to_string(i);
            player->v.player_name = PR_SetEngineString(names[i].c_str());
            player->v.color_map_index = static_cast<float>(i + 1);
            Run(pr_global_struct->new_parms_fn, player);
            Run(pr_global_struct->client_connect_fn, player);
            Run(pr_global_struct->client_spawn_fn, player);
        }
    } catch (const host_abort_t&) {
        Sys_FatalError("bench_sample_game: the level did not start");
    }
}

// Everyone holds attack (letting go every eighth frame, so the dead can press again), turning
// at a speed of their own and running that way; what the clients would be sent is thrown away.
void Prepare() {
    frame_number++;
    for (int i = 0; i < PLAYERS; i++) {
        client_slot_t& slot = server_persistent.client_slots[i];
        edict_rec_t* player = slot.player_edict;
        player->v.attack_button = frame_number % 8 != 0;
        float yaw = static_cast<float>((frame_number * (3 + i) + i * 22) % 360);
        player->v.look_angles[1] = yaw;
        player->v.look_angles[0] = static_cast<float>(i % 5) - 2;
        // Running where they look, so that they leave the starts to those coming back.
        if (player->v.hit_points > 0) {
            player->v.linear_velocity[0] = 200 * std::cos(yaw * static_cast<float>(M_PI) / 180);
            player->v.linear_velocity[1] = 200 * std::sin(yaw * static_cast<float>(M_PI) / 180);
        }
        SZ_Reset(&slot.reliable_out);
    }
    SZ_Reset(&server_level.frame_datagram);
    SZ_Reset(&server_level.frame_reliable);
}

void BM_SampleDeathmatchFrame(benchmark::State& state) {
    Setup();
    int64_t before = StatementsRun();
    for (auto _ : state) {
        try {
            Prepare();
            host_frame_delta = FRAME;
            SV_Physics();
        } catch (const host_abort_t&) {
            state.SkipWithError("a frame ended in a host error");
            break;
        }
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["statements/frame"] = frames > 0 ? static_cast<double>(StatementsRun() - before) / frames : 0;
    state.counters["players"] = PLAYERS;
}
BENCHMARK(BM_SampleDeathmatchFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
