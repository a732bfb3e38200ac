// The control protocol of the datagram driver: connect and accept, server search answers, the
// player, rule and remote-console probes and the address ban.
#include "net/datagram.h"

#include <cstring>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/forward.h"
#include "core/host.h"
#include "core/msg.h"
#include "net/net.h"
#include "net/udp.h"
#include "render/renderer.h"
#include "server/progs.h"
#include "server/server.h"

namespace {
// Remote console output has a buffer apart from control_bytes because the command being answered
// may itself build control datagrams, as "test" does, and would wipe a reply kept there.
uint8_t rcon_reply_bytes[RCON_REPLY_SIZE];
// Every other control datagram is built here; strings are cut to what a reader takes, so
// nothing written can reach the capacity.
uint8_t control_bytes[NET_MESSAGE_CAPACITY];
sizebuf control_out = {0, 0, control_bytes, NET_MESSAGE_CAPACITY, 0};
} // namespace

sizebuf rcon_reply = {0, 0, rcon_reply_bytes, RCON_REPLY_SIZE, 0};
int rcon_capture_active;
int proxy_connected;
uint32_t ban_address;
// A full mask makes a ban without a mask argument match exactly one address.
uint32_t ban_netmask = 0xFFFFFFFFu;

namespace {

// ---- Building and reading control datagrams

void BeginControl(sizebuf* out, int code) {
    // Starts a control datagram: four header bytes, then the code. Control datagrams carry no
    // sequence number, so their header is half the size of a stream datagram's.
    SZ_Reset(out);
    Msg_PutLong(out, 0); // the header, set when the length is known
    Msg_PutByte(out, code);
}

// Writes at most MSG_STRING_SIZE - 1 characters and then the closing zero, so a cut text still
// ends properly and the fields after it stay readable.
void PutText(sizebuf* out, const char* text) {
    int length = Str_Length(text);
    if (length > MSG_STRING_SIZE - 1) length = MSG_STRING_SIZE - 1;
    SZ_Append(out, text, length);
    Msg_PutByte(out, 0);
}

// Writes the header now that the length is known.
void SealControl(sizebuf* out) {
    // The length counts the header too. A server query has 4 header bytes, the code, "MORVEK" with
    // its zero and the version, 13 bytes in all, so its word is 0x8000000D.
    uint32_t word = DGRAM_CONTROL | (static_cast<uint32_t>(out->length) & DGRAM_LENGTH_MASK);
    out->data[0] = static_cast<uint8_t>(word >> 24);
    out->data[1] = static_cast<uint8_t>(word >> 16);
    out->data[2] = static_cast<uint8_t>(word >> 8);
    out->data[3] = static_cast<uint8_t>(word);
}

// Sealing happens here, just before sending, so callers only begin and fill a datagram. A
// broadcast does not pass through here and must be sealed by its sender.
void SendControl(lan_transport_t& lan, int socket, const net_address_t* to, sizebuf* out = &control_out) {
    SealControl(out);
    lan.send_datagram(socket, out->data, out->length, to);
}

// Reads one datagram into net_inbound: its length, 0 for none, -1 for an error.
int ReadDatagram(lan_transport_t& lan, int socket, net_address_t* from) {
    std::memset(from, 0, sizeof(*from));
    int length = lan.receive_datagram(socket, net_inbound.data, net_inbound.capacity, from);
    // On an error or an empty read the length becomes 0, so bytes of an earlier datagram are not
    // read as if they had just come.
    net_inbound.length = length > 0 ? length : 0;
    return length;
}

// True for a well-formed control datagram in net_inbound, which is then read from its code on.
bool BeginControlRead() {
    // The flag half must be exactly DGRAM_CONTROL and the length field must equal the bytes
    // received, so stream datagrams and cut ones are refused. Reading then starts at offset 4, on
    // the code byte.
    int length = net_inbound.length;
    if (length < 4) return false;
    uint32_t word = byte_reader_t(net_inbound.data, static_cast<size_t>(length)).U32BE();
    if (word == 0xFFFFFFFFu) return false;
    if ((word & DGRAM_FLAGS_MASK) != DGRAM_CONTROL) return false;
    if (static_cast<int>(word & DGRAM_LENGTH_MASK) != length) return false;
    Msg_BeginRead();
    msg_readcount = 4;
    return true;
}

// Lets a reader test for optional trailing fields before reading them, so a shorter datagram does
// not set msg_badread.
int BytesLeft() { return net_inbound.length - msg_readcount; }

// The next string of net_inbound, whole: Msg_GetString stops at 2047 characters, a remote
// command's output may be four times that.
std::string ReadLongString() {
    std::string text;
    while (msg_readcount < net_inbound.length) {
        char c = static_cast<char>(net_inbound.data[msg_readcount++]);
        if (c == 0) return text;
        text += c;
    }
    // The data ended before a closing zero. The text so far is returned, but callers that need it
    // whole must check msg_badread.
    msg_badread = 1;
    return text;
}

const char* DottedText(uint32_t address) {
    static char text[2][16];
    static int which;
    which ^= 1;
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    Str_FormatBounded(text[which], sizeof(text[which]), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text[which];
}

// An IPv4 address in dotted form without a port (network order).
bool ParseDotted(const char* text, uint32_t* out) {
    net_address_t parsed;
    // A colon is refused up front because a ban has no port.
    if (std::strchr(text, ':') || WINS_ParseAddress(text, &parsed) != 0) return false;
    *out = WINS_AddressOf(&parsed);
    return true;
}

bool IsIPv4(const net_address_t& address) { return address.family == NET_FAMILY_IPV4; }

} // namespace

bool Datagram_ParseThreeNumbers(const char* text, int numbers[3]) {
    int read[3];
    for (int part = 0; part < 3; part++) {
        if (part > 0 && *text++ != '.') return false;
        text = NET_ReadOctet(text, &read[part]);
        if (!text) return false;
    }
    for (int part = 0; part < 3; part++) numbers[part] = read[part];
    return true;
}

bool Datagram_IsProxyAddress(const net_address_t& address) {
    // A proxy_address of 0 means none is set and must match nobody. Only IPv4 addresses are
    // compared, as the setting is a single 32-bit address.
    return proxy_address != 0 && IsIPv4(address) && WINS_AddressOf(&address) == proxy_address;
}

// A null connection is not the proxy. The kind alone is not enough: the socket must belong to this
// driver and its peer must have the proxy's address.
bool Datagram_IsProxyConnection(const KSocket* connection) {
    return connection && connection->client_kind == CLIENT_KIND_BRANDLE &&
           connection->driver_index == datagram_driver_index && Datagram_IsProxyAddress(connection->peer_address);
}

namespace {

// ---- Server side

std::string PasswordRefusalText() {
    std::string text;
    text += static_cast<char>(0x9D);
    // The high bit is set on each character of this one sentence, so 'S' (0x53) is sent as 0xD3.
    // The lines after it stay plain.
    for (unsigned char c : std::string("Server is password protected")) text += static_cast<char>(c | 0x80);
    text += static_cast<char>(0x9F);
    text += "\n";
    text += "You must use Calyrix v3.1 or above\n";
    text += "(";
    text += DGRAM_PASSWORD_HELP_URL;
    text += ") and set cx_password to the server password\n";
    return text;
}

// Tells the client which port its connection has on the server. The answer leaves through the
// accept socket, since the client is waiting for one from the address it asked.
void SendAccept(lan_transport_t& lan, int accept_socket, const net_address_t& to, int connection_socket,
                bool with_kind) {
    net_address_t local;
    lan.query_socket_address(connection_socket, &local);
    BeginControl(&control_out, CTL_CONNECT_ACCEPTED);
    Msg_PutLong(&control_out, lan.address_port(&local));
    if (with_kind) {
        Msg_PutByte(&control_out, DGRAM_OWN_KIND);
        Msg_PutByte(&control_out, DGRAM_OWN_VERSION);
        Msg_PutByte(&control_out, 0);
    }
    SendControl(lan, accept_socket, &to);
}

// The young connection a repeated request from this address belongs to, if any.
KSocket* RepeatedConnection(int lan_index, const net_address_t& from) {
    lan_transport_t& lan = lan_transports[lan_index];
    for (KSocket* s = ksocket_active_list; s; s = s->next_socket) {
        if (s->driver_index != datagram_driver_index || s->lan_driver_index != lan_index) continue;
        if (lan.compare_addresses(&from, &s->peer_address) != 0) continue;
        if (net_clock - s->opened_at < DGRAM_REPEAT_CONNECT_SECONDS) return s;
    }
    return nullptr;
}

// Checks the request in order: game name, running level, protocol, ban, repeat, password. It then
// makes a KSocket with a transport socket of its own. Wrong names, cut datagrams and a server
// without a level get no answer, while the other refusals send a reason. Returns null when no new
// connection came of it, also for an answered repeat.
KSocket* AnswerConnect(int lan_index, int accept_socket, const net_address_t& from) {
    lan_transport_t& lan = lan_transports[lan_index];
    if (std::strcmp(Msg_GetString(), DGRAM_GAME_NAME) != 0 || msg_badread) return nullptr;
    int protocol = Msg_GetByte();
    if (msg_badread) return nullptr;
    // A server with no level takes no one; the client's retries find the level once it runs.
    if (!server_level.running) return nullptr;
    // Comes after the level check, so a server that is not running stays silent to clients of any
    // version.
    if (protocol != DGRAM_PROTOCOL_VERSION) {
        Datagram_SendReject(lan_index, "Incompatible version.\n", accept_socket, &from);
        return nullptr;
    }
    if (IsIPv4(from) && ban_address != 0 && ban_address == (WINS_AddressOf(&from) & ban_netmask)) {
        Datagram_SendReject(lan_index, "You have been banned.\n", accept_socket, &from);
        return nullptr;
    }
    // The client repeats its request when the answer is late or lost. It is told the port of the
    // connection it already has, so one client does not take two. Without the kind bytes it reads
    // version 0 and stays on the socket it used.
    if (KSocket* repeat = RepeatedConnection(lan_index, from)) {
        SendAccept(lan, accept_socket, from, repeat->lan_socket, false);
        return nullptr;
    }

    // The proxy kind skips the join password, so only the "-brandle" address may claim it.
    bool from_proxy = Datagram_IsProxyAddress(from);
    int kind;
    // Kind, version and flags are optional: a request that ends after the protocol byte is still
    // accepted. With no kind byte the sender counts as the proxy only if it has the proxy's
    // address and no proxy is connected yet.
    if (BytesLeft() >= 1) {
        kind = Msg_GetByte();
        if (kind == CLIENT_KIND_BRANDLE && !from_proxy) kind = CLIENT_KIND_PLAIN;
    } else {
        kind = (from_proxy && !proxy_connected) ? CLIENT_KIND_BRANDLE : CLIENT_KIND_PLAIN;
    }
    int version = BytesLeft() >= 1 ? Msg_GetByte() : 0;
    int flags = BytesLeft() >= 1 ? Msg_GetByte() : 0;

    // A password of 0 means none is needed. The client truncates its own before sending, so with
    // 12.5 set here it can send only 12, which does not match.
    if (kind != CLIENT_KIND_BRANDLE && cx_password.number != 0) {
        // Clients send whole numbers: a password with a fraction lets no one in.
        bool given = BytesLeft() >= 4;
        int password = given ? Msg_GetLong() : 0;
        if (!given || static_cast<double>(password) != static_cast<double>(cx_password.number)) {
            Datagram_SendReject(lan_index, PasswordRefusalText().c_str(), accept_socket, &from);
            return nullptr;
        }
    }

    // From here on a failure must undo what was taken: the KSocket first, later the transport
    // socket as well. Only a shortage of KSockets is answered with a reason; the other failures
    // are silent.
    KSocket* connection = NET_TakeKSocket();
    if (!connection) {
        Datagram_SendReject(lan_index, "Server is full.\n", accept_socket, &from);
        return nullptr;
    }
    int own_socket = lan.create_socket(0);
    if (own_socket == -1) {
        NET_FreeKSocket(connection);
        return nullptr;
    }
    if (lan.connect_socket(own_socket, &from) == -1) {
        lan.destroy_socket(own_socket);
        NET_FreeKSocket(connection);
        return nullptr;
    }

    connection->driver_index = datagram_driver_index;
    connection->client_kind = static_cast<uint8_t>(kind);
    connection->client_version = static_cast<uint8_t>(version);
    connection->client_flags = static_cast<uint8_t>(flags);
    // Such a client opens a fresh socket after the accept, so its first game datagram comes from a
    // port other than the one in peer_address. The flag lets Datagram_ReceiveMessage take over the
    // new port once. The client makes the matching test with version >= 34.
    connection->await_new_address = (kind == CLIENT_KIND_CALYRIX && version > 33) ? 1 : 0;
    connection->lan_socket = own_socket;
    connection->lan_driver_index = lan_index;
    connection->peer_address = from;
    Str_CopyBounded(connection->address_text, lan.format_address(&from), sizeof(connection->address_text));

    SendAccept(lan, accept_socket, from, own_socket, true);
    return connection;
}

// The version is sent for the asker to compare, so a query is answered whatever protocol it names.
// Without a level the map text is empty, but the field is still written to keep the order.
void AnswerServerQuery(lan_transport_t& lan, int accept_socket, const net_address_t& from) {
    if (std::strcmp(Msg_GetString(), DGRAM_GAME_NAME) != 0 || msg_badread) return;
    net_address_t local;
    lan.query_socket_address(accept_socket, &local);
    BeginControl(&control_out, CTL_SERVER_ANSWER);
    PutText(&control_out, lan.format_address(&local));
    PutText(&control_out, net_hostname.text);
    PutText(&control_out, server_level.running ? server_level.map_base_name : "");
    Msg_PutByte(&control_out, active_connections);
    Msg_PutByte(&control_out, server_persistent.player_slots);
    Msg_PutByte(&control_out, DGRAM_PROTOCOL_VERSION);
    SendControl(lan, accept_socket, &from);
}

// Counts only taken slots, from 0. With slots 0, 2 and 5 taken, n = 1 gives slot 2 and n = 3 gives
// null.
const client_slot_t* NthSlotInUse(int n) {
    client_slot_t* slots = server_persistent.client_slots;
    if (!slots) return nullptr;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        if (!slots[i].slot_taken) continue;
        if (n-- == 0) return &slots[i];
    }
    return nullptr;
}

// The number asked for counts players, not slots, and one past the last player gets no answer. A
// player without a connection is shown with time 0 and an empty address.
void AnswerPlayerQuery(lan_transport_t& lan, int accept_socket, const net_address_t& from) {
    int number = Msg_GetByte();
    if (msg_badread) return;
    const client_slot_t* slot = NthSlotInUse(number);
    if (!slot) return;
    int frags = slot->player_edict ? PR_TruncToInt(slot->player_edict->v.score) : 0;
    int seconds = 0;
    char address[NET_ADDRESS_TEXT_MAX] = "";
    if (slot->connection) {
        seconds = PR_TruncToInt(static_cast<float>(net_clock - slot->connection->opened_at));
        Datagram_MaskedAddress(slot->connection->address_text, address, sizeof(address));
    }
    BeginControl(&control_out, CTL_PLAYER_ANSWER);
    Msg_PutByte(&control_out, number);
    PutText(&control_out, slot->name_text);
    Msg_PutLong(&control_out, slot->color_pair);
    Msg_PutLong(&control_out, frags);
    Msg_PutLong(&control_out, seconds);
    PutText(&control_out, address);
    SendControl(lan, accept_socket, &from);
}

// Walks the variables one answer at a time and keeps no state between queries: the asker sends the
// name it got last, and an empty name starts the walk. An unknown name gets no answer.
void AnswerRuleQuery(lan_transport_t& lan, int accept_socket, const net_address_t& from) {
    const char* previous = Msg_GetString();
    if (msg_badread) return;
    cvar_rec_t* var;
    if (!previous[0]) {
        var = Cvar_FirstVariable();
    } else {
        var = Cvar_Lookup(previous);
        if (!var) return;
        var = var->next;
    }
    while (var && !var->notify_flag) var = var->next;
    BeginControl(&control_out, CTL_RULE_ANSWER);
    // With no notifying variable left, the answer holds nothing after its code.
    // Datagram_RuleProbePoll takes that as the end of the list.
    if (var) {
        PutText(&control_out, var->name);
        PutText(&control_out, var->text);
    }
    SendControl(lan, accept_socket, &from);
}

void AnswerRemoteCommand(lan_transport_t& lan, int accept_socket, const net_address_t& from) {
    // Both texts are copied, so the line stays valid while the command runs, even if that command
    // reads other datagrams into net_inbound.
    std::string password = Msg_GetString();
    std::string line = Msg_GetString();
    if (msg_badread) return;

    BeginControl(&rcon_reply, CTL_REMOTE_OUTPUT);
    if (!rcon_password.text[0]) {
        PutText(&rcon_reply, "rcon is disabled on this server");
    } else if (password != rcon_password.text) {
        PutText(&rcon_reply, "incorrect password");
    } else {
        // This zero alone makes a complete empty string, so a command that prints nothing still
        // gives the sender an answer it can read.
        Msg_PutByte(&rcon_reply, 0);
        struct CaptureScope {
            CaptureScope() { rcon_capture_active = 1; }
            // The destructor also runs when the command throws, before the handler is entered, so
            // capturing is off by the time the partial reply is sent and the exception goes on.
            ~CaptureScope() { rcon_capture_active = 0; }
        };
        try {
            CaptureScope capture;
            Cmd_RunString(line.c_str(), CMD_SOURCE_LOCAL);
        } catch (const host_abort_t&) {
            // The sender still learns what the command said before it failed.
            SendControl(lan, accept_socket, &from, &rcon_reply);
            throw;
        }
    }
    SendControl(lan, accept_socket, &from, &rcon_reply);
}

// ---- Client side: connect

void GiveBackToMenu() {
    if (menu_return_on_error) {
        key_dest = KEYDEST_MENU;
        menu_state = menu_return_state;
    }
    menu_return_on_error = 0;
}

// The field order is the one AnswerConnect reads: name, protocol, kind, version, flags, password.
// The password is always sent, as 0 when none is set.
void SendConnectRequest(lan_transport_t& lan, int socket, const net_address_t& server) {
    BeginControl(&control_out, CTL_CONNECT);
    PutText(&control_out, DGRAM_GAME_NAME);
    Msg_PutByte(&control_out, DGRAM_PROTOCOL_VERSION);
    Msg_PutByte(&control_out, DGRAM_OWN_KIND);
    Msg_PutByte(&control_out, DGRAM_OWN_VERSION);
    Msg_PutByte(&control_out, 0);
    Msg_PutLong(&control_out, PR_TruncToInt(cx_password.number));
    SendControl(lan, socket, &server);
}

enum class ConnectWait { ANSWER, NO_RESPONSE, NETWORK_ERROR };

// Blocks (the host frame does not run) until the server answers or the tries run out.
ConnectWait AwaitConnectAnswer(lan_transport_t& lan, int socket, const net_address_t& server) {
    for (int tries = 0; tries < DGRAM_CONNECT_TRIES;) {
        SendConnectRequest(lan, socket, server);
        double start = NET_ReadClock();
        for (;;) {
            net_address_t from;
            int length = ReadDatagram(lan, socket, &from);
            if (length < 0) return ConnectWait::NETWORK_ERROR;
            // Datagrams from other addresses and malformed ones do not end the wait, and they do
            // not restart its clock either.
            if (length > 0 && lan.compare_addresses(&from, &server) == 0 && BeginControlRead()) return ConnectWait::ANSWER;
            if (NET_ReadClock() - start >= DGRAM_CONNECT_WAIT_SECONDS) break;
            // Naps only when nothing was waiting; after an unwanted datagram the next one is read
            // at once.
            if (length == 0) NET_Nap();
        }
        Console_Print("still trying...\n");
        SCR_RefreshScreen();
        tries++;
    }
    return ConnectWait::NO_RESPONSE;
}

// ---- Client side: probes ("test", "test2", "rcon"), one at a time

struct probe_state_t {
    int in_progress;
    int tries_left;
    int socket;
    int lan_index;
    net_address_t target;
};
// One state serves all three commands, so a second probe must be refused while in_progress is set.
// Otherwise the first one's socket would be lost.
probe_state_t probe;
poll_task_t player_probe_task;
poll_task_t rule_probe_task;
poll_task_t rcon_probe_task;

// Each way a probe ends must come through here, or its socket stays open and in_progress blocks
// all later probes.
void EndProbe() {
    lan_transports[probe.lan_index].destroy_socket(probe.socket);
    probe.in_progress = 0;
}

// Opens the probe's socket towards the target; player_limit, when given, takes the listed
// server's player count.
bool StartProbe(const char* target_text, int* player_limit) {
    char target[NET_HOST_TEXT_SIZE];
    Str_CopyBounded(target, target_text, sizeof(target));
    Datagram_TakePortSuffix(target);

    int lan_index = -1;
    for (int i = 0; i < server_list_count; i++) {
        const server_entry_t& entry = server_list[i];
        if (entry.driver_index != datagram_driver_index || Str_CompareNoCase(target, entry.host_title) != 0) continue;
        lan_index = entry.lan_driver_index;
        probe.target = entry.host_address;
        // A listed limit of 0 leaves the caller's own number in place.
        if (player_limit && entry.player_limit) *player_limit = entry.player_limit;
        break;
    }
    if (lan_index == -1) {
        for (int i = 0; i < lan_transport_count; i++) {
            if (!lan_transports[i].ready) continue;
            if (lan_transports[i].resolve_name(target, &probe.target) != -1) {
                lan_index = i;
                break;
            }
        }
    }
    if (lan_index == -1) {
        Console_Print("Could not resolve %s\n", target);
        return false;
    }
    int socket = lan_transports[lan_index].create_socket(0);
    if (socket == -1) {
        Console_Print("Could not open socket\n");
        return false;
    }
    // Set only once the socket exists, because EndProbe closes probe.socket whenever a probe
    // counts as running.
    probe.in_progress = 1;
    probe.tries_left = DGRAM_PROBE_TRIES;
    probe.socket = socket;
    probe.lan_index = lan_index;
    return true;
}

// Must be asked before StartProbe, which overwrites the target and the socket without looking at
// in_progress.
bool RefuseSecondProbe() {
    if (!probe.in_progress) return false;
    Console_Print("There is already a test/rcon in progress\n");
    return true;
}

// The next datagram the target sent to the probe: its length, 0 when none waits. Datagrams
// from anyone else are passed over.
int ReadProbeAnswer() {
    lan_transport_t& lan = lan_transports[probe.lan_index];
    for (;;) {
        net_address_t from;
        int length = ReadDatagram(lan, probe.socket, &from);
        // A read error is reported as 0 too, so the polls treat it as no answer yet and try again
        // until their tries run out.
        if (length <= 0) return 0;
        if (lan.compare_addresses(&from, &probe.target) == 0) return length;
    }
}

// Asks for the variable after the one named; an empty name asks for the first. Each answer leads
// to the next query, so one query is out at a time.
void SendRuleQuery(const char* previous) {
    BeginControl(&control_out, CTL_RULE_QUERY);
    PutText(&control_out, previous);
    SendControl(lan_transports[probe.lan_index], probe.socket, &probe.target);
}

// Prints all the answers waiting, then schedules itself again until its tries are used up. It does
// not stop early, as it does not know how many players will answer. A malformed answer ends only
// this round.
void Datagram_PlayerProbePoll(void*) {
    while (ReadProbeAnswer() > 0) {
        if (!BeginControlRead()) break;
        if (Msg_GetByte() != CTL_PLAYER_ANSWER) {
            Console_Print("Unexpected repsonse to Player Info request\n");
            break;
        }
        Msg_GetByte();
        std::string name = Msg_GetString();
        uint32_t colors = static_cast<uint32_t>(Msg_GetLong());
        int frags = Msg_GetLong();
        uint32_t seconds = static_cast<uint32_t>(Msg_GetLong());
        std::string address = Msg_GetString();
        if (msg_badread) break;
        // The colour pair holds two 4-bit numbers: 0x4D is shown as 4 and 13. The time arrives in
        // seconds and is shown in whole minutes, so 150 gives 2.
        Console_Print("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name.c_str(), frags, (colors >> 4) & 0x0F,
                      colors & 0x0F, seconds / 60, address.c_str());
    }
    if (--probe.tries_left > 0) {
        NET_SchedulePoll(&player_probe_task, 0.1);
        return;
    }
    EndProbe();
}

// Handles at most one answer a poll. A valid answer with nothing after its code is the end of the
// list; one with a name prints it and asks for the variable that follows.
void Datagram_RuleProbePoll(void*) {
    if (ReadProbeAnswer() == 0) {
        if (--probe.tries_left > 0)
            NET_SchedulePoll(&rule_probe_task, 0.05);
        else
            EndProbe();
        return;
    }
    bool valid = BeginControlRead() && Msg_GetByte() == CTL_RULE_ANSWER;
    if (valid && BytesLeft() == 0) {
        EndProbe(); // the end of the list
        return;
    }
    std::string name = valid ? Msg_GetString() : "";
    std::string value = valid ? Msg_GetString() : "";
    if (!valid || msg_badread || name.empty()) {
        Console_Print("Unexpected repsonse to Rule Info request\n");
        EndProbe();
        return;
    }
    Console_Print("%-16.16s  %-16.16s\n", name.c_str(), value.c_str());
    SendRuleQuery(name.c_str());
    if (--probe.tries_left > 0)
        NET_SchedulePoll(&rule_probe_task, 0.05);
    else
        EndProbe();
}

// Console_Print takes the text in pieces its buffers hold.
void PrintLongText(const std::string& text) {
    constexpr size_t PIECE = 1024;
    for (size_t at = 0; at < text.size(); at += PIECE) Console_Print("%s", text.substr(at, PIECE).c_str());
}

// One answer ends the probe, good or bad. With no answer the twentieth poll gives up: the first is
// scheduled with 0.05 and the nineteen after it with 0.25, close to five seconds in all.
void Datagram_RconPoll(void*) {
    if (ReadProbeAnswer() == 0) {
        if (--probe.tries_left > 0) {
            NET_SchedulePoll(&rcon_probe_task, 0.25);
            return;
        }
        Console_Print("rcon: no response\n");
        EndProbe();
        return;
    }
    bool valid = BeginControlRead() && Msg_GetByte() == CTL_REMOTE_OUTPUT;
    std::string text = valid ? ReadLongString() : "";
    if (valid && !msg_badread)
        PrintLongText(text + "\n");
    else
        Console_Print("Unexpected repsonse to rcon command\n");
    EndProbe();
}

// Asks for all player numbers at once and lets the poll collect what comes back. The count is the
// listed server's limit, or MAX_SCOREBOARD if it is unknown. Numbers without a player get no
// answer, so the gaps do no harm.
void Test_f() {
    if (RefuseSecondProbe()) return;
    if (Cmd_ArgCount() < 2) return;
    int players = MAX_SCOREBOARD;
    if (!StartProbe(Cmd_ArgValue(1), &players)) return;
    lan_transport_t& lan = lan_transports[probe.lan_index];
    for (int n = 0; n < players; n++) {
        BeginControl(&control_out, CTL_PLAYER_QUERY);
        Msg_PutByte(&control_out, n);
        SendControl(lan, probe.socket, &probe.target);
    }
    player_probe_task.routine = Datagram_PlayerProbePoll;
    NET_SchedulePoll(&player_probe_task, 0.1);
}

// Sends only the first query, with an empty name; the poll sends the others.
void Test2_f() {
    if (RefuseSecondProbe()) return;
    if (Cmd_ArgCount() < 2) return;
    if (!StartProbe(Cmd_ArgValue(1), nullptr)) return;
    SendRuleQuery("");
    rule_probe_task.routine = Datagram_RuleProbePoll;
    NET_SchedulePoll(&rule_probe_task, 0.05);
}

void Rcon_f() {
    // A line a server stuffed would send the password to wherever that server points.
    if (Cvar_RefusedToLine(&rcon_password)) return;
    if (RefuseSecondProbe()) return;
    if (Cmd_ArgCount() < 2) {
        Console_Print("usage: rcon <command>\n");
        return;
    }
    if (!rcon_password.text[0]) {
        Console_Print("rcon_password has not been set\n");
        return;
    }
    const char* target = rcon_server.text;
    // An explicit rcon_server goes first. The server now connected to is used only when that is
    // empty.
    if (!target[0] && cl_conn.state == CONN_CONNECTED) target = last_server_address;
    if (!target[0]) {
        Console_Print("rcon_server has not been set\n");
        return;
    }
    std::string line = Cmd_ArgsLine();
    if (!StartProbe(target, nullptr)) return;
    BeginControl(&control_out, CTL_REMOTE_COMMAND);
    PutText(&control_out, rcon_password.text);
    PutText(&control_out, line.c_str());
    SendControl(lan_transports[probe.lan_index], probe.socket, &probe.target);
    rcon_probe_task.routine = Datagram_RconPoll;
    NET_SchedulePoll(&rcon_probe_task, 0.05);
}

// ---- "ban"

void Ban_f() {
    bool from_client = cmd_source == CMD_SOURCE_CLIENT;
    if (!from_client && !server_level.running) {
        Cmd_ForwardToServer();
        return;
    }
    if (from_client && (!current_client || !current_client->has_privilege)) return;
    auto say = [from_client](const char* text) {
        if (from_client)
            Host_ClientPrint("%s", text);
        else
            Console_Print("%s", text);
    };

    char line[128];
    int count = Cmd_ArgCount();
    if (count == 1) {
        if (ban_address) {
            Str_FormatBounded(line, sizeof(line), "Banning %s [%s]\n", DottedText(ban_address), DottedText(ban_netmask));
            say(line);
        } else {
            say("Banning not active\n");
        }
        return;
    }
    if (count > 3) {
        say("BAN ip_address [mask]\n");
        return;
    }
    uint32_t address = 0, mask = 0xFFFFFFFFu;
    // "off" leaves the address at 0, which is stored as no ban, with the full mask restored. It
    // counts only as the sole argument: with a mask after it, it is read as an address and
    // refused.
    bool off = count == 2 && Str_CompareNoCase(Cmd_ArgValue(1), "off") == 0;
    if (!off && !ParseDotted(Cmd_ArgValue(1), &address)) {
        Str_FormatBounded(line, sizeof(line), "%s is not a valid IP address\n", Cmd_ArgValue(1));
        say(line);
        return;
    }
    if (count == 3 && !ParseDotted(Cmd_ArgValue(2), &mask)) {
        Str_FormatBounded(line, sizeof(line), "%s is not a valid IP address\n", Cmd_ArgValue(2));
        say(line);
        return;
    }
    // Kept masked, so a host part given with a network mask still bans the whole network.
    ban_netmask = mask;
    ban_address = address & mask;
}

} // namespace

