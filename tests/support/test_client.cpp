#include "tests/support/test_client.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstring>
#include <map>

#include "core/common.h"
#include "net/udp.h"

double FakeClock::now;
std::function<void()> FakeClock::on_nap;
std::vector<MemLan::Socket> MemLan::sockets;
std::vector<MemLan::Sent> MemLan::sent;
int MemLan::create_host = 9;
int MemLan::listen_socket = -1;
double MemLan::loss;
double MemLan::duplicate;
double MemLan::reorder;
int MemLan::truncate_next = -1;
std::mt19937 MemLan::random;

namespace {

double FakeNow() { return FakeClock::now; }
void FakeNap() {
    FakeClock::now += 0.001;
    if (FakeClock::on_nap) FakeClock::on_nap();
}

// Held back by the reordering fault, per destination socket.
std::vector<std::vector<MemLan::Datagram>> held;
// lan_transport_count before the driver was first counted.
int uncounted = -1;
// Per host, as each machine has its own ports.
std::map<int, int> next_port;

bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(MemLan::random) < p; }

bool PortTaken(int host, int port) {
    net_address_t address = MemLan::AddressOf(host, port);
    for (const auto& s : MemLan::sockets) {
        if (s.open && std::memcmp(&s.address, &address, sizeof(address)) == 0) return true;
    }
    return false;
}

int MemStartup() { return 0; }
void MemCleanup() {}
void MemListen(int) {}

int MemCreate(int port) {
    if (port == 0) {
        int& next = next_port.try_emplace(MemLan::create_host, MemLan::FIRST_FREE_PORT).first->second;
        while (PortTaken(MemLan::create_host, next)) next++;
        port = next++;
    }
    return MemLan::Open(MemLan::create_host, port);
}
int MemDestroy(int socket) {
    if (socket >= 0 && socket < static_cast<int>(MemLan::sockets.size())) MemLan::sockets[socket].open = false;
    return 0;
}
int MemConnect(int, const net_address_t*) { return 0; }
int MemPoll() { return MemLan::listen_socket; }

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

// Reaches every other open socket on the listen port, whatever its host.
int MemBroadcast(int socket, const uint8_t* buffer, int length) {
    net_address_t everyone = MemLan::AddressOf(255, net_listen_port);
    MemLan::sent.push_back({socket, Bytes(buffer, buffer + length), everyone});
    for (size_t i = 0; i < MemLan::sockets.size(); i++) {
        MemLan::Socket& s = MemLan::sockets[i];
        if (!s.open || static_cast<int>(i) == socket || WINS_AddressPort(&s.address) != net_listen_port) continue;
        s.queue.push_back({Bytes(buffer, buffer + length), MemLan::sockets[socket].address});
    }
    return length;
}

int MemQuery(int socket, net_address_t* out) {
    if (socket < 0 || socket >= static_cast<int>(MemLan::sockets.size())) {
        std::memset(out, 0, sizeof(*out));
        return -1;
    }
    *out = MemLan::sockets[socket].address;
    return 0;
}
int MemName(const net_address_t* address, char* out, int size) {
    Str_CopyBounded(out, WINS_FormatAddress(address), static_cast<size_t>(size));
    return 0;
}

} // namespace

void FakeClock::Install(double start) {
    now = start;
    on_nap = nullptr;
    NET_SetClockSource(FakeNow, FakeNap);
    NET_SetTime();
}

void FakeClock::Uninstall() {
    on_nap = nullptr;
    NET_SetClockSource(nullptr, nullptr);
}

void MemLan::Install(bool counted) {
    sockets.clear();
    sent.clear();
    held.clear();
    loss = duplicate = reorder = 0;
    truncate_next = -1;
    random.seed(7);
    create_host = 9;
    listen_socket = -1;
    next_port.clear();
    lan_transports[INDEX] = lan_transport_t{"Memory", 1, -1, MemStartup, MemCleanup, MemListen, MemCreate, MemDestroy,
                                            MemConnect, MemPoll, MemReceive, MemSend, MemBroadcast,
                                            WINS_FormatAddress, WINS_ParseAddress, MemQuery, MemName,
                                            WINS_ResolveName, WINS_CompareAddresses, WINS_AddressPort,
                                            WINS_SetAddressPort};
    Uninstall();
    if (counted) {
        uncounted = lan_transport_count;
        lan_transport_count = INDEX + 1;
    }
}

void MemLan::Uninstall() {
    if (uncounted < 0) return;
    lan_transport_count = uncounted;
    uncounted = -1;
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

std::vector<MemLan::Sent> MemLan::SentTo(const net_address_t& address) {
    std::vector<Sent> out;
    for (auto& s : sent) {
        if (std::memcmp(&s.to, &address, sizeof(address)) == 0) out.push_back(s);
    }
    return out;
}
