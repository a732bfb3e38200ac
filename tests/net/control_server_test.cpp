// The server side of the control protocol: who a connect request lets in and what it answers,
// repeats and floods, the queries, the remote console and the ban.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "server/progs.h"
#include "tests/net/control_fixture.h"

namespace {

// A connect request: the fields after the version, each left out when negative.
Bytes ConnectRequest(int kind = 1, int version = 39, int flags = 0, int64_t password = 0,
                     const std::string& game = "MORVEK", int protocol = 3) {
    // With the defaults the fields are "MORVEK" and its zero, 3, 1, 39, 0 and a four-byte
    // password: 15 bytes, so the datagram says length 20.
    Bytes fields = Text(game);
    fields.push_back(static_cast<uint8_t>(protocol));
    // The fields carry no tags, so one can be left out only together with all that follow it. The
    // first negative value ends the request: kind -1 sends nothing after the protocol byte,
    // whatever version and flags hold.
    for (int optional : {kind, version, flags}) {
        if (optional < 0) return Control(CTL_CONNECT, fields);
        fields.push_back(static_cast<uint8_t>(optional));
    }
    // The parameter is wider than the wire field so that -1 can mean "no password" while 0 is
    // still sent as a password.
    if (password >= 0) fields = Cat({fields, Long(static_cast<int32_t>(password))});
    return Control(CTL_CONNECT, fields);
}

// The notice as it goes out: one byte, the heading with the high bit set on each character ('S'
// 0x53 becomes 0xD3), one byte, then plain lines. The cast to unsigned char keeps the arithmetic
// in 0 to 255.
std::string PasswordText() {
    std::string text = "\x9D";
    for (unsigned char c : std::string("Server is password protected")) text += static_cast<char>(c | 0x80);
    return text + "\x9F\nYou must use Calyrix v3.1 or above\n(https://morvek.invalid/password) and set cx_password "
                  "to the server password\n";
}

// Adds nothing to ControlTest, it only gives these tests a suite name of their own.
class ControlServer : public ControlTest {};

// Each row sends one request to a server without connections and expects silence, a refusal or an
// accept. Password "7" takes the number 7 alone, "1.5" refuses even 1, and "secret" lets in a
// request without a password. The address set as the proxy gets in without the password as kind 2.
// A request without a kind gets that only while no proxy client is in, and kind 2 from elsewhere
// is taken as kind 0 and has to give the password.
TEST_F(ControlServer, ConnectRequestsAreRefusedOrAccepted) {
    const std::string accept = "accept";
    struct Case {
        const char* what;
        Bytes request;
        int host;
        const char* password;
        uint32_t proxy;     // host number of the "-brandle" address, 0 for none
        int proxy_already;  // a proxy-kind client is connected
        std::string reply;  // "" none, "accept", or the refusal text
        // Expected client_kind and await_new_address of the new connection. They are compared only
        // in rows that expect an accept.
        int kind, awaits;
    } cases[] = {
        {"game name in another case", ConnectRequest(1, 39, 0, 0, "morvek"), 5, "", 0, 0, "", 0, 0},
        {"other protocol", ConnectRequest(1, 39, 0, 0, "MORVEK", 2), 5, "", 0, 0, "Incompatible version.\n", 0, 0},
        {"cut before the version", Control(CTL_CONNECT, Text("MORVEK")), 5, "", 0, 0, "", 0, 0},
        {"calyrix 39", ConnectRequest(1, 39), 5, "", 0, 0, accept, 1, 1},
        {"calyrix 33 keeps its port", ConnectRequest(1, 33), 5, "", 0, 0, accept, 1, 0},
        {"no password given", ConnectRequest(1, 39, 0, -1), 5, "7", 0, 0, PasswordText(), 0, 0},
        {"wrong password", ConnectRequest(1, 39, 0, 8), 5, "7", 0, 0, PasswordText(), 0, 0},
        {"right password", ConnectRequest(1, 39, 0, 7), 5, "7", 0, 0, accept, 1, 1},
        {"a fraction refuses everyone", ConnectRequest(1, 39, 0, 1), 5, "1.5", 0, 0, PasswordText(), 0, 0},
        {"no number means no password", ConnectRequest(1, 39, 0, -1), 5, "secret", 0, 0, accept, 1, 1},
        {"kind-less from the proxy", ConnectRequest(-1), 4, "7", 4, 0, accept, 2, 0},
        {"kind-less from the proxy while one is in", ConnectRequest(-1), 4, "7", 4, 1, PasswordText(), 0, 0},
        {"kind-less from elsewhere", ConnectRequest(-1), 5, "", 4, 0, accept, 0, 0},
        {"proxy kind from elsewhere", ConnectRequest(2, 0, 0, -1), 5, "7", 4, 0, PasswordText(), 0, 0},
        {"proxy kind, no proxy set", ConnectRequest(2, 0, 0, 7), 5, "7", 0, 0, accept, 0, 0},
        {"proxy kind from the proxy", ConnectRequest(2, 0, 0, -1), 4, "7", 4, 1, accept, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_CloseAll();
        Cvar_Set("cx_password", c.password);
        // Port 1 differs from the 27001 the requests come from, so the proxy rows pass only if the
        // host alone is compared.
        net_address_t proxy = MemLan::AddressOf(static_cast<int>(c.proxy), 1);
        proxy_address = c.proxy ? WINS_AddressOf(&proxy) : 0;
        // Written for every row, so that no row depends on what an accept before it left here.
        proxy_connected = c.proxy_already;
        Answer answer = Ask(c.request, c.host);
        // Silence is a result of its own: another game name or a request cut before the version
        // gets no datagram at all, while another protocol number gets a refusal text.
        if (c.reply.empty()) {
            EXPECT_TRUE(answer.replies.empty());
            EXPECT_EQ(answer.connection, nullptr);
            continue;
        }
        // Fatal, because the lines below index the first reply.
        ASSERT_EQ(answer.replies.size(), 1u);
        if (c.reply != accept) {
            EXPECT_EQ(Refusal(answer.replies[0]), c.reply);
            EXPECT_EQ(answer.connection, nullptr);
            continue;
        }
        ASSERT_NE(answer.connection, nullptr);
        // Byte 4 is the code, after the four header bytes.
        EXPECT_EQ(answer.replies[0][4], CTL_CONNECT_ACCEPTED);
        EXPECT_EQ(answer.connection->client_kind, c.kind);
        // Version 39 leaves the connection ready to follow the client to a new port, version 33
        // does not.
        EXPECT_EQ(answer.connection->await_new_address, c.awaits);
        EXPECT_EQ(answer.connection->driver_index, datagram_driver_index);
        EXPECT_STREQ(answer.connection->address_text, c.host == 4 ? "10.0.0.4:27001" : "10.0.0.5:27001");
    }
}

TEST_F(ControlServer, FullServerAndBannedAddressAreRefused) {
    // Raising the counter is enough, no slot has to be filled: 4 connections against 4 slots is
    // full.
    active_connections = server_persistent.player_slots;
    Answer full = Ask(ConnectRequest());
    ASSERT_EQ(full.replies.size(), 1u);
    EXPECT_EQ(Refusal(full.replies[0]), "Server is full.\n");
    // Back to 0, or the requests below could be refused as full before the ban shows.
    active_connections = 0;

    // The host part of the address does not matter under a network mask.
    Cmd_RunString("ban 10.1.2.3 255.0.0.0", CMD_SOURCE_LOCAL);
    Answer banned = Ask(ConnectRequest(), 5);
    ASSERT_EQ(banned.replies.size(), 1u);
    EXPECT_EQ(Refusal(banned.replies[0]), "You have been banned.\n");
    Cmd_RunString("ban off", CMD_SOURCE_LOCAL);
    // The same sender gets a new connection at once, so a refusal leaves nothing behind that would
    // make this a repeat.
    EXPECT_NE(Ask(ConnectRequest(), 5).connection, nullptr);
}

TEST_F(ControlServer, NoLevelTakesNoOneButStillAnswersQueries) {
    // The rest of the level state stays as SetUp made it, map name "arena" included, so the empty
    // name in the answer below comes from this flag.
    server_level.running = 0;
    EXPECT_TRUE(Ask(ConnectRequest()).replies.empty());
    EXPECT_EQ(ksocket_active_list, nullptr);
    Answer query = Ask(Control(CTL_SERVER_QUERY, Cat({Text("MORVEK"), {3}})));
    ASSERT_EQ(query.replies.size(), 1u);
    // No map name while no level runs.
    EXPECT_EQ(Hex(query.replies[0]), Hex(Control(CTL_SERVER_ANSWER, Cat({Text("10.0.0.1:26000"), Text("test"), Text(""),
                                                                          {0, 4, 3}}))));

    // The host frame's path when no level runs, with the driver listening.
    net_listening = 1;
    MemLan::sent.clear();
    MemLan::Inject(listen, ConnectRequest(), MemLan::AddressOf(5, 27001));
    // A second port, so that the replies to the two requests can be told apart.
    MemLan::Inject(listen, Control(CTL_SERVER_QUERY, Cat({Text("MORVEK"), {3}})), MemLan::AddressOf(5, 27002));
    NET_AnswerQueries();
    net_listening = 0;
    EXPECT_EQ(ksocket_active_list, nullptr);
    EXPECT_EQ(MemLan::SentTo(MemLan::AddressOf(5, 27001)).size(), 0u);
    EXPECT_EQ(MemLan::SentTo(MemLan::AddressOf(5, 27002)).size(), 1u);
}

TEST_F(ControlServer, AcceptOnTheWire) {
    Answer answer = Ask(ConnectRequest());
    ASSERT_EQ(answer.replies.size(), 1u);
    // Length 12; code; the port of the connection's own socket (49152, a long); kind 1,
    // version 39, flags 0.
    EXPECT_EQ(Hex(answer.replies[0]), "80 00 00 0C 81 00 C0 00 00 01 27 00");
    // The connection's socket is the newest one on the LAN, not the accept socket that SetUp
    // opened.
    EXPECT_EQ(answer.connection->lan_socket, static_cast<int>(MemLan::sockets.size()) - 1);
    // Read from the socket itself, which ties the port in the reply to the port the server really
    // listens on.
    EXPECT_EQ(WINS_AddressPort(&MemLan::sockets[answer.connection->lan_socket].address), 49152);
}

TEST_F(ControlServer, RepeatedRequestWithinTwoSecondsGetsTheSameAccept) {
    KSocket* first = Ask(ConnectRequest()).connection;
    ASSERT_NE(first, nullptr);
    FakeClock::Advance(1.9);
    // Advance moves the fake clock only. The network code compares times in net_clock, which has
    // to be brought up to date after each step.
    NET_SetTime();
    Answer repeat = Ask(ConnectRequest());
    // Null means that nothing new was made. The repeat is still answered, as the reply checked
    // next shows.
    EXPECT_EQ(repeat.connection, nullptr);
    ASSERT_EQ(repeat.replies.size(), 1u);
    // The port alone.
    EXPECT_EQ(Hex(repeat.replies[0]), "80 00 00 09 81 00 C0 00 00");
    // The list still holds the first connection and nothing after it.
    EXPECT_EQ(ksocket_active_list, first);
    EXPECT_EQ(first->next_socket, nullptr);

    // Now 2.1 seconds after the accept but only 0.2 after the repeat. A new connection here shows
    // that the two seconds run from the accept and that a repeat does not extend them.
    FakeClock::Advance(0.2);
    NET_SetTime();
    KSocket* second = Ask(ConnectRequest()).connection;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

TEST_F(ControlServer, QueryFloodDelaysAConnectByOneFrameAtMost) {
    // One count is meant to fit into a single turn and one is not; the branch below decides by the
    // limit itself.
    for (int queued : {200, 300}) {
        SCOPED_TRACE(queued);
        NetTest_CloseAll();
        for (int i = 0; i < queued; i++)
            MemLan::Inject(listen, Control(CTL_SERVER_QUERY, Cat({Text("MORVEK"), {3}})), MemLan::AddressOf(6, 1000 + i));
        // Queued last, so the server reaches it only after it has dealt with every query.
        MemLan::Inject(listen, ConnectRequest(), MemLan::AddressOf(5, 27001));
        KSocket* now = ServeOnce();
        // The connect request is number queued + 1 in line. Within the limit the first turn must
        // return its connection. Past it that turn stops early with null, and the second must find
        // the request and leave the queue empty.
        if (queued + 1 <= DGRAM_CONTROL_PER_FRAME) {
            EXPECT_NE(now, nullptr);
            continue;
        }
        EXPECT_EQ(now, nullptr);
        EXPECT_NE(ServeOnce(), nullptr);
        EXPECT_TRUE(MemLan::sockets[listen].queue.empty());
    }
}

TEST_F(ControlServer, ServerAndPlayerAnswersOnTheWire) {
    Answer server = Ask(Control(CTL_SERVER_QUERY, Cat({Text("MORVEK"), {2}})));
    ASSERT_EQ(server.replies.size(), 1u);
    // The accept socket's address, "hostname", the map, clients, slots, protocol 3; the
    // request's version byte is not looked at.
    EXPECT_EQ(Hex(server.replies[0]),
              Hex(Control(CTL_SERVER_ANSWER, Cat({Text("10.0.0.1:26000"), Text("test"), Text("arena"), {0, 4, 3}}))));
    // As with connect requests, another game name is met with silence.
    EXPECT_TRUE(Ask(Control(CTL_SERVER_QUERY, Cat({Text("QUAKE"), {3}}))).replies.empty());

    // Static like the two sockets below: the slots still point at them when TearDown runs, after
    // the locals of this body are gone.
    static edict_rec_t player;
    // Goes out as the whole number 7, the fraction cut off and not rounded.
    player.v.score = 7.9f;
    static KSocket first, second;
    // The connection time is cut the same way: 130.5 seconds are sent as 130.
    first.opened_at = net_clock - 130.5;
    Str_CopyBounded(first.address_text, "192.168.1.77:27001", sizeof(first.address_text));
    second.opened_at = net_clock;
    Str_CopyBounded(second.address_text, "LOCAL", sizeof(second.address_text));
    client_slot_t* slots = server_persistent.client_slots;
    // Slots 0 and 2 stay free, so player numbers and slot numbers differ: player 0 sits in slot 1
    // and player 1 in slot 3.
    slots[1] = client_slot_t{};
    slots[1].slot_taken = 1;
    slots[1].connection = &first;
    slots[1].player_edict = &player;
    // 4 * 16 + 12 is 76, the 0x4C in the answer below.
    slots[1].color_pair = 4 * 16 + 12;
    Str_CopyBounded(slots[1].name_text, "alpha", sizeof(slots[1].name_text));
    // This slot is given no player_edict, and its score is expected as 0.
    slots[3] = client_slot_t{};
    slots[3].slot_taken = 1;
    slots[3].connection = &second;
    Str_CopyBounded(slots[3].name_text, "beta", sizeof(slots[3].name_text));

    // Player 0 is the first slot in use, player 1 the next one.
    Answer alpha = Ask(Control(CTL_PLAYER_QUERY, {0}));
    ASSERT_EQ(alpha.replies.size(), 1u);
    EXPECT_EQ(Hex(alpha.replies[0]), Hex(Control(CTL_PLAYER_ANSWER, Cat({{0}, Text("alpha"), Long(0x4C), Long(7), Long(130),
                                                                         Text("192.168.1.xxx")}))));
    Answer beta = Ask(Control(CTL_PLAYER_QUERY, {1}));
    ASSERT_EQ(beta.replies.size(), 1u);
    EXPECT_EQ(Hex(beta.replies[0]),
              Hex(Control(CTL_PLAYER_ANSWER, Cat({{1}, Text("beta"), Long(0), Long(0), Long(0), Text("LOCAL")}))));
    // Two slots are in use, so number 2 names no player. The request after it carries no number at
    // all; neither gets an answer.
    EXPECT_TRUE(Ask(Control(CTL_PLAYER_QUERY, {2})).replies.empty());
    EXPECT_TRUE(Ask(Control(CTL_PLAYER_QUERY)).replies.empty());
}

// Dotted text loses its last number and the port. Other text keeps what stands before its first
// colon and gets twelve x after a colon, except "LOCAL", which stays as it is.
TEST(ControlAddressMask, PlayerAnswersHideTheHost) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"192.168.1.77:27001", "192.168.1.xxx"},
        {"LOCAL", "LOCAL"},
        {"0000000a:00000000000a:26000", "0000000a:xxxxxxxxxxxx"},
        {"UNSET ADDRESS", "UNSET ADDRESS:xxxxxxxxxxxx"},
        {"10.0.0.5:26000", "10.0.0.xxx"},
    };
    for (const Case& c : cases) {
        // The result can be longer than the input: "UNSET ADDRESS" grows from 13 to 26 characters,
        // plus the ending zero.
        char shown[NET_ADDRESS_TEXT_MAX];
        Datagram_MaskedAddress(c.text, shown, sizeof(shown));
        EXPECT_STREQ(shown, c.shown) << c.text;
    }
}

