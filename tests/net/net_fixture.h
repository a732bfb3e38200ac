// Fixtures of the networking tests: a clock the tests drive, an in-memory LAN driver with
// programmable faults, and the pairing of two datagram connections as an accept would leave them.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "net/net.h"

using Bytes = std::vector<uint8_t>;

// Brings up the engine core, the net layer (not dedicated: the loopback driver runs; the UDP
// driver is bound to 127.0.0.1) and four client slots, once per process.
void NetTest_Init();

// The test clock: NET_SetClockSource points at it; each nap advances it by 1 ms.
struct FakeClock {
    static double now;
    static void Install(double start = 1000.0);
    static void Uninstall();
    static void Advance(double seconds) { now += seconds; }
};

// The in-memory LAN driver, installed in a spare slot of lan_transports. Its addresses are
// IPv4 10.0.0.<host> at a port.
struct MemLan {
    struct Datagram {
        Bytes bytes;
        net_address_t from;
    };
    struct Socket {
        bool open = false;
        net_address_t address{};
        std::deque<Datagram> queue;
    };
    struct Sent {
        int socket;
        Bytes bytes;
        net_address_t to;
    };

    static constexpr int INDEX = LAN_TRANSPORT_SLOTS - 1;
    static std::vector<Socket> sockets;
    static std::vector<Sent> sent; // every datagram sent, before faults
    // Faults applied to sends, from a seeded generator.
    static double loss;
    static double duplicate;
    static double reorder; // the datagram is delivered after the next one to the same socket
    static int truncate_next; // the next datagram is cut to this many bytes (-1: off)
    static std::mt19937 random;

    static void Install(); // resets everything
    static int Open(int host, int port);
    static net_address_t AddressOf(int host, int port);
    static void Inject(int socket, const Bytes& bytes, const net_address_t& from);
    static std::vector<Sent> SentBy(int socket);
};

// Two datagram connections of the in-memory LAN facing each other (host 1 and host 2).
struct DatagramPair {
    KSocket* a = nullptr;
    KSocket* b = nullptr;
    int socket_a = -1;
    int socket_b = -1;
};
DatagramPair PairDatagram(int port_a = 5000, int port_b = 6000);

// Closes every active connection (test teardown).
void NetTest_CloseAll();

Bytes PatternBytes(int length, int seed);
std::string Hex(const uint8_t* bytes, int length);
std::string Hex(const Bytes& bytes);
Bytes Unhex(const std::string& text);
