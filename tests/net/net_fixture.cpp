#include "tests/net/net_fixture.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "net/udp.h"
#include "server/server.h"
#include "tests/support/engine.h"

double FakeClock::now;
std::vector<MemLan::Socket> MemLan::sockets;
std::vector<MemLan::Sent> MemLan::sent;
double MemLan::loss;
double MemLan::duplicate;
double MemLan::reorder;
int MemLan::truncate_next = -1;
std::mt19937 MemLan::random;

namespace {

double FakeNow() { return FakeClock::now; }
void FakeNap() { FakeClock::now += 0.001; }

// Held back by the reordering fault, per destination socket.
std::vector<std::vector<MemLan::Datagram>> held;

bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(MemLan::random) < p; }

int MemCreate(int port) { return MemLan::Open(9, port); }
int MemDestroy(int socket) {
    if (socket >= 0 && socket < static_cast<int>(MemLan::sockets.size())) MemLan::sockets[socket].open = false;
    return 0;
}
int MemConnect(int, const net_address_t*) { return 0; }
int MemPoll() { return -1; }

int MemReceive(int socket, uint8_t* buffer, int maximum, net_address_t* sender) {
    if (socket < 0 || socket >= static_cast<int>(MemLan::sockets.size())) return -1;
    auto& queue = MemLan::sockets[socket].queue;
    while (!queue.empty()) {
        MemLan::Datagram d = queue.front();
        queue.pop_front();
        if (static_cast<int>(d.bytes.size()) > maximum || d.bytes.empty()) continue;
        std::memcpy(buffer, d.bytes.data(), d.bytes.size());
        *sender = d.from;
        return static_cast<int>(d.bytes.size());
    }
    return 0;
}

int FindSocket(const net_address_t* address) {
    for (size_t i = 0; i < MemLan::sockets.size(); i++) {
        if (MemLan::sockets[i].open && std::memcmp(&MemLan::sockets[i].address, address, sizeof(*address)) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int MemSend(int socket, const uint8_t* buffer, int length, const net_address_t* address) {
    MemLan::Datagram d{Bytes(buffer, buffer + length), MemLan::sockets[socket].address};
    MemLan::sent.push_back({socket, d.bytes, *address});
    int to = FindSocket(address);
    if (to < 0) return length;
    if (MemLan::truncate_next >= 0) {
        d.bytes.resize(std::min<size_t>(d.bytes.size(), static_cast<size_t>(MemLan::truncate_next)));
        MemLan::truncate_next = -1;
    }
    if (Chance(MemLan::loss)) return length;
    if (held.size() < MemLan::sockets.size()) held.resize(MemLan::sockets.size());
    if (Chance(MemLan::reorder)) {
        held[to].push_back(d);
        return length;
    }
    auto& queue = MemLan::sockets[to].queue;
    queue.push_back(d);
    if (Chance(MemLan::duplicate)) queue.push_back(d);
    for (auto& late : held[to]) queue.push_back(late);
    held[to].clear();
    return length;
}

int MemBroadcast(int, const uint8_t*, int length) { return length; }

int MemQuery(int socket, net_address_t* out) {
    *out = MemLan::sockets[socket].address;
    return 0;
}
int MemName(const net_address_t* address, char* out, int size) {
    Str_CopyBounded(out, WINS_FormatAddress(address), static_cast<size_t>(size));
    return 0;
}

} // namespace

void NetTest_Init() {
    static bool done;
    if (done) return;
    done = true;
    TestEngine_Init({"-ip", "127.0.0.1"});
    sys_dedicated = 0;
    server_persistent.player_slots = 4;
    server_persistent.player_slots_limit = 4;
    static client_slot_t slots[4];
    server_persistent.client_slots = slots;
    NET_Init();
    // Console output of the tests goes to the captured text console.
    sys_dedicated = 1;
}

void FakeClock::Install(double start) {
    now = start;
    NET_SetClockSource(FakeNow, FakeNap);
    NET_SetTime();
}

void FakeClock::Uninstall() { NET_SetClockSource(nullptr, nullptr); }

void MemLan::Install() {
    sockets.clear();
    sent.clear();
    held.clear();
    loss = duplicate = reorder = 0;
    truncate_next = -1;
    random.seed(7);
    lan_transports[INDEX] = lan_transport_t{"Memory", 1, 0, nullptr, nullptr, nullptr, MemCreate, MemDestroy,
                                            MemConnect, MemPoll, MemReceive, MemSend, MemBroadcast,
                                            WINS_FormatAddress, WINS_ParseAddress, MemQuery, MemName,
                                            WINS_ResolveName, WINS_CompareAddresses, WINS_AddressPort,
                                            WINS_SetAddressPort};
}

net_address_t MemLan::AddressOf(int host, int port) {
    net_address_t address;
    WINS_MakeAddress(&address, htonl(0x0A000000u | static_cast<uint32_t>(host)), port);
    return address;
}

int MemLan::Open(int host, int port) {
    Socket s;
    s.open = true;
    s.address = AddressOf(host, port);
    sockets.push_back(s);
    return static_cast<int>(sockets.size()) - 1;
}

void MemLan::Inject(int socket, const Bytes& bytes, const net_address_t& from) {
    sockets[socket].queue.push_back({bytes, from});
}

std::vector<MemLan::Sent> MemLan::SentBy(int socket) {
    std::vector<Sent> out;
    for (auto& s : sent) {
        if (s.socket == socket) out.push_back(s);
    }
    return out;
}

DatagramPair PairDatagram(int port_a, int port_b) {
    DatagramPair pair;
    pair.socket_a = MemLan::Open(1, port_a);
    pair.socket_b = MemLan::Open(2, port_b);
    net_driver_level = datagram_driver_index ? datagram_driver_index : 1;
    pair.a = NET_TakeKSocket();
    pair.b = NET_TakeKSocket();
    KSocket* sides[2] = {pair.a, pair.b};
    int lan_sockets[2] = {pair.socket_a, pair.socket_b};
    for (int i = 0; i < 2; i++) {
        KSocket* s = sides[i];
        if (!s) continue;
        s->lan_driver_index = MemLan::INDEX;
        s->lan_socket = lan_sockets[i];
        s->peer_address = MemLan::sockets[lan_sockets[1 - i]].address;
        Str_CopyBounded(s->address_text, WINS_FormatAddress(&s->peer_address), sizeof(s->address_text));
        s->client_kind = CLIENT_KIND_CALYRIX;
        s->await_new_address = 0;
    }
    return pair;
}

void NetTest_CloseAll() {
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
}

Bytes PatternBytes(int length, int seed) {
    Bytes out(static_cast<size_t>(length));
    for (int i = 0; i < length; i++) out[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return out;
}

std::string Hex(const uint8_t* bytes, int length) {
    std::string out;
    char two[4];
    for (int i = 0; i < length; i++) {
        std::snprintf(two, sizeof(two), i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), static_cast<int>(bytes.size())); }

Bytes Unhex(const std::string& text) {
    Bytes out;
    unsigned value;
    const char* c = text.c_str();
    int used;
    while (std::sscanf(c, "%2x%n", &value, &used) == 1) {
        out.push_back(static_cast<uint8_t>(value));
        c += used;
        while (*c == ' ') c++;
    }
    return out;
}
