// Datagrams from the network into one connection of the datagram driver: headers, lengths,
// flags, sequences, senders and reassembly, fed with arbitrary bytes.
//
// Input: a byte of set-up (bit 0: the peer may move to another port; bit 1: a reliable
// message is outstanding), then records of a sender byte (0 the peer, 1 its host at another
// port, 2 another host), a 16-bit big-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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

struct Datagram {
    std::vector<uint8_t> bytes;
    net_address_t from;
};
std::deque<Datagram> queue;
net_address_t peer, other_port, other_host;

int Receive(int, uint8_t* buffer, int maximum, net_address_t* sender) {
    while (!queue.empty()) {
        Datagram d = std::move(queue.front());
        queue.pop_front();
        if (d.bytes.empty() || static_cast<int>(d.bytes.size()) > maximum) continue;
        std::memcpy(buffer, d.bytes.data(), d.bytes.size());
        *sender = d.from;
        return static_cast<int>(d.bytes.size());
    }
    return 0;
}
int Send(int, const uint8_t*, int length, const net_address_t*) { return length; }
int Destroy(int) { return 0; }

KSocket* connection;
sizebuf outgoing;

void Init() {
    Harness_BootCore("fuzz", 16 * 1024 * 1024, true);
    SZ_Create(&net_inbound, NET_MESSAGE_CAPACITY);
    SZ_Create(&outgoing, NET_MESSAGE_CAPACITY);
    outgoing.length = NET_MESSAGE_CAPACITY;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();

    lan_transports[0] = lan_transport_t{"Fuzz", 1, 0, nullptr, nullptr, nullptr, nullptr, Destroy, nullptr, nullptr,
                                        Receive, Send, nullptr, WINS_FormatAddress, WINS_ParseAddress, nullptr, nullptr,
                                        nullptr, WINS_CompareAddresses, WINS_AddressPort, WINS_SetAddressPort};
    WINS_MakeAddress(&peer, 0x0100000A, 26000);
    WINS_MakeAddress(&other_port, 0x0100000A, 26001);
    WINS_MakeAddress(&other_host, 0x0200000A, 26000);
    server_persistent.player_slots = server_persistent.player_slots_limit = 1;
    NET_AllocatePool(1);
    net_driver_level = 1;
    connection = NET_TakeKSocket();
    connection->lan_driver_index = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size < 1) return 0;

    KSocket* s = connection;
    uint8_t setup = data[0];
    s->peer_address = peer;
    s->await_new_address = setup & 1;
    s->canSend = 1;
    s->fragment_due = 0;
    s->pending_length = 0;
    s->sendSeq = s->acked_sequence = s->recvSeq = 0;
    s->unreliable_send_seq = s->unreliable_recv_seq = 0;
    s->inbox_length = 0;
    net_clock = 0;
    if (setup & 2) Datagram_SendReliable(s, &outgoing);

    queue.clear();
    size_t at = 1;
    while (at + 3 <= size) {
        int who = data[at] % 3;
        size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        queue.push_back({std::vector<uint8_t>(data + at, data + at + length),
                         who == 0 ? peer : (who == 1 ? other_port : other_host)});
        at += length;
    }

    for (int calls = 0; calls < 64 && !queue.empty(); calls++) {
        net_clock += 0.6; // resends are due every other call
        Datagram_ReceiveMessage(s);
        Datagram_CanSendReliable(s);
    }
    return 0;
}
