// The UDP LAN driver over POSIX sockets: nonblocking datagram sockets, the machine's own
// address, one broadcast socket, and the address texts and parsers.
#include "net/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/common.h"
#include "core/console.h"
#include "core/sys/sys.h"
#include "net/lan.h"

// Wraps nonblocking IPv4 datagram sockets in small calls that trade in net_address_t, whose data
// holds two port bytes and then four address bytes, both in network order. WINS_Init reads the
// options, opens the control socket and builds the broadcast address; WINS_Listen opens and closes
// the accept socket that WINS_PollIncoming watches. Sending and receiving return a byte count, 0
// when nothing could be done just now, and -1 on a real error. The own address, bind address and
// broadcast socket are shared state that socket creation, the parsers and the broadcasts read.
uint32_t udp_own_address;
uint32_t udp_bind_address;
uint32_t proxy_address;
// -1 marks a socket as not open, here and in the two below; 0 would be a valid descriptor.
int udp_control_socket = -1;
int udp_accept_socket = -1;
int udp_broadcast_socket = -1;
net_address_t udp_broadcast_address;
int tcpip_ready;

namespace {

// WINS_Init passes the current value back to WINS_SetBroadcastTarget, so a target set before the
// start-up survives it.
uint32_t broadcast_target = INADDR_BROADCAST; // host order

// No byte swapping is needed, as both forms keep port and address in network order; memcpy avoids
// any alignment demand on the byte array.
void ToSockaddr(const net_address_t* address, sockaddr_in* out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    std::memcpy(&out->sin_port, address->data, 2);
    std::memcpy(&out->sin_addr.s_addr, address->data + 2, 4);
}

void FromSockaddr(const sockaddr_in* in, net_address_t* out) {
    std::memset(out, 0, sizeof(*out));
    out->family = NET_FAMILY_IPV4;
    std::memcpy(out->data, &in->sin_port, 2);
    std::memcpy(out->data + 2, &in->sin_addr.s_addr, 4);
}

} // namespace

uint32_t WINS_AddressOption(const char* option) {
    int i = COM_FindArg(option);
    if (!i) return 0;
    if (i + 1 >= com_argc) Sys_FatalError("NET_Init: you must specify an IP address after %s", option);
    in_addr parsed;
    if (inet_pton(AF_INET, com_argv[i + 1], &parsed) != 1) Sys_FatalError("%s is not a valid IP address", com_argv[i + 1]);
    return parsed.s_addr;
}

namespace {

// Reads the bytes in memory order, which for a network-order address is already the order of the
// dotted text.
void FormatDotted(uint32_t address, char* out, size_t size) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// An interrupted call counts as "not now" too, so it never looks like a broken socket.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

// The address goes in as it is, while the port is swapped here; passing a host-order address would
// reverse its octets on little-endian machines.
void WINS_MakeAddress(net_address_t* out, uint32_t address, int port) {
    std::memset(out, 0, sizeof(*out));
    out->family = NET_FAMILY_IPV4;
    uint16_t net_port = htons(static_cast<uint16_t>(port));
    std::memcpy(out->data, &net_port, 2);
    std::memcpy(out->data + 2, &address, 4);
}

uint32_t WINS_AddressOf(const net_address_t* address) {
    uint32_t value;
    std::memcpy(&value, address->data + 2, 4);
    return value;
}

void WINS_SetBroadcastTarget(uint32_t address) {
    broadcast_target = address;
    WINS_MakeAddress(&udp_broadcast_address, htonl(broadcast_target), net_listen_port);
}

// Takes the first IPv4 interface that is up and not loopback. An address already known, from "-ip"
// or an earlier call, is kept; when nothing suits, it stays 0 and a later call tries again.
void WINS_LookupLocalAddress() {
    if (udp_own_address) return;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family test.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        udp_own_address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        FormatDotted(udp_own_address, tcpip_address_text, sizeof(tcpip_address_text));
        break;
    }
    freeifaddrs(list);
}

bool WINS_MachineName(char* out, int size) {
    if (size < 1 || gethostname(out, static_cast<size_t>(size)) != 0) return false;
    // gethostname need not terminate a name that it had to cut short.
    out[size - 1] = '\0';
    return true;
}

// Returns the control socket, or -1 when the driver is unusable. Each failure after the user count
// was raised lowers it again.
int WINS_Init() {
    winsock_loaded = 1;
    if (COM_FindArg("-noudp")) return -1;
    winsock_users++;

    char machine[256];
    if (!WINS_MachineName(machine, sizeof(machine))) {
        Console_DevPrint("Winsock TCP/IP Initialization failed.\n");
        winsock_users--;
        return -1;
    }
    Lan_NameHostAfterMachine(machine);

    // Must precede the first WINS_CreateSocket, which binds to this address.
    udp_bind_address = WINS_AddressOption("-ip");
    if (udp_bind_address) {
        udp_own_address = udp_bind_address;
        // The index after "-ip" is known to exist, since WINS_AddressOption has just read and
        // parsed it.
        Str_CopyBounded(tcpip_address_text, com_argv[COM_FindArg("-ip") + 1], sizeof(tcpip_address_text));
    } else {
        // Zero lets WINS_LookupLocalAddress fill in the real address later.
        udp_own_address = 0;
        Str_CopyBounded(tcpip_address_text, "INADDR_ANY", sizeof(tcpip_address_text));
    }
    proxy_address = WINS_AddressOption("-brandle");

    // Port 0 asks the system for any free port, and makes a failed bind return -1 instead of being
    // fatal.
    udp_control_socket = WINS_CreateSocket(0);
    if (udp_control_socket == -1) {
        Console_Print("WINS_Init: Unable to open control socket\n");
        winsock_users--;
        return -1;
    }
    WINS_SetBroadcastTarget(broadcast_target);
    Console_Print("Winsock TCP/IP Initialized\n");
    tcpip_ready = 1;
    return udp_control_socket;
}