TEST_F(ControlServer, RuleWalkListsServerVariablesOnly) {
    // Has to live through the whole loop, since its destructor gives the other variables their
    // server flag back and they would then join the walk.
    OnlyRulesAC rules;
    struct Case {
        // The client walks the list by sending the last name it got. "" starts it, "a" leads to
        // "c" because "b" lacks the flag, and "c" gets an answer without fields, which marks the
        // end. An unknown name gets no answer.
        const char* previous;
        std::string reply; // "" for none
    } cases[] = {
        {"", Hex(Control(CTL_RULE_ANSWER, Cat({Text("a"), Text("1")})))},
        {"a", Hex(Control(CTL_RULE_ANSWER, Cat({Text("c"), Text("3")})))},
        {"c", "80 00 00 05 85"},
        {"zz", ""},
    };
    for (const Case& c : cases) {
        Answer answer = Ask(Control(CTL_RULE_QUERY, Text(c.previous)));
        if (c.reply.empty())
            EXPECT_TRUE(answer.replies.empty()) << c.previous;
        else
            EXPECT_EQ(answer.replies.size() == 1 ? Hex(answer.replies[0]) : "", c.reply) << c.previous;
    }
}

int spew_lines;
// Each line is 101 bytes: four digits, a space, 95 x and the newline. The number shows which lines
// survive a cut.
void Spew_f() {
    for (int i = 0; i < spew_lines; i++) Console_Print("%04d %s\n", i, std::string(95, 'x').c_str());
}
// Prints first and fails after, so that a test can see whether text from before the error still
// reaches the sender.
void FailAfterPrint_f() {
    Console_Print("before\n");
    Host_Error("boom");
}

