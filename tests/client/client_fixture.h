// The client brought up for its tests: the real core, networking and client over the in-memory
// LAN, doubles for the server, rendering and devices, a copy of the sample game with a corridor
// map, and helpers that build message blocks with the protocol's writers and parse them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "core/msg.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/net_pair.h"

// The base directory of the test game (a copy of the sample with the harness's corridor as
// maps/corridor.bsp).
const std::string& ClientTest_BaseDir();
// The colour map every test sees as vid's: row r, entry i holds (i + r) & 255.
const uint8_t* ClientTest_Colormap();

// A block of messages written by the body.
Bytes Block(const std::function<void(sizebuf*)>& write);

struct parse_run_t {
    bool whole = true; // false when a host error ended the parse
    std::string out;   // everything printed
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh connection after a host error dropped the last one.
    void Reconnect();
    // Parses one block as the frame does: a host error ends it and drops the connection.
    parse_run_t Parse(const Bytes& block);
    // The standard server information of the tests (corridor, player model, one sound), parsed;
    // then signon `stage`. Fails the test when the parse does not finish.
    void EnterLevel(int maxclients = 4, int stage = 1);
    // What the client has queued for the server.
    std::string Outgoing() const { return Hex(cl_conn.outgoing.data, cl_conn.outgoing.length); }
    // The command lines queued for the server, in order.
    std::vector<std::string> OutgoingCommands() const;
    // Everything the client sent on its socket since the last call, as reliable or unreliable
    // message payloads.
    std::vector<Bytes> SentPayloads();
    // Traced calls whose text begins with the prefix.
    std::vector<std::string> Traced(const std::string& prefix) const;

    DatagramPair pair;
    size_t sent_seen = 0;
};
