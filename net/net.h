// The engine's one networking interface: the connection pool, driver dispatch, server search,
// poll tasks and the net commands and variables.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/cvar.h"
#include "core/msg.h"

constexpr int NET_MESSAGE_CAPACITY = 8192;
constexpr int NET_ADDRESS_TEXT_MAX = 64;
constexpr int NET_DEFAULT_PORT = 26000;
constexpr int SERVER_LIST_MAX = 8;
constexpr int NET_TRANSPORT_SLOTS = 2;
constexpr int LAN_TRANSPORT_SLOTS = 8;
constexpr int HOST_TITLE_SIZE = 16;
constexpr int NET_HOST_TEXT_SIZE = 256; // a host text as connect, test and rcon take it

enum : int { CLIENT_KIND_PLAIN = 0, CLIENT_KIND_CALYRIX = 1, CLIENT_KIND_BRANDLE = 2 };
enum : int16_t { NET_FAMILY_IPV4 = 2, NET_FAMILY_IPX = 6 };

// A socket address as both LAN drivers keep it: family, then 14 bytes. IPv4: port (network
// order), address, 8 zero bytes. IPX: network (4), node (6), socket number (network order).
struct net_address_t {
    int16_t family;
    uint8_t data[14];
};
static_assert(sizeof(net_address_t) == 16);

// One connection.
struct KSocket {
    KSocket* next_socket;
    double opened_at;
    double last_receive_time;
    double sent_at; // last reliable datagram sent (resend timer)
    int32_t is_closed;
    int32_t canSend;
    int32_t fragment_due;
    int32_t driver_index;
    int32_t lan_driver_index;
    int32_t lan_socket;
    void* transport_data; // the loopback peer
    uint32_t acked_sequence;
    uint32_t sendSeq;
    uint32_t unreliable_send_seq;
    int32_t pending_length;
    uint8_t pending_data[NET_MESSAGE_CAPACITY];
    uint32_t recvSeq;
    uint32_t unreliable_recv_seq;
    int32_t inbox_length;
    uint8_t inbox_data[NET_MESSAGE_CAPACITY];
    net_address_t peer_address;
    char address_text[NET_ADDRESS_TEXT_MAX];
    uint8_t client_kind;
    uint8_t client_version;
    uint8_t client_flags;
    int32_t await_new_address;
    // Identity in traffic recordings: a serial, or the recorded number during playback.
    int32_t vcr_identity;
    // The driver side was closed by a time-out; the record stays reserved for its owner's
    // NET_CloseKSocket so a client slot never ends up holding someone else's connection.
    int32_t timed_out;
};

// A network driver.
struct net_transport_t {
    const char* label;
    int32_t ready;
    int (*startup)();
    void (*set_listening)(int on);
    void (*search_hosts)(int send_phase);
    KSocket* (*open_connection)(const char* host);
    KSocket* (*take_new_connection)();
    int (*fetch_message)(KSocket* socket);
    int (*send_reliable)(KSocket* socket, sizebuf* message);
    int (*send_unreliable)(KSocket* socket, sizebuf* message);
    int (*can_send_reliable)(KSocket* socket);
    int (*can_send_unreliable)(KSocket* socket);
    void (*close_connection)(KSocket* socket);
    void (*cleanup)();
    int32_t control_socket;
};

// A LAN driver the datagram driver runs over.
struct lan_transport_t {
    const char* label;
    int32_t ready;
    int32_t control_socket;
    int (*startup)();
    void (*cleanup)();
    void (*set_listening)(int on);
    int (*create_socket)(int port); // 0 = any free port
    int (*destroy_socket)(int socket);
    int (*connect_socket)(int socket, const net_address_t* address);
    int (*poll_incoming)();
    // Bytes, 0 for nothing, -1 for an error.
    int (*receive_datagram)(int socket, uint8_t* buffer, int maximum, net_address_t* sender);
    // Bytes, 0 when it would block, -1 for an error.
    int (*send_datagram)(int socket, const uint8_t* buffer, int length, const net_address_t* address);
    int (*send_broadcast)(int socket, const uint8_t* buffer, int length);
    const char* (*format_address)(const net_address_t* address); // a static buffer
    int (*parse_address)(const char* text, net_address_t* out);
    int (*query_socket_address)(int socket, net_address_t* out);
    int (*address_name)(const net_address_t* address, char* out, int size);
    int (*resolve_name)(const char* text, net_address_t* out);
    // -1 other host, 0 same host and port, 1 same host other port.
    int (*compare_addresses)(const net_address_t* a, const net_address_t* b);
    int (*address_port)(const net_address_t* address);
    int (*set_address_port)(net_address_t* address, int port);
};