void Datagram_MaskedAddress(const char* address_text, char* out, size_t size) {
    int numbers[3];
    if (COM_FindArg("-noipmask") || std::strcmp(address_text, "LOCAL") == 0) {
        Str_CopyBounded(out, address_text, size);
    } else if (Datagram_ParseThreeNumbers(address_text, numbers)) {
        Str_FormatBounded(out, size, "%d.%d.%d.xxx", numbers[0], numbers[1], numbers[2]);
    } else {
        const char* colon = std::strchr(address_text, ':');
        std::string kept(address_text, colon ? static_cast<size_t>(colon - address_text) : std::strlen(address_text));
        Str_FormatBounded(out, size, "%s:xxxxxxxxxxxx", kept.c_str());
    }
}

// Uses control_out, so a datagram being built there is lost. The client prints the reason as it
// stands, so the text must bring its own line break.
void Datagram_SendReject(int lan_index, const char* reason, int socket, const net_address_t* address) {
    BeginControl(&control_out, CTL_CONNECT_REFUSED);
    PutText(&control_out, reason);
    SendControl(lan_transports[lan_index], socket, address);
}

// Answers queries itself and returns as soon as a connect request yields a connection; datagrams
// still waiting are left for the next call. Malformed datagrams and unknown codes are dropped, but
// they count towards the limit.
KSocket* Datagram_AnswerControl(int lan_index) {
    lan_transport_t& lan = lan_transports[lan_index];
    for (int handled = 0; handled < DGRAM_CONTROL_PER_FRAME; handled++) {
        int accept_socket = lan.poll_incoming();
        if (accept_socket == -1) return nullptr;
        net_address_t from;
        if (ReadDatagram(lan, accept_socket, &from) <= 0) return nullptr;
        if (!BeginControlRead()) continue;
        switch (Msg_GetByte()) {
        case CTL_CONNECT:
            if (KSocket* connection = AnswerConnect(lan_index, accept_socket, from)) return connection;
            break;
        case CTL_SERVER_QUERY:
            AnswerServerQuery(lan, accept_socket, from);
            break;
        case CTL_PLAYER_QUERY:
            AnswerPlayerQuery(lan, accept_socket, from);
            break;
        case CTL_RULE_QUERY:
            AnswerRuleQuery(lan, accept_socket, from);
            break;
        case CTL_REMOTE_COMMAND:
            AnswerRemoteCommand(lan, accept_socket, from);
            break;
        default:
            break;
        }
    }
    return nullptr;
}

