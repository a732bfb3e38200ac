// "status" on a dedicated server with two players over UDP on 127.0.0.1: the report its own
// console gets, and the one a player who asks gets, with and without "-noipmask".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "client/protocol.h"
#include "tests/net/net_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

namespace {

// Each test runs a dedicated server on a thread, signs two clients on and compares status reports
// as text. RunStatus drives the exchange: the first client asks and its prints are collected, then
// its chat line makes the server's console ask too, and "quit" ends the run. Report cuts the
// console's answer out of the server's output, and Comparable evens out what changes from run to
// run. PollUntil does the waiting on one client and returns false when a poll fails or the time
// runs out with the condition unmet.
bool PollUntil(TestClient& client, const std::function<bool()>& done, int seconds = 15) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
        if (!client.Poll()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The server's report and the one the first player asked for.
struct StatusRun {
    ProgramResult served;
    std::string asked;
    int port = 0;
};

// The steps hang together by printed text: the first player's "ready" starts the console's status,
// the echoed mark starts "quit", and the server's end lets the join return. A step that fails to
// print its text holds the run up until the server's time-out.
StatusRun RunStatus(bool noipmask) {
    NetTest_Init();
    TempDir base;
    std::string game = CopySampleGame(base);
    StatusRun run;
    run.port = NetTest_FreeLoopbackPort();
    ProgramRun server;
    server.args = {"-basedir", game, "-dedicated", "8", "-ip", "127.0.0.1", "-port", std::to_string(run.port),
                   "+hostname", "golden", "+map", "start"};
    if (noipmask) server.args.push_back("-noipmask");
    server.close_input = false;
    // Once the first player has its own report, the console asks; "echo" marks the end of it.
    server.wait_for_text = "alice: ready\n";
    server.input_after_text = "status\necho end of status\n";
    // The echoed text has a space before its newline, and the awaited text must have it too.
    server.then = {{"end of status \n", "quit\n"}};
    server.timeout_seconds = 40;
    std::thread running([&] { run.served = RunProgram(server); });
    EXPECT_TRUE(NetTest_WaitUntilBound(run.port));

    TestClient alice, bob;
    alice.name = "alice";
    bob.name = "bob";
    std::string host = "127.0.0.1:" + std::to_string(run.port);
    // The connect waits for the level to run.
    EXPECT_TRUE(alice.Connect(0, host)) << alice.error;
    // The second connect follows the first, which is why the expected reports list alice as #1 and
    // bob as #2.
    EXPECT_TRUE(bob.Connect(0, host)) << bob.error;
    auto signed_on = [&] { return alice.signon == SIGNON_STAGE_COUNT + 1 && bob.signon == SIGNON_STAGE_COUNT + 1; };
    // PollUntil polls only the client it is given, so bob is polled inside the condition, and
    // before the sign-on check, so that he gets his turn on every round.
    auto both = [&] { return bob.Poll() && signed_on(); };
    EXPECT_TRUE(PollUntil(alice, both));

    alice.Command("status");
    auto reported = [&] {
        // The count starts from zero on every call because prints keeps its earlier lines. Only
        // lines after "host:" that begin with three spaces are address rows, one for each of the
        // two players.
        int addresses = 0;
        bool header = false;
        for (const std::string& p : alice.prints) {
            header = header || p.rfind("host:", 0) == 0;
            if (header && p.rfind("   ", 0) == 0) addresses++;
        }
        return addresses == 2;
    };
    EXPECT_TRUE(PollUntil(alice, reported));
    bool header = false;
    for (const std::string& p : alice.prints) {
        header = header || p.rfind("host:", 0) == 0;
        // Prints from before the "host:" line, such as those from sign-on, stay out of the report.
        if (header) run.asked += p;
    }
    alice.Command("say ready");
    // The condition is never true, so this simply polls for a second after the chat line, and its
    // false result is expected.
    PollUntil(alice, [] { return false; }, 1);
    alice.Disconnect();
    bob.Disconnect();
    running.join();
    return run;
}

// The report with connection times and ports made comparable.
std::string Comparable(std::string text) {
    // " 0:00:03" at the end of a line becomes " H:MM:SS".
    text = std::regex_replace(text, std::regex(" [0-9]:[0-9]{2}:[0-9]{2}\n"), " H:MM:SS\n");
    // Only an address with a port matches, so the "tcp/ip" line and a masked "127.0.0.xxx" stay as
    // they are and are compared exactly.
    return std::regex_replace(text, std::regex("127\\.0\\.0\\.1:[0-9]+\n"), "127.0.0.1:PORT\n");
}

std::string Report(const std::string& out) {
    size_t from = out.find("host:    golden\n");
    size_t to = out.find("end of status", from);
    // When either mark is absent the whole output is returned, so the failed comparison shows what
    // the server did print.
    if (from == std::string::npos || to == std::string::npos) return out;
    return out.substr(from, to - from);
}

const char* const kHead =
    "host:    golden\n"
    "version: Calyrix 3.92 \n"
    "tcp/ip:  127.0.0.1\n"
    "map:     start\n"
    "players: 2 active (8 max)\n"
    "\n";

// One run gives both views: the console sees whole addresses, while the player who asks sees the
// last number replaced by "xxx".
TEST(StatusProgram, ThePlayersAddressesAreMaskedForPlayers) {
    StatusRun run = RunStatus(false);
    EXPECT_FALSE(run.served.timed_out) << run.served.out << run.served.err;
    EXPECT_EQ(run.served.exit_code, 0) << run.served.out << run.served.err;
    EXPECT_EQ(Comparable(Report(run.served.out)), std::string(kHead) +
                                                      "#1  alice               0   H:MM:SS\n"
                                                      "   127.0.0.1:PORT\n"
                                                      "#2  bob                 0   H:MM:SS\n"
                                                      "   127.0.0.1:PORT\n");
    EXPECT_EQ(Comparable(run.asked), std::string(kHead) +
                                         "#1  alice               0   H:MM:SS\n"
                                         "   127.0.0.xxx\n"
                                         "#2  bob                 0   H:MM:SS\n"
                                         "   127.0.0.xxx\n");
}

TEST(StatusProgram, NoIpMaskShowsPlayersTheWholeAddress) {
    StatusRun run = RunStatus(true);
    EXPECT_EQ(run.served.exit_code, 0) << run.served.out << run.served.err;
    EXPECT_EQ(Comparable(run.asked), std::string(kHead) +
                                         "#1  alice               0   H:MM:SS\n"
                                         "   127.0.0.1:PORT\n"
                                         "#2  bob                 0   H:MM:SS\n"
                                         "   127.0.0.1:PORT\n");
}

} // namespace
