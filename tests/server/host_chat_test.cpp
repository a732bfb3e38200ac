// Chat and the commands players use on each other: "say", "say_team", "tell", flood control and
// the rename mute, "kick", "pause" and "noclip" as other players' commands, and messages that
// fill the server's broadcast.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/udp.h"
#include "server/progs.h"
#include "tests/server/host_command_fixture.h"

namespace {

// Runs chat and player-to-player commands on a four-slot server and checks what lands in each
// slot's reliable stream. A line goes in through AsSlot or Typed, and TakePrints decodes the
// waiting stream and empties it, so tests drain the sign-on messages before they compare. The
// tests about message order and overflow queue commands on a TestClient and run Frames instead, so
// the commands arrive as network traffic. SetUp gives the cvars neutral values, and TearDown
// clears the globals that tests and commands write directly.
class HostChat : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        StartGame(4);
        Map("start");
        for (const char* v : {"cx_spam_rate", "cx_tempmute", "cx_showedict", "cx_logbinds", "teamplay"})
            Cvar_Set(v, "0");
        // Flood control is out of the way twice over: the rate of 0 set above lets each line
        // through, and this grace is far larger than any burst here.
        Cvar_Set("cx_spam_grace", "999");
        Cvar_Set("pausable", "1");
    }
    void TearDown() override {
        // These are plain globals, not cvars. MakeProxy, "pause" and "noclip" change them, and a
        // leftover value would alter the next test.
        proxy_address = 0;
        cl.paused = 0;
        noclip_angle_mode = 0;
        HostCommandTest::TearDown();
    }
    // Slot n becomes the proxy's connection, or claims the proxy kind from another address.
    void MakeProxy(int n, bool from_proxy_address) {
        KSocket* connection = Slot(n).connection;
        connection->client_kind = CLIENT_KIND_BRANDLE;
        uint32_t own = WINS_AddressOf(&connection->peer_address);
        // Flipping one bit gives an address that differs from the connection's own whatever that
        // address is, so only the client kind matches.
        proxy_address = from_proxy_address ? own : own ^ 0x01000000;
    }
    static int Count(const std::vector<std::string>& texts, const std::string& text) {
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
};

TEST_F(HostChat, AChatLineIsCutAtSixtyTwoBytesAndReachesEverySpawnedPlayer) {
    SignedOn("fifteen_letters");
    SignedOn("other");
    TestClient& late = NewClient("late");
    // Holds the third client after connecting, so slot 2 is taken but its player has not entered
    // the game.
    late.answer_signon = false;
    ASSERT_TRUE(Connect(late));
    Frames(2);
    for (int n : {0, 1, 2}) TakePrints(n);

    std::string out = AsSlot(0, "say " + std::string(100, 'x'));
    // The mark, 15 letters, the colon and blank, and 44 of the 100 x's make 1 + 15 + 2 + 44 = 62
    // bytes; the newline comes on top. The literal is split after \x01 because the "f" that
    // follows would otherwise be read as part of the hex escape.
    std::string line = "\x01" "fifteen_letters: " + std::string(44, 'x') + "\n";
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{line});
    EXPECT_EQ(TakePrints(1), std::vector<std::string>{line});
    EXPECT_TRUE(TakePrints(2).empty()) << "a player not yet in the game";
    // The server's own console shows it without the chat mark.
    EXPECT_EQ(out, line.substr(1));

    // A surrounding pair of quotes is dropped, percent signs pass through without being formatted,
    // and blanks inside and at the end survive. An unclosed quote gives an empty message, yet the
    // line with the name still goes out.
    const struct {
        const char* said;
        const char* text;
    } cases[] = {
        {"say \"quoted text\"", "quoted text"},
        {"say %s%n%x", "%s%n%x"},
        {"say \"", ""},
        {"say \"a", ""},
        {"say  two  blanks ", "two  blanks "},
    };
    for (const auto& c : cases) {
        AsSlot(1, c.said);
        EXPECT_EQ(TakePrints(0), std::vector<std::string>{std::string("\x01other: ") + c.text + "\n"}) << c.said;
    }
    // Nothing without a second word.
    AsSlot(1, "say");
    EXPECT_TRUE(TakePrints(0).empty());
}

