// The net main layer: connection pool, driver dispatch, server search, poll tasks, the net
// commands and the hooks that record traffic.
#include "net/net.h"

#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "net/ipx.h"
#include "net/lan.h"
#include "net/loopback.h"
#include "net/udp.h"
#include "net/vcr.h"
#include "server/server.h"

// The order is part of the logic: index 0 must stay the loopback driver, because IsLoopback, the
// search, the accept loop and a connect to "local" all test for that index. The initializers are
// positional and must follow the fields of net_transport_t.
net_transport_t net_transports[NET_TRANSPORT_SLOTS] = {
    {"Loopback", 0, Loop_Startup, Loop_SetListening, Loop_SearchHosts, Loop_Connect, Loop_TakeNewConnection,
     Loop_ReceiveMessage, Loop_SendMessage, Loop_SendUnreliable, Loop_CanSendReliable, Datagram_AlwaysCanSend,
     Loop_CloseConnection, Loop_Cleanup, 0},
    {"Datagram", 0, Datagram_Startup, Datagram_SetListening, Datagram_SearchHosts, Datagram_OpenConnection,
     Datagram_TakeNewConnection, Datagram_ReceiveMessage, Datagram_SendReliable, Datagram_SendUnreliable,
     Datagram_CanSendReliable, Datagram_AlwaysCanSend, Datagram_CloseConnection, Datagram_Cleanup, 0},
};
// NET_Init lowers this to 1 for playback, which removes the datagram driver from every dispatch
// loop.
int net_transport_count = NET_TRANSPORT_SLOTS;

// Positional like the table above. Two of the eight slots are filled; the rest are zero, with null
// function pointers, so loops must stop at lan_transport_count.
lan_transport_t lan_transports[LAN_TRANSPORT_SLOTS] = {
    {"Winsock TCPIP", 0, 0, WINS_Init, WINS_Cleanup, WINS_Listen, WINS_CreateSocket, WINS_DestroySocket,
     Lan_NullConnect, WINS_PollIncoming, WINS_ReceiveFrom, WINS_SendTo, WINS_SendBroadcast, WINS_FormatAddress,
     WINS_ParseAddress, WINS_QuerySocketAddress, WINS_AddressName, WINS_ResolveName, WINS_CompareAddresses,
     WINS_AddressPort, WINS_SetAddressPort},
    {"Winsock IPX", 0, 0, WIPX_Init, WIPX_Cleanup, WIPX_Listen, WIPX_CreateSocket, WIPX_DestroySocket,
     Lan_NullConnect, WIPX_PollIncoming, WIPX_ReceiveFrom, WIPX_SendTo, WIPX_SendBroadcast, WIPX_FormatAddress,
     WIPX_ParseAddress, WIPX_QuerySocketAddress, WIPX_AddressName, WIPX_ResolveName, WIPX_CompareAddresses,
     WIPX_AddressPort, WIPX_SetAddressPort},
};
int lan_transport_count = 2;
// Doubles as the counter of the dispatch loops, so a driver can tell which slot it is called for.
// NET_TakeKSocket stamps it into new connections; code called from such a loop must not leave it
// changed.
int net_driver_level;

// A record is in exactly one of these lists, both chained through next_socket: NET_TakeKSocket
// moves it to the active list and NET_FreeKSocket moves it back.
KSocket* ksocket_active_list;
KSocket* ksocket_free_list;

double net_clock;
// One buffer shared by all connections: the next receive overwrites it, so a message must be
// parsed before another is fetched.
sizebuf net_inbound;
int net_listening;
int net_host_port = NET_DEFAULT_PORT;
int net_listen_port = NET_DEFAULT_PORT;
int active_connections;
int net_recording;

server_entry_t server_list[SERVER_LIST_MAX];
int server_list_count;
int search_running;
int search_quiet;
// Whether the loopback driver takes part in a search. A finished search sets it back to 1, so
// clearing it holds for one search.
int search_local_too = 1;
double search_start_time;
int printed_server_count;

char tcpip_address_text[NET_ADDRESS_TEXT_MAX];
char ipx_address_text[NET_ADDRESS_TEXT_MAX];

