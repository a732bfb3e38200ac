/*
 * Wires two in-memory LAN sockets straight to each other without a handshake, and adds helpers for
 * real loopback ports and hex text. The port helpers learn what they need by binding: to port 0 to
 * be given a free port, or to a known port to see whether it is taken.
 */
#include "tests/support/net_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/common.h"
#include "net/datagram.h"
#include "net/udp.h"

DatagramPair PairDatagram(int port_a, int port_b) {
    DatagramPair pair;
    pair.socket_a = MemLan::Open(1, port_a);
    pair.socket_b = MemLan::Open(2, port_b);
    // Index 0 counts as unset and falls back to 1.
    net_driver_level = datagram_driver_index ? datagram_driver_index : 1;
    pair.a = NET_TakeKSocket();
    pair.b = NET_TakeKSocket();
    KSocket* sides[2] = {pair.a, pair.b};
    int lan_sockets[2] = {pair.socket_a, pair.socket_b};
    for (int i = 0; i < 2; i++) {
        KSocket* s = sides[i];
        // A side that got no KSocket is skipped and stays null in the result.
        if (!s) continue;
        s->lan_driver_index = MemLan::INDEX;
        s->lan_socket = lan_sockets[i];
        // 1 - i is the opposite side: a gets b's address, and b gets a's.
        s->peer_address = MemLan::sockets[lan_sockets[1 - i]].address;
        Str_CopyBounded(s->address_text, WINS_FormatAddress(&s->peer_address), sizeof(s->address_text));
        s->client_kind = CLIENT_KIND_CALYRIX;
        s->await_new_address = 0;
    }
    return pair;
}

int NetTest_FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    // The port stays zero, so the kernel picks one at bind and getsockname reads it back.
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    socklen_t length = sizeof(at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    close(fd);
    return ntohs(at.sin_port);
}

bool NetTest_WaitUntilBound(int port) {
    for (int i = 0; i < 1000; i++) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<uint16_t>(port));
        bool taken = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0;
        // Closed after every try, so that the probe itself does not hold the port the awaited
        // program needs.
        close(fd);
        if (taken) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Hex(const uint8_t* bytes, int length) {
    std::string out;
    // Room for a space, two digits and the terminator.
    char two[4];
    for (int i = 0; i < length; i++) {
        std::snprintf(two, sizeof(two), i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), static_cast<int>(bytes.size())); }

Bytes Unhex(const std::string& text) {
    Bytes out;
    unsigned value;
    const char* c = text.c_str();
    int used;
    // %n tells how far to advance. "0A FF" yields 10, then 255; the loop ends at the end of the
    // text or at the first characters that are not hex.
    while (std::sscanf(c, "%2x%n", &value, &used) == 1) {
        out.push_back(static_cast<uint8_t>(value));
        c += used;
        while (*c == ' ') c++;
    }
    return out;
}
