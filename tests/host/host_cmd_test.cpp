// Host commands typed on a client: what goes to the server (the forwarder's bytes, chat macros
// and their limits), and the commands that act on the client itself, through the doubles' trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/forward.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "server/server.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {

// Console lines run through the command code, and the tests look at three results: the bytes
// queued for the server, the text printed and the calls left in double_trace. Typed runs a line at
// once, while text added with Cbuf_AddTextFrom waits for Cbuf_RunText. Queued bytes gather in this
// one buffer, which SetUp hands to the connection empty. A test that types several lines therefore
// resets the queue between them, or Sent returns them joined.
uint8_t outgoing_bytes[1024];

// Each test starts as a connected client with no demo playing and no local server, the state in
// which commands are forwarded. Tests that need another state change it themselves, and SetUp
// undoes that for the next one.
class HostCommands : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        // Registration outlives a single test, so this flag keeps it to once per process.
        static bool registered;
        if (!registered) {
            registered = true;
            for (cvar_rec_t* v : {&_cl_name, &_cl_color, &cx_lag, &cx_needrl, &cx_haverl, &cx_needrox, &cx_quad,
                                  &cx_pent, &cx_ring, &cx_weapons, &cx_noweapons})
                Cvar_RegisterVariable(v, nullptr);
            Host_RegisterCommands();
        }
        Doubles_Reset();
        std::memset(&cl, 0, sizeof(cl));
        std::memset(&server_level, 0, sizeof(server_level));
        cl_conn.state = CONN_CONNECTED;
        cl_conn.playing_back = 0;
        cl_conn.demo_index = -1;
        cl_conn.outgoing = sizebuf{};
        cl_conn.outgoing.data = outgoing_bytes;
        // The 1024 bytes are a limit that the test of a full message counts on.
        cl_conn.outgoing.capacity = sizeof(outgoing_bytes);
        demo_on_command_line = 0;
        key_dest = KEYDEST_GAME;
        // Alive by default: with health 0 the powerup and rocket macros give other answers.
        cl.stats[CSTAT_HEALTH] = 100;
        // Set again for every test because some replace the weapon names and the variable keeps
        // its value.
        Cvar_Set("cx_weapons", "SSG:NG:SNG:GL:RL:LG");
        Cvar_Set("_cl_name", "player");
        // Drops text still waiting in the command buffer, which would otherwise run in this test
        // or show up as pending.
        Cbuf_Clear();
    }

    // Runs a typed line; what it printed.
    static std::string Typed(const std::string& line, cmd_source_t source = CMD_SOURCE_LOCAL) {
        TestEngine_BeginCapture();
        Cmd_RunString(line.c_str(), source);
        return TestEngine_EndCapture();
    }
    static std::string Sent() {
        // Built from the length, so the zero byte ending each command is kept and compared too.
        return std::string(reinterpret_cast<const char*>(cl_conn.outgoing.data), cl_conn.outgoing.length);
    }
    // One string command as it lies on the wire.
    static std::string Command(const std::string& text) { return std::string("\x04") + text + std::string(1, '\0'); }
    // Tells only whether the call happened, not how often or when; order needs the list itself.
    static bool Traced(const std::string& name) {
        return std::find(double_trace.begin(), double_trace.end(), name) != double_trace.end();
    }
};