// Runs the client's side of a connect to its end and blocks meanwhile. It owns a transport socket
// and a KSocket during the attempt and gives both back on failure. On success peer_address has the
// port the server named, not the one that was asked.
KSocket* Datagram_ConnectOnLan(int lan_index, const char* host) {
    lan_transport_t& lan = lan_transports[lan_index];
    net_address_t server;
    if (lan.resolve_name(host, &server) == -1) {
        Console_Print("Could not resolve %s\n", host);
        return nullptr;
    }
    int socket = lan.create_socket(0);
    if (socket == -1) return nullptr;
    KSocket* connection = NET_TakeKSocket();
    if (!connection) {
        lan.destroy_socket(socket);
        return nullptr;
    }
    connection->driver_index = datagram_driver_index;
    connection->lan_socket = socket;
    connection->lan_driver_index = lan_index;

    // The common way out once both sockets are held. A null reason means there is no further text
    // to show, as after a refusal whose own text is already in menu_failure_text.
    auto fail = [&](const char* reason) -> KSocket* {
        if (reason) {
            Console_Print("%s\n", reason);
            Str_CopyBounded(menu_failure_text, reason, sizeof(menu_failure_text));
        }
        lan.destroy_socket(connection->lan_socket);
        NET_FreeKSocket(connection);
        GiveBackToMenu();
        return nullptr;
    };
    if (lan.connect_socket(socket, &server) == -1) return fail(nullptr);

    Console_Print("trying...\n");
    SCR_RefreshScreen();
    switch (AwaitConnectAnswer(lan, socket, server)) {
    case ConnectWait::NO_RESPONSE:
        return fail("No Response");
    case ConnectWait::NETWORK_ERROR:
        return fail("Network Error");
    case ConnectWait::ANSWER:
        break;
    }

    int code = Msg_GetByte();
    if (code == CTL_CONNECT_REFUSED) {
        std::string reason = ReadLongString();
        Console_Print("%s", reason.c_str());
        Str_CopyBounded(menu_failure_text, reason.c_str(), sizeof(menu_failure_text));
        return fail(nullptr);
    }
    if (code != CTL_CONNECT_ACCEPTED || BytesLeft() < 4) return fail("Bad Response");
    // The port is sent as a full long, so it is checked before it goes into an address.
    int port = Msg_GetLong();
    if (port < 1 || port > 65535) return fail("Bad Response");
    connection->peer_address = server;
    lan.set_address_port(&connection->peer_address, port);
    // A server that sends no kind bytes gives 0 here. Version 0 fails the test for a fresh port,
    // so the socket in use is kept.
    connection->client_kind = static_cast<uint8_t>(BytesLeft() >= 1 ? Msg_GetByte() : 0);
    connection->client_version = static_cast<uint8_t>(BytesLeft() >= 1 ? Msg_GetByte() : 0);
    connection->client_flags = static_cast<uint8_t>(BytesLeft() >= 1 ? Msg_GetByte() : 0);
    lan.address_name(&server, connection->address_text, sizeof(connection->address_text));
    Console_Print("Connection accepted\n");
    connection->last_receive_time = NET_SetTime();

    // A server of this program's kind expects the game from a port of its own.
    if (connection->client_kind == CLIENT_KIND_CALYRIX && connection->client_version >= 34) {
        // The new socket is made before the old one is closed. If that fails,
        // connection->lan_socket still names the old one for fail to destroy.
        int fresh = lan.create_socket(0);
        if (fresh == -1) return fail(nullptr);
        lan.destroy_socket(connection->lan_socket);
        connection->lan_socket = fresh;
    }
    // The socket was tied to the server's accept address for the request. From here on it must
    // talk to the connection's own port.
    if (lan.connect_socket(connection->lan_socket, &connection->peer_address) == -1)
        return fail("Connect to Game failed");
    menu_return_on_error = 0;
    return connection;
}