class ControlRcon : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Commands outlive a test while SetUp runs before each one, so they are added once per
        // process.
        static bool registered;
        if (!registered) {
            registered = true;
            Cmd_AddCommand("spew", Spew_f);
            Cmd_AddCommand("fail_after_print", FailAfterPrint_f);
        }
    }
    // The text of the remote console's answer to the command.
    std::string Remote(const std::string& password, const std::string& line) {
        // Keeps the command's output out of the test log. The captured text is dropped, because
        // what counts is the text in the datagram.
        TestEngine_BeginCapture();
        Answer answer = Ask(Control(CTL_REMOTE_COMMAND, Cat({Text(password), Text(line)})));
        TestEngine_EndCapture();
        // A missing or malformed reply is returned as text in angle brackets, so the caller's
        // comparison fails and shows what came instead.
        if (answer.replies.size() != 1) return "<" + std::to_string(answer.replies.size()) + " replies>";
        reply = answer.replies[0];
        if (reply.size() < 6 || reply[4] != CTL_REMOTE_OUTPUT || reply.back() != 0) return "<bad reply>";
        return std::string(reply.begin() + 5, reply.end() - 1);
    }
    // The last single reply as raw bytes, for checks of its size and header.
    Bytes reply;
};

TEST_F(ControlRcon, PasswordDecidesAndOutputComesBack) {
    // SetUp left rcon_password empty. That turns the console off, even for a request whose
    // password is empty too.
    EXPECT_EQ(Remote("", "echo hi"), "rcon is disabled on this server");
    Cvar_Set("rcon_password", "pw");
    EXPECT_EQ(Remote("PW", "echo hi"), "incorrect password");
    // The echo command puts a space after each word, hence the one before the newline.
    EXPECT_EQ(Remote("pw", "echo hi"), "hi \n");
    EXPECT_EQ(rcon_capture_active, 0);
    // A cut request is no request.
    Bytes cut = Control(CTL_REMOTE_COMMAND, Text("pw"));
    EXPECT_TRUE(Ask(cut).replies.empty());
}

