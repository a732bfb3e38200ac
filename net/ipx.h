// The IPX LAN driver ("Winsock IPX"), on the emulated IPX sockets of the platform layer.
#pragma once

#include <cstdint>

#include "net/net.h"

constexpr int IPX_SOCKET_SLOTS = 18;
constexpr int IPX_COUNTER_SIZE = 4;
// Room for a full message and its counter: 8192 + 4 = 8196 bytes.
constexpr int IPX_PACKET_SIZE = NET_MESSAGE_CAPACITY + IPX_COUNTER_SIZE;

extern int ipx_socket_slots[IPX_SOCKET_SLOTS]; // OS socket of each slot, -1 = free
// Has as many entries as ipx_socket_slots, so one slot number indexes both arrays.
extern uint32_t ipx_send_counters[IPX_SOCKET_SLOTS];
extern int ipx_control_slot;
extern int ipx_accept_slot;
extern net_address_t ipx_broadcast_address;
extern int ipx_ready;

// These functions fill the "Winsock IPX" row of lan_transports in net_main.cpp, so a changed
// signature must still match its pointer in lan_transport_t.
int WIPX_Init();
void WIPX_Cleanup();
void WIPX_Listen(int on);
int WIPX_CreateSocket(int port);
int WIPX_DestroySocket(int slot);
int WIPX_PollIncoming();
int WIPX_ReceiveFrom(int slot, uint8_t* buffer, int maximum, net_address_t* sender);
int WIPX_SendTo(int slot, const uint8_t* buffer, int length, const net_address_t* address);
int WIPX_SendBroadcast(int slot, const uint8_t* buffer, int length);
// By the table's contract the text sits in a static buffer: copy it before formatting a second
// address.
const char* WIPX_FormatAddress(const net_address_t* address);
int WIPX_ParseAddress(const char* text, net_address_t* out);
int WIPX_QuerySocketAddress(int slot, net_address_t* out);
int WIPX_AddressName(const net_address_t* address, char* out, int size);
int WIPX_ResolveName(const char* text, net_address_t* out);
int WIPX_CompareAddresses(const net_address_t* a, const net_address_t* b);
int WIPX_AddressPort(const net_address_t* address);
int WIPX_SetAddressPort(net_address_t* address, int port);