// One answer of a server search.
struct server_entry_t {
    char host_title[HOST_TITLE_SIZE];
    char map_text[16];
    char address_text[32];
    int32_t players;
    int32_t player_limit; // 0: not given
    int32_t driver_index;
    int32_t lan_driver_index;
    net_address_t host_address;
};

// A timed routine run by NET_RunPollTasks; the records belong to their users.
struct poll_task_t {
    poll_task_t* next_task;
    double due_time;
    void (*routine)(void* argument);
    void* argument;
};

extern net_transport_t net_transports[NET_TRANSPORT_SLOTS];
extern int net_transport_count;
extern lan_transport_t lan_transports[LAN_TRANSPORT_SLOTS];
extern int lan_transport_count;
extern int net_driver_level; // the network driver being called

extern KSocket* ksocket_active_list;
extern KSocket* ksocket_free_list;

extern double net_clock;
extern sizebuf net_inbound; // the last message received
extern int net_listening;
extern int net_host_port;
extern int net_listen_port;
extern int active_connections;
extern int net_recording;

extern server_entry_t server_list[SERVER_LIST_MAX];
extern int server_list_count;
extern int search_running;
extern int search_quiet;
extern int search_local_too;
extern double search_start_time;
extern int printed_server_count;

extern char tcpip_address_text[NET_ADDRESS_TEXT_MAX];
extern char ipx_address_text[NET_ADDRESS_TEXT_MAX];

// Adds to a statistics counter; it wraps like the 32-bit counter it is, however long a server runs.
inline void NET_Count(int& counter, uint32_t amount = 1) {
    counter = static_cast<int>(static_cast<uint32_t>(counter) + amount);
}

// Counted here, shown by "net_stats".
extern int messages_sent;
extern int messages_received;
extern int unreliable_messages_sent;
extern int unreliable_messages_received;

extern cvar_rec_t net_messagetimeout;
extern cvar_rec_t net_connecttimeout;
extern cvar_rec_t net_hostname; // "hostname"
extern cvar_rec_t cx_password;
extern cvar_rec_t rcon_password;
extern cvar_rec_t rcon_server;

// Safe before NET_Init (a fatal error during start-up shuts down).
void NET_Init();
// Closes the drivers: every connection ends (NET_ResetState), then each driver cleans up.
void NET_Teardown();
// Ends the session and keeps what NET_Init set up: every connection closed and back in the pool,
// none counted, no server list, search or poll task, message counts zero; the loopback, datagram
// and control state reset with it. The pool, the drivers, the ports and listening stay.
void NET_ResetState();
void NET_RunPollTasks();
void NET_SchedulePoll(poll_task_t* task, double delay_seconds);
double NET_SetTime();
KSocket* NET_TakeKSocket();
void NET_FreeKSocket(KSocket* socket);
KSocket* NET_ConnectToHost(const char* host);
KSocket* NET_AcceptNewConnection();
// While no level runs the host takes no clients, but a listening server still answers the
// queries and remote commands waiting on its accept sockets.
void NET_AnswerQueries();
int NET_GetMessage(KSocket* socket);
int NET_SendMessage(KSocket* socket, sizebuf* message);
int NET_SendUnreliable(KSocket* socket, sizebuf* message);
bool NET_CanSendReliable(KSocket* socket);
int NET_SendToAll(sizebuf* message, int seconds);
void NET_CloseKSocket(KSocket* socket);
void NET_SlistStart_f();

// The clock every net operation reads, and the 1 ms wait of the blocking loops. Null restores
// Sys_Seconds and Sys_Nap (tests drive a clock of their own).
void NET_SetClockSource(double (*now)(), void (*nap)());
double NET_ReadClock();
void NET_Nap();

// One number 0..255 of a dotted address, one to three digits: the position after it, or null.
const char* NET_ReadOctet(const char* text, int* value);

// The pool, allocated once by NET_Init: `count` records.
void NET_AllocatePool(int count);
