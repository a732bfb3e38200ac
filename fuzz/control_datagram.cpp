// Control datagrams from the network, at both ends of the control protocol over the in-memory LAN:
// the server's accept socket, and the client's search, probes ("test", "test2", "rcon") and
// blocking connect.
//
// Input: a byte of set-up (bits 0-1: join password "", "7" or "1.5"; bit 2: a proxy address;
// bit 3: a proxy client is in; bit 4: remote console password "pw"; bits 5-7: the part fed: 0-3
// the server, 4 the search, 5 "test", 6 "test2" or "rcon", 7 the connect), then records of a
// sender byte (host 1-4 at port 26000 or 26001), a 16-bit big-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/udp.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/harness.h"
#include "tests/support/test_client.h"

namespace {

constexpr int SERVER_HOST = 1;
constexpr int CLIENT_HOST = 9;
constexpr int PORT = 26000;

client_slot_t slots[4];
edict_rec_t player;
KSocket player_connections[2];

void Init() {
    Harness_BootCore("fuzz", 16 * 1024 * 1024, true, {"-noudp"});
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    server_persistent.player_slots = server_persistent.player_slots_limit = 4;
    server_persistent.client_slots = slots;
    NET_Init();
    FakeClock::Install();
}

struct Record {
    net_address_t from;
    Bytes bytes;
};

std::vector<Record> ReadRecords(const uint8_t* data, size_t size) {
    std::vector<Record> records;
    size_t at = 0;
    while (at + 3 <= size) {
        int who = data[at];
        size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        records.push_back({MemLan::AddressOf(1 + (who & 3), PORT + ((who >> 2) & 1)),
                           Bytes(data + at, data + at + length)});
        at += length;
    }
    return records;
}

void InjectAll(int socket, const std::vector<Record>& records) {
    for (const Record& r : records) MemLan::Inject(socket, r.bytes, r.from);
}

void Setup(uint8_t setup) {
    MemLan::Install(true);
    MemLan::create_host = SERVER_HOST;
    MemLan::listen_socket = MemLan::Open(SERVER_HOST, PORT);
    lan_transports[MemLan::INDEX].control_socket = MemLan::Open(CLIENT_HOST, 40000);
    net_listen_port = PORT;
    static const char* const passwords[] = {"", "7", "1.5", ""};
    Cvar_Set("cx_password", passwords[setup & 3]);
    net_address_t proxy = MemLan::AddressOf(4, 1);
    proxy_address = (setup & 4) ? WINS_AddressOf(&proxy) : 0;
    proxy_connected = (setup >> 3) & 1;
    Cvar_Set("rcon_password", (setup & 16) ? "pw" : "");
    Cvar_Set("rcon_server", "10.0.0.1:26000");

    server_level.running = 1;
    active_connections = 0;
    server_list_count = 0;
    for (auto& slot : slots) slot = client_slot_t{};
    const char* addresses[] = {"192.168.1.77:27001", "0000000a:00000000000a:26000"};
    for (int i = 0; i < 2; i++) {
        slots[i * 2].slot_taken = 1;
        slots[i * 2].connection = &player_connections[i];
        Str_CopyBounded(player_connections[i].address_text, addresses[i], sizeof(player_connections[i].address_text));
        Str_CopyBounded(slots[i * 2].name_text, "player", sizeof(slots[i * 2].name_text));
    }
    slots[0].player_edict = &player;
    player.v.score = 12.5f;
}

void CloseEverything() {
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
    Cbuf_Clear();
    Cmd_ClearAliases();
}

// Lets a probe or a search run to its end.
void RunPolls() {
    for (int i = 0; i < 200; i++) {
        FakeClock::Advance(0.05);
        NET_RunPollTasks();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size < 1) return 0;
    uint8_t setup = data[0];
    Setup(setup);
    std::vector<Record> records = ReadRecords(data + 1, size - 1);
    int part = setup >> 5;

    if (part < 4) {
        InjectAll(MemLan::listen_socket, records);
        for (size_t turn = 0; turn <= records.size() && !MemLan::sockets[MemLan::listen_socket].queue.empty(); turn++)
            Datagram_AnswerControl(MemLan::INDEX);
    } else if (part == 4) {
        InjectAll(lan_transports[MemLan::INDEX].control_socket, records);
        MemLan::create_host = CLIENT_HOST;
        Datagram_SearchHostsOnLan(MemLan::INDEX, 1);
    } else if (part < 7) {
        MemLan::create_host = CLIENT_HOST;
        const char* command = part == 5 ? "test 10.0.0.1" : ((setup & 16) ? "rcon status" : "test2 10.0.0.1");
        Cmd_RunString(command, CMD_SOURCE_LOCAL);
        InjectAll(static_cast<int>(MemLan::sockets.size()) - 1, records);
        RunPolls();
    } else {
        MemLan::create_host = CLIENT_HOST;
        bool injected = false;
        FakeClock::on_nap = [&] {
            if (injected || MemLan::sent.empty()) return;
            injected = true;
            InjectAll(MemLan::sent.back().socket, records);
        };
        Datagram_ConnectOnLan(MemLan::INDEX, "10.0.0.1");
        FakeClock::on_nap = nullptr;
    }
    RunPolls();
    CloseEverything();
    return 0;
}
