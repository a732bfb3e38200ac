// Fixtures of the networking tests: the engine brought up with its net layer, and the pairing of
// two datagram connections of the in-memory LAN as an accept would leave them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net.h"
#include "tests/support/test_client.h"

// Brings up the engine core, the net layer (not dedicated: the loopback driver runs; the UDP
// driver is bound to 127.0.0.1) and four client slots, once per process.
void NetTest_Init();

// Two datagram connections of the in-memory LAN facing each other (host 1 and host 2).
struct DatagramPair {
    KSocket* a = nullptr;
    KSocket* b = nullptr;
    int socket_a = -1;
    int socket_b = -1;
};
DatagramPair PairDatagram(int port_a = 5000, int port_b = 6000);

// A UDP port of 127.0.0.1 that nothing holds right now.
int NetTest_FreeLoopbackPort();
// Waits until something holds the UDP port of 127.0.0.1, for at most ten seconds.
bool NetTest_WaitUntilBound(int port);

// Closes every active connection (test teardown).
void NetTest_CloseAll();

Bytes PatternBytes(int length, int seed);
std::string Hex(const uint8_t* bytes, int length);
std::string Hex(const Bytes& bytes);
Bytes Unhex(const std::string& text);