TEST_F(ControlRcon, LongOutputIsCutToOneDatagram) {
    Cvar_Set("rcon_password", "pw");
    spew_lines = 200; // 20 KB
    std::string text = Remote("pw", "spew");
    EXPECT_LE(reply.size(), static_cast<size_t>(RCON_REPLY_SIZE));
    // The margin of 200 leaves room for one dropped line of 101 bytes, the header and the ending
    // zero, but not for a reply cut much too early.
    EXPECT_GT(reply.size(), static_cast<size_t>(RCON_REPLY_SIZE - 200));
    // The length in the header, high byte first, has to be that of the cut reply.
    EXPECT_EQ(static_cast<int>(reply[2] << 8 | reply[3]), static_cast<int>(reply.size()));
    // Whole lines from the start.
    EXPECT_EQ(text.substr(0, 5), "0000 ");
    EXPECT_EQ(text.back(), '\n');
    // No remainder means that the last line is whole too.
    EXPECT_EQ(text.size() % 101, 0u);
}

TEST_F(ControlRcon, HostErrorStillAnswersAndEndsTheCapture) {
    Cvar_Set("rcon_password", "pw");
    // A listen server: a host error abandons the frame instead of ending the program.
    sys_dedicated = 0;
    // Together with sys_dedicated at 0 this makes Host_Error throw host_abort_t, which the test
    // catches below.
    host_frame_active = 1;
    // Queued directly and not through Remote, because the exception leaves ServeOnce before an
    // Answer could be returned.
    MemLan::Inject(listen, Control(CTL_REMOTE_COMMAND, Cat({Text("pw"), Text("fail_after_print")})),
                   MemLan::AddressOf(5, 27001));
    TestEngine_BeginCapture();
    EXPECT_THROW(ServeOnce(), host_abort_t);
    TestEngine_EndCapture();
    host_frame_active = 0;
    // The capture has ended although the command never returned.
    EXPECT_EQ(rcon_capture_active, 0);
    auto replies = MemLan::SentTo(MemLan::AddressOf(5, 27001));
    ASSERT_EQ(replies.size(), 1u);
    std::string text(replies[0].bytes.begin() + 5, replies[0].bytes.end() - 1);
    EXPECT_EQ(text, "before\nHost_Error: boom\n");

    // The listen host answers the next command as usual.
    EXPECT_EQ(Remote("pw", "echo again"), "again \n");
    sys_dedicated = 1;
}