TEST_F(HostChat, TeamMessagesGoToTheTeamOnlyWithTeamplay) {
    SignedOn("red");
    SignedOn("blue");
    SignedOn("mate");
    AsSlot(0, "color 4 4");
    AsSlot(1, "color 13 13");
    // Mate shares only the second colour, 4, with red, which shows that the second number alone
    // decides the team.
    AsSlot(2, "color 0 4");
    for (int n : {0, 1, 2}) TakePrints(n);

    AsSlot(0, "say_team go");
    // Without teamplay the line reaches blue too, and the name has no parentheres around it.
    for (int n : {0, 1, 2}) EXPECT_EQ(TakePrints(n), std::vector<std::string>{"\x01red: go\n"}) << n;

    Cvar_Set("teamplay", "1");
    // Empties the streams again, so that anything printed because of the cvar change is not taken
    // for chat.
    for (int n : {0, 1, 2}) TakePrints(n);
    std::string out = AsSlot(0, "say_team go");
    EXPECT_EQ(out, "(red): go\n");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"\x01(red): go\n"});
    EXPECT_TRUE(TakePrints(1).empty());
    EXPECT_EQ(TakePrints(2), std::vector<std::string>{"\x01(red): go\n"});
    // "say" is for everyone whatever teamplay says.
    AsSlot(0, "say all");
    EXPECT_EQ(TakePrints(1), std::vector<std::string>{"\x01red: all\n"});
}

TEST_F(HostChat, TheServerSpeaksUnderItsHostName) {
    SignedOn("p");
    TakePrints(0);
    EXPECT_EQ(Typed("say hi"), "<test> hi\n");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"\x01<test> hi\n"});
    // The dedicated console has no team.
    Cvar_Set("teamplay", "1");
    TakePrints(0);
    Typed("say_team all of you");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"\x01<test> all of you\n"});

    // The 62-byte limit holds here as well: the mark, the bracket and 60 of the 70 letters fill
    // it, so the closing bracket and the message itself are cut off.
    std::string name(70, 'h');
    Cvar_Set("hostname", name.c_str());
    Typed("say hi");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"\x01<" + name.substr(0, 60) + "\n"});

    // With cx_logbinds the line goes to the console, which a listen server's player sees.
    Cvar_Set("hostname", "test");
    Cvar_Set("cx_logbinds", "1");
    EXPECT_EQ(Typed("say logged"), "<test> logged\n");
}

