// The UDP LAN driver ("Winsock TCPIP").
#pragma once

#include <cstdint>

#include "net/net.h"

// The machine's IPv4 address, network order; 0 until known.
extern uint32_t udp_own_address;
// "-ip": every socket is bound to it (network order); 0 binds to any address.
extern uint32_t udp_bind_address;
// "-brandle": the outside proxy's address, network order; 0 = none.
extern uint32_t proxy_address;
extern int udp_control_socket;
extern int udp_accept_socket;
extern int udp_broadcast_socket;
extern net_address_t udp_broadcast_address;
extern int tcpip_ready;

int WINS_Init();
void WINS_Cleanup();
void WINS_Listen(int on);
int WINS_CreateSocket(int port);
int WINS_DestroySocket(int socket);
int WINS_PollIncoming();
int WINS_ReceiveFrom(int socket, uint8_t* buffer, int maximum, net_address_t* sender);
int WINS_SendTo(int socket, const uint8_t* buffer, int length, const net_address_t* address);
int WINS_SendBroadcast(int socket, const uint8_t* buffer, int length);
const char* WINS_FormatAddress(const net_address_t* address);
int WINS_ParseAddress(const char* text, net_address_t* out);
int WINS_QuerySocketAddress(int socket, net_address_t* out);
int WINS_AddressName(const net_address_t* address, char* out, int size);
int WINS_ResolveName(const char* text, net_address_t* out);
int WINS_ParsePartialAddress(const char* text, net_address_t* out);
int WINS_CompareAddresses(const net_address_t* a, const net_address_t* b);
int WINS_AddressPort(const net_address_t* address);
int WINS_SetAddressPort(net_address_t* address, int port);
void WINS_LookupLocalAddress();
// The dotted address after "-ip" or "-brandle" (network order), 0 when the option is absent;
// fatal when its value is missing or not an address.
uint32_t WINS_AddressOption(const char* option);
// The machine name (gethostname); false when it cannot be read.
bool WINS_MachineName(char* out, int size);

// Where broadcasts go (host order); 255.255.255.255 unless a test keeps them on loopback.
void WINS_SetBroadcastTarget(uint32_t address);

// Building and reading IPv4 addresses (address in network order, port in host order).
void WINS_MakeAddress(net_address_t* out, uint32_t address, int port);
uint32_t WINS_AddressOf(const net_address_t* address);
