// The loopback driver: every message is copied as one record into the peer's receive ring.
#include "net/loopback.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/sys/sys.h"
#include "net/net.h"
#include "server/server.h"

namespace {

// The two ends of the single local connection. Both are null while nothing is connected, and each
// points to the other through transport_data.
KSocket* loop_client;
KSocket* loop_server;
// Set by Loop_Connect and consumed by Loop_TakeNewConnection, so one connect is accepted once.
int local_connect_pending;

struct loop_ring_t {
    uint8_t data[LOOP_RING_STORAGE];
};
loop_ring_t loop_rings[2]; // client side, server side

loop_ring_t* RingOf(const KSocket* socket) {
    // The null test matters: without it a null socket would match an end that is null itself.
    if (socket && socket == loop_client) return &loop_rings[0];
    if (socket && socket == loop_server) return &loop_rings[1];
    return nullptr;
}

// Setting inbox_length to zero is enough to empty the ring, because the bytes beyond it are never
// read.
void ResetSide(KSocket* socket) {
    socket->inbox_length = 0;
    socket->pending_length = 0;
    socket->canSend = 1;
}

// The caller must have checked the space. A record is a type byte, the length in two bytes with
// the low one first, one zero byte, the message, then zero padding to a multiple of four.
void AppendRecord(KSocket* peer, uint8_t type, const sizebuf* message) {
    loop_ring_t* ring = RingOf(peer);
    uint8_t* record = ring->data + peer->inbox_length;
    // A 5-byte message takes 4 + 5 = 9 bytes, rounded up to 12.
    int size = Loop_AlignUp4(LOOP_RECORD_HEADER + message->length);
    std::memset(record, 0, size);
    record[0] = type;
    record[1] = static_cast<uint8_t>(message->length & 0xFF);
    record[2] = static_cast<uint8_t>((message->length >> 8) & 0xFF);
    if (message->length) std::memcpy(record + LOOP_RECORD_HEADER, message->data, message->length);
    peer->inbox_length += size;
}

} // namespace

int Loop_AlignUp4(int length) { return (length + 3) & ~3; }

// A dedicated server has no local client; the -1 makes NET_Init leave this driver not ready, so
// the dispatch loops skip it.
int Loop_Startup() { return sys_dedicated ? -1 : 0; }
void Loop_SetListening(int) {}
void Loop_Cleanup() {}

void Loop_ResetState() {
    loop_client = loop_server = nullptr;
    local_connect_pending = 0;
    std::memset(loop_rings, 0, sizeof(loop_rings));
}

const uint8_t* Loop_RingData(const KSocket* socket) {
    loop_ring_t* ring = RingOf(socket);
    return ring ? ring->data : nullptr;
}

void Loop_SearchHosts(int) {
    if (!server_level.running) return;
    // The local entry joins an empty list only, so LAN answers already listed stay.
    if (server_list_count != 0) return;
    server_entry_t& entry = server_list[0];
    std::memset(&entry, 0, sizeof(entry));
    if (std::strcmp(net_hostname.text, "UNNAMED") == 0)
        Str_CopyBounded(entry.host_title, "local", sizeof(entry.host_title));
    else
        Str_CopyBounded(entry.host_title, net_hostname.text, sizeof(entry.host_title));
    Str_CopyBounded(entry.map_text, server_level.map_base_name, sizeof(entry.map_text));
    entry.players = active_connections;
    entry.player_limit = server_persistent.player_slots;
    entry.driver_index = 0;
    Str_CopyBounded(entry.address_text, "local", sizeof(entry.address_text));
    server_list_count = 1;
}

