// The engine's own client in a team match of the sample game on a dedicated server: it takes
// the team scores, the clock and the ping lists the program sends without a fault, and answers
// the program's ping probe with its next move.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/net_pair.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SampleClient, PlaysATeamMatchAndAnswersThePingProbe) {
    TempDir base;
    std::string game = CopySampleGame(base);
    std::string server_port = std::to_string(NetTest_FreeLoopbackPort());
    std::string client_port = server_port;
    while (client_port == server_port) client_port = std::to_string(NetTest_FreeLoopbackPort());

    // Twelve seconds in, two rounds of probes and ping lists have gone out: the player's edict
    // shows the ping the program measured.
    ProgramRun server;
    server.args = {"-basedir", game, "-dedicated", "4", "-ip", "127.0.0.1", "-port", server_port,
                   "+teamplay", "1", "+timelimit", "10", "+map", "arena"};
    server.close_input = false;
    server.wait_for_text = "entered the game";
    server.then = {{"entered the game", "edict 1\nquit\n", 12.0}};
    server.timeout_seconds = 60;
    ProgramResult served;
    std::thread running([&] { served = RunProgram(server); });
    ASSERT_TRUE(NetTest_WaitUntilBound(std::stoi(server_port)));

    ProgramRun client;
    client.args = {"-basedir", game, "-condebug", "+developer", "1", "-ip", "127.0.0.1", "-port", client_port,
                   "+_cl_color", "68", "+connect", "127.0.0.1:" + server_port};
    client.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    client.timeout_seconds = 60;
    // The client plays until the server's "quit" reaches it, however slowly a loaded machine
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
    EXPECT_NE(log.find("CL_SignonReply: 4"), std::string::npos) << log;
    for (const char* fault : {"Host_Error", "CL_ParseCalyrixMessage", "Program error"}) {
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
        EXPECT_EQ(served.out.find(fault), std::string::npos) << fault << "\n" << served.out;
    }
    size_t at = served.out.find("\nping_ms ");
    ASSERT_NE(at, std::string::npos) << served.out;
    int ms = std::atoi(served.out.c_str() + at + 9);
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 4095);
}

} // namespace
