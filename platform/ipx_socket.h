// IPX datagram sockets emulated on UDP. Socket number s is UDP port (s + 4096) mod 65536;
// every machine is on network 0 and its node is its IPv4 address followed by two zero bytes;
// node ff:ff:ff:ff:ff:ff is a UDP broadcast. The UDP payload is the IPX payload unchanged.
#pragma once

#include <cstdint>

constexpr int IPX_UDP_PORT_OFFSET = 4096;
constexpr int IPX_ADDRESS_SIZE = 14;

// network (4 bytes), node (6), socket number (network order), as the IPX driver keeps them.
struct ipx_address_t {
    uint8_t bytes[IPX_ADDRESS_SIZE];
};

// A nonblocking, close-on-exec, broadcast-capable socket; -1 on failure.
int IPX_OpenSocket();
void IPX_CloseSocket(int socket);
// Binds to the socket number in `address` (0: any free one); network and node are ignored.
int IPX_Bind(int socket, const ipx_address_t* address);
// Bytes received, 0 for nothing (would block, refused, interrupted), -1 for another error.
// A datagram longer than `maximum` is dropped whole.
int IPX_ReceiveFrom(int socket, uint8_t* buffer, int maximum, ipx_address_t* sender);
// Bytes sent, 0 when it would block, -1 for an error.
int IPX_SendTo(int socket, const uint8_t* buffer, int length, const ipx_address_t* address);
// The size of the next waiting datagram (0 when none); -1 when the query fails.
int IPX_BytesWaiting(int socket);
// The socket's own address: network 0, this machine's node, its socket number.
int IPX_GetSocketAddress(int socket, ipx_address_t* out);

// Tests keep everything on loopback: the address sockets bind to and that serves as this
// machine's node (host order, 0 = any address and the machine's own), and the broadcast target.
void IPX_SetBindAddress(uint32_t address);
void IPX_SetBroadcastTarget(uint32_t address);
