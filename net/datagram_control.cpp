// The control protocol of the datagram driver: connect and accept, server search answers, the
// player, rule and remote-console probes and the address ban.
#include "net/datagram.h"

sizebuf rcon_reply;
int rcon_capture_active;
int proxy_connected;

KSocket* Datagram_ConnectOnLan(int, const char*) { return nullptr; }
KSocket* Datagram_AnswerControl(int) { return nullptr; }
void Datagram_SearchHostsOnLan(int, int) {}
void Datagram_RegisterControlCommands() {}