TEST_F(HostCommands, TheForwarderSendsTheLineAsOneStringCommand) {
    // A command without arguments goes out with a space and a newline, one with arguments as
    // typed, double spaces and quotes included. "cmd" leaves its own name out. In chat, %% becomes
    // one %, while an unknown %q and a lone % at the end stay.
    const struct {
        const char* line;
        std::string sent;
    } cases[] = {
        {"say", "say \n"},
        {"cmd", "\n"},
        {"CMD ban 1.2.3.4", "ban 1.2.3.4"},
        {"god", "god \n"},
        {"kick bob  now", "kick bob  now"},
        {"say_team %h", "say_team 100"},
        {"SAY 100%% sure %q and a lone %", "SAY 100% sure %q and a lone %"},
        {"say \"quoted; text\"", "say \"quoted; text\""},
        {"say %a/%c/%x at %l, died at %d", "say 0/0/0 at somewhere, died at somewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SZ_Reset(&cl_conn.outgoing);
        // Forwarding prints nothing on the client.
        EXPECT_EQ(Typed(c.line), "");
        EXPECT_EQ(Sent(), Command(c.sent));
    }
}

TEST_F(HostCommands, MacrosReadThePlayersState) {
    // The names in cx_weapons belong to item bits 2, 4, 8 and so on up to 0x40. With "A::B", bits
    // 2 and 8 give A and B, while bit 4 meets the empty name and is left out. A seventh name is
    // ignored, so 0x80 adds nothing. For %r the launcher is bit 0x20: 3 rockets are too few and 5
    // are enough, but without the launcher, or when dead, the answer is that it is needed.
    const struct {
        int health, items, rockets;
        const char* weapons;
        const char* line;
        const char* expanded;
    } cases[] = {
        {57, 0, 0, nullptr, "%h", "57"},
        {50, 0x400000 | 0x80000, 0, nullptr, "%p", "quad,eyes"},
        {50, 0x400000 | 0x100000 | 0x80000, 0, nullptr, "[%p]", "[quad,pent,eyes]"},
        {0, 0x400000, 0, nullptr, "dead %p and %w", "dead  and no weapons"},
        {50, 0, 0, nullptr, "%w", "no weapons"},
        {50, 2 | 8, 0, "A::B", "%w", "A,B"},
        {50, 4, 0, "A::B", "%w", "no weapons"},
        {50, 0x7E, 0, nullptr, "%w", "SSG,NG,SNG,GL,RL,LG"},
        {50, 0x80 | 2, 0, "A:B:C:D:E:F:G", "%w", "A"},
        {50, 0x20, 3, nullptr, "%r", "I need rockets"},
        {50, 0x20, 5, nullptr, "%r", "I have RL"},
        {50, 0, 50, nullptr, "%r", "I need RL"},
        {0, 0x20, 50, nullptr, "%r", "I need RL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        cl.stats[CSTAT_HEALTH] = c.health;
        cl.stats[CSTAT_ROCKETS] = c.rockets;
        cl.items = c.items;
        // A null entry stands for the usual list, which also undoes the names set by the row
        // before.
        Cvar_Set("cx_weapons", c.weapons ? c.weapons : "SSG:NG:SNG:GL:RL:LG");
        char out[CHAT_MACRO_BUFFER_SIZE];
        Cmd_ExpandChatMacros(c.line, out);
        EXPECT_STREQ(out, c.expanded);
    }
}

TEST_F(HostCommands, TheMatchTimeCountsDownOrShowsTheClientsTime) {
    // With a valid clock the text is the length less the time since the start, up to the pause if
    // there is one: 180 - 60 gives 2:00 although the time is 100. Otherwise the client's own time
    // is shown with its fraction dropped, so 600.5 gives 10:00, and its minutes wrap at 512.
    const struct {
        int minutes, seconds;
        double start, paused, time;
        const char* shown;
    } cases[] = {
        {3, 0, 0, 0, 54.8, "2:06"},     // 125.2 s left, rounded up
        {3, 0, 0, 60, 100, "2:00"},     // paused at 60
        {0, 5, 0, 0, 10, "0:-5"},       // past its end
        {0, 0, 0, 0, 600.5, "10:00"},   // no clock
        {255, 0, 0, 0, 65, "1:05"},     // no clock sent
        {254, 30, 0, 0, 65, "1:05"},    // sudden death
        {1, 130, 0, 0, 65, "1:05"},     // seconds out of range
        {0, 0, 0, 0, 512 * 60 + 7, "0:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        cl.match_minutes = c.minutes;
        cl.match_seconds = c.seconds;
        cl.match_clock_start = c.start;
        cl.match_pause_start = c.paused;
        cl.time = c.time;
        char out[CHAT_MACRO_BUFFER_SIZE];
        Cmd_ExpandChatMacros("%t", out);
        EXPECT_STREQ(out, c.shown);
    }
}

TEST_F(HostCommands, ExpansionStopsAtOneHundredAndNeverPassesItsBuffer) {
    // Plain text is cut at 100 characters after the command name.
    Typed("say " + std::string(300, 'x'));
    EXPECT_EQ(Sent(), Command("say " + std::string(100, 'x')));

    // A macro may run past the hundred, never past the last character of the buffer.
    SZ_Reset(&cl_conn.outgoing);
    // One name of 200 characters, owned through item bit 2, makes a single macro longer than the
    // buffer.
    Cvar_Set("cx_weapons", std::string(200, 'W').c_str());
    cl.items = 2;
    Typed("say " + std::string(99, 'x') + "%w%w");
    // After 99 characters the first %w may still start. It fills up to 127 characters, which
    // leaves room for 28 of its 200, and the second %w adds nothing.
    EXPECT_EQ(Sent(), Command("say " + std::string(99, 'x') + std::string(127 - 99, 'W')));
}

TEST_F(HostCommands, NothingIsSentWithoutAConnectionOrDuringADemo) {
    cl_conn.state = CONN_DISCONNECTED;
    EXPECT_EQ(Typed("god"), "Can't \"god\", not connected\n");
    // A dedicated server counts as not connected here, with the same message.
    cl_conn.state = CONN_DEDICATED;
    EXPECT_EQ(Typed("notarget"), "Can't \"notarget\", not connected\n");
    cl_conn.state = CONN_CONNECTED;
    cl_conn.playing_back = 1;
    // During a demo the line is dropped without a message, unlike the two refusals above.
    EXPECT_EQ(Typed("say hi"), "");
    // Nothing was reset on the way, so this covers all three lines.
    EXPECT_EQ(Sent(), "");
}

TEST_F(HostCommands, AFullMessageToTheServerKeepsWhatItHolds) {
    // 1023 characters, its code and terminator do not fit 1024 bytes.
    std::string line = "god " + std::string(1019, 'a');
    // The text is 4 + 1019 = 1023 characters; with the code and the terminator it needs 1025
    // bytes.
    EXPECT_EQ(Typed(line), "Not sent: the message to the server is full\n");
    // A command goes in whole or not at all; a partial one would corrupt the message.
    EXPECT_EQ(cl_conn.outgoing.length, 0);

    // Lines a server stuffed into one frame: ten fit, the rest is refused one by one.
    std::string text;
    // Each command takes 1 + 100 + 1 = 102 bytes, so ten make 1020 and the 4 left cannot hold
    // another.
    for (int i = 0; i < 20; i++) text += "god " + std::string(96, static_cast<char>('a' + i)) + "\n";
    Cbuf_AddTextFrom(text.c_str(), CMD_SOURCE_REMOTE);
    TestEngine_BeginCapture();
    Cbuf_RunText();
    std::string printed = TestEngine_EndCapture();
    std::string expected;
    for (int i = 0; i < 10; i++) expected += Command("god " + std::string(96, static_cast<char>('a' + i)));
    // The ten commands accepted first are still intact after the refusals.
    EXPECT_EQ(Sent(), expected);
    std::string warnings;
    for (int i = 0; i < 10; i++) warnings += "Not sent: the message to the server is full\n";
    EXPECT_EQ(printed, warnings);
}

TEST_F(HostCommands, PingWithAPlusSetsTheLagInsteadOfAsking) {
    Cvar_Set("cx_lag", "0");
    // Empties the buffer so that the pending text read below comes from the ping alone.
    Cbuf_Clear();
    Typed("ping +150");
    EXPECT_EQ(cx_lag.number, 150);
    char pending[128];
    Cbuf_CopyPending(pending, sizeof(pending));
    // The announcement is queued as a console line, not sent directly, so it goes out only when
    // the buffer runs. That is why Sent is still empty.
    EXPECT_STREQ(pending, "say \"\x9Dping +150\x9F\"\n");
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(cl.ping_reply_wanted, 0);

    Typed("ping");
    EXPECT_EQ(Sent(), Command("ping \n"));
    // The flag is raised only by a ping that really asks, marking that a reply is expected.
    EXPECT_EQ(cl.ping_reply_wanted, 1);

    cl_conn.state = CONN_DISCONNECTED;
    SZ_Reset(&cl_conn.outgoing);
    EXPECT_EQ(Typed("ping +20"), "");
    // Without a connection the new lag is ignored and the earlier 150 stays.
    EXPECT_EQ(cx_lag.number, 150);
}

TEST_F(HostCommands, StatusWithoutALocalServerAsksTheServer) {
    // SetUp zeroed server_level, so no local server is running and the question goes to the remote
    // one.
    Typed("status");
    EXPECT_EQ(cl.status_reply_wanted, 1);
    EXPECT_EQ(Sent(), Command("status \n"));
}

TEST_F(HostCommands, NameAndColourTypedLocallyAreTheClientsOwnAndGoToTheServer) {
    Typed("name \"new one\"");
    EXPECT_STREQ(_cl_name.text, "new one");
    // Sent as typed, with the quotes, while the variable holds the bare name.
    EXPECT_EQ(Sent(), Command("name \"new one\""));
    // The same name again changes and sends nothing.
    SZ_Reset(&cl_conn.outgoing);
    Typed("name \"new one\"");
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(Typed("name"), "\"name\" is \"new one\"\n");

    Typed("color 15 -1");
    // Both numbers are outside 0 to 13 and end up as 13. The variable packs the pair as 16 times
    // the first plus the second, here 221, yet the server gets the numbers as typed.
    EXPECT_EQ(_cl_color.number, 13 * 16 + 13);
    EXPECT_EQ(Sent(), Command("color 15 -1"));
    EXPECT_EQ(Typed("color"), "\"color\" is \"13 13\"\ncolor <0-13> [0-13]\n");

    cl_conn.state = CONN_DISCONNECTED;
    SZ_Reset(&cl_conn.outgoing);
    Typed("color 4");
    // A single number sets both halves: 4 * 16 + 4 = 68. Without a connection the variable still
    // changes, but nothing is sent.
    EXPECT_EQ(_cl_color.number, 4 * 16 + 4);
    EXPECT_EQ(Sent(), "");
}

TEST_F(HostCommands, MapStartsTheServerAndConnectsOnlyWhenItRuns) {
    cl_conn.state = CONN_DISCONNECTED;
    Typed("map nosuchmap");
    // The double records the call but leaves the server not running, which is how a map that fails
    // to load looks to the command.
    EXPECT_TRUE(Traced("SV_SpawnServer"));
    EXPECT_FALSE(Traced("CL_EstablishConnection"));
    EXPECT_STREQ(cl_conn.map_command, "map nosuchmap \n");

    double_trace.clear();
    // Marks the server as running from inside the spawn call, so the command finds it started when
    // the call returns.
    double_action = [](const std::string& name) {
        if (name == "SV_SpawnServer") server_level.running = 1;
    };
    Typed("map start skill 2");
    // The trace holds other calls as well, so only these names are compared. The plaque is started
    // once before the spawn and again after it.
    const std::vector<std::string> order = {"CL_DropConnection", "SCR_StartLoadingPlaque", "SV_SpawnServer",
                                            "SCR_StartLoadingPlaque"};
    std::vector<std::string> seen;
    for (const std::string& t : double_trace)
        if (std::find(order.begin(), order.end(), t) != order.end()) seen.push_back(t);
    EXPECT_EQ(seen, order);
    EXPECT_TRUE(Traced("CL_EstablishConnection"));
    // Everything after the map name, with a trailing space behind the last word.
    EXPECT_STREQ(cl_conn.spawn_args, "skill 2 ");
    EXPECT_STREQ(last_server_address, "local");

    // The map string keeps 63 characters whatever the line holds.
    server_level.running = 0;
    // Without the hook the next map fails to start again, which is enough because only the stored
    // string matters.
    double_action = nullptr;
    std::string many = "map x";
    for (int i = 0; i < 40; i++) many += " word";
    Typed(many);
    EXPECT_EQ(std::strlen(cl_conn.map_command), 63u);
    // The newline is the last of the 63 characters even when words were cut, so the stored command
    // still ends as a line.
    EXPECT_EQ(cl_conn.map_command[62], '\n');
}

TEST_F(HostCommands, ConnectKeepsAnAddressOfSixtyThreeCharacters) {
    // Leaves a demo loop, a playback and a half-finished signon behind, all of which connect has
    // to clear.
    cl_conn.demo_index = 3;
    cl_conn.playing_back = 1;
    cl_conn.signon = 2;
    Typed("connect " + std::string(100, 'h'));
    EXPECT_EQ(cl_conn.demo_index, -1);
    EXPECT_TRUE(Traced("CL_EndDemoPlayback"));
    EXPECT_TRUE(Traced("CL_EstablishConnection"));
    EXPECT_EQ(cl_conn.signon, 0);
    // The address is cut to 63 characters and the connection is still attempted.
    EXPECT_EQ(std::string(last_server_address), std::string(63, 'h'));
}

TEST_F(HostCommands, TheDemoLoopKeepsThirtyTwoNamesThatCannotBeCommands) {
    std::string line = "startdemos";
    for (int i = 0; i < 40; i++) line += " d" + std::to_string(i);
    // Index 0 means the loop may start; with -1 the names are only stored, as shown further down.
    cl_conn.demo_index = 0;
    // Of the 40 names, d0 to d31 are kept. The warning appears once, not for each name left out.
    EXPECT_EQ(Typed(line), "Max 32 demos in demoloop\n32 demo(s) in loop\n");
    EXPECT_STREQ(cl_conn.demo_names[31], "d31");
    EXPECT_EQ(cl_conn.demo_index, 0);
    EXPECT_TRUE(Traced("CL_PlayNextDemo"));

    // A name the loop would run as "playdemo x;quit" is left out, from a server above all.
    Cbuf_AddTextFrom("startdemos \"x;quit\" \"a\x01\" good\n", CMD_SOURCE_REMOTE);
    // Cbuf_AddTextFrom only queued the line, so the capture begins here, just before it runs.
    TestEngine_BeginCapture();
    Cbuf_RunText();
    EXPECT_EQ(TestEngine_EndCapture(),
              "Not adding a demo whose name holds a quote, a ';' or a control character\n"
              "Not adding a demo whose name holds a quote, a ';' or a control character\n"
              "1 demo(s) in loop\n");
    EXPECT_STREQ(cl_conn.demo_names[0], "good");
    EXPECT_STREQ(cl_conn.demo_names[1], "d1"); // beyond the new count, as it was
    // The check is also called directly, for a quote inside a name, which is awkward to type on a
    // line.
    EXPECT_FALSE(Host_DemoNameIsSafe("a\"b"));
    EXPECT_TRUE(Host_DemoNameIsSafe("demo1"));

    // A stopped loop stays stopped; with a local server running it stops.
    double_trace.clear();
    cl_conn.demo_index = -1;
    Typed("startdemos a");
    EXPECT_FALSE(Traced("CL_PlayNextDemo"));
    server_level.running = 1;
    cl_conn.demo_index = 0;
    Typed("startdemos a");
    // A running local server turns the loop off, not merely leaves it unstarted.
    EXPECT_EQ(cl_conn.demo_index, -1);

    demo_on_command_line = 1;
    // With a demo given on the command line the command does nothing, not even print the count.
    EXPECT_EQ(Typed("startdemos b"), "");
}

TEST_F(HostCommands, DemosAndStopdemoFollowThePlayback) {
    cl_conn.demo_index = -1;
    Typed("demos");
    // From a stopped loop, demos goes on at index 1, not 0.
    EXPECT_EQ(cl_conn.demo_index, 1);
    EXPECT_TRUE(Traced("CL_PlayNextDemo"));

    double_trace.clear();
    Typed("stopdemo");
    // With no playback the command does nothing; the same line below works once playing_back is
    // set.
    EXPECT_FALSE(Traced("CL_EndDemoPlayback"));
    cl_conn.playing_back = 1;
    Typed("stopdemo");
    EXPECT_TRUE(Traced("CL_EndDemoPlayback"));
    EXPECT_TRUE(Traced("CL_DropConnection"));
}

// Where a local "quit" would end the program at once (no confirmation asked, console down), and
// with or without a display, a server's or a demo's "quit" only opens the page.
TEST_F(HostCommands, ServersAndDemosMayOnlyAskToQuit) {
    Cvar_Set("cl_confirmquit", "0");
    key_dest = KEYDEST_CONSOLE;
    for (bool display : {true, false}) {
        double_trace.clear();
        double_quit_menu_available = display;
        TestEngine_BeginCapture();
        Cmd_RunString("quit", CMD_SOURCE_REMOTE);
        EXPECT_EQ(TestEngine_EndCapture(), "");
        // The whole trace is compared, so any other recorded call, such as a shutdown, would fail
        // the test too.
        EXPECT_EQ(double_trace, std::vector<std::string>{"menu_quit"}) << display;
    }
    // SetUp does not touch this variable, so it is put back by hand for later tests.
    Cvar_Set("cl_confirmquit", "1");
}

TEST_F(HostCommands, RandomMessagesAreEachSaidOncePerPass) {
    TempDir dir;
    std::string text;
    // Blank lines are mixed in and every odd line ends in a carriage return, so the loader must
    // skip the first and strip the second. 80 lines are more than the 64 it keeps.
    for (int i = 0; i < 80; i++) {
        if (i % 10 == 3) text += "\n";
        text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    }
    dir.Write("msgrand3.txt", text);
    // 100 characters split into pieces of 63 and 37, which makes the two messages expected below.
    dir.Write("msgrand5.txt", std::string(100, 'z') + "\n");
    char saved[COM_PATH_SIZE];
    // The game directory is global, so it points at the temporary one only while loading and is
    // restored before the first assertion can end the test.
    Str_CopyBounded(saved, com_gamedir, sizeof(saved));
    Str_CopyBounded(com_gamedir, dir.path().c_str(), sizeof(com_gamedir));
    Host_LoadRandomMessages();
    Str_CopyBounded(com_gamedir, saved, sizeof(com_gamedir));
    ASSERT_EQ(Host_RandomMessageCount(3), 64);
    // A longer line goes in pieces of 63.
    EXPECT_EQ(Host_RandomMessageCount(5), 2);

    // A fixed seed makes the shuffle the same on every run.
    COM_SeedRand(7);
    std::map<std::string, int> said;
    std::vector<std::string> first_pass;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 64; i++) {
            SZ_Reset(&cl_conn.outgoing);
            // The name of the command is read in any case.
            Typed("SAY_RAND3");
            std::string sent = Sent();
            // The code, "say " and the terminator take 6 bytes, so a longer result holds at least
            // one character of message. The 5 bytes in front and the 1 behind are stripped before
            // counting.
            ASSERT_GT(sent.size(), 6u);
            ASSERT_EQ(sent.substr(0, 5), "\x04say ");
            said[sent.substr(5, sent.size() - 6)]++;
            if (pass == 0) first_pass.push_back(sent);
        }
        EXPECT_EQ(said.size(), 64u);
        // After the first pass every line has been said once, after the second twice. A repeat
        // within a pass would leave some other line short.
        for (const auto& [line, count] : said) EXPECT_EQ(count, pass + 1) << line;
    }
    EXPECT_EQ(said.count("line 1"), 1u) << "the carriage return is gone";
    EXPECT_EQ(said.count("line 63"), 1u);
    EXPECT_EQ(said.count("line 64"), 0u) << "the 64 kept are the first 64 non-empty";
    // The order is shuffled, not the file's.
    EXPECT_NE(first_pass.front(), Command("say line 0"));

    cl_conn.state = CONN_DISCONNECTED;
    SZ_Reset(&cl_conn.outgoing);
    Typed("say_rand3");
    EXPECT_EQ(Sent(), "");
}

TEST_F(HostCommands, NamesMatchThroughTheTable) {
    // The pattern is looked for anywhere in the name, with characters that look alike treated as
    // equal: "el" is found in "x31y" because 3 reads as e and 1 as l. Case is ignored, and so is
    // the high bit in "\xE2", which matches b. An empty pattern matches, while a pattern that runs
    // past the end of the name, as "lo" in "hel", does not.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"el", "x31y", true},   {"", "abc", true},      {"[", "\x10", true},  {"a", "", false},
        {"EL", "hello", true},  {"lo", "hel", false},   {"0", "o", true},     {"\x92", "o", true},
        {"ab", "b", false},     {"(x)", "[x]", true},   {"b", "\xE2", true},  {"z", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host_NamesMatchDemorvek(c.pattern, c.name), c.match) << c.pattern << " in " << c.name;
}

} // namespace
