// The datagram driver's transport: reliable messages in acknowledged fragments of at most
// 1024 bytes, one in flight; unreliable messages with sequence numbers; "net_stats".
#include "net/datagram.h"

#include <cstring>

#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "net/net.h"

// Taken from net_driver_level at startup. The control protocol stamps it on the sockets and
// server-list entries it makes and later compares it, to tell them from those of other drivers.
int datagram_driver_index;

int packetsSent;
int packetsReSent;
int packetsReceived;
int receivedDuplicateCount;
int shortPacketCount;
int droppedDatagrams;

namespace {

// Shared by sending and receiving. BuildDatagram overwrites it, so a received payload that still
// points into it must be copied out before a fragment is sent.
uint8_t packet_buffer[DGRAM_MAX_DATAGRAM];

lan_transport_t& LanOf(const KSocket* socket) { return lan_transports[socket->lan_driver_index]; }

// Writes header and payload into the packet buffer; gives the datagram's length.
int BuildDatagram(uint32_t flags, uint32_t sequence, const uint8_t* payload, int length) {
    int total = DGRAM_HEADER_SIZE + length;
    // Flags fill the high 16 bits and the whole length, header included, the low 16. A final
    // fragment of 100 bytes gives 0x00090000 | 108 = 0x0009006C.
    Bytes_PutU32BE(packet_buffer, 0, flags | static_cast<uint32_t>(total));
    Bytes_PutU32BE(packet_buffer, 4, sequence);
    if (length) std::memcpy(packet_buffer + DGRAM_HEADER_SIZE, payload, length);
    return total;
}

// The fragment at the front of the pending data, under the given sequence.
int SendFrontFragment(KSocket* socket, uint32_t sequence) {
    int length;
    uint32_t flags;
    // The test is strict, so exactly 1024 bytes go out as one final fragment with no empty one
    // after it. A message of 2500 bytes goes as 1024, 1024 and 452, and only the last carries
    // DGRAM_END_OF_MESSAGE.
    if (socket->pending_length > DGRAM_MAX_PAYLOAD) {
        length = DGRAM_MAX_PAYLOAD;
        flags = DGRAM_DATA;
    } else {
        length = socket->pending_length;
        flags = DGRAM_DATA | DGRAM_END_OF_MESSAGE;
    }
    int total = BuildDatagram(flags, sequence, socket->pending_data, length);
    return LanOf(socket).send_datagram(socket->lan_socket, packet_buffer, total, &socket->peer_address);
}

void PrintSocketStats(const KSocket* socket) {
    Console_Print("canSend = %4u   \n", static_cast<unsigned>(socket->canSend));
    Console_Print("sendSeq = %4u   ", static_cast<unsigned>(socket->sendSeq));
    Console_Print("recvSeq = %4u   \n", static_cast<unsigned>(socket->recvSeq));
    Console_Print("\n");
}

// Without an argument this shows the counters. With "*" it shows the sockets of both lists, and
// otherwise the first socket whose address text matches, active ones before free ones. An address
// that matches nothing prints nothing.
void NetStats_f() {
    if (Cmd_ArgCount() == 1) {
        Console_Print("unreliable messages sent   = %i\n", unreliable_messages_sent);
        Console_Print("unreliable messages recv   = %i\n", unreliable_messages_received);
        Console_Print("reliable messages sent     = %i\n", messages_sent);
        Console_Print("reliable messages received = %i\n", messages_received);
        Console_Print("packetsSent                = %i\n", packetsSent);
        Console_Print("packetsReSent              = %i\n", packetsReSent);
        Console_Print("packetsReceived            = %i\n", packetsReceived);
        Console_Print("receivedDuplicateCount     = %i\n", receivedDuplicateCount);
        Console_Print("shortPacketCount           = %i\n", shortPacketCount);
        Console_Print("droppedDatagrams           = %i\n", droppedDatagrams);
        return;
    }
    const char* which = Cmd_ArgValue(1);
    if (std::strcmp(which, "*") == 0) {
        for (const KSocket* s = ksocket_active_list; s; s = s->next_socket) PrintSocketStats(s);
        for (const KSocket* s = ksocket_free_list; s; s = s->next_socket) PrintSocketStats(s);
        return;
    }
    for (const KSocket* s = ksocket_active_list; s; s = s->next_socket) {
        if (Str_CompareNoCase(which, s->address_text) == 0) {
            PrintSocketStats(s);
            return;
        }
    }
    for (const KSocket* s = ksocket_free_list; s; s = s->next_socket) {
        if (Str_CompareNoCase(which, s->address_text) == 0) {
            PrintSocketStats(s);
            return;
        }
    }
}

} // namespace