void WINS_Cleanup() {
    WINS_Listen(0);
    if (udp_control_socket != -1) WINS_DestroySocket(udp_control_socket);
    udp_control_socket = -1;
    tcpip_ready = 0;
    if (winsock_users > 0) winsock_users--;
}

// Repeating a call with the same state does nothing, so there is at most one accept socket.
void WINS_Listen(int on) {
    if (on) {
        if (udp_accept_socket != -1) return;
        WINS_LookupLocalAddress();
        udp_accept_socket = WINS_CreateSocket(net_listen_port);
        if (udp_accept_socket == -1) Sys_FatalError("WINS_Listen: Unable to open accept socket\n");
        return;
    }
    if (udp_accept_socket == -1) return;
    WINS_DestroySocket(udp_accept_socket);
    udp_accept_socket = -1;
}

int WINS_CreateSocket(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -1;
    net_address_t local;
    // A bind address of 0 is INADDR_ANY, which accepts traffic on every interface.
    WINS_MakeAddress(&local, udp_bind_address, port);
    sockaddr_in address;
    ToSockaddr(&local, &address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        // A socket on any free port is opened for peers' requests: its failure is theirs to
        // handle. A port the user chose is the server's own and stays fatal.
        if (port == 0) return -1;
        Sys_FatalError("Unable to bind to %s", WINS_FormatAddress(&local));
    }
    return fd;
}

int WINS_DestroySocket(int socket) {
    // The system may reuse the descriptor number. Forgetting it here makes the next broadcast
    // enable SO_BROADCAST afresh and lets another socket take over the role.
    if (socket == udp_broadcast_socket) udp_broadcast_socket = -1;
    return close(socket);
}

int WINS_PollIncoming() {
    if (udp_accept_socket == -1) return -1;
    uint8_t peek[4096];
    // MSG_PEEK leaves the datagram queued for WINS_ReceiveFrom. Only the sign of the result
    // matters, so a datagram longer than the buffer is still reported, and so is an empty one.
    if (recv(udp_accept_socket, peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT) >= 0) return udp_accept_socket;
    return -1;
}

// Returns the datagram's length, 0 when none is waiting, or -1 on error; sender is written only
// with a positive length.
int WINS_ReceiveFrom(int socket, uint8_t* buffer, int maximum, net_address_t* sender) {
    for (;;) {
        sockaddr_in from;
        socklen_t from_length = sizeof(from);
        std::memset(&from, 0, sizeof(from));
        // MSG_TRUNC makes the result the datagram's real length: with a maximum of 1024, one of
        // 1400 bytes gives 1400 and is recognised as too long.
        ssize_t n = recvfrom(socket, buffer, static_cast<size_t>(maximum), MSG_TRUNC | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            // A refusal reports an earlier datagram that found no listener, not a failure of this
            // socket.
            if (WouldBlock(errno) || errno == ECONNREFUSED) return 0;
            return -1;
        }
        // A datagram longer than the caller takes is dropped whole, never passed on cut short;
        // an empty one says nothing. Either way the next one is read.
        if (n > maximum || n == 0) continue;
        FromSockaddr(&from, sender);
        return static_cast<int>(n);
    }
}

// A result of 0 means the datagram was not sent; nothing is queued for a retry here.
int WINS_SendTo(int socket, const uint8_t* buffer, int length, const net_address_t* address) {
    if (address->family != NET_FAMILY_IPV4 || length < 0) return -1;
    sockaddr_in to;
    ToSockaddr(address, &to);
    ssize_t n = sendto(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                       sizeof(to));
    if (n < 0) {
        if (WouldBlock(errno) || errno == ECONNREFUSED) return 0;
        return -1;
    }
    return static_cast<int>(n);
}

// The first socket to broadcast becomes the only one allowed to, until WINS_DestroySocket releases
// it.
int WINS_SendBroadcast(int socket, const uint8_t* buffer, int length) {
    if (udp_broadcast_socket != -1 && socket != udp_broadcast_socket)
        Sys_FatalError("Attempted to use multiple broadcasts sockets\n");
    if (udp_broadcast_socket == -1) {
        WINS_LookupLocalAddress();
        int on = 1;
        if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            Console_Print("Unable to make socket broadcast capable\n");
            return -1;
        }
        // Set only after the option took effect, so a failed attempt can be repeated.
        udp_broadcast_socket = socket;
    }
    // The port in force now: "port" may have changed it since the start-up.
    WINS_SetAddressPort(&udp_broadcast_address, net_listen_port);
    return WINS_SendTo(socket, buffer, length, &udp_broadcast_address);
}

