// The client program as a player meets it: it joins a dedicated server in another process over
// UDP on 127.0.0.1 and walks with an exec'd "+forward", and it joins its own listen server
// through the loopback. Every socket is on 127.0.0.1 at a port the kernel gave out.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_level.h"
#include "tests/support/net_pair.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

// The lines, in this order, somewhere in the text.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << line;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// Every line of an "edict 1" dump that starts with the field's name.
std::vector<std::string> FieldLines(const std::string& text, const std::string& field) {
    std::vector<std::string> lines;
    for (size_t at = text.find("\n" + field + " "); at != std::string::npos; at = text.find("\n" + field + " ", at + 1))
        lines.push_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    return lines;
}

ProgramRun Client(const std::string& game, std::vector<std::string> args) {
    ProgramRun run;
    run.args = {"-basedir", game, "-condebug", "+developer", "1"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    run.timeout_seconds = 40;
    return run;
}

TEST(ClientProgram, JoinsADedicatedServerAndWalks) {
    TempDir base;
    std::string game = CopySampleGame(base);
    std::string error;
    ASSERT_TRUE(Harness_WriteBoxMap(game, "corridor", HARNESS_CORRIDOR_MAP, &error)) << error;
    base.Write("zu1/walk.cfg", "+forward\n+left\n");
    std::string server_port = std::to_string(NetTest_FreeLoopbackPort());
    std::string client_port = server_port;
    while (client_port == server_port) client_port = std::to_string(NetTest_FreeLoopbackPort());

    // The player's edict once it is in the game and again two seconds later, then the end.
    ProgramRun server;
    server.args = {"-basedir", game, "-dedicated", "4", "-ip", "127.0.0.1", "-port", server_port, "+map", "corridor"};
    server.close_input = false;
    server.wait_for_text = "entered the game";
    server.input_after_text = "edict 1\n";
    server.then = {{"hit_points_max", "edict 1\nquit\n", 2.0}};
    server.timeout_seconds = 40;
    ProgramResult served;
    std::thread running([&] { served = RunProgram(server); });
    ASSERT_TRUE(NetTest_WaitUntilBound(std::stoi(server_port)));

    ProgramRun client = Client(game, {"-ip", "127.0.0.1", "-port", client_port, "+connect",
                                      "127.0.0.1:" + server_port, "+exec", "walk.cfg"});
    // The client walks until the server's "quit" reaches it, however slowly a loaded machine
    // brings both to that point.
    client.wait_for_text = "Server disconnected";
    client.watch_file = game + "/zu1/kconsole.log";
    client.signal_after_text = SIGTERM;
    client.signal_delay_seconds = 0.5;
    ProgramResult played = RunProgram(client);
    running.join();

    ASSERT_FALSE(served.timed_out) << served.out << served.err;
    EXPECT_EQ(served.exit_code, 0) << served.out << served.err;
    EXPECT_FALSE(played.timed_out);
    EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
    std::string log = base.Read("zu1/kconsole.log");
    EXPECT_TRUE(InOrder(log, {"Connected to Calyrix server", "CL_SignonReply: 1", "CL_SignonReply: 2",
                              "CL_SignonReply: 3", "CL_SignonReply: 4"}))
        << log;
    // The moves reach the server: between the two dumps the player walked and turned. A dump
    // leaves out a field that is zero, as the angles are before the first turn arrives.
    size_t second = served.out.find("EDICT 1:", served.out.find("EDICT 1:") + 1);
    ASSERT_NE(second, std::string::npos) << served.out;
    std::string first_dump = served.out.substr(0, second), second_dump = served.out.substr(second);
    for (const char* field : {"position", "angles"}) {
        std::vector<std::string> before = FieldLines(first_dump, field), after = FieldLines(second_dump, field);
        ASSERT_LE(before.size(), 1u) << field << "\n" << served.out;
        ASSERT_EQ(after.size(), 1u) << field << "\n" << served.out;
        EXPECT_NE(before.empty() ? std::string() : before[0], after[0]) << field;
    }
}

TEST(ClientProgram, JoinsItsOwnListenServer) {
    TempDir base;
    std::string game = CopySampleGame(base);
    ProgramRun client = Client(game, {"-nolan", "+map", "start"});
    client.wait_for_text = "Starting Calyrix";
    client.signal_after_text = SIGTERM;
    client.signal_delay_seconds = 6;
    ProgramResult played = RunProgram(client);
    EXPECT_FALSE(played.timed_out);
    EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
    std::string log = base.Read("zu1/kconsole.log");
    EXPECT_TRUE(InOrder(log, {"Connected to Calyrix server", "CL_SignonReply: 1", "CL_SignonReply: 4"})) << log;
    EXPECT_EQ(log.find("Host_Error"), std::string::npos) << log;
}

} // namespace