// Cuts at the first colon and drops the spaces before it: "server :27000" becomes "server" and
// sets port 27000. With "server:99999" the text is cut just the same, but the port stays as it
// was.
void Datagram_TakePortSuffix(char* host) {
    char* colon = std::strchr(host, ':');
    if (!colon) return;
    int port = Str_ToInt(colon + 1);
    // Cut the text whatever the number was.
    char* end = colon;
    while (end > host && end[-1] == ' ') end--;
    *end = '\0';
    if (port < 1 || port > 65535) {
        Console_Print("Bad port\n");
        return;
    }
    if (port != net_listen_port) {
        net_listen_port = port;
        Console_Print("Setting port to %d\n", port);
    }
}

int Datagram_Startup() {
    // net_driver_level is read while this driver is being started, so the value must be kept now
    // for later comparisons.
    datagram_driver_index = net_driver_level;
    Cmd_AddCommand("net_stats", NetStats_f);
    // With "-nolan" the driver reports failure. "net_stats" is registered by then, the control
    // commands are not.
    if (COM_FindArg("-nolan")) return -1;
    for (int i = 0; i < lan_transport_count; i++) {
        int control = lan_transports[i].startup();
        // A transport that fails to start is skipped and not marked ready, which keeps it out of
        // the loops below. The driver still returns 0 if none of them started.
        if (control == -1) continue;
        lan_transports[i].ready = 1;
        lan_transports[i].control_socket = control;
    }
    Datagram_RegisterControlCommands();
    return 0;
}

void Datagram_SetListening(int on) {
    for (int i = 0; i < lan_transport_count; i++) {
        if (lan_transports[i].ready) lan_transports[i].set_listening(on);
    }
}

void Datagram_SearchHosts(int send_phase) {
    for (int i = 0; i < lan_transport_count; i++) {
        // Tested before each transport, since the one before may have filled the list.
        if (server_list_count >= SERVER_LIST_MAX) break;
        if (lan_transports[i].ready) Datagram_SearchHostsOnLan(i, send_phase);
    }
}

// Tries the ready transports in order and returns the first connection made. The host text is
// copied first because the port suffix is cut off in place, and that happens before any transport
// resolves the name.
KSocket* Datagram_OpenConnection(const char* host_text) {
    char host[NET_HOST_TEXT_SIZE];
    Str_CopyBounded(host, host_text, sizeof(host));
    Datagram_TakePortSuffix(host);
    for (int i = 0; i < lan_transport_count; i++) {
        if (!lan_transports[i].ready) continue;
        KSocket* socket = Datagram_ConnectOnLan(i, host);
        if (socket) return socket;
    }
    return nullptr;
}

// Gives at most one new connection a call. The transports after the one that produced it are not
// polled until a later call.
KSocket* Datagram_TakeNewConnection() {
    for (int i = 0; i < lan_transport_count; i++) {
        if (!lan_transports[i].ready) continue;
        KSocket* socket = Datagram_AnswerControl(i);
        if (socket) return socket;
    }
    return nullptr;
}

// Call this only when Datagram_CanSendReliable gave nonzero: it overwrites pending_data, which
// holds the unacknowledged rest of the previous message until its last ack. It returns 1 once the
// first fragment is out and -1 on failure; later fragments follow as acks arrive.
int Datagram_SendReliable(KSocket* socket, sizebuf* message) {
    // Callers keep to the limit; a longer message is refused, never cut short.
    if (message->length < 0 || message->length > NET_MESSAGE_CAPACITY) return -1;
    if (message->length) std::memcpy(socket->pending_data, message->data, message->length);
    socket->pending_length = message->length;
    socket->fragment_due = 0;
    // sendSeq is the next unused number, so the fragment in flight is sendSeq - 1. The ack check
    // and the resend both rely on that.
    uint32_t sequence = socket->sendSeq++;
    socket->canSend = 0;
    if (SendFrontFragment(socket, sequence) == -1) return -1;
    socket->sent_at = net_clock;
    NET_Count(packetsSent);
    return 1;
}

// Sends the data that the last ack moved to the front, under a new sequence. If the send fails,
// the number is used up and sent_at stays old, so the timer in Datagram_ReceiveMessage repeats the
// fragment under that same number.
void Datagram_SendNextFragment(KSocket* socket) {
    uint32_t sequence = socket->sendSeq++;
    socket->fragment_due = 0;
    if (SendFrontFragment(socket, sequence) == -1) return;
    socket->sent_at = net_clock;
    NET_Count(packetsSent);
}