class ControlBan : public ControlTest {
protected:
    // Runs a line as typed at the server, or as sent by current_client when the source is
    // CMD_SOURCE_CLIENT, and returns what the console printed.
    std::string Run(const char* line, cmd_source_t source = CMD_SOURCE_LOCAL) {
        TestEngine_BeginCapture();
        Cmd_RunString(line, source);
        return TestEngine_EndCapture();
    }
};

TEST_F(ControlBan, SetShowAndClear) {
    struct Case {
        const char* line;
        std::string printed;
        uint32_t address, mask; // host order after the line
    } cases[] = {
        {"ban", "Banning not active\n", 0, 0xFFFFFFFF},
        {"ban 10.1.2.3 255.0.0.0", "", 0x0A000000, 0xFF000000},
        {"ban", "Banning 10.0.0.0 [255.0.0.0]\n", 0x0A000000, 0xFF000000},
        {"ban 192.168.4.5", "", 0xC0A80405, 0xFFFFFFFF},
        {"ban 300.1.1.1", "300.1.1.1 is not a valid IP address\n", 0xC0A80405, 0xFFFFFFFF},
        {"ban 10.0.0.1 255.0.0.0:1", "255.0.0.0:1 is not a valid IP address\n", 0xC0A80405, 0xFFFFFFFF},
        {"ban 1 2 3", "BAN ip_address [mask]\n", 0xC0A80405, 0xFFFFFFFF},
        {"ban OFF", "", 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.printed) << c.line;
        // The ban is kept in network order. ntohl lets the table be written with the first number
        // in the high byte.
        EXPECT_EQ(ntohl(ban_address), c.address) << c.line;
        EXPECT_EQ(ntohl(ban_netmask), c.mask) << c.line;
    }
}

