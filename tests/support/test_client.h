// What tests and benchmarks use to talk to the engine's networking: a clock they drive, an
// in-memory LAN driver and a client of the game protocol. No test framework here: benchmarks
// and fuzz targets link it too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "client/protocol.h"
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

// One message of the game protocol from a server, as decoded by the layouts of the protocol.
struct ServerMessage {
    int code = 0;                   // the message code; EU_MARK for an entity update
    int bits = 0;                   // the bits of an entity update or client data, a sound's mask
    std::vector<float> numbers;     // the number fields in wire order (an entity update's number first)
    std::vector<std::string> texts; // the string fields in wire order
};

// Decodes a whole server payload; false with the reason when a code is unknown or a message is
// cut, what was decoded before it kept.
bool DecodeServerMessages(const uint8_t* data, size_t length, std::vector<ServerMessage>* out, std::string* error);

// A client of the game protocol on top of the engine's datagram driver: it connects through
// any LAN driver (UDP to another program, or MemLan to a server in the same process), answers
// the three signon stages with the texts the real client sends, sends moves and commands, and
// decodes everything the server sends.
struct TestClient {
    struct Datagram {
        bool reliable = false;
        int length = 0;
        float time = 0; // the server time once it was read (its own svc_time counted)
        std::vector<ServerMessage> messages;
    };
    // What the player does from a game time on: the buttons held (1 attack, 2 jump), the entity
    // aimed at (0: the angles the server set last) and the forward speed.
    struct Step {
        float at = 0;
        int buttons = 0;
        int aim_entity = 0;
        float forward = 0;
    };

    std::string name = "tester";
    int top_color = 4;
    int bottom_color = 4;
    bool answer_signon = true;
    // Nothing is read while set, so nothing the server sends reliably is acknowledged.
    bool deaf = false;

    // Play's moves: the script, and the impulse of the next move (a stuffed "impulse N" sets it).
    std::vector<Step> script;
    int impulse = 0;
    float angles[3] = {0, 0, 0}; // the last svc_setangle, or the aim
    int view_entity = 0;         // svc_setview
    int health = 0;              // the last client data's
    int reconnects = 0;          // stuffed "reconnect" lines run

    KSocket* socket = nullptr;
    int signon = 0;         // the last stage the server named; 4 after an entity update at stage 3
    float server_time = 0;  // the last svc_time
    bool disconnected = false; // the server sent svc_disconnect or the connection failed
    std::string error;      // the first decoding or network failure
    bool decode_failed = false; // something the server sent did not decode
    std::vector<Datagram> received;
    std::map<int, proto_entity_state_t> baselines;
    std::map<int, proto_entity_state_t> entities; // the state the last updates gave
    std::vector<std::string> prints;              // svc_print texts
    std::vector<std::string> stuffed;             // svc_stufftext texts

    TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient();

    // Datagram_ConnectOnLan, then the client's first message (one keep-alive).
    bool Connect(int lan_index, const std::string& host);
    // Reads and decodes everything waiting, answers signon stages and sends queued reliable
    // data when the connection can take it. False once something failed.
    bool Poll();
    // A clc_command line queued on the reliable stream.
    void Command(const std::string& text);
    // Bytes queued on the reliable stream as they are.
    void QueueReliable(const Bytes& bytes);
    // A clc_movement with the last server time, angle16 toward a server of this program's kind.
    void SendMove(const float angles[3], float forward, float side, float up, int buttons = 0, int impulse = 0);
    void SendUnreliable(const Bytes& bytes);
    // One move as the script says at the last server time, aimed from the eye of the own entity.
    void Play();
    // clc_disconnect, unreliably, and the socket closed.
    void Disconnect();

    int Count(int code) const;
    // The last message with that code, null when none came.
    const ServerMessage* Last(int code) const;

private:
    void Take(bool reliable, const uint8_t* data, int length);
    void RunStuffedText(const std::string& text);
    Bytes outgoing;
};