// Reuses the sequence in flight, so a receiver that already has the fragment sees a duplicate and
// only acknowledges it again.
void Datagram_ResendFragment(KSocket* socket) {
    socket->fragment_due = 0;
    if (SendFrontFragment(socket, socket->sendSeq - 1) == -1) return;
    socket->sent_at = net_clock;
    NET_Count(packetsReSent);
}

// Unreliable messages are not split, so one must fit a single datagram of 1024 payload bytes. They
// have their own sequence counter and are neither kept nor resent.
int Datagram_SendUnreliable(KSocket* socket, sizebuf* message) {
    if (message->length < 0 || message->length > DGRAM_MAX_PAYLOAD) return -1;
    int total = BuildDatagram(DGRAM_UNRELIABLE, socket->unreliable_send_seq++, message->data, message->length);
    if (LanOf(socket).send_datagram(socket->lan_socket, packet_buffer, total, &socket->peer_address) == -1)
        return -1;
    NET_Count(packetsSent);
    return 1;
}

// Also moves a waiting fragment along. canSend stays 0 until the last fragment is acknowledged, so
// sending one here does not open the socket for a new message.
int Datagram_CanSendReliable(KSocket* socket) {
    if (socket->fragment_due) Datagram_SendNextFragment(socket);
    return socket->canSend;
}

int Datagram_AlwaysCanSend(KSocket*) { return 1; }

// Closes only the transport's socket; the KSocket record is left as it is.
void Datagram_CloseConnection(KSocket* socket) { LanOf(socket).destroy_socket(socket->lan_socket); }

void Datagram_ResetState() {
    packetsSent = packetsReSent = packetsReceived = 0;
    receivedDuplicateCount = shortPacketCount = droppedDatagrams = 0;
}

void Datagram_Cleanup() {
    for (int i = 0; i < lan_transport_count; i++) {
        if (!lan_transports[i].ready) continue;
        lan_transports[i].cleanup();
        lan_transports[i].ready = 0;
    }
}