TEST_F(ControlBan, NeedsALocalServerOrAPrivilegedClient) {
    server_level.running = 0;
    Run("ban 10.0.0.5");
    EXPECT_EQ(ban_address, 0u); // forwarded to a server instead

    server_level.running = 1;
    client_slot_t& sender = server_persistent.client_slots[0];
    uint8_t bytes[256];
    // Gives the client an outgoing buffer over the local array, so the test can read what is
    // printed to it.
    sender.reliable_out = sizebuf{1, 0, bytes, sizeof(bytes), 0};
    current_client = &sender;
    Run("ban 10.0.0.5", CMD_SOURCE_CLIENT);
    EXPECT_EQ(ban_address, 0u);
    // The same line from the same client now takes effect; this flag is the only difference.
    sender.has_privilege = 1;
    Run("ban 10.0.0.5", CMD_SOURCE_CLIENT);
    EXPECT_EQ(ntohl(ban_address), 0x0A000005u);
    Run("ban", CMD_SOURCE_CLIENT);
    // The answer goes to that client as a print.
    std::string printed(reinterpret_cast<char*>(bytes) + 1, static_cast<size_t>(sender.reliable_out.length) - 2);
    // The text compared is the whole buffer without its first byte and its ending zero, so neither
    // of the two ban lines before wrote anything to this client.
    EXPECT_EQ(bytes[0], 8); // svc_print
    EXPECT_EQ(printed, "Banning 10.0.0.5 [255.255.255.255]\n");
    current_client = nullptr;
}

} // namespace