namespace {

// A new title for an entry whose title another entry has already.
void NextTitle(char* title) {
    int length = Str_Length(title);
    if (length == 0) {
        Str_CopyBounded(title, "0", HOST_TITLE_SIZE);
        return;
    }
    auto last = static_cast<unsigned char>(title[length - 1]);
    if (length >= HOST_TITLE_SIZE - 1 || last <= '8') {
        // Never 0: the title keeps its length.
        title[length - 1] = static_cast<char>(last == 0xFF ? '0' : last + 1);
        return;
    }
    title[length] = '0';
    title[length + 1] = 0;
}

// The port at the end of an announced address text ("...:port"), 0 when there is none.
int AnnouncedPort(const char* text) {
    const char* colon = Str_FindLastChar(text, ':');
    if (!colon || !colon[1]) return 0;
    int port = 0;
    for (const char* c = colon + 1; *c; c++) {
        if (*c < '0' || *c > '9') return 0;
        port = port * 10 + (*c - '0');
        if (port > 65535) return 0;
    }
    return port;
}

// Reads the fields in the order AnswerServerQuery writes them. A cut answer, or one from an
// address already listed, adds nothing. The caller must have checked that the list has room,
// because the entry is written at its end.
void AddServerEntry(int lan_index, const net_address_t& sender) {
    lan_transport_t& lan = lan_transports[lan_index];
    std::string announced = Msg_GetString();
    std::string name = Msg_GetString();
    std::string map = Msg_GetString();
    int players = Msg_GetByte();
    int limit = Msg_GetByte();
    int protocol = Msg_GetByte();
    if (msg_badread) return;

    // The announced text could name any host; only its port is believed.
    net_address_t address = sender;
    if (int port = AnnouncedPort(announced.c_str())) lan.set_address_port(&address, port);
    for (int i = 0; i < server_list_count; i++) {
        if (lan.compare_addresses(&address, &server_list[i].host_address) == 0) return;
    }

    server_entry_t& entry = server_list[server_list_count];
    std::memset(&entry, 0, sizeof(entry));
    // A star marks a server with another protocol version. The name is cut to 14 characters to
    // make room for it.
    if (protocol != DGRAM_PROTOCOL_VERSION)
        Str_FormatBounded(entry.host_title, sizeof(entry.host_title), "*%.14s", name.c_str());
    else
        Str_CopyBounded(entry.host_title, name.c_str(), sizeof(entry.host_title));
    Str_CopyBounded(entry.map_text, map.c_str(), sizeof(entry.map_text));
    entry.players = players;
    entry.player_limit = limit;
    entry.host_address = address;
    entry.driver_index = datagram_driver_index;
    entry.lan_driver_index = lan_index;
    Str_CopyBounded(entry.address_text, lan.format_address(&address), sizeof(entry.address_text));

    // Titles must be unique because StartProbe finds a server by title. After each change the scan
    // starts again from the first entry, since the new title may clash with one already passed.
    for (int i = 0; i < server_list_count;) {
        if (Str_CompareNoCase(entry.host_title, server_list[i].host_title) == 0) {
            NextTitle(entry.host_title);
            i = 0;
        } else {
            i++;
        }
    }
    // Counted only now, so the loops above did not compare the new entry with itself.
    server_list_count++;
}

} // namespace

