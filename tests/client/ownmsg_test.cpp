// The program's own messages inside stuffed text, the scan of printed text, the version answer,
// and what stuffed text may and may not do.
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/ownmsg.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "net/net.h"
#include "server/iplog.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"

namespace {

// Feeds stuffed and printed server text through the message parser and checks what it does to the
// client. Stuff wraps a string in a stufftext message and parses it; the tests then read cl, the
// command text left pending, or the host error found by ErrorIn. Parsing queues ordinary commands,
// so a test has to call Cbuf_RunText to see them run. Client, cvars and clocks are globals, so
// several tests put values back at their end. The derived fixture adds player names and calls the
// print scan directly on a copy of the text.
class OwnMessageTest : public ClientTest {
protected:
    // The trace is cleared last, so calls recorded while entering the level do not count in a
    // test. The tests expect 50 wherever a stamp comes from cl.time.
    void SetUp() override {
        ClientTest::SetUp();
        EnterLevel(4, 0);
        cl_conn.signon = SIGNON_STAGES;
        cl.time = 50;
        Doubles_ClearTrace();
    }

    parse_run_t Stuff(const std::string& text) {
        return Parse(Block([&](sizebuf* o) { Proto_WriteStuffText(o, text.c_str()); }));
    }
    std::string Pending() const {
        char text[CBUF_SIZE];
        Cbuf_CopyPending(text, sizeof(text));
        return text;
    }
    // Tells three outcomes apart: empty when the parse finished, "(none)" when it stopped without
    // a host error, otherwise the text between the 12 characters of "Host_Error: " and the end of
    // its line.
    static std::string ErrorIn(const parse_run_t& run) {
        if (run.whole) return "";
        size_t at = run.out.find("Host_Error: ");
        if (at == std::string::npos) return "(none)";
        return run.out.substr(at + 12, run.out.find('\n', at) - at - 12);
    }
};

// A nibble byte as its two wire bytes.
std::string Nibbles(int value) { return {static_cast<char>(16 + (value >> 4)), static_cast<char>(16 + (value & 15))}; }
// High byte first: 0x0102 becomes 16, 17, 16, 18. Each byte lies in 16..31, so none can be the
// zero that would end the C string Stuff passes on.
std::string NibbleShort(int value) { return Nibbles(value >> 8) + Nibbles(value & 0xFF); }
const std::string kMark = "\001";

TEST_F(OwnMessageTest, TeamsAndTheMatchClock) {
    ASSERT_TRUE(Stuff(kMark + "\002\023\034rest\n").whole); // team 3, colour 12
    EXPECT_EQ(cl.team_tallies[3].colors, (12 << 4) + 3);
    EXPECT_EQ(cl.teams_active, 1);
    EXPECT_EQ(Pending(), "rest\n");

    ASSERT_TRUE(Stuff(kMark + "\004\023" + NibbleShort(0x0102)).whole);
    EXPECT_EQ(cl.team_tallies[3].frags, 0x0102);
    // Four bytes of 31 make 0xFFFF, which must come out as -1: the value is a signed 16-bit
    // number.
    ASSERT_TRUE(Stuff(kMark + "\004\023\037\037\037\037").whole);
    EXPECT_EQ(cl.team_tallies[3].frags, -1);
    ASSERT_TRUE(Stuff(kMark + "\003\023").whole);
    EXPECT_EQ(cl.team_tallies[3].colors, 0);
    EXPECT_EQ(cl.team_tallies[3].frags, 0);

    // Nibbles(20) is 17, 20 and Nibbles(30) is 17, 30. The start of the clock is taken from
    // cl.time.
    ASSERT_TRUE(Stuff(kMark + "\005" + Nibbles(20) + Nibbles(30)).whole);
    EXPECT_EQ(cl.match_minutes, 20);
    EXPECT_EQ(cl.match_seconds, 30);
    EXPECT_EQ(cl.match_clock_start, 50);

    cl.team_tallies[0] = team_tally_t{5, 6};
    ASSERT_TRUE(Stuff(kMark + "\006").whole);
    EXPECT_EQ(cl.team_tallies[0].colors, 0);

    // Another code is ignored; what follows it is text.
    ASSERT_TRUE(Stuff(kMark + "\011say hi\n").whole);
    // Searched for rather than compared, because nothing in this test empties the buffer of the
    // earlier "rest" line.
    EXPECT_NE(Pending().find("say hi\n"), std::string::npos);
}

TEST_F(OwnMessageTest, RefusedValues) {
    // Teams travel as 16 plus their number: byte 15 lies below that range and byte 30 means team
    // 14, both refused. In the ping rows 0x1064 has no closing 0, byte 5 is outside 16..31, and
    // 0x4001 names slot 4 while the level has slots 0 to 3.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {kMark + "\002\017\020", "CL_ParseCalyrixMessage: cxc_new_team invalid team"},
        {kMark + "\003\036", "CL_ParseCalyrixMessage: cxc_erase_team invalid team"},
        {kMark + "\004", "CL_ParseCalyrixMessage: cxc_team_frags invalid team"},
        {kMark + "\005\020", "CL_ParseServerMessage: Bad server message"},
        // A list must end with a 0 value and hold bytes of 16..31 only, for players in the game.
        {kMark + "\007" + NibbleShort(0x1064), "CL_ParseCalyrixMessage: cxc_ping_times > MAX_SCOREBOARD"},
        {kMark + "\007\005\020\020\020", "CL_ParseCalyrixMessage: cxc_ping_times > MAX_SCOREBOARD"},
        {kMark + "\007" + NibbleShort(0x4001) + NibbleShort(0), "CL_ParseCalyrixMessage: cxc_ping_times > MAX_SCOREBOARD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The host error of the case before has disconnected the client.
        cl_conn.state = CONN_CONNECTED;
        // The entry 0x1064 would set this ping to 100. Finding 77 afterwards shows that a refused
        // list is dropped whole, not applied up to the bad value.
        cl.scores[1].ping = 77;
        EXPECT_EQ(ErrorIn(Stuff(c.text)), c.error);
        EXPECT_EQ(cl.scores[1].ping, 77);
        EXPECT_EQ(Cbuf_PendingLength(), 0);
    }
}

TEST_F(OwnMessageTest, PingTimes) {
    cl.ping_update_time = 0;
    // A list of just the closing 0 is valid: it stamps the update time and sets no ping.
    ASSERT_TRUE(Stuff(kMark + "\007" + NibbleShort(0)).whole);
    EXPECT_EQ(cl.ping_update_time, 50);
    EXPECT_EQ(cl.scores[0].ping, 0);

    // The top four bits are the slot and the rest is the ping: 0x1064 is slot 1 with 0x064 = 100,
    // 0x21FF is slot 2 with 511.
    ASSERT_TRUE(Stuff(kMark + "\007" + NibbleShort(0x1064) + NibbleShort(0x21FF) + NibbleShort(0)).whole);
    EXPECT_EQ(cl.scores[1].ping, 100);
    EXPECT_EQ(cl.scores[2].ping, 0x1FF);
}

class PrintScanTest : public OwnMessageTest {
protected:
    void SetUp() override {
        OwnMessageTest::SetUp();
        Str_CopyBounded(cl.scores[1].name, "alice", PLAYER_NAME_SIZE);
        Str_CopyBounded(cl.scores[2].name, "bob\nby", PLAYER_NAME_SIZE);
        Str_CopyBounded(cl.scores[3].name, "carol", PLAYER_NAME_SIZE);
    }
    // Whether the scan hid the text.
    bool Hidden(const std::string& text) {
        // The scan edits its argument and hides a text by making it empty, so it needs a writable
        // copy.
        char buffer[MSG_STRING_SIZE];
        Str_CopyBounded(buffer, text.c_str(), sizeof(buffer));
        CL_ScanPrintText(buffer);
        return buffer[0] == 0;
    }
};

TEST_F(PrintScanTest, PingList) {
    Cvar_Set("cx_scoreboard_pings", "0");
    EXPECT_FALSE(Hidden("Client ping times:\n"));
    EXPECT_FALSE(Hidden("  50 alice\n")) << "no list is being read";
    Cvar_Set("cx_scoreboard_pings", "1");

    // The lines run in order, each meeting the scan as the one before left it. The list waits for
    // the next named player: alice, then bob, then carol, after whom it is over.
    struct Line {
        const char* text;
        bool hidden;
    } lines[] = {
        {"Client ping times:\n", true},
        {"  70 zed\n", true},        // not the expected player: nothing changes
        {"  50 alice\n", true},      // an empty slot 0 does not stall the list
        {" 120 bob\nby\n", true},    // a name holding a newline takes two lines of the text
        {"12000 carol\n", true},     // the last player ends the list
        {"  90 alice\n", false},     // no list any more
    };
    for (const Line& l : lines) EXPECT_EQ(Hidden(l.text), l.hidden) << l.text;
    EXPECT_EQ(cl.ping_update_time, 50);
    // Still 50, because "90 alice" came after the list had ended.
    EXPECT_EQ(cl.scores[1].ping, 50);
    EXPECT_EQ(cl.scores[2].ping, 120);
    // The 12000 in the text is held to 9999.
    EXPECT_EQ(cl.scores[3].ping, 9999);

    // Asked for: shown, and the wish lasts while the list does.
    cl.ping_reply_wanted = 1;
    EXPECT_FALSE(Hidden("Client ping times:\n"));
    EXPECT_FALSE(Hidden("  10 alice\n"));
    EXPECT_EQ(cl.ping_reply_wanted, 1);
    // Text that is no ping line ends the list early and clears the wish with it. A well-formed
    // line for an unexpected player, like zed's above, does not end it.
    EXPECT_FALSE(Hidden("not a ping line\n"));
    EXPECT_EQ(cl.ping_reply_wanted, 0);
}

TEST_F(PrintScanTest, MatchClock) {
    // Expected values after each text, carried from step to step. The pause from 60 to 63 moves
    // the start from 50 to 53, so paused time does not count. "Ten" in letters and the 9 after a
    // leading space leave the clock alone; the end of the match sets the minutes to 255 and keeps
    // the start.
    struct Step {
        double time;
        const char* text;
        int minutes;
        double clock_start, pause_start;
    } steps[] = {
        {50, "Match ends in 5m\n", 5, 50, 0},
        {51, "Match ends in Ten minutes\n", 5, 50, 0},
        {60, "Match paused\n", 5, 50, 60},
        {63, "Match unpaused\n", 5, 53, 0},
        {70, "10 minutes remaining\n", 10, 70, 0},
        {71, " 9 minutes remaining\n", 10, 70, 0},
        {80, "The match is over\n", 255, 70, 0},
        {81, "Match begins in 2 minutes\n", 255, 70, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        cl.time = s.time;
        EXPECT_FALSE(Hidden(s.text));
        EXPECT_EQ(cl.match_minutes, s.minutes);
        EXPECT_EQ(cl.match_clock_start, s.clock_start);
        EXPECT_EQ(cl.match_pause_start, s.pause_start);
    }
}

TEST_F(PrintScanTest, StatusReportFeedsTheIpLog) {
    // Each text with whether it is hidden while the log is on. The 300 does not fit a byte, so
    // carol's address is hidden but not recorded; it still completes the two players announced,
    // and the report ends there.
    const std::vector<std::pair<const char*, bool>> report = {
        {"host:    a server\n", true},  {"version: Calyrix 3.92 \n", true},   {"map:     arena\n", true},
        {"players: 2 active (8 max)\n\n", true}, {"#2  alice   3  0:01:00\n", true}, {"   10.11.12.xxx\n", true},
        {"#4  carol   1  0:02:00\n", true},  {"   300.1.2.xxx\n", true}, {"after the report\n", false},
    };
    iplog_capacity = 0;
    // A request made one second ago makes the scan take this report as the answer to it.
    cl.status_request_time = cl.time - 1;
    for (const auto& [text, hidden] : report) EXPECT_FALSE(Hidden(text)) << "the log is off: " << text;
    EXPECT_TRUE(Traced("IPLog_Record").empty());

    iplog_capacity = 1000;
    for (const auto& [text, hidden] : report) EXPECT_EQ(Hidden(text), hidden) << text;
    // Just one record: 10.11.12 packs into 0x0A0B0C = 658188, without the masked last part of the
    // address.
    EXPECT_EQ(Traced("IPLog_Record"), (std::vector<std::string>{"IPLog_Record " + std::to_string(10 << 16 | 11 << 8 | 12) +
                                                                " alice"}));
    EXPECT_EQ(cl.scores[1].ip_prefix, 10 << 16 | 11 << 8 | 12);
    EXPECT_EQ(cl.scores[3].ip_prefix, 0);

    // Asked for by the player: shown, and the wish ends with the last address.
    cl.status_reply_wanted = 1;
    for (const auto& [text, hidden] : report) EXPECT_FALSE(Hidden(text)) << text;
    EXPECT_EQ(cl.status_reply_wanted, 0);

    // Nobody asked: a player so named hides nothing.
    cl.status_request_time = cl.time - 10;
    EXPECT_FALSE(Hidden("host:    x\n"));
    EXPECT_FALSE(Hidden("anything\n"));
    // The capacity is a global, so the log is switched off again for later tests.
    iplog_capacity = 0;
}

TEST_F(OwnMessageTest, VersionAnswers) {
    auto print = [this](const char* text) {
        return Parse(Block([&](sizebuf* o) { Proto_WritePrint(o, text); }));
    };
    const std::string answer = "say Calyrix version vexin 3.92";
    // Earlier stuffed text waits for the frame's buffer; the answers run alone, at once.
    host_elapsed_time = 2000;
    // One text that asks twice gets two answers, since the time limit counts texts and not
    // requests. The queued "disconnect" shows that the answers do not run the shared buffer: if
    // they did, the connection would be gone.
    ASSERT_TRUE(Parse(Block([](sizebuf* o) {
                    Proto_WriteStuffText(o, "disconnect\n");
                    Proto_WritePrint(o, "who runs k_version? k_version!\n");
                })).whole);
    EXPECT_EQ(OutgoingCommands(), (std::vector<std::string>{answer, answer}));
    EXPECT_EQ(cl_conn.state, CONN_CONNECTED);
    EXPECT_EQ(Pending(), "disconnect\n");
    Cbuf_Clear();

    SZ_Reset(&cl_conn.outgoing);
    host_elapsed_time = 2004;
    print("k_version\n");
    EXPECT_TRUE(OutgoingCommands().empty()) << "one answering text per five seconds";
    host_elapsed_time = 2005.5;
    // Half a second past the limit. Ignoring this text does not start a new wait, as the next
    // print at the same time is answered.
    print("bob: say Calyrix version k_version\n");
    EXPECT_TRUE(OutgoingCommands().empty()) << "an answer is never answered";
    print("k_version\n");
    EXPECT_EQ(OutgoingCommands(), std::vector<std::string>{answer});
}

TEST_F(OwnMessageTest, StuffedTextCannotReachThePasswordsOrTheRemoteConsole) {
    Cvar_Set("rcon_password", "secret");
    Cvar_Set("cx_password", "join");
    Cvar_Set("rcon_server", "");
    // Setting, showing and toggling a protected cvar, and the rcon command itself, are each
    // refused.
    const char* refused[] = {"rcon_password x", "rcon_password", "toggle cx_password", "rcon_server 1.2.3.4",
                             "rcon status"};
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(Stuff(std::string(line) + "\n").whole);
        // The packet count shows that a refused rcon sends nothing.
        size_t sent_before = MemLan::sent.size();
        // The refusal is printed when the queued text runs, not when it is parsed, so the capture
        // starts here.
        TestEngine_BeginCapture();
        Cbuf_RunText();
        std::string out = TestEngine_EndCapture();
        EXPECT_NE(out.find("can only be used from the local console"), std::string::npos) << out;
        EXPECT_EQ(out.find("secret"), std::string::npos) << out;
        EXPECT_EQ(MemLan::sent.size(), sent_before);
    }
    EXPECT_EQ(std::string(Cvar_StringOf("rcon_password")), "secret");
    EXPECT_EQ(std::string(Cvar_StringOf("cx_password")), "join");
    EXPECT_EQ(std::string(Cvar_StringOf("rcon_server")), "");

    // Typed at the console, each works.
    Cbuf_AddText("rcon_server 1.2.3.4\ntoggle cx_password\nrcon_password\n");
    TestEngine_BeginCapture();
    Cbuf_RunText();
    std::string out = TestEngine_EndCapture();
    EXPECT_NE(out.find("\"rcon_password\" is \"secret\""), std::string::npos) << out;
    EXPECT_EQ(std::string(Cvar_StringOf("rcon_server")), "1.2.3.4");
    EXPECT_EQ(cx_password.number, 1);
    Cvar_Set("rcon_password", "");
    Cvar_Set("cx_password", "");
    Cvar_Set("rcon_server", "");

    // Ordinary stuffed text runs.
    ASSERT_TRUE(Stuff("reconnect\n").whole);
    Cbuf_RunText();
    EXPECT_EQ(cl_conn.signon, 0);
}

} // namespace
