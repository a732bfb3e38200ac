// Deathmatches of the sample game on a dedicated server, played by test clients over UDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "tests/sample/match_fixture.h"

namespace {

constexpr int ATTACK = 1;
constexpr int JUMP = 2;

// While the player is dead he presses jump and lets go again, five times a second.
void PressJumpWhileDead(TestClient& player) {
    bool dead = player.health <= 0;
    bool down = static_cast<int>(player.server_time * 5) % 2 == 0;
    player.script = {{0, dead && down ? JUMP : 0}};
}

TEST_F(SampleMatch, FragsRespawnsAndTheIntermissionAtTheFragLimit) {
    AddMap("duel_a", DuelMap("Duel A", "duel_b"));
    AddMap("duel_b", DuelMap("Duel B", "duel_a"));
    ASSERT_TRUE(Start(2, {"+fraglimit", "3"}, "duel_a")) << server.Out();
    TestClient& a = Join("A");
    TestClient& b = Join("B");
    a.script = {{0, ATTACK, b.view_entity}};

    // Each time B comes back: his health, and where he stands against A.
    struct Respawn {
        int health;
        float x, a_x;
    };
    std::vector<Respawn> respawns;
    bool was_dead = false;
    auto watch = [&] {
        PressJumpWhileDead(b);
        bool dead = b.health <= 0;
        if (was_dead && !dead)
            respawns.push_back({b.health, b.entities[b.view_entity].origin[0], b.entities[a.view_entity].origin[0]});
        was_dead = dead;
    };
    ASSERT_TRUE(RunUntil([&] { return a.Count(svc_intermission) && b.Count(svc_intermission); }, 60, watch))
        << server.Out();

    EXPECT_EQ(CountPrints(a, "B was blasted by A\n"), 3);
    EXPECT_EQ(CountPrints(b, "B was blasted by A\n"), 3);
    EXPECT_EQ(CountPrints(a, "The match is over\n"), 1);
    std::vector<float> a_frags;
    for (const TimedMessage& m : MessagesOf(b, svc_updatefrags))
        if (m.message->numbers[0] == 0 && m.message->numbers[1] != 0) a_frags.push_back(m.message->numbers[1]);
    EXPECT_EQ(a_frags, (std::vector<float>{1, 2, 3}));
    // After each of the first two deaths: whole again, at the start A does not stand at.
    ASSERT_EQ(respawns.size(), 2u);
    for (const Respawn& r : respawns) {
        EXPECT_EQ(r.health, 100);
        EXPECT_EQ(std::fabs(r.x), 192);
        EXPECT_EQ(r.x, -r.a_x);
    }

    // A lets go, then presses attack 6 s into the intermission: everyone goes on to duel_b.
    float ended = MessagesOf(a, svc_intermission).front().time;
    a.script = {{0, 0}, {ended + 6, ATTACK}};
    b.script = {};
    ASSERT_TRUE(RunUntil([&] { return a.reconnects && b.reconnects; }, 30)) << server.Out();
    for (TestClient* c : {&a, &b}) {
        EXPECT_GE(c->server_time, ended + 6) << c->name;
        EXPECT_LT(c->server_time, ended + 6.5f) << c->name;
    }
    ASSERT_TRUE(RunUntil([&] { return a.signon == SIGNON_STAGE_COUNT + 1 && b.signon == SIGNON_STAGE_COUNT + 1; }, 20))
        << server.Out();
    for (TestClient* c : {&a, &b}) {
        const ServerMessage* info = c->Last(svc_serverinfo);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->texts.at(1), "maps/duel_b.bsp") << c->name;
        const ServerMessage* frags = nullptr;
        for (const TimedMessage& m : MessagesOf(*c, svc_updatefrags))
            if (m.message->numbers[0] == 0) frags = m.message;
        ASSERT_NE(frags, nullptr);
        EXPECT_EQ(frags->numbers[1], 0) << c->name;
    }
    size_t from = server.Out().size();
    Console("status");
    EXPECT_TRUE(server.WaitFor("map:     duel_b", 10, from)) << server.Out().substr(from);
    Quit();
}