TEST_F(HostChat, FloodControlLetsABurstThroughThenOneLinePerRate) {
    SignedOn("talker");
    // With rate 2 and grace 3, three lines at time 10 use up the burst. Two seconds later one more
    // line is allowed and the next is refused. In the second case the fourth line at 10 is
    // refused, and the one at 14 passes again. A rate of 0 never refuses.
    const struct {
        const char* rate;
        const char* grace;
        std::vector<double> times;
        std::vector<bool> delivered;
    } cases[] = {
        {"2", "3", {10, 10, 10, 12, 12}, {true, true, true, true, false}},
        {"2", "3", {10, 10, 10, 10, 14}, {true, true, true, false, true}},
        {"0", "3", {10, 10, 10, 10, 10, 10}, {true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        Cvar_Set("cx_spam_rate", c.rate);
        Cvar_Set("cx_spam_grace", c.grace);
        // The clock goes back to 10 for each case, so the budget spent by the previous case must
        // be forgotten.
        Slot(0).talk_budget_time = 0;
        std::vector<bool> delivered;
        for (double t : c.times) {
            server_level.level_time = t;
            // A delivered line is also printed on the server's console, so the command's output
            // tells whether it got through.
            delivered.push_back(AsSlot(0, "say x") == "talker: x\n");
        }
        EXPECT_EQ(delivered, c.delivered) << c.rate;
    }
}

TEST_F(HostChat, ARecentRenameMutesAllButTheProxy) {
    SignedOn("renamer");
    Cvar_Set("cx_tempmute", "1");
    const struct {
        const char* what;
        int kind; // 0 plain, 1 proxy from its address, 2 proxy kind claimed elsewhere
        bool delivered;
    } cases[] = {{"plain", 0, false}, {"proxy", 1, true}, {"proxy kind elsewhere", 2, false}};
    for (const auto& c : cases) {
        // MakeProxy changes both the client kind and the global address; both are undone so that
        // one case does not leak into the next.
        Slot(0).connection->client_kind = CLIENT_KIND_PLAIN;
        proxy_address = 0;
        if (c.kind) MakeProxy(0, c.kind == 1);
        server_level.level_time = 20;
        // Half a second since the rename is recent enough to mute; the 1.1 seconds tried after the
        // loop are not.
        Slot(0).last_rename_time = 19.5;
        EXPECT_EQ(AsSlot(0, "say x") == "renamer: x\n", c.delivered) << c.what;
    }
    // The last case left the slot claiming the proxy kind. As a plain client its line can only
    // pass because of the time elapsed.
    Slot(0).connection->client_kind = CLIENT_KIND_PLAIN;
    Slot(0).last_rename_time = 18.9;
    EXPECT_EQ(AsSlot(0, "say x"), "renamer: x\n");
}

TEST_F(HostChat, ARenameOnTheLastLevelMutesNoOneOnThisOne) {
    SignedOn("early");
    Cvar_Set("cx_tempmute", "1");
    // A rename at 500 on a long level; this level's clock started again at 1.
    Slot(0).last_rename_time = 500;
    // Puts the slot back to before sign-on, so that "spawn" and "begin" run as they would on a new
    // level.
    Slot(0).in_game = 0;
    AsSlot(0, "spawn");
    AsSlot(0, "begin");
    // A stale 500 would mute the player for a long time: with the clock near 1, now minus 500 is
    // negative and so below any limit until the clock catches up.
    EXPECT_EQ(Slot(0).last_rename_time, 0);
    EXPECT_EQ(AsSlot(0, "say hello"), "early: hello\n");
}

TEST_F(HostChat, TellReachesOnePlayerFromTheProxyOnly) {
    SignedOn("proxy");
    SignedOn("Target");
    SignedOn("bystander");
    for (int n : {0, 1, 2}) TakePrints(n);
    AsSlot(0, "tell target hi");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"\x01Tell is diabled on this server\n"});
    EXPECT_TRUE(TakePrints(1).empty());

    // The proxy kind alone is not enough; from a different address the answer is the same refusal.
    MakeProxy(0, false);
    AsSlot(0, "tell target hi");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"\x01Tell is diabled on this server\n"});

    MakeProxy(0, true);
    AsSlot(0, "tell target \"be quick\"");
    AsSlot(0, "tell TARGET " + std::string(80, 'y'));
    // An unknown name and a missing message are both dropped silently, without an answer to the
    // sender.
    AsSlot(0, "tell nobody hi");
    AsSlot(0, "tell target");
    // The name is matched whatever its case. These lines carry no chat mark, so "proxy: " takes 7
    // bytes and 55 of the 80 y's fill the 62.
    EXPECT_EQ(TakePrints(1), (std::vector<std::string>{"proxy: be quick\n", "proxy: " + std::string(55, 'y') + "\n"}));
    EXPECT_TRUE(TakePrints(0).empty());
    EXPECT_TRUE(TakePrints(2).empty());
}

TEST_F(HostChat, AKickInTheMiddleOfAMessageLeavesTheKickerPlaying) {
    Cvar_Set("coop", "1");
    Map("start");
    TestClient& kicker = SignedOn("kicker");
    TestClient& target = SignedOn("target");
    // Both commands are queued before a frame runs, so the kick drops another slot while the
    // kicker still has a command to be read. If the kick left the target as the current client,
    // "done" would be lost or signed by the wrong player.
    kicker.Command("kick target");
    kicker.Command("say done");
    Frames(3);
    EXPECT_TRUE(Slot(0).slot_taken);
    EXPECT_FALSE(Slot(1).slot_taken);
    EXPECT_EQ(std::count(target.prints.begin(), target.prints.end(), "Kicked by kicker\n"), 1);
    EXPECT_TRUE(target.disconnected);
    EXPECT_EQ(std::count(kicker.prints.begin(), kicker.prints.end(), "\x01kicker: done\n"), 1);
    EXPECT_FALSE(kicker.disconnected);
    Cvar_Set("coop", "0");
}