int messages_sent;
int messages_received;
int unreliable_messages_sent;
int unreliable_messages_received;

// Seconds of silence after which NET_GetMessage ends a connection.
cvar_rec_t net_messagetimeout = CVAR("net_messagetimeout", "300");
// The shorter limit for a client that is still named "unconnected".
cvar_rec_t net_connecttimeout = CVAR("net_connecttimeout", "10");
cvar_rec_t net_hostname = CVAR("hostname", "UNNAMED");
// Neither shown to nor set by text from a remote origin.
cvar_rec_t cx_password = CVAR("cx_password", "", 0, 0, CVAR_LOCAL_ONLY);
cvar_rec_t rcon_password = CVAR("rcon_password", "", 0, 0, CVAR_LOCAL_ONLY);
// It picks where the password goes: no remote line may set it.
cvar_rec_t rcon_server = CVAR("rcon_server", "", 0, 0, CVAR_LOCAL_ONLY);

namespace {

// Stored settings only: no driver of this engine reads them.
cvar_rec_t config_com_port = CVAR("_config_com_port", "0x3f8", 1);
cvar_rec_t config_com_irq = CVAR("_config_com_irq", "4", 1);
cvar_rec_t config_com_baud = CVAR("_config_com_baud", "57600", 1);
cvar_rec_t config_com_modem = CVAR("_config_com_modem", "1", 1);
cvar_rec_t config_modem_dialtype = CVAR("_config_modem_dialtype", "T", 1);
cvar_rec_t config_modem_clear = CVAR("_config_modem_clear", "ATZ", 1);
cvar_rec_t config_modem_init = CVAR("_config_modem_init", "", 1);
cvar_rec_t config_modem_hangup = CVAR("_config_modem_hangup", "AT H", 1);

double (*clock_now)() = Sys_Seconds;
void (*clock_nap)() = Sys_Nap;

// Sorted by due_time with the earliest first, so NET_RunPollTasks needs to look only at the head.
poll_task_t* poll_task_list;
poll_task_t search_send_task;
poll_task_t search_read_task;

int32_t ksocket_serial;

bool IsLoopback(const KSocket* socket) { return socket->driver_index == 0; }

// A local server runs in this process.
bool LocalServerActive() { return server_level.running != 0; }

// Four dotted numbers 0..255, optionally ":port".
bool IsNumericAddress(const char* text) {
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (*text != '.') return false;
            text++;
        }
        int value;
        text = NET_ReadOctet(text, &value);
        if (!text) return false;
    }
    if (*text == '\0') return true;
    if (*text != ':') return false;
    text++;
    if (*text == '\0') return false;
    while (*text >= '0' && *text <= '9') text++;
    return *text == '\0';
}

// Upper and lower case are equal here, and of two servers with the same title the first listed
// wins.
const server_entry_t* FindServerByTitle(const char* host) {
    for (int i = 0; i < server_list_count; i++) {
        if (Str_CompareNoCase(host, server_list[i].host_title) == 0) return &server_list[i];
    }
    return nullptr;
}

// Replaces a host that names a listed server by the server's address.
void SubstituteTitle(char* host, size_t size) {
    // A typed address is used as it stands, even if some server has chosen that same text as its
    // title.
    if (IsNumericAddress(host)) return;
    const server_entry_t* entry = FindServerByTitle(host);
    if (!entry) return;
    Console_Print("Connecting to...\n%s @ %s\n\n", entry->host_title, entry->address_text);
    Str_CopyBounded(host, entry->address_text, size);
}

// printed_server_count marks how far the list has been shown, so repeated calls during a search
// print each answer once.
void PrintNewServers() {
    for (int i = printed_server_count; i < server_list_count; i++) {
        const server_entry_t& entry = server_list[i];
        // Without a player limit the answer gave no counts, so the users column is left out.
        if (entry.player_limit)
            Console_Print("%-15.15s %-15.15s %2u/%2u\n", entry.host_title, entry.map_text,
                          static_cast<unsigned>(entry.players), static_cast<unsigned>(entry.player_limit));
        else
            Console_Print("%-15.15s %-15.15s\n", entry.host_title, entry.map_text);
    }
    printed_server_count = server_list_count;
}

