// One block of server messages per input, parsed by a client signed on to a small map: every
// input ends normally or in a host error, and the next starts from the same state.
//
// The client holds a loopback connection (so the keep-alive of a new server information can
// read and send); the level is the fixed server information below over the harness's corridor
// and its platform, loaded once and given back after each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/ownmsg.h"
#include "client/parse.h"
#include "client/protocol.h"
#include "client/temp_entities.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "server/server.h"
#include "tests/support/client_level.h"
#include "tests/support/harness.h"

namespace {


KSocket* server_side;
int level_mark;
std::vector<uint8_t> info_block;

// The client state of a signed-on level, restored before each input.
client_level_t saved_cl;
world_node_t* saved_nodes;
std::vector<scene_entity_t> saved_entities(MAX_ENTITY_SLOTS);
std::vector<uint8_t> saved_scores;
team_tally_t saved_tallies[TEAM_SLOTS];

void UseBlock(const uint8_t* data, size_t size) {
    std::memcpy(net_inbound.data, data, size);
    net_inbound.length = static_cast<int32_t>(size);
}

void Connected() {
    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = SIGNON_STAGES;
    cl_conn.playing_back = 0;
    cl_conn.recording = 0;
    cl_conn.demo_index = -1;
    SZ_Reset(&cl_conn.outgoing);
    cl_conn.outgoing.overflowed = 0;
}

// A host error drops the connection; the level stays.
void Reconnect() {
    server_side = Harness_ConnectLocal();
    if (!server_side) std::abort();
}

// What a new server information in an input changes: then the level is loaded again.
bool LevelIntact() {
    return saved_cl.world->load_state == MODEL_PRESENT && saved_cl.world->nodes == saved_nodes &&
           cl.scores == saved_cl.scores && cl.team_tallies == saved_cl.team_tallies && Hunk_GetLowUsed() >= level_mark;
}

// Loads the fixed level over the connection.
void EnterLevel() {
    if (!cl_conn.connection) Reconnect();
    Connected();
    UseBlock(info_block.data(), info_block.size());
    if (!Harness_Guarded(CL_ParseServerMessage) || !cl.world) std::abort();
    Connected();
    level_mark = Hunk_GetLowUsed();
    saved_cl = cl;
    saved_nodes = cl.world->nodes;
    std::memcpy(saved_entities.data(), cl_entity_slots, sizeof(cl_entity_slots));
    saved_scores.assign(reinterpret_cast<uint8_t*>(cl.scores),
                        reinterpret_cast<uint8_t*>(cl.scores) + sizeof(player_score_t) * cl.maxclients);
    std::memcpy(saved_tallies, cl.team_tallies, sizeof(saved_tallies));
}

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true, {"-nolan"});
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();

    char base_template[] = "/tmp/morvek-fuzz-XXXXXX";
    static std::string base = mkdtemp(base_template);
    std::string error;
    if (!Harness_WriteBoxMap(base, "corridor", HARNESS_CORRIDOR_MAP, &error)) std::abort();
    // The effects' pool, long-lived like the renderer's: below the level's memory.
    Harness_BringUpClient(base, [] { R_AllocParticles(); });

    static const char* const models[] = {"maps/corridor.bsp", "*1"};
    std::vector<uint8_t> space(4096);
    sizebuf out{};
    out.data = space.data();
    out.capacity = static_cast<int32_t>(space.size());
    Proto_WriteServerInfo(&out, 4, 1, "Fuzz", models, 2, nullptr, 0);
    info_block.assign(out.data, out.data + out.length);
    EnterLevel();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > static_cast<size_t>(net_inbound.capacity)) return 0;

    if (!cl_conn.connection) Reconnect();
    if (!LevelIntact()) EnterLevel();
    Hunk_FreeToLowMark(level_mark);
    cl = saved_cl;
    std::memcpy(cl_entity_slots, saved_entities.data(), sizeof(cl_entity_slots));
    std::memcpy(cl.scores, saved_scores.data(), saved_scores.size());
    std::memcpy(cl.team_tallies, saved_tallies, sizeof(saved_tallies));
    std::memset(cl_static_slots, 0, sizeof(cl_static_slots));
    std::memset(cl_style_ramps, 0, sizeof(cl_style_ramps));
    std::memset(cl_active_beams, 0, sizeof(cl_active_beams));
    R_ResetParticles();
    view_smooth_until = 0;
    CL_ResetPrintScan();
    Connected();

    UseBlock(data, size);
    Harness_Guarded(CL_ParseServerMessage);
    // What the frame does with the effects the block made.
    cl_render_list.count = 0;
    CL_UpdateTempEntities();
    R_AdvanceParticles(1.0f / 64, 800, nullptr);

    // Nothing waits anywhere for the next input.
    Cbuf_Clear();
    while (server_side && NET_GetMessage(server_side) > 0) {
    }
    return 0;
}