TEST_F(HostChat, KickFindsItsTargetByNameOrNumberAndTellsWhy) {
    SignedOn("one");
    SignedOn("a b");
    TestClient& third = SignedOn("three");
    // A name that matches nobody, a slot out of range or free, and the sender itself: nothing.
    for (const char* line : {"kick nobody", "kick # 9", "kick # 0", "kick # 4"}) Typed(line);
    AsSlot(0, "kick one");
    for (int n : {0, 1, 2}) EXPECT_TRUE(Slot(n).slot_taken);

    // Numbers after "#" count from one, so this is slot 2. The next player to sign on takes that
    // slot, which is why "# 3" finds "four" further down.
    Typed("kick # 3");
    Frames(2);
    EXPECT_FALSE(Slot(2).slot_taken);
    EXPECT_EQ(third.prints.back(), "Kicked by Console\n");

    TestClient& fourth = SignedOn("four");
    // The quotes keep a name with a blank together as one word, and the blanks before the reason
    // are skipped.
    AsSlot(0, "kick \"a b\"   go away");
    Frames(2);
    EXPECT_FALSE(Slot(1).slot_taken);
    TestClient& kicked = *clients[1];
    EXPECT_EQ(kicked.prints.back(), "Kicked by one: go away\n");

    // On a listen server the host's own name signs the kick.
    Cvar_Set("_cl_name", "host");
    Typed("kick # 3 enough", CONN_DISCONNECTED);
    Frames(2);
    EXPECT_EQ(fourth.prints.back(), "Kicked by host: enough\n");
}

TEST_F(HostChat, OtherPlayersPauseAndNoclipLeaveTheHostsOwnClient) {
    SignedOn("remote");
    AsSlot(0, "pause");
    EXPECT_EQ(server_level.is_paused, 1);
    EXPECT_EQ(cl.paused, 0);
    AsSlot(0, "noclip");
    EXPECT_EQ(Slot(0).player_edict->v.motion_kind, static_cast<float>(MOVETYPE_GHOST));
    EXPECT_EQ(noclip_angle_mode, 0);

    // The host's own client comes through the loopback driver.
    int driver = Slot(0).connection->driver_index;
    // Driver 0 is the loopback, so the remote player now passes for the host's own client. The
    // real index is put back before teardown closes the connection.
    Slot(0).connection->driver_index = 0;
    AsSlot(0, "pause");
    AsSlot(0, "noclip");
    // The remote "noclip" left the player a ghost, so the first of these turns it off and the
    // second turns it on. A single one would leave the angle mode at 0, the same as if it had not
    // been touched.
    AsSlot(0, "noclip");
    Slot(0).connection->driver_index = driver;
    EXPECT_EQ(server_level.is_paused, 0);
    EXPECT_EQ(cl.paused, 2);
    EXPECT_EQ(noclip_angle_mode, 1);

    TakePrints(0);
    Cvar_Set("pausable", "0");
    AsSlot(0, "pause");
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"Pause not allowed.\n"});
    EXPECT_EQ(server_level.is_paused, 0);
}

TEST_F(HostChat, PausesAndColoursThatFillTheBroadcastLeaveTheServerUp) {
    TestClient& busy = SignedOn("busy");
    TestClient& watcher = SignedOn("watcher");
    // A colour of -1 is 13, as any number above 13.
    AsSlot(1, "color -1");
    // The first colour goes in the upper four bits and the second in the lower: 13 * 16 + 13 =
    // 221.
    EXPECT_EQ(Slot(1).color_pair, 13 * 16 + 13);
    // An even number of pauses ends unpaused, which is checked below.
    for (int i = 0; i < 600; i++) busy.Command("pause");
    // Each pair differs from the one before, such as "0 1", "1 2" and "13 0", so each command is a
    // real change to announce.
    for (int i = 0; i < 300; i++) busy.Command("color " + std::to_string(i % 14) + " " + std::to_string((i + 1) % 14));
    Frames(10);
    EXPECT_TRUE(server_level.running);
    EXPECT_EQ(server_level.is_paused, 0);
    // The watcher decodes what it is sent, so a message cut off in a full buffer would show up
    // here.
    EXPECT_FALSE(watcher.decode_failed) << watcher.error;
}

} // namespace
