// The signon steps and the name and colour a client gives itself, run as its commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/protocol.h"
#include "core/cmd.h"
#include "server/iplog.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/server_fixture.h"
#include "tests/support/engine.h"

namespace {

// Runs a four-slot game on the start map. Tests sign clients on over the fixture's connection,
// then run command lines directly as slot 0 or as the console, and read the effects from the slot,
// the edict or the messages the clients received.
class ServerCommands : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartGame(4);
        Map("start");
    }
    void TearDown() override {
        // The log started by the name test is global, so it is cleared before the next test.
        IPLog_Reset();
        ServerTest::TearDown();
    }
    // Connects a client and runs frames until signon is done. A failure is recorded but doesn't
    // stop the test, and the client's own error is printed with it.
    TestClient& SignedOn(const std::string& name = "tester") {
        TestClient& client = NewClient(name);
        EXPECT_TRUE(Connect(client));
        EXPECT_TRUE(FramesUntilSignedOn()) << client.error;
        return client;
    }
    // A line run as slot 0's command; what it printed on the server.
    std::string AsClient(const std::string& line) {
        // A client command acts on the current client and player, so both are pointed at slot 0
        // before the line runs, whichever client was handled last.
        current_client = &Slot(0);
        current_player = Slot(0).player_edict;
        return Server_InFrame([&] { Cmd_RunString(line.c_str(), CMD_SOURCE_CLIENT); }).out;
    }
    std::string AsConsole(const std::string& line) {
        return Server_InFrame([&] { Cmd_RunString(line.c_str(), CMD_SOURCE_LOCAL); }).out;
    }
};

// Each colour keeps its low four bits and is then capped at 13; a single argument serves for both.
// The pair is the first times 16 plus the second, and the team is the second plus one. For "color
// 18 -1", 18 becomes 2 and -1 becomes 15, then 13, giving 0x2D and team 14.
TEST_F(ServerCommands, ColoursAreCutToTheirRangeAndAnnounced) {
    SignedOn("self");
    TestClient& other = SignedOn("other");
    // Marks where the second client's messages stood, so colours sent during signon aren't
    // counted.
    size_t before = other.received.size();
    struct {
        const char* line;
        int pair;
        int team;
    } cases[] = {{"color 15 15", 0xDD, 14}, {"color 4", 0x44, 5}, {"color 2 0", 0x20, 1}, {"color 18 -1", 0x2D, 14}};
    for (auto& c : cases) {
        AsClient(c.line);
        EXPECT_EQ(Slot(0).color_pair, c.pair) << c.line;
        EXPECT_EQ(Slot(0).player_edict->v.team_number, c.team) << c.line;
    }
    Frames(3);
    // Gathers the pairs announced for slot 0 as the other client saw them. All four must arrive in
    // order, although the commands ran before any frame.
    std::vector<int> announced;
    for (size_t i = before; i < other.received.size(); i++)
        for (const auto& m : other.received[i].messages)
            if (m.code == svc_updatecolors && m.numbers[0] == 0) announced.push_back(static_cast<int>(m.numbers[1]));
    EXPECT_EQ(announced, (std::vector<int>{0xDD, 0x44, 0x20, 0x2D}));
    // The same value again says nothing.
    before = other.received.size();
    // Packs to 0x2D, which slot 0 already has.
    AsClient("color 2 13");
    Frames(3);
    for (size_t i = before; i < other.received.size(); i++)
        for (const auto& m : other.received[i].messages) EXPECT_NE(m.code, svc_updatecolors);
}