// The drivers a search asks: slot 0 only while local servers count too.
void AskDriversToSearch(int send_phase) {
    for (net_driver_level = 0; net_driver_level < net_transport_count; net_driver_level++) {
        if (net_driver_level == 0 && !search_local_too) continue;
        if (!net_transports[net_driver_level].ready) continue;
        net_transports[net_driver_level].search_hosts(send_phase);
    }
}

// Sends the queries. Run at once and again 0.75 seconds later, it asks twice; by the second run
// more than 0.5 seconds have passed and it does not schedule itself again.
void SearchSendTask(void*) {
    AskDriversToSearch(1);
    if (clock_now() - search_start_time < 0.5) NET_SchedulePoll(&search_send_task, 0.75);
}

// Collects answers about every 0.1 seconds and ends the search after 1.5, which leaves time for
// replies to the second query.
void SearchReadTask(void*) {
    AskDriversToSearch(0);
    if (!search_quiet) PrintNewServers();
    if (clock_now() - search_start_time >= 1.5) {
        if (!search_quiet) {
            if (server_list_count)
                Console_Print("== end list ==\n\n");
            else
                Console_Print("No Morvek servers found.\n\n");
        }
        // This is what releases the wait loop in NET_ConnectToHost. The two options go back to
        // their defaults so that the next search is neither quiet nor limited by this one.
        search_running = 0;
        search_quiet = 0;
        search_local_too = 1;
        return;
    }
    NET_SchedulePoll(&search_read_task, 0.1);
}

void Listen_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
        return;
    }
    // Any nonzero number becomes 1, so the flag can be compared and printed directly.
    net_listening = Str_ToInt(Cmd_ArgValue(1)) ? 1 : 0;
    for (net_driver_level = 0; net_driver_level < net_transport_count; net_driver_level++) {
        if (net_transports[net_driver_level].ready) net_transports[net_driver_level].set_listening(net_listening);
    }
}

void MaxPlayers_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("\"maxplayers\" is \"%u\"\n", static_cast<unsigned>(server_persistent.player_slots));
        return;
    }
    // The slot count must not change under a running level, so the command is refused until it
    // ends.
    if (LocalServerActive()) {
        Console_Print("maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = Str_ToInt(Cmd_ArgValue(1));
    // Zero, negative numbers and text without a number in front end up as one player.
    if (n < 1) n = 1;
    if (n > server_persistent.player_slots_limit) {
        n = server_persistent.player_slots_limit;
        Console_Print("\"maxplayers\" set to \"%u\"\n", static_cast<unsigned>(n));
    }
    // Listening follows the player count: a single player needs no remote clients, more than one
    // does. The command is queued, so it takes effect when the command buffer runs, not inside
    // this function.
    if (n == 1 && net_listening) Cbuf_AddText("listen 0\n");
    if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
    server_persistent.player_slots = n;
    // One player means deathmatch off, any larger number turns it on.
    Cvar_Set("deathmatch", n == 1 ? "0" : "1");
}

void Port_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("\"port\" is \"%u\"\n", static_cast<unsigned>(net_listen_port));
        return;
    }
    int n = Str_ToInt(Cmd_ArgValue(1));
    if (n < 1 || n > 65534) {
        Console_Print("Bad value, must be between 1 and 65534\n");
        return;
    }
    net_host_port = n;
    net_listen_port = n;
    // The new port alone changes nothing for sockets already open, hence the restart of listening.
    if (net_listening) {
        // The drivers reopen their accept sockets on the new port.
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText("listen 1\n");
    }
}

