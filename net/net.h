// The engine's one networking interface: the connection pool, driver dispatch, server search,
// poll tasks and the net commands and variables.
#pragma once

#include <cstdint>

#include "core/msg.h"

struct KSocket;

constexpr int NET_MESSAGE_CAPACITY = 8192;

extern sizebuf net_inbound; // the last message received
extern int net_host_port;
extern int net_listen_port;
extern int active_connections;

// Safe before NET_Init (a fatal error during start-up shuts down).
void NET_Init();
void NET_Teardown();
void NET_RunPollTasks();
KSocket* NET_ConnectToHost(const char* host);
KSocket* NET_AcceptNewConnection();
int NET_GetMessage(KSocket* socket);
int NET_SendMessage(KSocket* socket, sizebuf* message);
int NET_SendUnreliable(KSocket* socket, sizebuf* message);
bool NET_CanSendReliable(KSocket* socket);
int NET_SendToAll(sizebuf* message, int seconds);
void NET_CloseKSocket(KSocket* socket);
