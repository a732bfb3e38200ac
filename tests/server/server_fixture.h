// A whole server in the test process: the sample game (with a test's own program and maps in a
// pack above it) mounted, the datagram driver over the in-memory LAN on the fake clock, levels
// started by the real spawn, and test clients that connect, sign on and play through it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

// The sample program's sources with a test's replacements (whole texts, e.g. a function) and
// extra text after the definitions; a failure to assemble fails the test.
Bytes Server_SampleProgram(const std::vector<std::pair<std::string, std::string>>& replacements = {},
                           const std::string& extra = "");

// What a frame or a call printed, and whether a host error ended it.
struct server_run_t {
    bool aborted = false;
    std::string out;
};
// Runs the body as the host frame would: a host error abandons it (the server is not dedicated
// then, so it is no fatal error).
server_run_t Server_InFrame(const std::function<void()>& body);

class ServerTest : public testing::Test {
protected:
    static constexpr int SERVER_HOST = 1;
    static constexpr int CLIENT_HOST = 9;
    static constexpr int SERVER_PORT = 26000;

    void SetUp() override;
    void TearDown() override;

    // Files of a pack above the sample's: "progs.dat", "maps/x.bsp"... Mounted by StartGame.
    void AddFile(const std::string& name, const Bytes& bytes);
    void AddMap(const std::string& name, const std::string& box_text);
    // Mounts the game directory; `slots` player slots.
    void StartGame(int slots = 4);
    // "map NAME" typed at the console; what it printed.
    server_run_t Map(const std::string& name);

    // One server frame (the host's server part), then every client reads what came.
    server_run_t Frame(double seconds = 0.05);
    void Frames(int count, double seconds = 0.05);
    // Frames until every client signed on (stage 4) or the count runs out.
    bool FramesUntilSignedOn(int count = 200);

    TestClient& NewClient(const std::string& name = "tester");
    // Connects through the server's accept socket, answered while the client waits.
    bool Connect(TestClient& client);
    client_slot_t& Slot(int n) { return server_persistent.client_slots[n]; }

    TempDir base;
    std::vector<std::unique_ptr<TestClient>> clients;
    int listen_socket = -1;

private:
    std::vector<std::pair<std::string, Bytes>> files_;
    bool mounted_ = false;
    int mark_ = 0;
    const char* saved_basedir_ = nullptr;
};