// The value after the first of the port options present, or the default.
void ReadPortOption() {
    static const char* const options[] = {"-port", "-udpport", "-ipxport"};
    for (const char* option : options) {
        int i = COM_FindArg(option);
        // The options are tried in table order, not in command line order, and the first one
        // present wins: "-udpport 27001 -port 27000" gives 27000.
        if (!i) continue;
        // The option may be the last argument, with no value behind it to read.
        if (i + 1 >= com_argc) Sys_FatalError("NET_Init: you must specify a number after -port");
        int port = Str_ToInt(com_argv[i + 1]);
        if (port < 1 || port > 65535) Sys_FatalError("NET_Init: %s must be between 1 and 65535", option);
        net_host_port = port;
        return;
    }
}

// Must run straight after the fetch, while net_inbound still holds the message that goes with the
// result.
void RecordReceive(const KSocket* socket, int result) {
    if (!net_recording) return;
    VCR_WriteReceive(socket, result, net_inbound.data, net_inbound.length);
}

// Ends a connection that went quiet; see KSocket::timed_out.
int TimeOut(KSocket* socket) {
    // Only the driver side is closed here. The record stays on the active list, and this flag
    // makes NET_CloseKSocket skip a second close_connection while still returning it to the pool.
    socket->timed_out = 1;
    net_transports[socket->driver_index].close_connection(socket);
    // The recording gets the -1 the caller sees, not the 0 the driver returned. NET_GetMessage
    // returns at once after this, so the receive is recorded once.
    RecordReceive(socket, -1);
    return -1;
}

// Looks at current_client only, so the short time-out applies while the server is reading that
// client's own connection.
bool IsUnconnectedCurrentClient(const KSocket* socket) {
    return LocalServerActive() && current_client && current_client->connection == socket &&
           std::strcmp(current_client->name_text, "unconnected") == 0;
}

} // namespace

void NET_SetClockSource(double (*now)(), void (*nap)()) {
    clock_now = now ? now : Sys_Seconds;
    clock_nap = nap ? nap : Sys_Nap;
}

double NET_ReadClock() { return clock_now(); }

// Reading "192.168" stores 192 and returns the position of the dot. "256", "0001" and text that
// starts with no digit give null and leave *value untouched.
const char* NET_ReadOctet(const char* text, int* value) {
    int digits = 0, number = 0;
    while (*text >= '0' && *text <= '9') {
        // A fourth digit makes no octet, whatever its value.
        if (++digits > 3) return nullptr;
        number = number * 10 + (*text++ - '0');
    }
    if (digits == 0 || number > 255) return nullptr;
    *value = number;
    return text;
}
void NET_Nap() { clock_nap(); }

// Keeps the time in net_clock, so that everything done within one net operation works with the
// same moment.
double NET_SetTime() {
    net_clock = clock_now();
    return net_clock;
}

void NET_AllocatePool(int count) {
    for (int i = 0; i < count; i++) {
        auto* socket = static_cast<KSocket*>(Hunk_Alloc(sizeof(KSocket), "ksocket"));
        std::memset(socket, 0, sizeof(*socket));
        // A record in the pool counts as closed, so a stale pointer to it is turned away by the
        // send and receive functions.
        socket->is_closed = 1;
        socket->next_socket = ksocket_free_list;
        ksocket_free_list = socket;
    }
}