const char* WINS_FormatAddress(const net_address_t* address) {
    static char text[32];
    uint32_t ip = WINS_AddressOf(address);
    const auto* b = reinterpret_cast<const uint8_t*>(&ip);
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], WINS_AddressPort(address));
    return text;
}

int WINS_AddressName(const net_address_t* address, char* out, int size) {
    Str_CopyBounded(out, WINS_FormatAddress(address), static_cast<size_t>(size));
    return 0;
}

// Strict form: four octets and an optional port, with nothing after them. On failure out stays
// zeroed.
int WINS_ParseAddress(const char* text, net_address_t* out) {
    std::memset(out, 0, sizeof(*out));
    uint32_t value = 0;
    const char* c = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0 && *c++ != '.') return -1;
        int digits = 0, octet = 0;
        while (*c >= '0' && *c <= '9') {
            // The digit limit caps the number at 999, so it cannot overflow before the range check
            // below.
            if (++digits > 3) return -1;
            octet = octet * 10 + (*c++ - '0');
        }
        if (digits == 0 || octet > 255) return -1;
        value = (value << 8) | static_cast<uint32_t>(octet);
    }
    int port = net_listen_port;
    if (*c == ':') {
        c++;
        int digits = 0;
        port = 0;
        while (*c >= '0' && *c <= '9') {
            if (++digits > 5) return -1;
            port = port * 10 + (*c++ - '0');
        }
        if (digits == 0 || port > 65535) return -1;
    }
    if (*c != '\0') return -1;
    WINS_MakeAddress(out, htonl(value), port);
    return 0;
}

int WINS_QuerySocketAddress(int socket, net_address_t* out) {
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    socklen_t length = sizeof(local);
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    FromSockaddr(&local, out);
    uint32_t ip = local.sin_addr.s_addr;
    // A wildcard or loopback address is of no use to a peer, so the machine's own address replaces
    // it; the port stays.
    if (ip == htonl(INADDR_ANY) || ip == htonl(INADDR_LOOPBACK)) std::memcpy(out->data + 2, &udp_own_address, 4);
    return 0;
}

int WINS_ParsePartialAddress(const char* text, net_address_t* out) {
    constexpr size_t COPY_SIZE = 256; // "." and at most 254 characters
    char copy[COPY_SIZE];
    size_t length = std::strlen(text);
    if (length > COPY_SIZE - 2) return -1;
    if (text[0] == '.') {
        Str_CopyBounded(copy, text, sizeof(copy));
    } else {
        // The leading dot gives every part the same shape, so the loop below needs no special
        // first case.
        copy[0] = '.';
        std::memcpy(copy + 1, text, length + 1);
    }

    uint32_t value = 0, mask = 0xFFFFFFFFu;
    int parts = 0;
    const char* c = copy;
    while (*c == '.') {
        c++;
        if (++parts > 4) return -1;
        int digits = 0, number = 0;
        while (*c >= '0' && *c <= '9') {
            if (++digits > 3) return -1;
            number = number * 10 + (*c++ - '0');
        }
        if (*c != '\0' && *c != '.' && *c != ':') return -1;
        if (number > 255) return -1;
        value = (value << 8) + static_cast<uint32_t>(number);
        // Each part given frees eight low bits of the own address: one part leaves 0xFFFFFF00,
        // four leave 0, so a full address ignores the own one.
        mask <<= 8;
    }
    int port = net_listen_port;
    if (*c == ':') {
        port = Str_ToInt(c + 1);
        if (port < 0 || port > 65535) return -1;
    }
    uint32_t own = ntohl(udp_own_address);
    WINS_MakeAddress(out, htonl((own & mask) | value), port);
    return 0;
}

int WINS_ResolveName(const char* text, net_address_t* out) {
    // A leading digit selects the numeric parser, so a host name that starts with one is never
    // looked up.
    if (text[0] >= '0' && text[0] <= '9') return WINS_ParsePartialAddress(text, out);
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The lookup may block while the resolver waits for an answer. Only the first IPv4 result is
    // used.
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return -1;
    uint32_t ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    WINS_MakeAddress(out, ip, net_listen_port);
    return 0;
}

// Returns 0 for the same address and port, 1 for the same address with another port, and -1
// otherwise.
int WINS_CompareAddresses(const net_address_t* a, const net_address_t* b) {
    if (a->family != b->family) return -1;
    if (std::memcmp(a->data + 2, b->data + 2, 4) != 0) return -1;
    if (std::memcmp(a->data, b->data, 2) != 0) return 1;
    return 0;
}

int WINS_AddressPort(const net_address_t* address) {
    uint16_t port;
    std::memcpy(&port, address->data, 2);
    return ntohs(port);
}

int WINS_SetAddressPort(net_address_t* address, int port) {
    uint16_t net_port = htons(static_cast<uint16_t>(port));
    std::memcpy(address->data, &net_port, 2);
    return 0;
}
