// The IPX LAN driver: 18 socket slots, and a 4-byte per-slot counter in front of every
// datagram sent, which the receiver strips.
#include "net/ipx.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/sys/sys.h"
#include "net/lan.h"
#include "net/udp.h"
#include "platform/ipx_socket.h"

// Each entry holds an open socket descriptor, or -1 for a free slot. The WIPX functions hand out
// the index into this table, never the descriptor itself.
int ipx_socket_slots[IPX_SOCKET_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
uint32_t ipx_send_counters[IPX_SOCKET_SLOTS];
int ipx_control_slot = -1;
int ipx_accept_slot = -1;
net_address_t ipx_broadcast_address;
int ipx_ready;

namespace {

// Sending and receiving share this one buffer, so its contents last only until the next call of
// either, and the two must not overlap.
uint8_t packet_buffer[IPX_PACKET_SIZE];

// The range test comes first, so an out-of-range slot is rejected before it can index the table.
bool ValidSlot(int slot) { return slot >= 0 && slot < IPX_SOCKET_SLOTS && ipx_socket_slots[slot] != -1; }

void ToPlatform(const net_address_t* address, ipx_address_t* out) {
    std::memcpy(out->bytes, address->data, IPX_ADDRESS_SIZE);
}

void FromPlatform(const ipx_address_t* address, net_address_t* out) {
    // Clearing the whole structure first leaves no stale bytes in whatever the copied address
    // doesn't cover.
    std::memset(out, 0, sizeof(*out));
    out->family = NET_FAMILY_IPX;
    std::memcpy(out->data, address->bytes, IPX_ADDRESS_SIZE);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHexPair(const char* text, uint8_t* out) {
    int high = HexDigit(text[0]);
    // The second character is read only when the first is a hex digit, so a string that ends early
    // isn't read past its terminator. On failure *out stays untouched.
    int low = high < 0 ? -1 : HexDigit(text[1]);
    if (low < 0) return false;
    *out = static_cast<uint8_t>(high * 16 + low);
    return true;
}

} // namespace

int WIPX_Init() {
    if (!COM_FindArg("-ipx") || !winsock_loaded) return -1;
    // This takes a share in the Winsock use count. The failure path below and WIPX_Cleanup each
    // give it back.
    winsock_users++;
    for (int i = 0; i < IPX_SOCKET_SLOTS; i++) ipx_socket_slots[i] = -1;

    // "-ip" keeps the emulated sockets on that interface as well.
    uint32_t ip = WINS_AddressOption("-ip");
    if (ip) {
        // The bytes are combined in memory order with the first one highest, so the result doesn't
        // depend on the host's byte order: bytes 10, 0, 0, 5 become 0x0A000005.
        const auto* b = reinterpret_cast<const uint8_t*>(&ip);
        IPX_SetBindAddress((static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                           (static_cast<uint32_t>(b[2]) << 8) | b[3]);
    }

    char machine[256];
    if (WINS_MachineName(machine, sizeof(machine))) Lan_NameHostAfterMachine(machine);

    // With port 0 a failed bind comes back as -1 instead of ending in Sys_FatalError, so start-up
    // can carry on without IPX.
    ipx_control_slot = WIPX_CreateSocket(0);
    if (ipx_control_slot == -1) {
        Console_Print("WIPX_Init: Unable to open control socket\n");
        winsock_users--;
        return -1;
    }

    std::memset(&ipx_broadcast_address, 0, sizeof(ipx_broadcast_address));
    ipx_broadcast_address.family = NET_FAMILY_IPX;
    // Bytes 4 to 9 are the node, and all ones addresses every node. The network in bytes 0 to 3
    // stays zero.
    std::memset(ipx_broadcast_address.data + 4, 0xFF, 6);
    WIPX_SetAddressPort(&ipx_broadcast_address, net_listen_port);

    net_address_t own;
    WIPX_QuerySocketAddress(ipx_control_slot, &own);
    Str_CopyBounded(ipx_address_text, WIPX_FormatAddress(&own), sizeof(ipx_address_text));
    // The formatted text is network:node:port, so cutting at the last colon drops the port and
    // keeps network:node.
    if (char* colon = Str_FindLastChar(ipx_address_text, ':')) *colon = '\0';

    Console_Print("Winsock IPX Initialized\n");
    ipx_ready = 1;
    return ipx_control_slot;
}

void WIPX_Cleanup() {
    WIPX_Listen(0);
    if (ipx_control_slot != -1) WIPX_DestroySocket(ipx_control_slot);
    ipx_control_slot = -1;
    ipx_ready = 0;
    if (winsock_users > 0) winsock_users--;
}

// Opens or closes the accept socket. Repeating the current state does nothing, so WIPX_Cleanup can
// call it with 0 whether or not listening was on.
void WIPX_Listen(int on) {
    if (on) {
        if (ipx_accept_slot != -1) return;
        ipx_accept_slot = WIPX_CreateSocket(net_listen_port);
        if (ipx_accept_slot == -1) Sys_FatalError("WIPX_Listen: Unable to open accept socket\n");
        return;
    }
    if (ipx_accept_slot == -1) return;
    WIPX_DestroySocket(ipx_accept_slot);
    ipx_accept_slot = -1;
}

// Takes the lowest free slot and returns its index, or -1 when the table is full or no socket can
// be opened.
int WIPX_CreateSocket(int port) {
    int slot = 0;
    while (slot < IPX_SOCKET_SLOTS && ipx_socket_slots[slot] != -1) slot++;
    if (slot == IPX_SOCKET_SLOTS) return -1;

    int fd = IPX_OpenSocket();
    if (fd == -1) return -1;
    net_address_t local;
    std::memset(&local, 0, sizeof(local));
    local.family = NET_FAMILY_IPX;
    WIPX_SetAddressPort(&local, port);
    ipx_address_t bind_to;
    ToPlatform(&local, &bind_to);
    if (IPX_Bind(fd, &bind_to) != 0) {
        IPX_CloseSocket(fd);
        // As with UDP: only a port the user chose is fatal.
        if (port == 0) return -1;
        Sys_FatalError("Winsock IPX bind failed\n");
    }
    // The slot is claimed only after the bind succeeds, so a failed attempt leaves it free. The
    // counter restarts at 0 because the slot may have served an earlier socket.
    ipx_socket_slots[slot] = fd;
    ipx_send_counters[slot] = 0;
    return slot;
}

int WIPX_DestroySocket(int slot) {
    if (!ValidSlot(slot)) return -1;
    IPX_CloseSocket(ipx_socket_slots[slot]);
    ipx_socket_slots[slot] = -1;
    return 0;
}

// Only checks for waiting data. It returns the accept slot for the caller to read from, or -1 when
// not listening or nothing has arrived.
int WIPX_PollIncoming() {
    if (ipx_accept_slot == -1) return -1;
    int waiting = IPX_BytesWaiting(ipx_socket_slots[ipx_accept_slot]);
    if (waiting < 0) Sys_FatalError("WIPX: ioctlsocket (FIONREAD) failed\n");
    return waiting > 0 ? ipx_accept_slot : -1;
}

int WIPX_ReceiveFrom(int slot, uint8_t* buffer, int maximum, net_address_t* sender) {
    if (!ValidSlot(slot) || maximum < 0) return 0;
    if (maximum > NET_MESSAGE_CAPACITY) maximum = NET_MESSAGE_CAPACITY;
    ipx_address_t from;
    // The extra IPX_COUNTER_SIZE bytes make room for the counter, so a payload of the full maximum
    // still fits.
    int n = IPX_ReceiveFrom(ipx_socket_slots[slot], packet_buffer, maximum + IPX_COUNTER_SIZE, &from);
    // On this path neither buffer nor sender is written, so callers must check for 0 before using
    // them.
    if (n <= IPX_COUNTER_SIZE) return 0; // errors, nothing, or the counter alone
    FromPlatform(&from, sender);
    std::memcpy(buffer, packet_buffer + IPX_COUNTER_SIZE, n - IPX_COUNTER_SIZE);
    return n - IPX_COUNTER_SIZE;
}

int WIPX_SendTo(int slot, const uint8_t* buffer, int length, const net_address_t* address) {
    if (!ValidSlot(slot) || address->family != NET_FAMILY_IPX) return -1;
    if (length < 0 || length > NET_MESSAGE_CAPACITY) return -1;
    // The counter moves on before the send is tried, so a failed send uses up a number too. It is
    // written low byte first: 258 goes out as 02 01 00 00.
    uint32_t counter = ipx_send_counters[slot]++;
    packet_buffer[0] = static_cast<uint8_t>(counter);
    packet_buffer[1] = static_cast<uint8_t>(counter >> 8);
    packet_buffer[2] = static_cast<uint8_t>(counter >> 16);
    packet_buffer[3] = static_cast<uint8_t>(counter >> 24);
    if (length) std::memcpy(packet_buffer + IPX_COUNTER_SIZE, buffer, length);
    ipx_address_t to;
    ToPlatform(address, &to);
    return IPX_SendTo(ipx_socket_slots[slot], packet_buffer, length + IPX_COUNTER_SIZE, &to);
}

int WIPX_SendBroadcast(int slot, const uint8_t* buffer, int length) {
    // The port in force now: "port" may have changed it since the start-up.
    WIPX_SetAddressPort(&ipx_broadcast_address, net_listen_port);
    return WIPX_SendTo(slot, buffer, length, &ipx_broadcast_address);
}

// Returns a static buffer that the next call overwrites, so copy the text to keep it. The longest
// result is 8 + 1 + 12 + 1 + 5 = 27 characters, which fits with its terminator.
const char* WIPX_FormatAddress(const net_address_t* address) {
    static char text[32];
    const uint8_t* a = address->data;
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%u", a[0], a[1], a[2], a[3], a[4],
                  a[5], a[6], a[7], a[8], a[9], static_cast<unsigned>(WIPX_AddressPort(address)));
    return text;
}

int WIPX_AddressName(const net_address_t* address, char* out, int size) {
    Str_CopyBounded(out, WIPX_FormatAddress(address), static_cast<size_t>(size));
    return 0;
}

// Expects 8 hex digits, a colon, 12 hex digits, a colon and an optional decimal port. If nothing
// follows the last colon, net_listen_port is used. On failure, out may already be partly filled.
int WIPX_ParseAddress(const char* text, net_address_t* out) {
    std::memset(out, 0, sizeof(*out));
    out->family = NET_FAMILY_IPX;
    size_t length = std::strlen(text);
    if (length < 22 || text[8] != ':' || text[21] != ':') return -1;
    for (int i = 0; i < 4; i++) {
        if (!ReadHexPair(text + 2 * i, out->data + i)) return -1;
    }
    for (int i = 0; i < 6; i++) {
        if (!ReadHexPair(text + 9 + 2 * i, out->data + 4 + i)) return -1;
    }
    const char* c = text + 22;
    int port = net_listen_port;
    if (*c) {
        int digits = 0;
        port = 0;
        while (*c >= '0' && *c <= '9') {
            // Five digits are enough for 65535, and the limit keeps port at 99999 or less, so it
            // can't overflow before the range check.
            if (++digits > 5) return -1;
            port = port * 10 + (*c++ - '0');
        }
        if (*c != '\0' || port > 65535) return -1;
    }
    WIPX_SetAddressPort(out, port);
    return 0;
}

// The length alone picks the form: 12 characters are a node, which gets network 00000000; 21 are
// network:node; 22 to 27 are a full address with up to five port digits. WIPX_ParseAddress then
// checks the characters.
int WIPX_ResolveName(const char* text, net_address_t* out) {
    char full[32];
    size_t length = std::strlen(text);
    if (length == 12)
        std::snprintf(full, sizeof(full), "00000000:%s:%u", text, static_cast<unsigned>(net_listen_port));
    else if (length == 21)
        std::snprintf(full, sizeof(full), "%s:%u", text, static_cast<unsigned>(net_listen_port));
    else if (length >= 22 && length <= 27)
        Str_CopyBounded(full, text, sizeof(full));
    else
        return -1;
    return WIPX_ParseAddress(full, out);
}

// The result is 0 in every case. An invalid slot or a failed query shows only as an all-zero
// address in out.
int WIPX_QuerySocketAddress(int slot, net_address_t* out) {
    std::memset(out, 0, sizeof(*out));
    out->family = NET_FAMILY_IPX;
    if (!ValidSlot(slot)) return 0;
    ipx_address_t own;
    if (IPX_GetSocketAddress(ipx_socket_slots[slot], &own) == 0) FromPlatform(&own, out);
    return 0;
}

// Returns 0 for the same address and port, 1 when only the port differs, and -1 for a different
// family, network or node.
int WIPX_CompareAddresses(const net_address_t* a, const net_address_t* b) {
    if (a->family != b->family) return -1;
    // Kept on purpose: networks whose first byte is 0 are not compared.
    if (a->data[0] && b->data[0] && std::memcmp(a->data, b->data, 4) != 0) return -1;
    if (std::memcmp(a->data + 4, b->data + 4, 6) != 0) return -1;
    if (std::memcmp(a->data + 10, b->data + 10, 2) != 0) return 1;
    return 0;
}

// The port sits in bytes 10 and 11, high byte first: 26000 is stored as 0x65, 0x90, and reads back
// as 101 * 256 + 144.
int WIPX_AddressPort(const net_address_t* address) { return (address->data[10] << 8) | address->data[11]; }

int WIPX_SetAddressPort(net_address_t* address, int port) {
    address->data[10] = static_cast<uint8_t>(port >> 8);
    address->data[11] = static_cast<uint8_t>(port);
    return 0;
}
