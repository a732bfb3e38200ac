// The dedicated program's networking as a user meets it: the drivers start, the net commands
// answer, a search ends, and a recorded run replays to its end. Everything binds to 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/net/net_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(NetProgram, DedicatedServerListensAndSearches) {
    TempDir base;
    std::string port = std::to_string(NetTest_FreeLoopbackPort());
    std::string other = std::to_string(NetTest_FreeLoopbackPort());
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-dedicated", "-ip", "127.0.0.1", "-port", port, "-ipx"};
    run.input = "listen\nport\nslist\n";
    run.close_input = false;
    run.wait_for_text = "No Morvek servers found.";
    run.input_after_text = "port " + other + "\nport\nquit\n";
    run.timeout_seconds = 30;
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    size_t at = 0;
    for (std::string line : {std::string("Winsock TCP/IP Initialized\n"), std::string("Winsock IPX Initialized\n"),
                             std::string("\"listen\" is \"1\"\n"), "\"port\" is \"" + port + "\"\n",
                             std::string("Looking for Morvek servers...\nServer          Map             Users\n"
                                         "--------------- --------------- -----\n"
                                         "No Morvek servers found.\n\n"),
                             "\"port\" is \"" + other + "\"\n"}) {
        size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << result.out;
        at = found;
    }
}

TEST(NetProgram, RulesAndRemoteCommandBetweenTwoPrograms) {
    TempDir base;
    std::string game = CopySampleGame(base);
    std::string server_port = std::to_string(NetTest_FreeLoopbackPort());
    std::string client_port = server_port;
    while (client_port == server_port) client_port = std::to_string(NetTest_FreeLoopbackPort());

    // No level runs on the server: queries and remote commands are answered all the same.
    ProgramRun server;
    server.args = {"-basedir", game, "-dedicated", "4", "-ip", "127.0.0.1", "-port", server_port, "+rcon_password", "pw"};
    server.close_input = false;
    server.wait_for_text = "hi \n";
    server.input_after_text = "quit\n";
    server.timeout_seconds = 30;
    ProgramResult served;
    std::thread running([&] { served = RunProgram(server); });
    ASSERT_TRUE(NetTest_WaitUntilBound(std::stoi(server_port)));

    // Two client runs: the rule walk shows no end of its own for a second command to wait for.
    std::string target = "127.0.0.1:" + server_port;
    ProgramRun client;
    client.args = {"-basedir", game, "-dedicated", "-ip", "127.0.0.1", "-port", client_port};
    client.close_input = false;
    client.timeout_seconds = 30;
    client.input = "test2 " + target + "\n";
    client.wait_for_text = "timelimit ";
    client.input_after_text = "quit\n";
    ProgramResult rules = RunProgram(client);
    client.input = "rcon_password pw\nrcon_server " + target + "\nrcon echo hi\n";
    client.wait_for_text = "hi \n\n";
    ProgramResult remote = RunProgram(client);
    running.join();

    for (const ProgramResult* result : {&rules, &remote, &served}) {
        EXPECT_FALSE(result->timed_out) << result->out << result->err;
        EXPECT_EQ(result->exit_code, 0) << result->out << result->err;
    }
    // One line per server variable, in name order.
    size_t at = 0;
    for (const char* line : {"fraglimit         0               \n", "noexit            0               \n",
                             "sv_gravity        800             \n", "teamplay          0               \n",
                             "timelimit         0               \n"}) {
        size_t found = rules.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << rules.out;
        at = found;
    }
    EXPECT_EQ(rules.out.find("Unexpected"), std::string::npos) << rules.out;
    // The command's output, then the newline the client adds.
    EXPECT_NE(remote.out.find("Setting port to " + server_port + "\nhi \n\n"), std::string::npos) << remote.out;
}

TEST(NetProgram, RecordedRunReplaysToItsEnd) {
    TempDir base, work;
    std::string game = CopySampleGame(base);
    ProgramRun record;
    record.args = {"-basedir", game, "-dedicated", "-nolan", "-record"};
    record.input = "quit\n";
    record.working_dir = work.path();
    ProgramResult recorded = RunProgram(record);
    ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
    EXPECT_NE(recorded.out.find("Closing vcrfile.\n"), std::string::npos) << recorded.out;

    struct stat info;
    ASSERT_EQ(stat((work / "morvek.vcr").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(work.Read("morvek.vcr").substr(0, 4), "1RCV");

    ProgramRun play;
    play.args = {"-playback"};
    play.working_dir = work.path();
    ProgramResult played = RunProgram(play);
    EXPECT_EQ(played.exit_code, 1) << played.out << played.err;
    // Reaching the network at all needs the recorded "-basedir" back: without it the game data
    // would be missing first.
    EXPECT_NE((played.out + played.err).find("=== END OF PLAYBACK==="), std::string::npos) << played.out << played.err;
    // The replayed server is dedicated again: its start-up shows on its text console.
    EXPECT_NE(played.out.find("Added packfile "), std::string::npos) << played.out;

    play.args = {"-playback", "-dedicated"};
    played = RunProgram(play);
    EXPECT_EQ(played.exit_code, 1);
    EXPECT_NE((played.out + played.err).find("No other parameters allowed with -playback"), std::string::npos)
        << played.out << played.err;
}

} // namespace
