// A server and a client of the control protocol in one process over the in-memory LAN: the
// server's accept socket is 10.0.0.1:26000, the client's sockets live on 10.0.0.9, and no other
// LAN driver is ready while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/common.h"
#include "core/cvar.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/udp.h"
#include "server/server.h"
#include "tests/net/net_fixture.h"
#include "tests/support/engine.h"

// A control datagram: header, code, then the fields as written.
inline Bytes Control(int code, const Bytes& fields = {}) {
    uint32_t length = static_cast<uint32_t>(5 + fields.size());
    Bytes d = {0x80, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), static_cast<uint8_t>(code)};
    d.insert(d.end(), fields.begin(), fields.end());
    return d;
}
inline Bytes Text(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}
inline Bytes Long(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The reason of a refusal, "" for any other datagram.
inline std::string Refusal(const Bytes& d) {
    if (d.size() < 6 || d[4] != 0x82) return "";
    return std::string(d.begin() + 5, d.end() - 1);
}

// While it lives, the server variables are "a" ("1") and "c" ("3"), with "b" ("2") between them
// without the server flag.
class OnlyRulesAC {
public:
    OnlyRulesAC() {
        static cvar_rec_t a = CVAR("a", "1", 0, 1), b = CVAR("b", "2"), c = CVAR("c", "3", 0, 1);
        if (!Cvar_Lookup("a")) {
            Cvar_RegisterVariable(&a, nullptr);
            Cvar_RegisterVariable(&b, nullptr);
            Cvar_RegisterVariable(&c, nullptr);
        }
        for (cvar_rec_t* v = Cvar_FirstVariable(); v; v = v->next) {
            kept_.push_back({v, v->notify_flag});
            if (v != &a && v != &c) v->notify_flag = 0;
        }
    }
    ~OnlyRulesAC() {
        for (auto& [v, flag] : kept_) v->notify_flag = flag;
    }

private:
    std::vector<std::pair<cvar_rec_t*, int>> kept_;
};

class ControlTest : public ::testing::Test {
protected:
    static constexpr int SERVER_HOST = 1;
    static constexpr int CLIENT_HOST = 9;
    static constexpr int SERVER_PORT = 26000;

    void SetUp() override {
        NetTest_Init();
        FakeClock::Install();
        MemLan::Install(true);
        for (int i = 0; i < MemLan::INDEX; i++) {
            saved_ready[i] = lan_transports[i].ready;
            lan_transports[i].ready = 0;
        }
        saved_listen_port = net_listen_port;
        net_listen_port = SERVER_PORT;
        net_driver_level = datagram_driver_index;
        listen = MemLan::Open(SERVER_HOST, SERVER_PORT);
        MemLan::listen_socket = listen;
        MemLan::create_host = CLIENT_HOST;

        server_level.running = 1;
        Str_CopyBounded(server_level.map_base_name, "arena", sizeof(server_level.map_base_name));
        server_persistent.player_slots = 4;
        for (int i = 0; i < server_persistent.player_slots_limit; i++) server_persistent.client_slots[i] = client_slot_t{};
        // No connection, proxy client, ban or probe left by an earlier test.
        NET_ResetState();
        proxy_address = 0;
        Cvar_Set("cx_password", "");
        Cvar_Set("rcon_password", "");
        Cvar_Set("rcon_server", "");
        Cvar_Set("hostname", "test");
        menu_return_on_error = 0;
        menu_return_state = 0;
        menu_state = 0;
        menu_failure_text[0] = 0;
        key_dest = KEYDEST_GAME;
        cl_conn.state = CONN_DISCONNECTED;
        last_server_address[0] = 0;
    }

    void TearDown() override {
        // A probe still running ends with its tries, off the record.
        for (int i = 0; i < 200; i++) {
            FakeClock::Advance(0.05);
            NET_RunPollTasks();
        }
        NET_ResetState();
        for (int i = 0; i < MemLan::INDEX; i++) lan_transports[i].ready = saved_ready[i];
        net_listen_port = saved_listen_port;
        SV_ResetLevel();
        cl_conn.state = CONN_DISCONNECTED;
        MemLan::Uninstall();
        FakeClock::Uninstall();
    }

    static net_address_t Server() { return MemLan::AddressOf(SERVER_HOST, SERVER_PORT); }

    // One datagram to the server's accept socket and the server's turn to answer it: the
    // connection it made, and what it sent back to the sender.
    struct Answer {
        KSocket* connection = nullptr;
        std::vector<Bytes> replies;
    };
    Answer Ask(const Bytes& datagram, int host = 5, int port = 27001) {
        net_address_t from = MemLan::AddressOf(host, port);
        MemLan::Inject(listen, datagram, from);
        return ServerTurn(from);
    }
    Answer ServerTurn(const net_address_t& sender) {
        size_t before = MemLan::sent.size();
        Answer answer;
        answer.connection = ServeOnce();
        for (size_t i = before; i < MemLan::sent.size(); i++) {
            if (std::memcmp(&MemLan::sent[i].to, &sender, sizeof(sender)) == 0) answer.replies.push_back(MemLan::sent[i].bytes);
        }
        return answer;
    }
    // The server answers its accept socket as a host frame would, opening its sockets on its host.
    KSocket* ServeOnce() {
        int host = MemLan::create_host;
        MemLan::create_host = SERVER_HOST;
        KSocket* made = Datagram_AnswerControl(MemLan::INDEX);
        MemLan::create_host = host;
        return made;
    }

    // Host frames of 10 ms for the given time: the server answers, then the poll tasks run.
    void RunFrames(double seconds) {
        for (double t = 0; t < seconds; t += 0.01) {
            ServeOnce();
            NET_RunPollTasks();
            FakeClock::Advance(0.01);
        }
    }

    int listen = -1;
    int saved_ready[LAN_TRANSPORT_SLOTS] = {};
    int saved_listen_port = 0;
};
