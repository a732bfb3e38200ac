/*
 * Carries IPX addressing over UDP by translating between 14-byte IPX addresses and an IPv4 address
 * with a port. Bind and send take the socket number out of an address and shift it to a port;
 * receive and the query for a socket's own address go the opposite way through FillAddress. The
 * bind address, broadcast target and discovered machine address are shared by all sockets, so the
 * two setters affect only later calls. Errors that mean nothing can be moved right now become 0,
 * other failures -1.
 */
#include "platform/ipx_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

uint32_t bind_address;                            // host order
uint32_t broadcast_target = INADDR_BROADCAST;     // host order
// Kept after the first lookup, the loopback fallback included, so an interface that comes up later
// does not change the node.
uint32_t machine_address;                         // host order, once found

// This machine's IPv4 address: the bind address, else the first interface up that is not
// loopback, else 127.0.0.1.
uint32_t NodeAddress() {
    // Tested before the cached address, so a bind address set after a lookup still wins.
    if (bind_address) return bind_address;
    if (machine_address) return machine_address;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // getifaddrs may list an interface with no address at all, hence the null test before
            // the family is read.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
            if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
            machine_address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            break;
        }
        freeifaddrs(list);
    }
    if (!machine_address) machine_address = INADDR_LOOPBACK;
    return machine_address;
}

uint16_t SocketNumberOf(const ipx_address_t* address) {
    return static_cast<uint16_t>((address->bytes[10] << 8) | address->bytes[11]);
}

uint16_t PortForSocketNumber(uint16_t number) {
    // The sum wraps at 16 bits: socket number 63488 plus 4096 is 67584, which becomes port 2048.
    return static_cast<uint16_t>((number + IPX_UDP_PORT_OFFSET) & 0xFFFF);
}

void FillAddress(ipx_address_t* out, uint32_t ipv4, uint16_t udp_port) {
    // Clearing first gives network 0 and the two zero bytes that end the node.
    std::memset(out, 0, sizeof(*out));
    out->bytes[4] = static_cast<uint8_t>(ipv4 >> 24);
    out->bytes[5] = static_cast<uint8_t>(ipv4 >> 16);
    out->bytes[6] = static_cast<uint8_t>(ipv4 >> 8);
    out->bytes[7] = static_cast<uint8_t>(ipv4);
    // The inverse of PortForSocketNumber: port 2048 minus 4096 is -2048, which the mask turns back
    // into 63488.
    uint16_t number = static_cast<uint16_t>((udp_port - IPX_UDP_PORT_OFFSET) & 0xFFFF);
    out->bytes[10] = static_cast<uint8_t>(number >> 8);
    out->bytes[11] = static_cast<uint8_t>(number);
}

bool IsBroadcastNode(const ipx_address_t* address) {
    for (int i = 4; i < 10; i++) {
        if (address->bytes[i] != 0xFF) return false;
    }
    return true;
}

bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

void IPX_SetBindAddress(uint32_t address) { bind_address = address; }
void IPX_SetBroadcastTarget(uint32_t address) { broadcast_target = address; }

int IPX_OpenSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -1;
    int on = 1;
    // The kernel refuses a send to a broadcast address unless the socket has this option.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void IPX_CloseSocket(int socket) { close(socket); }

int IPX_Bind(int socket, const ipx_address_t* address) {
    uint16_t number = SocketNumberOf(address);
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(bind_address);
    // Number 0 skips the offset, because port 0 asks the kernel for a free port while the shifted
    // value would be the fixed port 4096.
    local.sin_port = htons(number ? PortForSocketNumber(number) : 0);
    return bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 ? 0 : -1;
}

int IPX_ReceiveFrom(int socket, uint8_t* buffer, int maximum, ipx_address_t* sender) {
    for (;;) {
        sockaddr_in from;
        socklen_t from_length = sizeof(from);
        std::memset(&from, 0, sizeof(from));
        // MSG_TRUNC returns a datagram's full length even when the buffer is shorter: 600 for a
        // 600-byte datagram and a maximum of 512, which is how the test below spots it.
        ssize_t n = recvfrom(socket, buffer, static_cast<size_t>(maximum), MSG_TRUNC | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            if (Transient(errno) || errno == ECONNREFUSED) return 0;
            return -1;
        }
        if (n > maximum) continue; // dropped whole
        FillAddress(sender, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        return static_cast<int>(n);
    }
}

int IPX_SendTo(int socket, const uint8_t* buffer, int length, const ipx_address_t* address) {
    if (length < 0) return -1;
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(PortForSocketNumber(SocketNumberOf(address)));
    if (IsBroadcastNode(address)) {
        to.sin_addr.s_addr = htonl(broadcast_target);
    } else {
        uint32_t ipv4 = (static_cast<uint32_t>(address->bytes[4]) << 24) |
                        (static_cast<uint32_t>(address->bytes[5]) << 16) |
                        (static_cast<uint32_t>(address->bytes[6]) << 8) | address->bytes[7];
        to.sin_addr.s_addr = htonl(ipv4);
    }
    ssize_t n = sendto(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                       sizeof(to));
    if (n < 0) return (Transient(errno) || errno == ECONNREFUSED) ? 0 : -1;
    return static_cast<int>(n);
}

int IPX_BytesWaiting(int socket) {
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

int IPX_GetSocketAddress(int socket, ipx_address_t* out) {
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    socklen_t length = sizeof(local);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        std::memset(out, 0, sizeof(*out));
        return -1;
    }
    FillAddress(out, NodeAddress(), ntohs(local.sin_port));
    return 0;
}