void NET_Init() {
    if (COM_FindArg("-playback")) {
        // Playback replaces the start-up of slot 0 and hides the other driver. This has to come
        // before the start-up loop below.
        net_transport_count = 1;
        net_transports[0].startup = VCR_StartPlayback;
    }
    if (COM_FindArg("-record")) net_recording = 1;

    ReadPortOption();
    // Both ports start out equal, and the "port" command changes them together.
    net_listen_port = net_host_port;
    if (COM_FindArg("-listen") || sys_dedicated) net_listening = 1;

    // With a limit of 8 players this makes 9 records, or 8 on a dedicated server.
    int records = server_persistent.player_slots_limit;
    if (!sys_dedicated) records++; // the local client's own connection
    NET_AllocatePool(records);
    SZ_Create(&net_inbound, NET_MESSAGE_CAPACITY);
    // Console output during a remote console command goes into its reply.
    sys_remote_reply = [] { return rcon_capture_active ? &rcon_reply : nullptr; };

    Cvar_RegisterVariable(&net_messagetimeout, nullptr);
    Cvar_RegisterVariable(&net_connecttimeout, nullptr);
    Cvar_RegisterVariable(&net_hostname, nullptr);
    Cvar_RegisterVariable(&cx_password, nullptr);
    Cvar_RegisterVariable(&rcon_password, nullptr);
    Cvar_RegisterVariable(&rcon_server, nullptr);
    Cvar_RegisterVariable(&config_com_port, nullptr);
    Cvar_RegisterVariable(&config_com_irq, nullptr);
    Cvar_RegisterVariable(&config_com_baud, nullptr);
    Cvar_RegisterVariable(&config_com_modem, nullptr);
    Cvar_RegisterVariable(&config_modem_dialtype, nullptr);
    Cvar_RegisterVariable(&config_modem_clear, nullptr);
    Cvar_RegisterVariable(&config_modem_init, nullptr);
    Cvar_RegisterVariable(&config_modem_hangup, nullptr);

    Cmd_AddCommand("slist", NET_SlistStart_f);
    Cmd_AddCommand("listen", Listen_f);
    Cmd_AddCommand("maxplayers", MaxPlayers_f);
    Cmd_AddCommand("port", Port_f);

    // The drivers start last, after the pool, the receive buffer and the variables exist.
    for (net_driver_level = 0; net_driver_level < net_transport_count; net_driver_level++) {
        net_transport_t& driver = net_transports[net_driver_level];
        int control = driver.startup();
        // A driver that cannot start is no error: it stays not ready and the other loops pass over
        // it.
        if (control == -1) continue;
        driver.ready = 1;
        driver.control_socket = control;
        // Listening was requested before the drivers were up, so each one is told as soon as it is
        // ready.
        if (net_listening) driver.set_listening(1);
    }

    if (ipx_address_text[0]) Console_DevPrint("IPX address %s\n", ipx_address_text);
    if (tcpip_address_text[0]) Console_DevPrint("TCP/IP address %s\n", tcpip_address_text);
}

void NET_ResetState() {
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
    // Comes after the closing loop, so whatever the drivers did to the count while closing, it
    // ends at zero.
    active_connections = 0;
    // The records belong to their users and are only unlinked, not freed. Clearing next_task
    // leaves no link to a former neighbour.
    while (poll_task_t* task = poll_task_list) {
        poll_task_list = task->next_task;
        task->next_task = nullptr;
    }
    std::memset(server_list, 0, sizeof(server_list));
    server_list_count = 0;
    search_running = 0;
    search_quiet = 0;
    search_local_too = 1;
    search_start_time = 0;
    printed_server_count = 0;
    messages_sent = messages_received = 0;
    unreliable_messages_sent = unreliable_messages_received = 0;
    // A shutdown may come before NET_Init has created the buffer; there is nothing to reset then.
    if (net_inbound.data) SZ_Reset(&net_inbound);
    // The drivers' own state goes last: closing the connections above still needed the loopback
    // pair.
    Loop_ResetState();
    Datagram_ResetState();
    Control_ResetState();
}

void NET_Teardown() {
    NET_SetTime();
    // Connections are closed while their drivers still work; after cleanup the drivers could no
    // longer be asked to do it.
    NET_ResetState();
    for (net_driver_level = 0; net_driver_level < net_transport_count; net_driver_level++) {
        if (!net_transports[net_driver_level].ready) continue;
        net_transports[net_driver_level].cleanup();
        // A second teardown finds no ready driver and skips the cleanup.
        net_transports[net_driver_level].ready = 0;
    }
    // The recording stays open until the connections and drivers are done.
    VCR_Close();
}