// Called with send_phase set to broadcast a query, and without it just to collect. Both read all
// the waiting answers, so one that comes late is picked up by a later call.
void Datagram_SearchHostsOnLan(int lan_index, int send_phase) {
    lan_transport_t& lan = lan_transports[lan_index];
    int control = lan.control_socket;
    net_address_t own;
    lan.query_socket_address(control, &own);

    if (send_phase) {
        BeginControl(&control_out, CTL_SERVER_QUERY);
        PutText(&control_out, DGRAM_GAME_NAME);
        Msg_PutByte(&control_out, DGRAM_PROTOCOL_VERSION);
        SealControl(&control_out);
        lan.send_broadcast(control, control_out.data, control_out.length);
    }

    for (;;) {
        net_address_t from;
        if (ReadDatagram(lan, control, &from) <= 0) return;
        if (net_inbound.length < 4) continue;
        // Any result from 0 up means the same host whatever the port, so this machine's own
        // broadcast and its own server are left out of the list.
        if (lan.compare_addresses(&own, &from) >= 0) continue; // this machine
        // Goes on reading with a full list, so the leftover answers are taken off the socket and
        // dropped.
        if (server_list_count >= SERVER_LIST_MAX) continue;
        if (!BeginControlRead() || Msg_GetByte() != CTL_SERVER_ANSWER) continue;
        AddServerEntry(lan_index, from);
    }
}

void Control_ResetState() {
    SZ_Reset(&rcon_reply);
    rcon_capture_active = 0;
    proxy_connected = 0;
    ban_address = 0;
    ban_netmask = 0xFFFFFFFFu;
    SZ_Reset(&control_out);
    // The probe must be ended before its state is zeroed, since EndProbe needs the transport index
    // and the socket kept there.
    if (probe.in_progress) EndProbe();
    probe = probe_state_t{};
}

void Datagram_RegisterControlCommands() {
    Cmd_AddCommand("ban", Ban_f);
    Cmd_AddCommand("test", Test_f);
    Cmd_AddCommand("test2", Test2_f);
    Cmd_AddCommand("rcon", Rcon_f);
}
