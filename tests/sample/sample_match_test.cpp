// Deathmatches of the sample game on a dedicated server, played by test clients over UDP.
#include <gtest/gtest.h>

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
    Quit();
}

} // namespace