KSocket* NET_TakeKSocket() {
    KSocket* socket = ksocket_free_list;
    if (!socket) return nullptr;
    // The pool is sized for the highest player limit, so free records can remain when the current
    // limit is reached. Callers must handle null in both cases.
    if (active_connections >= server_persistent.player_slots) return nullptr;

    ksocket_free_list = socket->next_socket;
    socket->next_socket = ksocket_active_list;
    ksocket_active_list = socket;

    socket->is_closed = 0;
    socket->timed_out = 0;
    // Taken from net_clock, not from the clock itself, so the caller should have run NET_SetTime.
    // The silence measured by NET_GetMessage starts here.
    socket->opened_at = net_clock;
    socket->last_receive_time = net_clock;
    socket->sent_at = 0;
    Str_CopyBounded(socket->address_text, "UNSET ADDRESS", sizeof(socket->address_text));
    // Every later call for this connection goes to the driver stored here, so a record must be
    // taken from within that driver's dispatch.
    socket->driver_index = net_driver_level;
    socket->lan_socket = 0;
    socket->transport_data = nullptr;
    socket->canSend = 1;
    socket->fragment_due = 0;
    socket->acked_sequence = 0;
    socket->sendSeq = 0;
    socket->unreliable_send_seq = 0;
    socket->pending_length = 0;
    socket->recvSeq = 0;
    socket->unreliable_recv_seq = 0;
    socket->inbox_length = 0;
    if (++ksocket_serial <= 0) ksocket_serial = 1;
    // A reused record gets a new serial, so a recording can tell the old connection from the new
    // one.
    socket->vcr_identity = ksocket_serial;
    return socket;
}

void NET_FreeKSocket(KSocket* socket) {
    // Walks the links rather than the records, so removing the head needs no special case.
    KSocket** link = &ksocket_active_list;
    while (*link && *link != socket) link = &(*link)->next_socket;
    // Freeing a record that is not active would put it on the free list twice and hand it to two
    // owners.
    if (!*link) Sys_FatalError("NET_FreeKSocket: not active");
    *link = socket->next_socket;
    socket->next_socket = ksocket_free_list;
    ksocket_free_list = socket;
    socket->is_closed = 1;
    socket->timed_out = 0;
}

void NET_CloseKSocket(KSocket* socket) {
    // Closing null or an already closed connection does nothing, so callers need not check first.
    if (!socket || socket->is_closed) return;
    NET_SetTime();
    // A timed-out record's driver side is gone already.
    if (!socket->timed_out) net_transports[socket->driver_index].close_connection(socket);
    NET_FreeKSocket(socket);
}

// The task is linked in place, not copied: it must outlive its wait and must not be scheduled
// again while still in the list, or the chain would be damaged.
void NET_SchedulePoll(poll_task_t* task, double delay_seconds) {
    task->due_time = clock_now() + delay_seconds;
    // Inserts before the first task that is not due earlier. With tasks due at 1.0 and 2.0, one
    // due at 1.5 goes between them; one due at exactly 2.0 goes ahead of the older one.
    poll_task_t** link = &poll_task_list;
    while (*link && (*link)->due_time < task->due_time) link = &(*link)->next_task;
    task->next_task = *link;
    *link = task;
}

void NET_RunPollTasks() {
    NET_SetTime();
    while (poll_task_list && poll_task_list->due_time <= net_clock) {
        // Unlinked before it runs, so the routine may schedule the same record again. net_clock is
        // not refreshed by this loop itself, so a task put off by 0.1 seconds normally waits for a
        // later call.
        poll_task_t* task = poll_task_list;
        poll_task_list = task->next_task;
        task->next_task = nullptr;
        task->routine(task->argument);
    }
}

void NET_SlistStart_f() {
    // A search already under way is left to finish rather than restarted.
    if (search_running) return;
    if (!search_quiet) {
        Console_Print("Looking for Morvek servers...\n");
        Console_Print("Server          Map             Users\n");
        Console_Print("--------------- --------------- -----\n");
        printed_server_count = 0;
    }
    search_running = 1;
    search_start_time = clock_now();
    search_send_task.routine = SearchSendTask;
    search_read_task.routine = SearchReadTask;
    NET_SchedulePoll(&search_send_task, 0.0);
    // The first reading comes 0.1 seconds after the first query, to give servers time to answer.
    NET_SchedulePoll(&search_read_task, 0.1);
    // Old answers go before either task has run, since both wait for NET_RunPollTasks.
    server_list_count = 0;
}

