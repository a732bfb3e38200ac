// A paired datagram connection over UDP on 127.0.0.1: 1024-byte unreliable and 8192-byte
// reliable messages, beside bare sendto/recvfrom on the same sockets with the same datagrams.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/udp.h"
#include "server/server.h"
#include "tests/support/harness.h"

namespace {

// The two ends of the connection, each with the address its socket is reached at. Messages go from
// a to b, and a gets back the acknowledgements.
struct Pair {
    KSocket* a;
    KSocket* b;
    net_address_t address_a;
    net_address_t address_b;
};

// Built on the first call and shared by the four benchmarks, so the protocol and the bare calls
// use the same two sockets. No handshake is run; the records are filled in by hand.
Pair& Connection() {
    static Pair pair;
    static bool ready = false;
    if (ready) return pair;
    ready = true;

    Harness_BootCore("bench_net", 16 * 1024 * 1024, true);
    SZ_Create(&net_inbound, NET_MESSAGE_CAPACITY);

    server_persistent.player_slots = server_persistent.player_slots_limit = 2;
    // Two records, one for each NET_TakeKSocket below.
    NET_AllocatePool(2);
    in_addr loopback;
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    // Set before the sockets are created, so that they are bound to loopback. inet_pton already
    // gives network byte order, so nothing is swapped.
    udp_bind_address = udp_own_address = loopback.s_addr;
    int sockets[2] = {WINS_CreateSocket(0), WINS_CreateSocket(0)};
    net_address_t addresses[2];
    // The sockets were asked for with port 0, which names no fixed port, so their real addresses
    // have to be queried.
    for (int i = 0; i < 2; i++) WINS_QuerySocketAddress(sockets[i], &addresses[i]);

    net_driver_level = 1;
    KSocket* records[2] = {NET_TakeKSocket(), NET_TakeKSocket()};
    for (int i = 0; i < 2; i++) {
        records[i]->lan_driver_index = 0;
        records[i]->lan_socket = sockets[i];
        // Crossed over: record 0 gets address 1 and record 1 gets address 0, so each end sends to
        // the other.
        records[i]->peer_address = addresses[1 - i];
    }
    pair = {records[0], records[1], addresses[0], addresses[1]};
    return pair;
}

// A buffer filled exactly to its capacity with a repeating pattern: byte 36 is 252, and byte 37 is
// 259 cut to 3.
sizebuf Message(int length) {
    sizebuf m{};
    SZ_Create(&m, length);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int i = 0; i < length; i++) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    SZ_Append(&m, bytes.data(), length);
    return m;
}

void BM_DatagramUnreliable1024(benchmark::State& state) {
    Pair& p = Connection();
    // Static, so the message is built once and reused when the library calls the function again.
    static sizebuf m = Message(DGRAM_MAX_PAYLOAD);
    for (auto _ : state) {
        Datagram_SendUnreliable(p.a, &m);
        // A result of 2 means an unreliable message arrived, so an iteration lasts from the send
        // until b has it.
        while (Datagram_ReceiveMessage(p.b) != 2) {
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * DGRAM_MAX_PAYLOAD);
}
BENCHMARK(BM_DatagramUnreliable1024);

void BM_DatagramReliable8192(benchmark::State& state) {
    Pair& p = Connection();
    static sizebuf m = Message(NET_MESSAGE_CAPACITY);
    for (auto _ : state) {
        Datagram_SendReliable(p.a, &m);
        bool delivered = false;
        // Both conditions are needed: b may have the whole message while a still waits for the
        // last acknowledgement, and the next iteration can't send until a->canSend is set again.
        while (!delivered || !p.a->canSend) {
            if (Datagram_ReceiveMessage(p.b) == 1) delivered = true;
            Datagram_ReceiveMessage(p.a); // acknowledgements, and the next fragment out
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * NET_MESSAGE_CAPACITY);
}
BENCHMARK(BM_DatagramReliable8192);

// The same datagrams with no protocol around them.
void SendRaw(int socket, const uint8_t* bytes, int length, const net_address_t& to) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The address holds the port in its first two bytes and the IPv4 address in the next four,
    // both already in network order, so they are copied unchanged.
    std::memcpy(&at.sin_port, to.data, 2);
    std::memcpy(&at.sin_addr.s_addr, to.data + 2, 4);
    sendto(socket, bytes, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
}

// Polls without blocking until a datagram arrives, so the wait is spent spinning, as in the loops
// around Datagram_ReceiveMessage, and not asleep in the kernel.
void ReceiveRaw(int socket, uint8_t* buffer, int maximum) {
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    while (recvfrom(socket, buffer, static_cast<size_t>(maximum), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                    &length) < 0) {
        // recvfrom takes this as the room for the sender's address and may overwrite it, so it is
        // set again before each retry.
        length = sizeof(from);
    }
}

void BM_BareUnreliable1024(benchmark::State& state) {
    Pair& p = Connection();
    uint8_t datagram[DGRAM_MAX_DATAGRAM] = {}, buffer[DGRAM_MAX_DATAGRAM];
    for (auto _ : state) {
        SendRaw(p.a->lan_socket, datagram, DGRAM_MAX_DATAGRAM, p.address_b);
        ReceiveRaw(p.b->lan_socket, buffer, sizeof(buffer));
    }
    state.SetItemsProcessed(state.iterations());
    // Whole datagrams are sent but the payload alone is counted, so the rate compares directly
    // with BM_DatagramUnreliable1024.
    state.SetBytesProcessed(state.iterations() * DGRAM_MAX_PAYLOAD);
}
BENCHMARK(BM_BareUnreliable1024);

void BM_BareReliable8192(benchmark::State& state) {
    Pair& p = Connection();
    // One buffer serves both ends, since what is received is not looked at.
    uint8_t datagram[DGRAM_MAX_DATAGRAM] = {}, ack[DGRAM_HEADER_SIZE] = {}, buffer[DGRAM_MAX_DATAGRAM];
    for (auto _ : state) {
        // Eight fragments, each answered by an 8-byte acknowledgement before the next goes.
        for (int fragment = 0; fragment < NET_MESSAGE_CAPACITY / DGRAM_MAX_PAYLOAD; fragment++) {
            SendRaw(p.a->lan_socket, datagram, DGRAM_MAX_DATAGRAM, p.address_b);
            ReceiveRaw(p.b->lan_socket, buffer, sizeof(buffer));
            SendRaw(p.b->lan_socket, ack, DGRAM_HEADER_SIZE, p.address_a);
            ReceiveRaw(p.a->lan_socket, buffer, sizeof(buffer));
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the 8192 payload bytes of a message; headers and acknowledgements are left out, as in
    // BM_DatagramReliable8192.
    state.SetBytesProcessed(state.iterations() * NET_MESSAGE_CAPACITY);
}
BENCHMARK(BM_BareReliable8192);

} // namespace

BENCHMARK_MAIN();