KSocket* Loop_Connect(const char* host) {
    // Null lets NET_ConnectToHost go on to the next driver with the same host text.
    if (std::strcmp(host, "local") != 0) return nullptr;
    local_connect_pending = 1;

    // An end that still exists from an earlier connect is reused rather than taken from the pool
    // again.
    if (!loop_client) {
        loop_client = NET_TakeKSocket();
        if (!loop_client) {
            Console_Print("Loop_Connect: no ksocket available\n");
            return nullptr;
        }
        Str_CopyBounded(loop_client->address_text, "localhost", sizeof(loop_client->address_text));
    }
    ResetSide(loop_client);
    loop_client->client_kind = CLIENT_KIND_CALYRIX;

    if (!loop_server) {
        loop_server = NET_TakeKSocket();
        if (!loop_server) {
            Console_Print("Loop_Connect: no ksocket available\n");
            return nullptr;
        }
        Str_CopyBounded(loop_server->address_text, "LOCAL", sizeof(loop_server->address_text));
    }
    ResetSide(loop_server);
    loop_server->client_kind = CLIENT_KIND_CALYRIX;

    // Linked only once both ends exist, as sending needs the peer on either side.
    loop_client->transport_data = loop_server;
    loop_server->transport_data = loop_client;
    return loop_client;
}

KSocket* Loop_TakeNewConnection() {
    if (!local_connect_pending) return nullptr;
    local_connect_pending = 0;
    // A connect that failed halfway leaves the request pending with an end missing; it is dropped
    // here.
    if (!loop_client || !loop_server) return nullptr;
    // Both rings start empty at the accept, so anything queued between the connect and this call
    // is discarded.
    ResetSide(loop_client);
    ResetSide(loop_server);
    return loop_server;
}

int Loop_ReceiveMessage(KSocket* socket) {
    loop_ring_t* ring = RingOf(socket);
    if (!ring || socket->inbox_length == 0) return 0;

    const uint8_t* record = ring->data;
    int type = record[0];
    int length = record[1] | (record[2] << 8);
    // The message is copied out before the ring is shifted, since the shift overwrites the record.
    SZ_Reset(&net_inbound);
    SZ_Append(&net_inbound, record + LOOP_RECORD_HEADER, length);

    int size = Loop_AlignUp4(LOOP_RECORD_HEADER + length);
    // The same rounding as in AppendRecord, so the next record starts at offset 0 after the move.
    socket->inbox_length -= size;
    if (socket->inbox_length) std::memmove(ring->data, ring->data + size, socket->inbox_length);

    auto* peer = static_cast<KSocket*>(socket->transport_data);
    // Reading a reliable record acts as its acknowledgement: only now may the sender send another.
    // Unreliable records leave the flag as it is.
    if (type == LOOP_REC_RELIABLE && peer) peer->canSend = 1;
    return type;
}

int Loop_SendMessage(KSocket* socket, sizebuf* message) {
    auto* peer = static_cast<KSocket*>(socket->transport_data);
    if (!peer || !RingOf(peer)) return -1;
    // A lost reliable message would break the connection's state, so lack of room is fatal. The
    // padding needs no check of its own: inbox_length and the storage size are multiples of four,
    // so rounding up cannot cross the limit.
    if (message->length > NET_MESSAGE_CAPACITY ||
        peer->inbox_length + message->length + LOOP_RECORD_HEADER > LOOP_RING_STORAGE)
        Sys_FatalError("Loop_SendMessage: overflow\n");
    AppendRecord(peer, LOOP_REC_RELIABLE, message);
    // Stays 0 until the peer reads this record in Loop_ReceiveMessage.
    socket->canSend = 0;
    return 1;
}

int Loop_SendUnreliable(KSocket* socket, sizebuf* message) {
    auto* peer = static_cast<KSocket*>(socket->transport_data);
    if (!peer || !RingOf(peer)) return -1;
    // A full ring drops the message and returns 0, which is no error for unreliable data. The
    // lower limit keeps the extra storage for reliable records.
    if (peer->inbox_length + message->length + LOOP_RECORD_HEADER > LOOP_RING_SIZE) return 0;
    AppendRecord(peer, LOOP_REC_UNRELIABLE, message);
    return 1;
}

int Loop_CanSendReliable(KSocket* socket) {
    if (!socket->transport_data) return 0;
    return socket->canSend;
}

void Loop_CloseConnection(KSocket* socket) {
    auto* peer = static_cast<KSocket*>(socket->transport_data);
    // The other end keeps its ring and can still read what is queued, but its sends now return -1
    // and it can send nothing reliable.
    if (peer) peer->transport_data = nullptr;
    socket->transport_data = nullptr;
    ResetSide(socket);
    if (socket == loop_client)
        loop_client = nullptr;
    else if (socket == loop_server)
        loop_server = nullptr;
}