KSocket* NET_ConnectToHost(const char* host_text) {
    char host[NET_HOST_TEXT_SIZE];
    Str_CopyBounded(host, host_text ? host_text : "", sizeof(host));
    NET_SetTime();
    int first = 0, last = net_transport_count;

    if (Str_CompareNoCase(host, "local") == 0) {
        // Limits the loop below to slot 0, so "local" never reaches the network.
        last = 1;
    } else if (!IsNumericAddress(host)) {
        if (FindServerByTitle(host)) {
            SubstituteTitle(host, sizeof(host));
        } else {
            // A named host is looked up silently; a blank one shows the search as "slist" does.
            // The flag must be set before the search starts, because the heading depends on it.
            if (host[0]) search_quiet = 1;
            NET_SlistStart_f();
            // Blocks the caller until the search ends, about 1.5 seconds. The poll tasks must be
            // run from here, or search_running would never clear.
            while (search_running) {
                NET_RunPollTasks();
                if (search_running) clock_nap();
            }
            if (!host[0]) {
                // A blank host means "the only server there is": with none or several found there
                // is no choice to make.
                if (server_list_count != 1) return nullptr;
                Str_CopyBounded(host, server_list[0].address_text, sizeof(host));
                Console_Print("Connecting to...\n%s @ %s\n\n", server_list[0].host_title, host);
            }
            // A name the search did not find stays as typed and is left for the drivers to
            // resolve.
            SubstituteTitle(host, sizeof(host));
        }
    }

    for (net_driver_level = first; net_driver_level < last; net_driver_level++) {
        if (!net_transports[net_driver_level].ready) continue;
        KSocket* socket = net_transports[net_driver_level].open_connection(host);
        // The first driver that connects ends the loop; null from one just means the next is
        // tried.
        if (socket) return socket;
    }
    return nullptr;
}

KSocket* NET_AcceptNewConnection() {
    NET_SetTime();
    KSocket* found = nullptr;
    for (net_driver_level = 0; net_driver_level < net_transport_count; net_driver_level++) {
        if (!net_transports[net_driver_level].ready) continue;
        // The local client may join without listening; only remote connections depend on it.
        if (net_driver_level && !net_listening) continue;
        found = net_transports[net_driver_level].take_new_connection();
        if (found) break;
    }
    // A poll that found nothing is recorded as well, so the recording follows the calls one for
    // one.
    if (net_recording) VCR_WriteConnect(found);
    return found;
}

void NET_AnswerQueries() {
    if (!net_listening) return;
    NET_SetTime();
    // Starts at 1 because the loopback driver has no outside queries to answer.
    for (net_driver_level = 1; net_driver_level < net_transport_count; net_driver_level++) {
        if (!net_transports[net_driver_level].ready) continue;
        // Without a level connect requests are left unanswered, so nothing comes back; a
        // driver that made a connection anyway gets it closed rather than leaked.
        if (KSocket* stray = net_transports[net_driver_level].take_new_connection()) NET_CloseKSocket(stray);
    }
}

int NET_GetMessage(KSocket* socket) {
    if (!socket) return -1;
    if (socket->is_closed) {
        Console_Print("NET_GetMessage: disconnected socket\n");
        return -1;
    }
    // The driver side is gone already, so the owner gets -1 until it closes the connection.
    if (socket->timed_out) return -1;

    NET_SetTime();
    int result = net_transports[socket->driver_index].fetch_message(socket);

    // The loopback connection is neither counted nor timed out: its peer lives in this process.
    if (!IsLoopback(socket)) {
        if (result > 0) {
            socket->last_receive_time = net_clock;
            // Drivers return 1 for a reliable message and a larger number for an unreliable one.
            if (result == 1)
                NET_Count(messages_received);
            else
                NET_Count(unreliable_messages_received);
        } else if (result == 0) {
            double quiet = net_clock - socket->last_receive_time;
            // With the default of 300, a connection last heard from 301 seconds ago ends here.
            // Only an empty read gets this far; a message would have restarted the count.
            if (quiet > net_messagetimeout.number) return TimeOut(socket);
            if (quiet > net_connecttimeout.number && IsUnconnectedCurrentClient(socket)) return TimeOut(socket);
        }
    }
    RecordReceive(socket, result);
    return result;
}