// The value of nibble-byte pairs (16 + each half of a byte, high byte first), from OwnMessages' hex.
std::vector<int> NibbleBytes(const std::string& hex) {
    std::vector<int> bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 3) bytes.push_back(std::stoi(hex.substr(at, 2), nullptr, 16));
    std::vector<int> values;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) values.push_back((bytes[i] - 16) * 16 + (bytes[i + 1] - 16));
    return values;
}

TEST_F(SampleMatch, ATimeLimitOfAMinuteWithASuicideAndTheChangeWithoutAPress) {
    AddMap("duel_a", DuelMap("Duel A", "duel_b"));
    AddMap("duel_b", DuelMap("Duel B", "duel_a"));
    ASSERT_TRUE(Start(2, {"+timelimit", "1"}, "duel_a")) << server.Out();
    TestClient& a = Join("A");
    TestClient& b = Join("B");
    // The newcomer's clock: minutes and seconds of what is left, rounded up.
    for (TestClient* c : {&a, &b}) {
        std::vector<std::string> clocks = OwnMessages(*c, 5);
        ASSERT_FALSE(clocks.empty()) << c->name;
        ASSERT_EQ(clocks.front().size(), 14u) << clocks.front();
        EXPECT_EQ(clocks.front().substr(12), "00");
        std::vector<int> clock = NibbleBytes(clocks.front());
        float left = static_cast<float>(clock[0] * 60 + clock[1]);
        EXPECT_NEAR(left, 61 - c->server_time, 1.0f) << c->name << " " << clocks.front();
    }

    ASSERT_TRUE(RunUntilTime(b, 10));
    b.Command("kill");
    ASSERT_TRUE(RunUntil([&] { return CountPrints(a, "B suicides\n") == 1; }, 10)) << server.Out();
    bool minus_one = false;
    for (const TimedMessage& m : MessagesOf(a, svc_updatefrags)) minus_one |= m.message->numbers[0] == 1 && m.message->numbers[1] == -1;
    EXPECT_TRUE(minus_one);

    ASSERT_TRUE(RunUntil([&] { return a.Count(svc_intermission) > 0; }, 40)) << server.Out();
    float ended = MessagesOf(a, svc_intermission).front().time;
    EXPECT_GE(ended, 61);
    EXPECT_LE(ended, 61.1f);
    EXPECT_EQ(CountPrints(a, "1 minute remaining\n"), 0) << "a match of one minute warns of nothing";
    EXPECT_EQ(CountPrints(b, "The match is over\n"), 1);
    ASSERT_TRUE(RunUntil([&] { return a.reconnects > 0; }, 20)) << server.Out();
    EXPECT_NEAR(a.server_time, ended + 10, 0.11f);
    ASSERT_TRUE(RunUntil([&] { return a.signon == SIGNON_STAGE_COUNT + 1; }, 20)) << server.Out();
    EXPECT_EQ(a.Last(svc_serverinfo)->texts.at(1), "maps/duel_b.bsp");
    Quit();
}

