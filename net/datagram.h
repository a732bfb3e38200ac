// The datagram driver: reliable and unreliable streams over the LAN drivers, and its control
// protocol (connect, accept, queries, remote console, ban).
#pragma once

#include <cstdint>

#include "core/msg.h"
#include "net/net.h"

constexpr int RCON_REPLY_SIZE = 8192;

constexpr int DGRAM_HEADER_SIZE = 8;
constexpr int DGRAM_MAX_PAYLOAD = 1024;
constexpr int DGRAM_MAX_DATAGRAM = DGRAM_HEADER_SIZE + DGRAM_MAX_PAYLOAD;
constexpr uint32_t DGRAM_LENGTH_MASK = 0x0000FFFF;
constexpr uint32_t DGRAM_FLAGS_MASK = 0xFFFF0000;
constexpr uint32_t DGRAM_DATA = 0x00010000;
constexpr uint32_t DGRAM_ACK = 0x00020000;
constexpr uint32_t DGRAM_END_OF_MESSAGE = 0x00080000;
constexpr uint32_t DGRAM_UNRELIABLE = 0x00100000;
constexpr uint32_t DGRAM_CONTROL = 0x80000000;
constexpr int DGRAM_PROTOCOL_VERSION = 3;
constexpr double DGRAM_RESEND_SECONDS = 1.0;

// The reply being built for a remote console command, and whether one is being answered.
extern sizebuf rcon_reply;
extern int rcon_capture_active;
// A proxy-kind client is connected.
extern int proxy_connected;

// This driver's index in net_transports (server-list entries of the datagram driver carry it).
extern int datagram_driver_index;

// Counters shown by "net_stats".
extern int packetsSent;
extern int packetsReSent;
extern int packetsReceived;
extern int receivedDuplicateCount;
extern int shortPacketCount;
extern int droppedDatagrams;

// The slots of "Datagram" in net_transports.
int Datagram_Startup();
void Datagram_SetListening(int on);
void Datagram_SearchHosts(int send_phase);
KSocket* Datagram_OpenConnection(const char* host);
KSocket* Datagram_TakeNewConnection();
int Datagram_ReceiveMessage(KSocket* socket);
int Datagram_SendReliable(KSocket* socket, sizebuf* message);
int Datagram_SendUnreliable(KSocket* socket, sizebuf* message);
int Datagram_CanSendReliable(KSocket* socket);
int Datagram_AlwaysCanSend(KSocket* socket);
void Datagram_CloseConnection(KSocket* socket);
void Datagram_Cleanup();

void Datagram_SendNextFragment(KSocket* socket);
void Datagram_ResendFragment(KSocket* socket);
// Takes a ":port" suffix off a host text (in place) into net_listen_port.
void Datagram_TakePortSuffix(char* host);

// The control protocol, per LAN driver (index into lan_transports).
KSocket* Datagram_ConnectOnLan(int lan_index, const char* host);
KSocket* Datagram_AnswerControl(int lan_index);
void Datagram_SearchHostsOnLan(int lan_index, int send_phase);
// Registers "ban", "test", "test2" and "rcon".
void Datagram_RegisterControlCommands();
