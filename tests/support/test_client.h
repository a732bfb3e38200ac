// What tests and benchmarks use to talk to the engine's networking in process: a clock they drive
// and an in-memory LAN driver. No test framework here: benchmarks link it too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "net/net.h"

using Bytes = std::vector<uint8_t>;

// The test clock: NET_SetClockSource points at it; each nap advances it by 1 ms and then runs
// on_nap, through which a test answers for the other end while the engine blocks in a wait.
struct FakeClock {
    static double now;
    static std::function<void()> on_nap;
    static void Install(double start = 1000.0);
    static void Uninstall();
    static void Advance(double seconds) { now += seconds; }
};

// The in-memory LAN driver, installed in the last slot of lan_transports. Its addresses are IPv4
// 10.0.0.<host> at a port; sockets the driver opens itself are on create_host, and one asked
// for port 0 takes the next free port of its host from 49152.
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
    static constexpr int FIRST_FREE_PORT = 49152;
    static std::vector<Socket> sockets;
    static std::vector<Sent> sent; // every datagram sent, before faults; broadcasts included
    static int create_host;
    // What poll_incoming gives: the server's accept socket, -1 for none.
    static int listen_socket;
    // Faults applied to sends, from a seeded generator.
    static double loss;
    static double duplicate;
    static double reorder; // the datagram is delivered after the next one to the same socket
    static int truncate_next; // the next datagram is cut to this many bytes (-1: off)
    static std::mt19937 random;

    // Resets everything. Counted, the driver lies within lan_transport_count, so the datagram
    // driver's loops (accept, connect, probes, search) reach it.
    static void Install(bool counted = false);
    // Takes the driver out of lan_transport_count again.
    static void Uninstall();
    static int Open(int host, int port);
    static net_address_t AddressOf(int host, int port);
    static void Inject(int socket, const Bytes& bytes, const net_address_t& from);
    static std::vector<Sent> SentBy(int socket);
    static std::vector<Sent> SentTo(const net_address_t& address);
};
