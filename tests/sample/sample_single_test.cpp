// The sample game's single-player rules on a one-slot dedicated server: the walker bites and dies,
// a dead player starts the level again, and an exit ends the level for the next one.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol.h"
#include "tests/sample/match_fixture.h"

namespace {

constexpr int ATTACK = 1;

// One long room; the player starts at its west end looking east, and the extra entities go in it.
std::string Room(const std::string& entities) {
    return "{\n"
           "\"spawn_class\" \"world\"\n"
           "\"message_text\" \"The Room\"\n"
           "box -272 -144 -16 784 144 0 floor\n"
           "box -272 -144 192 784 144 208 ceiling\n"
           "box -272 -144 0 -256 144 192 stone\n"
           "box 768 -144 0 784 144 192 stone\n"
           "box -256 -144 0 768 -128 192 stone\n"
           "box -256 128 0 768 144 192 stone\n"
           "}\n"
           "{\n\"spawn_class\" \"player_start\"\n\"position\" \"-192 0 24\"\n\"angle\" \"0\"\n}\n"
           "{\n\"spawn_class\" \"light\"\n\"position\" \"0 0 160\"\n\"light\" \"300\"\n}\n" +
           entities;
}

const char* const kWalkerAhead = "{\n\"spawn_class\" \"walker\"\n\"position\" \"-96 0 24\"\n\"angle\" \"180\"\n}\n";
const char* const kExitAhead = "{\n\"spawn_class\" \"exit\"\n\"next_map\" \"bite\"\nbox 64 -128 0 96 128 128 trim\n}\n";

bool SignedOn(const TestClient& c) { return c.signon == SIGNON_STAGE_COUNT + 1; }

int LastStat(const TestClient& c, int stat) {
    int value = -1;
    for (const TimedMessage& m : MessagesOf(c, svc_updatestat))
        if (m.message->numbers[0] == stat) value = static_cast<int>(m.message->numbers[1]);
    return value;
}

TEST_F(SampleMatch, SingleWalkerBitesAndDiesOnce) {
    AddMap("bite", Room(kWalkerAhead));
    ASSERT_TRUE(Start(1, {}, "bite")) << server.Out();
    TestClient& p = Join("P");
    int walker = EntityWithModel(p, "progs/walker.mdl");
    ASSERT_GT(walker, 0);
    // The signon counts it among the level's monsters.
    EXPECT_EQ(LastStat(p, CSTAT_TOTAL_MONSTERS), 1);
    EXPECT_EQ(LastStat(p, CSTAT_KILLED_MONSTERS), 0);

    // Standing still: it comes and bites.
    ASSERT_TRUE(RunUntil([&] { return p.health < 100; }, 20)) << server.Out();
    EXPECT_GT(p.Count(svc_damage), 0);

    // Shot at, it dies once and is counted.
    p.script = {{0, ATTACK, walker}};
    ASSERT_TRUE(RunUntil([&] { return p.Count(svc_killedmonster) > 0; }, 20)) << server.Out();
    p.script = {};
    ASSERT_TRUE(RunUntilTime(p, p.server_time + 1));
    EXPECT_EQ(p.Count(svc_killedmonster), 1);
    ASSERT_GT(p.health, 0);
    // The body lies still where it fell, and bites nobody.
    int health = p.health;
    ASSERT_TRUE(RunUntilTime(p, p.server_time + 2));
    EXPECT_EQ(p.health, health);
    Quit();
}

TEST_F(SampleMatch, SingleASavedGameComesBackWhereItWasSaved) {
    AddMap("bite", Room(kWalkerAhead));
    ASSERT_TRUE(Start(1, {}, "bite")) << server.Out();
    TestClient& p = Join("P");
    int walker = EntityWithModel(p, "progs/walker.mdl");
    ASSERT_GT(walker, 0);
    // Bitten, then the walker shot dead: a state a fresh start of the level does not have.
    ASSERT_TRUE(RunUntil([&] { return p.health < 100; }, 20)) << server.Out();
    p.script = {{0, ATTACK, walker}};
    ASSERT_TRUE(RunUntil([&] { return p.Count(svc_killedmonster) > 0; }, 20)) << server.Out();
    p.script = {};
    ASSERT_TRUE(RunUntilTime(p, p.server_time + 1));
    int saved_health = p.health;
    ASSERT_GT(saved_health, 0);

    size_t before_save = server.Out().size();
    Console("save s1");
    ASSERT_TRUE(server.WaitFor("done.\n", 20, before_save)) << server.Out();
    // Dead after the save, so only the load can bring the saved player back.
    p.Command("kill");
    ASSERT_TRUE(RunUntil([&] { return p.health <= 0; }, 20)) << server.Out();
    EXPECT_EQ(CountPrints(p, "P suicides\n"), 1);

    // Loading on a dedicated server ends the running level and its connections; the player
    // comes back into the saved one.
    size_t before_load = server.Out().size();
    Console("load s1");
    ASSERT_TRUE(server.WaitFor("Server spawned.\n", 20, before_load)) << server.Out();
    ASSERT_TRUE(RunUntil([&] { return p.disconnected; }, 20)) << server.Out();
    TestClient& back = Join("P");
    ASSERT_TRUE(RunUntil([&] { return back.health > 0; }, 20)) << server.Out();
    EXPECT_EQ(back.Last(svc_serverinfo)->texts.at(1), "maps/bite.bsp");
    EXPECT_EQ(back.health, saved_health);
    EXPECT_EQ(LastStat(back, CSTAT_TOTAL_MONSTERS), 1);
    EXPECT_EQ(LastStat(back, CSTAT_KILLED_MONSTERS), 1);
    // The walker stays dead: nothing bites.
    ASSERT_TRUE(RunUntilTime(back, back.server_time + 2));
    EXPECT_EQ(back.health, saved_health);
    Quit();
}

TEST_F(SampleMatch, SingleADeathRestartsTheLevelOnAPress) {
    AddMap("bite", Room(kWalkerAhead));
    ASSERT_TRUE(Start(1, {}, "bite")) << server.Out();
    TestClient& p = Join("P");
    ASSERT_TRUE(RunUntil([&] { return p.health <= 0; }, 30)) << server.Out();
    EXPECT_EQ(CountPrints(p, "P was mauled\n"), 1);
    EXPECT_EQ(p.reconnects, 0);
    // Jump pressed and let go, five times a second.
    auto press = [&] { p.script = {{0, static_cast<int>(p.server_time * 5) % 2 == 0 ? 2 : 0}}; };
    ASSERT_TRUE(RunUntil([&] { return p.reconnects > 0; }, 20, press)) << server.Out();
    p.script = {};
    ASSERT_TRUE(RunUntil([&] { return SignedOn(p) && p.health > 0; }, 20)) << server.Out();
    EXPECT_EQ(p.health, 100);
    EXPECT_EQ(p.Last(svc_serverinfo)->texts.at(1), "maps/bite.bsp");
    Quit();
}

TEST_F(SampleMatch, SingleTheExitEndsTheLevelForItsNextMap) {
    AddMap("way_out", Room(kExitAhead));
    AddMap("bite", Room(kWalkerAhead));
    ASSERT_TRUE(Start(1, {}, "way_out")) << server.Out();
    TestClient& p = Join("P");
    p.script = {{0, 0, 0, 200}};
    ASSERT_TRUE(RunUntil([&] { return p.Count(svc_intermission) > 0; }, 20)) << server.Out();
    float ended = MessagesOf(p, svc_intermission).front().time;
    EXPECT_EQ(CountPrints(p, "The match is over\n"), 0);
    ASSERT_TRUE(RunUntil([&] { return p.reconnects > 0; }, 20)) << server.Out();
    EXPECT_NEAR(p.server_time, ended + 10, 0.11f);
    ASSERT_TRUE(RunUntil([&] { return SignedOn(p); }, 20)) << server.Out();
    EXPECT_EQ(p.Last(svc_serverinfo)->texts.at(1), "maps/bite.bsp");
    Quit();
}

} // namespace
