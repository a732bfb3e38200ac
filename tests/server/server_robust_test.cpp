// No client and no amount of broadcast data stops the server: floods of renames, a program that
// writes more than a frame holds, and signon data more than a client can take.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol.h"
#include "core/cvar.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/server_fixture.h"

namespace {

// Writes `count` svc_nop bytes to a destination: whole messages, however they are cut.
const char* const kWriteNops = R"(
builtin 52 write_byte(to float, value float)
function write_nops(to float, count float)
  local i float
  local more float
  STORE_F 0 i
again:
  LT i count more
  IFNOT more done
  STORE_F to GLOBAL_ARG0
  STORE_F 1 GLOBAL_ARG1
  CALL2 write_byte
  ADD_F i 1 i
  GOTO again
done:
end
)";

// Base for the tests below. SignedOn brings one client all the way into the game, and
// ExpectWholeMessages turns any cut message in a buffer into a failure, because decoding then
// stops with an error.
class ServerRobust : public ServerTest {
protected:
    // Uses EXPECT rather than ASSERT because googletest's ASSERT macros work only in functions
    // returning void. The name must be given here, since it is what the client takes when it signs
    // on.
    TestClient& SignedOn(const std::string& name) {
        TestClient& client = NewClient(name);
        EXPECT_TRUE(Connect(client));
        EXPECT_TRUE(FramesUntilSignedOn()) << client.error;
        return client;
    }
    // Every byte a slot still holds must parse as whole messages.
    static void ExpectWholeMessages(const sizebuf& buffer) {
        std::vector<ServerMessage> messages;
        std::string error;
        EXPECT_TRUE(DecodeServerMessages(buffer.data, static_cast<size_t>(buffer.length), &messages, &error)) << error;
    }
};

TEST_F(ServerRobust, FourHundredRenamesInOneMessage) {
    StartGame(4);
    Map("start");
    TestClient& renamer = SignedOn("a");
    TestClient& watcher = SignedOn("b");
    // The names cycle x0 to x9, so each command differs from the one before and counts as a real
    // change. The last one is i = 399, and 399 % 10 gives x9.
    for (int i = 0; i < 400; i++) renamer.Command("name x" + std::to_string(i % 10));
    renamer.Poll();
    server_run_t run = Frame();
    EXPECT_FALSE(run.aborted) << run.out;
    EXPECT_TRUE(server_level.running);
    // Checked right after the flood, while the slots may still hold bytes not yet sent.
    for (int i = 0; i < 4; i++)
        if (Slot(i).slot_taken) ExpectWholeMessages(Slot(i).reliable_out);
    Frames(20);
    EXPECT_EQ(watcher.error, "");
    EXPECT_TRUE(Slot(1).slot_taken);
    int renames = 0;
    // The code is tested first, so numbers and texts are read only from name updates. Slot 0 is
    // the renamer, and the leading 'x' leaves out its signon name "a".
    for (const auto& d : watcher.received)
        for (const auto& m : d.messages) renames += m.code == svc_updatename && m.numbers[0] == 0 && m.texts[0][0] == 'x';
    EXPECT_EQ(renames, 400);
    EXPECT_STREQ(Slot(0).name_text, "x9");
}

TEST_F(ServerRobust, AProgramWritingPastEveryBroadcastBufferEachFrame) {
    // The replaced text is the function's own header, so the replacement repeats it before adding
    // the writes. Destination 0 is the one that overflows the frame datagram, and destination 2
    // arrives in the reliable stream.
    AddFile("progs.dat", Server_SampleProgram({{"function start_frame()\n  local test float\n", R"(function start_frame()
  local test float
  STORE_F 0 GLOBAL_ARG0
  STORE_F 1100 GLOBAL_ARG1
  CALL2 write_nops
  STORE_F 2 GLOBAL_ARG0
  STORE_F 1100 GLOBAL_ARG1
  CALL2 write_nops
)"}},
                                              kWriteNops));
    StartGame(4);
    Map("start");
    TestClient& a = SignedOn("a");
    TestClient& b = SignedOn("b");
    // Taken once both have signed on, so the count below skips the datagrams they had already
    // received.
    size_t before[2] = {a.received.size(), b.received.size()};
    Cvar_Set("developer", "1");
    for (int frame = 0; frame < 10; frame++) {
        server_run_t run = Frame();
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_NE(run.out.find("frame datagram overflow, events dropped\n"), std::string::npos) << run.out;
    }
    Cvar_Set("developer", "0");
    // These frames let the queued reliable data arrive. They run start_frame too, so the totals
    // can pass 10 * 1100 = 11000, and the check below is a lower bound.
    Frames(10);
    EXPECT_TRUE(server_level.running);
    for (TestClient* c : {&a, &b}) {
        EXPECT_EQ(c->error, "") << c->name;
        int reliable_nops = 0;
        // The comparison serves as the index: 0 for a, 1 for b.
        for (size_t i = before[c == &b]; i < c->received.size(); i++) {
            const auto& d = c->received[i];
            if (!d.reliable) {
                EXPECT_LE(d.length, SERVER_DATAGRAM_MAX);
            }
            for (const auto& m : d.messages) {
                if (d.reliable) {
                    reliable_nops += m.code == svc_nop;
                } else {
                    // A cut broadcast never reaches a datagram.
                    EXPECT_NE(m.code, svc_nop);
                }
            }
        }
        // Every frame's 1100 bytes, on top of what the signon frames wrote.
        EXPECT_GE(reliable_nops, 10 * 1100) << c->name;
    }
}

TEST_F(ServerRobust, SignonDataMoreThanAClientCanTakeDropsTheClientNotTheServer) {
    // 7900 bytes alone would fit under the 7998 a client can take. The data the spawn itself
    // writes has to add more than 98 to cross the limit.
    AddFile("progs.dat", Server_SampleProgram({{"function world()\n", R"(function world()
  STORE_F 3 GLOBAL_ARG0
  STORE_F 7900 GLOBAL_ARG1
  CALL2 write_nops
)"}},
                                              kWriteNops));
    StartGame(4);
    server_run_t map = Map("start");
    EXPECT_TRUE(server_level.running) << map.out;
    // The level's buffer holds more than the limit for one client, so spawning succeeds and only a
    // client asking for the data is refused.
    EXPECT_GT(server_level.signon_buffer.length, SIGNON_DATA_MAX);
    EXPECT_NE(map.out.find("SV_SpawnServer: signon data is " + std::to_string(server_level.signon_buffer.length) +
                           " bytes, more than a client can take (7998)\n"),
              std::string::npos)
        << map.out;

    // Named only after the signon data.
    TestClient& client = NewClient("big");
    ASSERT_TRUE(Connect(client));
    std::string out;
    // Output is gathered over all ten frames because the drop may come in any of them.
    for (int i = 0; i < 10; i++) out += Frame().out;
    EXPECT_NE(out.find("unconnected dropped: signon data too large\n"), std::string::npos) << out;
    EXPECT_TRUE(client.disconnected);
    EXPECT_FALSE(Slot(0).slot_taken);
    EXPECT_TRUE(server_level.running);
}

} // namespace