// Both players in the same colours, under each team rule.
TEST_F(SampleMatch, TeamsOwnMessagesAndPings) {
    struct Case {
        int teamplay;
        bool mates_hurt;
    };
    for (Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.teamplay);
        clients.clear();
        if (server.Running()) Quit();
        AddMap("duel_a", DuelMap("Duel A", "duel_b"));
        ASSERT_TRUE(Start(2, {"+teamplay", std::to_string(c.teamplay)}, "duel_a")) << server.Out();
        TestClient& a = Join("A", 4);
        TestClient& b = Join("B", 4);
        ASSERT_TRUE(RunUntilTime(b, b.server_time + 2));
        for (TestClient* t : {&a, &b}) {
            std::vector<std::string> cleared = OwnMessages(*t, 6);
            ASSERT_FALSE(cleared.empty()) << t->name;
            EXPECT_EQ(cleared.front(), "00");
        }
        std::vector<std::string> teams = OwnMessages(b, 2);
        EXPECT_NE(std::find(teams.begin(), teams.end(), "14 14 00"), teams.end());

        b.Command("kill");
        ASSERT_TRUE(RunUntil([&] { return CountPrints(a, "B suicides\n") == 1; }, 10));
        ASSERT_TRUE(RunUntilTime(b, b.server_time + 1.5f));
        std::vector<std::string> frags = OwnMessages(a, 4);
        EXPECT_NE(std::find(frags.begin(), frags.end(), "14 1F 1F 1F 1F 00"), frags.end());

        // A fires at B for three seconds once B is back.
        b.script = {};
        auto press = [&] { PressJumpWhileDead(b); };
        ASSERT_TRUE(RunUntil([&] { return b.health == 100; }, 10, press));
        a.script = {{0, ATTACK, b.view_entity}};
        float until = a.server_time + 3;
        RunUntil([&] { return a.server_time >= until; }, 10);
        a.script = {};
        EXPECT_EQ(CountPrints(a, "B was fragged by teammate A\n") > 0, c.mates_hurt);
        EXPECT_EQ(b.health < 100, c.mates_hurt);
        if (c.mates_hurt) {
            bool lost = false;
            for (const TimedMessage& m : MessagesOf(b, svc_updatefrags)) lost |= m.message->numbers[0] == 0 && m.message->numbers[1] < 0;
            EXPECT_TRUE(lost);
        }

        // Pings: slot << 12 | milliseconds, for both, then a 0.
        ASSERT_TRUE(RunUntilTime(a, a.server_time + 11));
        bool slots[2] = {false, false};
        for (const std::string& list : OwnMessages(a, 7)) {
            ASSERT_GE(list.size(), 14u);
            EXPECT_EQ(list.substr(list.size() - 14), "10 10 10 10 00") << list;
            std::vector<int> values = NibbleBytes(list);
            for (size_t i = 0; i + 3 < values.size(); i += 2) {
                int word = values[i] << 8 | values[i + 1];
                int slot = word >> 12, ms = word & 4095;
                ASSERT_LT(slot, 2) << list;
                EXPECT_GE(ms, 1);
                slots[slot] = true;
            }
        }
        EXPECT_TRUE(slots[0] && slots[1]);
        Quit();
    }
}

TEST_F(SampleMatch, LeavingAndACrashDropBothTakeTheBodyAway) {
    AddMap("duel_a", DuelMap("Duel A", "duel_b"));
    ASSERT_TRUE(Start(3, {}, "duel_a")) << server.Out();
    TestClient& a = Join("A");
    TestClient& b = Join("B");
    b.Disconnect();
    ASSERT_TRUE(RunUntil([&] { return CountPrints(a, "B left the game with 0 frags\n") == 1; }, 10)) << server.Out();

    // C stops reading; A talks until C's reliable stream overflows and the server drops him.
    TestClient& c = Join("C");
    int body = c.view_entity;
    ASSERT_GT(body, 0);
    ASSERT_NE(a.entities[body].model, 0);
    c.deaf = true;
    // Ten short lines a server frame: C's stream fills within a second or so, while A, who reads
    // and acknowledges, keeps up.
    float chatted = -1;
    auto chat = [&] {
        if (a.server_time == chatted) return;
        chatted = a.server_time;
        for (int i = 0; i < 10; i++) a.Command("say x");
    };
    size_t from = server.Out().size();
    ASSERT_TRUE(RunUntil([&] { return server.Out().find("SZ_GetSpace: overflow", from) != std::string::npos; }, 30, chat))
        << server.Out().substr(from);
    // The engine drops him without a leave of the program's: no goodbye.
    RunUntilTime(a, a.server_time + 0.2f);
    EXPECT_EQ(CountPrints(a, "C left the game with 0 frags\n"), 0);
    float dropped = a.server_time;
    ASSERT_TRUE(RunUntilTime(a, dropped + 1.2f));
    // No update of the body any more: it has no model.
    bool updated = false;
    for (const TestClient::Datagram& d : a.received)
        if (d.time > dropped + 1.1f)
            for (const ServerMessage& m : d.messages) updated |= m.code == EU_MARK && m.numbers[0] == body;
    EXPECT_FALSE(updated);
    from = server.Out().size();
    // The dump is whole once the line after it is printed.
    Console("edict " + std::to_string(body));
    Console("echo end of the dump");
    ASSERT_TRUE(server.WaitFor("end of the dump", 10, from)) << server.Out().substr(from);
    std::string dump = server.Out().substr(from);
    ASSERT_NE(dump.find("EDICT " + std::to_string(body)), std::string::npos) << dump;
    EXPECT_NE(dump.find("player"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("model_path"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("solid_kind"), std::string::npos) << dump;
    Quit({"SZ_GetSpace"});
}

} // namespace
