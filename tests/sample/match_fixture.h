// The sample game played as players play it: a dedicated server started as a program on a
// private copy of the game, at a free port of 127.0.0.1, and test clients in this process that
// join it over UDP and play by script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

// Two deathmatch starts facing each other 384 units apart, an intermission spot, and the other
// duel map as the next one.
std::string DuelMap(const std::string& title, const std::string& next_map);

class SampleMatch : public testing::Test {
protected:
    // The engine's core and net layer in this process, once: what the test clients run on.
    static void SetUpTestSuite();
    void TearDown() override;

    // A map (box-map text) compiled into the game copy as maps/NAME.bsp, before Start.
    void AddMap(const std::string& name, const std::string& box_text);
    // "-dedicated SLOTS -ip 127.0.0.1 -port P" with fast frames (0.05 s of game time every 0.01 s),
    // the further arguments, then "+map MAP"; false when the level did not start.
    bool Start(int slots, const std::vector<std::string>& args, const std::string& map);
    // A client that connects and signs on; it fails the test when it could not.
    TestClient& Join(const std::string& name, int colour = 4);

    // Reads the server's output and runs every client (each sends a move for each new server
    // frame) until done() holds or the real seconds pass; each() runs before every round.
    bool RunUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& each = {});
    // Until the client's server time has passed the game time (or the real seconds pass).
    bool RunUntilTime(const TestClient& client, float game_time, double seconds = 60);
    // A line typed at the server's console.
    void Console(const std::string& line);
    // "quit": the server ends with 0 and printed nothing of a broken program (but for the texts
    // a test brings about on purpose).
    void Quit(const std::vector<std::string>& expected = {});

    TempDir base;
    std::string game;
    int port = 0;
    StartedProgram server;
    std::vector<std::unique_ptr<TestClient>> clients;
};

// Every svc_print the client got, in order.
int CountPrints(const TestClient& client, const std::string& text);
// The messages of a code the client got, each with the server time it came at.
struct TimedMessage {
    float time;
    const ServerMessage* message;
};
std::vector<TimedMessage> MessagesOf(const TestClient& client, int code);
// The svc_stufftext strings that carry one own message of the code (after marker 1), as hex of
// what follows the code up to and with the string's end (the 0 the decoder took off is added).
std::vector<std::string> OwnMessages(const TestClient& client, int code);
// The entity number whose current model is the named model of the level's list, 0 when none.
int EntityWithModel(const TestClient& client, const std::string& model_name);