namespace {
// Both sends: a closed record prints the same text for either kind.
int SendThroughDriver(KSocket* socket, sizebuf* message, int (*net_transport_t::*send)(KSocket*, sizebuf*),
                      int& sent_count) {
    if (!socket) return -1;
    if (socket->is_closed) {
        Console_Print("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    if (socket->timed_out) return -1;
    NET_SetTime();
    // The member pointer picks the reliable or the unreliable function from the table of the
    // connection's own driver.
    int result = (net_transports[socket->driver_index].*send)(socket, message);
    // 0 (not sent) and -1 (error) are not counted, and neither is local traffic.
    if (result == 1 && !IsLoopback(socket)) NET_Count(sent_count);
    if (net_recording) VCR_WriteSend(socket, result);
    return result;
}
} // namespace

int NET_SendMessage(KSocket* socket, sizebuf* message) {
    return SendThroughDriver(socket, message, &net_transport_t::send_reliable, messages_sent);
}

int NET_SendUnreliable(KSocket* socket, sizebuf* message) {
    return SendThroughDriver(socket, message, &net_transport_t::send_unreliable, unreliable_messages_sent);
}

bool NET_CanSendReliable(KSocket* socket) {
    // A connection that is gone reads as "cannot send", and no entry is written to the recording
    // for it.
    if (!socket || socket->is_closed || socket->timed_out) return false;
    NET_SetTime();
    int result = net_transports[socket->driver_index].can_send_reliable(socket) ? 1 : 0;
    if (net_recording) VCR_WriteCanSend(socket, result);
    return result != 0;
}

// Sends one reliable message to every client and waits until it has arrived or the seconds run
// out. It blocks, and returns 0 when nothing is left waiting, otherwise the count from the last
// pass.
int NET_SendToAll(sizebuf* message, int seconds) {
    client_slot_t* slots = server_persistent.client_slots;
    // Before the client slots are allocated there is nobody to send to, and the result is 0.
    int slot_count = slots ? server_persistent.player_slots_limit : 0;
    std::vector<char> sent(slot_count), delivered(slot_count);

    double start = NET_SetTime();
    int pending = 0;
    for (int i = 0; i < slot_count; i++) {
        KSocket* socket = slots[i].connection;
        if (!socket) continue;
        if (!slots[i].slot_taken) {
            // A connection whose slot is not taken gets no message; marking it done keeps the loop
            // below from waiting for it.
            sent[i] = delivered[i] = 1;
            continue;
        }
        if (IsLoopback(socket)) {
            // The loopback copy is in the peer's ring at once, so there is no arrival to wait for.
            NET_SendMessage(socket, message);
            sent[i] = delivered[i] = 1;
            continue;
        }
        pending++;
    }

    while (pending) {
        // Counted afresh on each pass. A client counts even in the pass that finishes it: one
        // remote client may be sent to in pass 1, confirmed in pass 2, and pass 3 finds nothing
        // and ends the loop.
        pending = 0;
        for (int i = 0; i < slot_count; i++) {
            KSocket* socket = slots[i].connection;
            if (!socket) continue;
            if (!sent[i]) {
                if (NET_CanSendReliable(socket)) {
                    sent[i] = 1;
                    NET_SendMessage(socket, message);
                } else {
                    // An earlier reliable message is still outstanding. Reading lets the driver
                    // take in what frees the connection; the message itself is not used.
                    NET_GetMessage(socket);
                }
                pending++;
                continue;
            }
            if (!delivered[i]) {
                // Being able to send again shows that the message sent above is no longer
                // outstanding.
                if (NET_CanSendReliable(socket))
                    delivered[i] = 1;
                else
                    NET_GetMessage(socket);
                pending++;
            }
        }
        // Checked after a full pass, so each client is tried at least once even with a limit of 0
        // seconds.
        if (NET_SetTime() - start > seconds) break;
        if (pending) clock_nap();
    }
    return pending;
}
