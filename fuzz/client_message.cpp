// A client's messages as the server reads them: a signed-on client of a server in process (the
// sample game's start map, over the in-memory LAN) sends the input, the server runs a frame, and
// everything it sends back must decode whole. A client may be dropped or ignored, nothing else:
// any fatal error or host error is a crash here.
//
// Input: a byte of set-up (bit 0: sent on the reliable stream, else unreliable and cut to a
// datagram; bit 1: two frames instead of one), then the message bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/net.h"
#include "render/texture.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/harness.h"
#include "tests/support/test_client.h"

namespace {

constexpr int SERVER_HOST = 1;
constexpr int CLIENT_HOST = 9;

client_slot_t slots[2];
// Never destroyed at exit: the in-memory LAN it closes its socket on may be gone by then.
TestClient* client;

[[noreturn]] void Crash(const char* text) {
    std::fprintf(stderr, "fuzz_client_message: %s\n", text);
    std::abort();
}

void ServerFrame() {
    MemLan::create_host = SERVER_HOST;
    host_frame_active = 1;
    try {
        Host_RunServerFrame();
    } catch (const host_abort_t&) {
        Crash("a host error from a client's message");
    }
    host_frame_active = 0;
    MemLan::create_host = CLIENT_HOST;
    FakeClock::Advance(0.05);
}

void CheckClient() {
    if (client->decode_failed) Crash(client->error.c_str());
    for (const client_slot_t& slot : slots) {
        if (!slot.slot_taken) continue;
        std::vector<ServerMessage> messages;
        std::string error;
        if (!DecodeServerMessages(slot.reliable_out.data, static_cast<size_t>(slot.reliable_out.length), &messages,
                                  &error))
            Crash(("a reliable stream that does not parse: " + error).c_str());
    }
    if (!server_level.running) Crash("the level stopped");
}

// A client signed on in slot 0, connected anew when the last input dropped it.
void SignOn() {
    if (client && client->socket && slots[0].slot_taken && slots[0].in_game) return;
    delete client;
    client = nullptr;
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
    for (client_slot_t& slot : slots) slot = client_slot_t{};
    active_connections = 0;
    MemLan::Install(true);
    MemLan::listen_socket = MemLan::Open(SERVER_HOST, 26000);
    MemLan::create_host = CLIENT_HOST;
    client = new TestClient;
    FakeClock::on_nap = [] {
        MemLan::create_host = SERVER_HOST;
        Host_CheckForNewClients();
        MemLan::create_host = CLIENT_HOST;
    };
    if (!client->Connect(MemLan::INDEX, "10.0.0.1")) Crash("no connection");
    FakeClock::on_nap = nullptr;
    for (int i = 0; i < 100 && client->signon < SIGNON_STAGE_COUNT + 1; i++) {
        ServerFrame();
        client->Poll();
    }
    if (client->signon != SIGNON_STAGE_COUNT + 1) Crash("no signon");
}

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true, {"-noudp", "-basedir", MORVEK_SAMPLE_DIR});
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    Sys_SetFatalHook(Crash);
    server_persistent.player_slots = server_persistent.player_slots_limit = 2;
    server_persistent.client_slots = slots;
    Host_RegisterCommands();
    for (cvar_rec_t* v : {&skill, &deathmatch, &coop, &developer, &teamplay})
        Cvar_RegisterVariable(v, nullptr);
    PR_Setup();
    NET_AllocatePool(8);
    NET_Init();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    SV_RegisterCvars();
    COM_SetupSearchPath();
    host_hunk_mark = Hunk_GetLowUsed();

    FakeClock::Install();
    net_listening = 1;
    net_listen_port = 26000;

    cl_conn.state = CONN_DEDICATED;
    host_frame_active = 1;
    Cmd_RunString("map start", CMD_SOURCE_LOCAL);
    host_frame_active = 0;
    if (!server_level.running) Crash("the start map did not spawn");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size < 1) return 0;
    SignOn();
    MemLan::sent.clear();
    client->received.clear();
    Bytes message(data + 1, data + size);
    if (data[0] & 1) {
        if (message.size() > MAX_MSGLEN) message.resize(MAX_MSGLEN);
        client->QueueReliable(message);
        client->Poll();
    } else {
        if (message.size() > DGRAM_MAX_PAYLOAD) message.resize(DGRAM_MAX_PAYLOAD);
        client->SendUnreliable(message);
    }
    for (int frame = 0; frame < ((data[0] & 2) ? 2 : 1); frame++) {
        ServerFrame();
        client->Poll();
        CheckClient();
    }
    Cbuf_Clear();
    return 0;
}