// Returns 1 for a complete reliable message and 2 for an unreliable one, both left in net_inbound,
// 0 when there is nothing to deliver and -1 on an error. A fragment that has waited too long for
// its ack is resent first, then datagrams are read until one completes a message or none are left.
int Datagram_ReceiveMessage(KSocket* socket) {
    lan_transport_t& lan = LanOf(socket);
    int result = 0;

    if (!socket->canSend && net_clock - socket->sent_at > DGRAM_RESEND_SECONDS) {
        // A fragment already acknowledged must not go out again under its old sequence with
        // the bytes that follow it: when the next one is due, that is what goes.
        if (socket->fragment_due)
            Datagram_SendNextFragment(socket);
        else
            Datagram_ResendFragment(socket);
    }

    for (;;) {
        net_address_t sender;
        std::memset(&sender, 0, sizeof(sender));
        int length = lan.receive_datagram(socket->lan_socket, packet_buffer, DGRAM_MAX_DATAGRAM, &sender);
        if (length == 0) break;
        if (length < 0) {
            Console_Print("Read error\n");
            return -1;
        }

        // As used here, 0 means the same address and port, and 1 the same host on another port.
        int same = lan.compare_addresses(&sender, &socket->peer_address);
        // The peer may move to another port of its host once, right after an accept.
        if (same != 0 && !(same == 1 && socket->await_new_address)) continue;

        if (length < DGRAM_HEADER_SIZE) {
            NET_Count(shortPacketCount);
            continue;
        }
        uint32_t word = Bytes_U32BE(packet_buffer, 0);
        int field_length = static_cast<int>(word & DGRAM_LENGTH_MASK);
        uint32_t flags = word & DGRAM_FLAGS_MASK;
        // The length field is 16 bits wide and can claim up to 65535, while a datagram of this
        // protocol has at most 1032 bytes. A larger claim ends the connection's read with an
        // error; a mere mismatch below only drops the datagram.
        if (field_length > DGRAM_MAX_DATAGRAM) {
            Console_Print("Invalid length\n");
            return -1;
        }
        if (field_length != length) {
            NET_Count(shortPacketCount);
            continue;
        }
        if (flags & DGRAM_CONTROL) continue;

        NET_Count(packetsReceived);
        // Done after the header checks, so a malformed datagram cannot move the connection to a
        // new port. Clearing the flag makes the move possible only once.
        if (socket->await_new_address) {
            socket->peer_address = sender;
            Str_CopyBounded(socket->address_text, lan.format_address(&sender), sizeof(socket->address_text));
            socket->await_new_address = 0;
        }

        uint32_t sequence = Bytes_U32BE(packet_buffer, 4);
        const uint8_t* payload = packet_buffer + DGRAM_HEADER_SIZE;
        int payload_length = length - DGRAM_HEADER_SIZE;

        if (flags & DGRAM_UNRELIABLE) {
            // With 5 expected, sequence 3 is stale: it is discarded and the read ends with nothing
            // delivered. Sequence 8 is delivered, counts 3 dropped datagrams and makes 9 the next
            // expected.
            if (sequence < socket->unreliable_recv_seq) {
                Console_DevPrint("Got a stale datagram\n");
                result = 0;
                break;
            }
            if (sequence != socket->unreliable_recv_seq) {
                uint32_t count = sequence - socket->unreliable_recv_seq;
                NET_Count(droppedDatagrams, count);
                Console_DevPrint("Dropped %u datagram(s)\n", static_cast<unsigned>(count));
            }
            socket->unreliable_recv_seq = sequence + 1;
            SZ_Reset(&net_inbound);
            SZ_Append(&net_inbound, payload, payload_length);
            result = 2;
            break;
        }

        if (flags & DGRAM_ACK) {
            // Only the fragment in flight can be acknowledged. Acks repeated for earlier fragments
            // must not shift the pending data a second time.
            if (sequence != socket->sendSeq - 1) {
                Console_DevPrint("Stale ACK received\n");
                continue;
            }
            if (sequence != socket->acked_sequence) {
                Console_DevPrint("Duplicate ACK received\n");
                continue;
            }
            socket->acked_sequence++;
            if (socket->acked_sequence != socket->sendSeq) Console_DevPrint("ack sequencing error\n");
            // Subtracts a full fragment even if the last was shorter: 2500 goes to 1476, 452, then
            // -572. A result of zero or less means the whole message has arrived, and the length
            // is put back to 0.
            socket->pending_length -= DGRAM_MAX_PAYLOAD;
            if (socket->pending_length > 0) {
                std::memmove(socket->pending_data, socket->pending_data + DGRAM_MAX_PAYLOAD, socket->pending_length);
                // Only marks the next fragment as due. It goes out after the loop, or from
                // Datagram_CanSendReliable if the function returns early.
                socket->fragment_due = 1;
            } else {
                socket->pending_length = 0;
                socket->canSend = 1;
            }
            continue;
        }

        if (flags & DGRAM_DATA) {
            // Every fragment is acknowledged, duplicates too: their first ack may have been lost.
            uint8_t ack[DGRAM_HEADER_SIZE];
            Bytes_PutU32BE(ack, 0, DGRAM_ACK | DGRAM_HEADER_SIZE);
            Bytes_PutU32BE(ack, 4, sequence);
            lan.send_datagram(socket->lan_socket, ack, DGRAM_HEADER_SIZE, &sender);

            // Only the expected fragment is taken. Any other has been acknowledged above and is
            // counted as a duplicate without touching the inbox.
            if (sequence != socket->recvSeq) {
                NET_Count(receivedDuplicateCount);
                continue;
            }
            socket->recvSeq++;
            if (socket->inbox_length + payload_length > NET_MESSAGE_CAPACITY) {
                // A peer's message longer than anything the engine can hold: the owner drops it.
                Console_Print("Message too long\n");
                socket->inbox_length = 0;
                return -1;
            }
            // The last fragment goes straight from the packet behind the collected ones. The inbox
            // is then emptied for the next message.
            if (flags & DGRAM_END_OF_MESSAGE) {
                SZ_Reset(&net_inbound);
                SZ_Append(&net_inbound, socket->inbox_data, socket->inbox_length);
                SZ_Append(&net_inbound, payload, payload_length);
                socket->inbox_length = 0;
                result = 1;
                break;
            }
            std::memcpy(socket->inbox_data + socket->inbox_length, payload, payload_length);
            socket->inbox_length += payload_length;
            continue;
        }
    }

    // Must come after the loop: building the fragment overwrites packet_buffer, and by now a
    // delivered payload has been copied to net_inbound.
    if (socket->fragment_due) Datagram_SendNextFragment(socket);
    return result;
}
