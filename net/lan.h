// What the two LAN drivers share: the start-up count, the null connect and the rule that turns
// the machine's name into the server's "hostname".
#pragma once

#include <cstddef>

#include "net/net.h"

// Started LAN drivers (the one start-up of the socket library they share).
extern int winsock_users;
// The socket library is present: always so here.
extern int winsock_loaded;

int Lan_NullConnect(int socket, const net_address_t* address);

// A name made of digits and dots is kept whole; any other is cut at its first '.' and after
// 15 characters.
void Lan_TitleFromMachineName(const char* machine, char* out, size_t size);
// Sets "hostname" from the machine name while it is still "UNNAMED".
void Lan_NameHostAfterMachine(const char* machine);
