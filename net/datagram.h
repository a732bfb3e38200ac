// The datagram driver: reliable and unreliable streams over the LAN drivers, and its control
// protocol (connect, accept, queries, remote console, ban).
#pragma once

#include <cstddef>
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

// Control datagrams: the connectionless requests and answers on a server's accept socket.
constexpr const char* DGRAM_GAME_NAME = "MORVEK";
enum : int {
    CTL_CONNECT = 0x01,
    CTL_SERVER_QUERY = 0x02,
    CTL_PLAYER_QUERY = 0x03,
    CTL_RULE_QUERY = 0x04,
    CTL_REMOTE_COMMAND = 0x05,
    CTL_CONNECT_ACCEPTED = 0x81,
    CTL_CONNECT_REFUSED = 0x82,
    CTL_SERVER_ANSWER = 0x83,
    CTL_PLAYER_ANSWER = 0x84,
    CTL_RULE_ANSWER = 0x85,
    CTL_REMOTE_OUTPUT = 0x86,
};
// What this program says about itself when it connects, and as a server when it accepts.
constexpr int DGRAM_OWN_KIND = CLIENT_KIND_CALYRIX;
constexpr int DGRAM_OWN_VERSION = 39;
// Control datagrams one accept socket answers before the frame goes on: a query flood delays
// connects by a frame, never starves them.
constexpr int DGRAM_CONTROL_PER_FRAME = 256;
// A connection this young from the same address and port makes a connect request a repeat.
constexpr double DGRAM_REPEAT_CONNECT_SECONDS = 2.0;
// The client's wait for an answer to one connect request, and the requests it sends.
constexpr double DGRAM_CONNECT_WAIT_SECONDS = 2.5;
constexpr int DGRAM_CONNECT_TRIES = 3;
// Where the join-password refusal sends players.
constexpr const char* DGRAM_PASSWORD_HELP_URL = "https://morvek.invalid/password";
// Polls a "test", "test2" or "rcon" probe gets.
constexpr int DGRAM_PROBE_TRIES = 20;

// The reply being built for a remote console command, and whether one is being answered.
extern sizebuf rcon_reply;
extern int rcon_capture_active;
// A proxy-kind client is connected.
extern int proxy_connected;
// The one ban: an IPv4 address already ANDed with its mask (network order), 0 for none.
extern uint32_t ban_address;
extern uint32_t ban_netmask;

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
// The "net_stats" counters zero.
void Datagram_ResetState();
// No remote console reply being built or captured, no proxy client, no ban, no probe running
// (its socket closed); the probes' poll tasks are dropped by NET_ResetState, which calls this.
void Control_ResetState();

void Datagram_SendNextFragment(KSocket* socket);
void Datagram_ResendFragment(KSocket* socket);
// Takes a ":port" suffix off a host text (in place) into net_listen_port.
void Datagram_TakePortSuffix(char* host);

// The control protocol, per LAN driver (index into lan_transports).
KSocket* Datagram_ConnectOnLan(int lan_index, const char* host);
KSocket* Datagram_AnswerControl(int lan_index);
void Datagram_SearchHostsOnLan(int lan_index, int send_phase);
void Datagram_SendReject(int lan_index, const char* reason, int socket, const net_address_t* address);
// Registers "ban", "test", "test2" and "rcon".
void Datagram_RegisterControlCommands();
// True when the text begins with three dotted numbers (0..255, one to three digits each), given
// back; the numbers are left alone otherwise.
bool Datagram_ParseThreeNumbers(const char* text, int numbers[3]);
// The proxy kind skips the join password, may "tell" and is never muted: only the "-brandle"
// address may be it, whatever kind byte a client sends.
bool Datagram_IsProxyAddress(const net_address_t& address);
bool Datagram_IsProxyConnection(const KSocket* connection);
// The address a player answer shows: "a.b.c.xxx" for a dotted address, "LOCAL" as it is, any
// other text up to its first ':' followed by ":xxxxxxxxxxxx"; the whole text under "-noipmask".
void Datagram_MaskedAddress(const char* address_text, char* out, size_t size);
