// Two datagram connections of the in-memory LAN facing each other, as an accept would leave
// them, and hexadecimal texts of bytes for golden comparisons.
#pragma once

#include <cstdint>
#include <string>

#include "net/net.h"
#include "tests/support/test_client.h"

// Host 1 and host 2; the net layer must be up and MemLan installed.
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

std::string Hex(const uint8_t* bytes, int length);
std::string Hex(const Bytes& bytes);
Bytes Unhex(const std::string& text);
