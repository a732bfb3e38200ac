// Signing on and playing through a server in the test process: the three stages in order, the
// level information, the frame datagrams, keep-alives and drops.
#include <gtest/gtest.h>

#include "core/cvar.h"

#include <cmath>

#include "client/protocol.h"
#include "server/client_messages.h"
#include "server/progs.h"
#include "tests/server/server_fixture.h"

namespace {

class ServerSignon : public ServerTest {};

TEST_F(ServerSignon, AClientSignsOnInOrderThenGetsFrames) {
    StartGame(4);
    server_run_t map = Map("start");
    ASSERT_TRUE(server_level.running) << map.out;
    TestClient& client = NewClient();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(FramesUntilSignedOn()) << client.error;
    EXPECT_EQ(client.error, "");

    std::vector<int> stages;
    for (const auto& d : client.received)
        for (const auto& m : d.messages)
            if (m.code == svc_signonnum) stages.push_back(static_cast<int>(m.numbers[0]));
    EXPECT_EQ(stages, (std::vector<int>{1, 2, 3}));

    Frames(3);
    const TestClient::Datagram& last = client.received.back();
    ASSERT_FALSE(last.reliable);
    ASSERT_GE(last.messages.size(), 3u);
    EXPECT_EQ(last.messages[0].code, svc_time);
    EXPECT_EQ(last.messages[1].code, svc_clientdata);
    EXPECT_EQ(last.messages[2].code, EU_MARK);
    EXPECT_EQ(last.messages[2].numbers[0], 1); // its own entity
    EXPECT_STREQ(Slot(0).name_text, "tester");
    EXPECT_EQ(active_connections, 1);

    // A second of walking forward moves the player, and the client sees it.
    const float start[3] = {client.entities[1].origin[0], client.entities[1].origin[1], client.entities[1].origin[2]};
    for (int i = 0; i < 20; i++) {
        const float angles[3] = {0, 0, 0};
        client.SendMove(angles, 320, 0, 0);
        Frame();
    }
    const float* now = client.entities[1].origin;
    EXPECT_GT(std::hypot(now[0] - start[0], now[1] - start[1]), 100) << now[0] << " " << now[1];
    EXPECT_NEAR(now[0], Slot(0).player_edict->v.position[0], 0.125);
}

} // namespace

namespace {

class ServerSending : public ServerTest {
protected:
    TestClient& SignedOn(const std::string& name = "tester") {
        TestClient& client = NewClient(name);
        EXPECT_TRUE(Connect(client));
        EXPECT_TRUE(FramesUntilSignedOn()) << client.error;
        return client;
    }
};

TEST_F(ServerSending, ASlotSigningOnHearsAKeepAliveEveryFiveSeconds) {
    StartGame(4);
    Map("start");
    TestClient& client = NewClient();
    client.answer_signon = false;
    ASSERT_TRUE(Connect(client));
    Frames(4);
    ASSERT_EQ(client.signon, 1);
    ASSERT_EQ(client.Count(svc_nop), 0);
    // 12 seconds of a client still loading, which only says it is there.
    for (int i = 0; i < 24; i++) {
        client.SendUnreliable({static_cast<uint8_t>(clc_keepalive)});
        Frame(0.5);
    }
    EXPECT_EQ(client.Count(svc_nop), 2);
    for (const auto& d : client.received)
        if (!d.messages.empty() && d.messages[0].code == svc_nop) {
            EXPECT_FALSE(d.reliable);
            EXPECT_EQ(d.messages.size(), 1u);
        }
    EXPECT_TRUE(Slot(0).slot_taken);
}

TEST_F(ServerSending, AnOverflowedReliableStreamDropsTheClientWithoutAGoodbye) {
    StartGame(4);
    Map("start");
    TestClient& dropped = SignedOn("a");
    TestClient& other = SignedOn("b");
    Slot(0).reliable_out.overflowed = 1;
    Frame();
    EXPECT_FALSE(Slot(0).slot_taken);
    EXPECT_EQ(Slot(0).reliable_out.overflowed, 0);
    Frames(3);
    EXPECT_FALSE(dropped.disconnected);
    // The others hear that the slot is empty now.
    const ServerMessage* name = other.Last(svc_updatename);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->numbers[0], 0);
    EXPECT_EQ(name->texts[0], "");

    // A requested drop waits for the stream and says goodbye.
    Slot(1).drop_requested = 1;
    Frames(3);
    EXPECT_FALSE(Slot(1).slot_taken);
    EXPECT_TRUE(other.disconnected);
}

TEST_F(ServerSending, ScoresAndBroadcastEventsReachEveryone) {
    StartGame(4);
    // Deathmatch spreads the players over the starts: nobody telefrags anybody.
    Cvar_Set("deathmatch", "1");
    Map("start");
    TestClient& a = SignedOn("a");
    TestClient& b = SignedOn("b");
    Slot(0).player_edict->v.score = 7;
    // An empty slot's score is announced too.
    Slot(3).player_edict->v.score = 2;
    Server_InFrame([] {
        const float origin[3] = {1, 2, 3}, direction[3] = {0, 0, 0};
        SV_ResetFrameDatagram();
        SV_SendParticle(origin, direction, 8, 20);
        SV_SendAllClientMessages();
    });
    Frames(3);
    for (TestClient* c : {&a, &b}) {
        std::vector<std::pair<int, int>> frags;
        for (const auto& d : c->received)
            for (const auto& m : d.messages)
                if (m.code == svc_updatefrags && m.numbers[1] != 0)
                    frags.push_back({static_cast<int>(m.numbers[0]), static_cast<int>(m.numbers[1])});
        EXPECT_EQ(frags, (std::vector<std::pair<int, int>>{{0, 7}, {3, 2}})) << c->name;
        EXPECT_EQ(c->Count(svc_particle), 1) << c->name;
    }
}

} // namespace
