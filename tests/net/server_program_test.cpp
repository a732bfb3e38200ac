// A dedicated server as a user starts it, played by the test client over UDP on 127.0.0.1: the
// server answers queries about its level, and a client signs on and gets its frames.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "client/protocol.h"
#include "net/net.h"
#include "tests/net/control_fixture.h"
#include "tests/net/net_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

namespace {

// One datagram to the port and its answer within the time, "" when none came.
Bytes AskOverUdp(int port, const Bytes& datagram, int milliseconds = 500) {
    // Each call opens its own socket, so an answer that comes after the time-out is lost with that
    // socket and is not taken for the answer to the next query.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    pollfd wait{fd, POLLIN, 0};
    Bytes answer;
    // A time-out gives 0 and an error gives -1, and both leave the answer empty. recv runs only
    // once poll has reported the socket, so a silent server costs the wait and no more.
    if (poll(&wait, 1, milliseconds) == 1) {
        uint8_t buffer[2048];
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) answer.assign(buffer, buffer + got);
    }
    close(fd);
    return answer;
}

TEST(ServerProgram, AClientSignsOnToADedicatedServerAndPlays) {
    NetTest_Init();
    TempDir base;
    std::string game = CopySampleGame(base);
    int port = NetTest_FreeLoopbackPort();
    std::string p = std::to_string(port);

    ProgramRun server;
    server.args = {"-basedir", game, "-dedicated", "4", "-ip", "127.0.0.1", "-port", p, "+hostname", "test",
                   "+map", "arena"};
    // The input has to stay open, because "quit" is typed only after the server has printed that
    // the client is gone.
    server.close_input = false;
    server.wait_for_text = "Client tester removed\n";
    server.input_after_text = "quit\n";
    server.timeout_seconds = 40;
    ProgramResult served;
    // RunProgram returns when the server ends, so it gets a thread of its own. That thread writes
    // served, which is read only after the join.
    std::thread running([&] { served = RunProgram(server); });
    ASSERT_TRUE(NetTest_WaitUntilBound(port));

    // The server query, once the level runs: nobody in yet.
    Bytes query = Control(CTL_SERVER_QUERY, Cat({Text("MORVEK"), {3}}));
    // The last bytes are 0 players in, 4 places from "-dedicated 4", and the same 3 that the query
    // sends.
    Bytes expected = Control(CTL_SERVER_ANSWER, Cat({Text("127.0.0.1:" + p), Text("test"), Text("arena"), {0, 4, 3}}));
    Bytes answer;
    // A bound port does not yet mean a running level, so an empty or differing answer is asked for
    // again, up to 100 times.
    for (int i = 0; i < 100 && answer != expected; i++) {
        answer = AskOverUdp(port, query);
        if (answer != expected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(Hex(answer), Hex(expected));
    // The fourth byte is the whole length. With a five-digit port that is 5 for the head and code,
    // 16 for the address, 5 for "test", 6 for "arena" and 3 at the end, each text with its NUL:
    // 35, or 0x23.
    EXPECT_EQ(Hex(Bytes(expected.begin(), expected.begin() + 5)), "80 00 00 23 83");

    {
        TestClient client;
        ASSERT_TRUE(client.Connect(0, "127.0.0.1:" + p)) << client.error;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The loop ends on sign-on or after 15 seconds, and the assertion behind it tells the two
        // apart.
        while (client.signon < SIGNON_STAGE_COUNT + 1 && std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(client.Poll()) << client.error;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(client.signon, SIGNON_STAGE_COUNT + 1) << client.error;

        // The stage numbers are gathered in the order of arrival, so the comparison also fails on
        // a stage that is repeated or out of order.
        std::vector<int> stages;
        for (const auto& d : client.received)
            for (const auto& m : d.messages)
                if (m.code == svc_signonnum) stages.push_back(static_cast<int>(m.numbers[0]));
        EXPECT_EQ(stages, (std::vector<int>{1, 2, 3}));

        // Frames: the time, the client data, its own entity among the others.
        size_t from = client.received.size();
        until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int frames = 0;
        while (frames < 5 && std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(client.Poll()) << client.error;
            // The index carries on from one poll to the next and starts behind the sign-on
            // traffic, so a datagram is looked at once.
            for (; from < client.received.size(); from++) {
                const TestClient::Datagram& d = client.received[from];
                // Frames come as unreliable datagrams; reliable ones have other contents and do
                // not count.
                if (d.reliable) continue;
                frames++;
                ASSERT_GE(d.messages.size(), 3u);
                EXPECT_LE(d.length, 1024);
                EXPECT_EQ(d.messages[0].code, svc_time);
                EXPECT_EQ(d.messages[1].code, svc_clientdata);
                bool own = false;
                // The entity number is the first value of an update, and 1 is the only player's
                // entity, the same one whose origin is read below.
                for (const auto& m : d.messages) own = own || (m.code == EU_MARK && m.numbers[0] == 1);
                EXPECT_TRUE(own);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(frames, 5);

        // A second of moves forward: the player has gone somewhere.
        const float start[3] = {client.entities[1].origin[0], client.entities[1].origin[1],
                                client.entities[1].origin[2]};
        until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until) {
            const float angles[3] = {0, 0, 0};
            client.SendMove(angles, 320, 0, 0);
            ASSERT_TRUE(client.Poll()) << client.error;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Another 200 ms of polling lets updates already on their way arrive before the position
        // is read.
        for (int i = 0; i < 20; i++) {
            client.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // This points at the live origin, while start holds copied values; a pointer there would
        // compare the position with itself.
        const float* now = client.entities[1].origin;
        // Only x and y count, so a player who merely drops to the floor does not pass.
        EXPECT_GT(std::hypot(now[0] - start[0], now[1] - start[1]), 50) << now[0] << " " << now[1];
        // The server's line about the removed client sets off "quit", so the join below depends on
        // this call.
        client.Disconnect();
    }

    running.join();
    EXPECT_FALSE(served.timed_out) << served.out << served.err;
    EXPECT_EQ(served.exit_code, 0) << served.out << served.err;
    EXPECT_NE(served.out.find("\nSV_SpawnServer: "), std::string::npos) << served.out;
}

} // namespace
