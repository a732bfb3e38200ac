// The server's side of the control protocol: server queries answered from a UDP accept socket on
// 127.0.0.1 (what a query flood costs a frame, which answers at most 256 of them), and connect
// requests accepted and closed again over the in-memory LAN.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/msg.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/udp.h"
#include "server/server.h"
#include "tests/support/harness.h"
#include "tests/support/test_client.h"

namespace {

// Both benchmarks time Datagram_AnswerControl, fed by hand-built requests: real UDP as transport
// 0, then the in-memory LAN as MemLan::INDEX. Boot() sets up once what they share, namely the
// inbound buffer, the client slots, the socket pool and the driver indices. Each then opens its
// own accepting socket and prepares its requests before the timed loop. The UDP one closes its
// sockets and clears its ready flag at the end, and the other takes its fake clock out again.
constexpr int QUERIES_PER_BATCH = 64;

void Boot() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    Harness_BootCore("bench_control", 16 * 1024 * 1024, true);
    SZ_Create(&net_inbound, NET_MESSAGE_CAPACITY);
    // Static because server_persistent keeps pointing at the slots after Boot() returns. The
    // array, both player counts and the pool size below are all 4 and should change together.
    static client_slot_t slots[4];
    server_persistent.player_slots = server_persistent.player_slots_limit = 4;
    server_persistent.client_slots = slots;
    NET_AllocatePool(4);
    server_level.running = 1;
    datagram_driver_index = net_driver_level = 1;
}

std::vector<uint8_t> ServerQuery() {
    // 0x0D is the size of the whole datagram, 13: 4 header bytes, 1 command, 6 letters, the
    // closing zero and the version. It is written by hand, so a change of fields must change it
    // too.
    std::vector<uint8_t> d = {0x80, 0x00, 0x00, 0x0D, CTL_SERVER_QUERY};
    for (char c : std::string("MORVEK")) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
    d.push_back(DGRAM_PROTOCOL_VERSION);
    return d;
}

void BM_ServerQueriesOverUdp(benchmark::State& state) {
    Boot();
    in_addr loopback;
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    udp_bind_address = udp_own_address = loopback.s_addr;
    udp_accept_socket = WINS_CreateSocket(0);
    lan_transports[0].ready = 1;
    net_address_t accept_address;
    WINS_QuerySocketAddress(udp_accept_socket, &accept_address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The port is not known beforehand, so it is read back from the accept socket. The two bytes
    // go over unswapped, as sin_port holds network byte order.
    std::memcpy(&to.sin_port, accept_address.data, 2);
    to.sin_addr = loopback;

    // Non-blocking, so that the draining loop below ends when no answer is left instead of waiting
    // for one.
    int asker = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = loopback;
    bind(asker, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    std::vector<uint8_t> query = ServerQuery();
    uint8_t answer[NET_MESSAGE_CAPACITY];

    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < QUERIES_PER_BATCH; i++)
            sendto(asker, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        state.ResumeTiming();
        // Only the answering is timed. The batch of 64 stays under the 256 a frame will answer, so
        // one call can take it whole.
        Datagram_AnswerControl(0);
        state.PauseTiming();
        // Answers left unread would fill the asker's receive buffer over the iterations.
        while (recv(asker, answer, sizeof(answer), 0) > 0) {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * QUERIES_PER_BATCH);
    close(asker);
    WINS_DestroySocket(udp_accept_socket);
    udp_accept_socket = -1;
    lan_transports[0].ready = 0;
}
BENCHMARK(BM_ServerQueriesOverUdp);

void BM_ConnectAcceptOverMemLan(benchmark::State& state) {
    Boot();
    FakeClock::Install();
    MemLan::Install(false);
    MemLan::create_host = 1;
    MemLan::listen_socket = MemLan::Open(1, NET_DEFAULT_PORT);
    // 0x14 is the full size, 20: 4 header bytes, 1 command, 6 letters and the 9 bytes appended
    // last, the first of which ends the name.
    std::vector<uint8_t> request = {0x80, 0x00, 0x00, 0x14, CTL_CONNECT};
    for (char c : std::string("MORVEK")) request.push_back(static_cast<uint8_t>(c));
    for (uint8_t b : {0, DGRAM_PROTOCOL_VERSION, DGRAM_OWN_KIND, DGRAM_OWN_VERSION, 0, 0, 0, 0, 0})
        request.push_back(b);
    net_address_t client = MemLan::AddressOf(5, 27001);

    for (auto _ : state) {
        MemLan::Inject(MemLan::listen_socket, request, client);
        KSocket* connection = Datagram_AnswerControl(MemLan::INDEX);
        benchmark::DoNotOptimize(connection);
        state.PauseTiming();
        // Closed outside the timing so that the next request, from the same client address, meets
        // a server without this connection; the pool was made for 4.
        NET_CloseKSocket(connection);
        // The LAN keeps every socket it opened; start afresh now and then.
        if (MemLan::sockets.size() > 4096) {
            // The listening socket belonged to the old LAN, so it is opened again and the host
            // flag set as at the start.
            MemLan::Install(false);
            MemLan::create_host = 1;
            MemLan::listen_socket = MemLan::Open(1, NET_DEFAULT_PORT);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    FakeClock::Uninstall();
}
BENCHMARK(BM_ConnectAcceptOverMemLan);

} // namespace

BENCHMARK_MAIN();
