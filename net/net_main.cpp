#include "net/net.h"

sizebuf net_inbound;
int net_host_port = 26000;
int net_listen_port = 26000;
int active_connections;

void NET_Init() {}
void NET_Teardown() {}
void NET_RunPollTasks() {}
KSocket* NET_ConnectToHost(const char*) { return nullptr; }
KSocket* NET_AcceptNewConnection() { return nullptr; }
int NET_GetMessage(KSocket*) { return 0; }
int NET_SendMessage(KSocket*, sizebuf*) { return -1; }
int NET_SendUnreliable(KSocket*, sizebuf*) { return -1; }
bool NET_CanSendReliable(KSocket*) { return false; }
int NET_SendToAll(sizebuf*, int) { return 0; }
void NET_CloseKSocket(KSocket*) {}