TEST_F(ServerCommands, ANameIsCutCleanedLoggedAndAnnounced) {
    // Started before the client connects, so that its first name is logged as well.
    IPLog_Start(16);
    SignedOn("first");
    std::string out = AsClient("name \"a very long name indeed\"");
    // Names are cut to 15 characters, and the cut name is also what the program sees in the edict.
    EXPECT_STREQ(Slot(0).name_text, "a very long nam");
    EXPECT_NE(out.find("first renamed to a very long nam\n"), std::string::npos) << out;
    EXPECT_STREQ(PR_GetString(Slot(0).player_edict->v.player_name), "a very long nam");
    EXPECT_EQ(Slot(0).last_rename_time, server_level.level_time);

    // Without quotes the arguments are joined into one name.
    AsClient("name two words");
    EXPECT_STREQ(Slot(0).name_text, "two words");
    // A carriage return gets its high bit set, 0x0D becoming 0x8D, and a newline becomes a blank,
    // so neither can break a line where the name is printed.
    AsClient(std::string("name \"cr\rlf\n\""));
    EXPECT_STREQ(Slot(0).name_text, "cr\x8D" "lf ");

    // The client's address is 10.0.0.9: its prefix remembers every name.
    TestEngine_BeginCapture();
    // The prefix is the first three parts of the address packed into one number, 655360 here; the
    // final 9 is dropped.
    IPLog_ListAliases(10 * 65536 + 0 * 256 + 0);
    std::string aliases = TestEngine_EndCapture();
    for (const char* name : {"first", "a very long nam", "two words"})
        EXPECT_NE(aliases.find(name), std::string::npos) << aliases;
}

TEST_F(ServerCommands, SignonStepsBelongToConnectingClients) {
    for (const char* step : {"prespawn", "spawn", "begin"})
        EXPECT_EQ(AsConsole(step), std::string(step) + " is not valid from the console\n");
    TestClient& client = SignedOn();
    // The refusals go to the client as prints, not to the server's console, so they are counted
    // from here once a few frames have delivered them.
    size_t before = client.prints.size();
    AsClient("prespawn");
    AsClient("spawn");
    Frames(3);
    ASSERT_EQ(client.prints.size(), before + 2);
    EXPECT_EQ(client.prints[before], "prespawn not valid -- already spawned\n");
    EXPECT_EQ(client.prints[before + 1], "Spawn not valid -- already spawned\n");
}

TEST_F(ServerCommands, SpawnSendsTheWholeStateOfTheGame) {
    TestClient& client = NewClient();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(FramesUntilSignedOn());
    // The stage-3 message, in order.
    const TestClient::Datagram* stage = nullptr;
    for (const auto& d : client.received)
        for (const auto& m : d.messages)
            if (m.code == svc_signonnum && m.numbers[0] == 3) stage = &d;
    ASSERT_NE(stage, nullptr);
    std::vector<int> codes;
    for (const auto& m : stage->messages) codes.push_back(m.code);
    std::vector<int> expected = {svc_time};
    // All four slots are described, three messages each, even though one client is connected.
    for (int i = 0; i < 4; i++) expected.insert(expected.end(), {svc_updatename, svc_updatefrags, svc_updatecolors});
    // The time is message 0 and the slots fill 1 to 12, so style 0 is message 13 and style 1 is
    // message 14, the one read below.
    expected.insert(expected.end(), MAX_LIGHTSTYLES, svc_lightstyle);
    // The program forces the view angles of a player it places: a second svc_setangle.
    expected.insert(expected.end(), {svc_updatestat, svc_updatestat, svc_updatestat, svc_updatestat, svc_setangle,
                                     svc_setangle, svc_clientdata, svc_signonnum});
    // The frame's broadcasts (the new name and colours) follow on the same stream.
    codes.resize(std::min(codes.size(), expected.size()));
    // Turns the codes into one line of text, so a mismatch prints both sequences whole.
    auto text = [](const std::vector<int>& v) {
        std::string t;
        for (int c : v) t += std::to_string(c) + " ";
        return t;
    };
    EXPECT_EQ(text(codes), text(expected));
    // The sample's light styles, and the player placed by the program.
    EXPECT_EQ(stage->messages[1 + 12 + 1].texts[0], "mnmlmnomlmnmmlkmnomm");
    EXPECT_EQ(PR_GetString(Slot(0).player_edict->v.spawn_class), std::string("player"));
    EXPECT_EQ(Slot(0).player_edict->v.color_map_index, 1);
}

} // namespace
