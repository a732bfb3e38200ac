// The client side of the control protocol: the blocking connect with its tries and failures, a
// whole connect against the server in process, the search list and the three probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "server/progs.h"
#include "tests/net/control_fixture.h"

namespace {

// Drives the blocking connect from a single thread. The connect does not return until it is
// answered or gives up, so the server's side has to act from the fake clock's nap hook.
class ControlClient : public ControlTest {
protected:
    // Connects to 10.0.0.1 as "connect" would, while `serve` runs at each nap of the wait.
    KSocket* Connect(std::function<void()> serve = nullptr) {
        FakeClock::on_nap = std::move(serve);
        TestEngine_BeginCapture();
        KSocket* connection = Datagram_ConnectOnLan(MemLan::INDEX, "10.0.0.1");
        printed = TestEngine_EndCapture();
        // The hook usually refers to locals of the calling test, so it must not stay installed
        // once the connect has returned.
        FakeClock::on_nap = nullptr;
        return connection;
    }
    // Waits as the client does, then answers its request with this datagram.
    std::function<void()> AnswerWith(const Bytes& datagram) {
        // The datagram is captured by value because the returned function outlives this call and
        // its argument. The connect sends before its first nap, so the last datagram sent shows
        // which socket is waiting. answered limits this to one reply per connect and has to be
        // cleared before the next one.
        return [this, datagram] {
            if (answered || MemLan::sent.empty()) return;
            answered = true;
            MemLan::Inject(MemLan::sent.back().socket, datagram, Server());
        };
    }
    std::string printed;
    bool answered = false;
};

TEST_F(ControlClient, ConnectWithoutAnswerTriesThreeTimesThenGivesUp) {
    std::vector<double> sends;
    size_t seen = 0;
    double start = FakeClock::now;
    // These ask for a return to menu state 17 on failure. key_dest starts at the game so that the
    // change back to the menu can be seen.
    menu_return_on_error = 1;
    menu_return_state = 17;
    key_dest = KEYDEST_GAME;
    // Each nap notes the requests that are new since the last one. A send is therefore seen up to
    // a nap late, which is why the checks below allow a little more slack for the later tries.
    KSocket* connection = Connect([&] {
        for (; seen < MemLan::sent.size(); seen++) sends.push_back(FakeClock::now - start);
    });
    EXPECT_EQ(connection, nullptr);
    // The first request goes before the first nap.
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_NEAR(sends[0], 0.001, 0.0015);
    // The tries are 2.5 s apart and the last one is also waited out in full: 3 * 2.5 = 7.5 s.
    // "still trying..." is printed after each wait, so it appears three times, the last just
    // before "No Response".
    EXPECT_NEAR(sends[1], 2.5, 0.003);
    EXPECT_NEAR(sends[2], 5.0, 0.005);
    EXPECT_NEAR(FakeClock::now - start, 7.5, 0.01);
    EXPECT_EQ(printed, "trying...\nstill trying...\nstill trying...\nstill trying...\nNo Response\n");
    EXPECT_STREQ(menu_failure_text, "No Response");
    // The record and the socket are given back, and the keys go back to the menu.
    EXPECT_EQ(ksocket_active_list, nullptr);
    // The last socket in the list is the one this connect opened.
    EXPECT_FALSE(MemLan::sockets.back().open);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    EXPECT_EQ(menu_state, 17);
    EXPECT_EQ(menu_return_on_error, 0);
}

TEST_F(ControlClient, RefusalAndBadAnswersFailTheConnect) {
    const std::string long_reason(40, 'r');
    struct Case {
        Bytes answer;
        std::string printed; // after "trying...\n"
        std::string failure;
    } cases[] = {
        // The reason is printed as it is, never as a format.
        {Control(CTL_CONNECT_REFUSED, Text("%s%n")), "%s%n", "%s%n"},
        {Control(CTL_CONNECT_REFUSED, Text(long_reason)), long_reason, long_reason.substr(0, 31)},
        {Control(CTL_SERVER_ANSWER, Text("x")), "Bad Response\n", "Bad Response"},
        {Control(CTL_CONNECT_ACCEPTED, {0x00, 0xC0}), "Bad Response\n", "Bad Response"},
        {Control(CTL_CONNECT_ACCEPTED, Long(0)), "Bad Response\n", "Bad Response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        answered = false;
        EXPECT_EQ(Connect(AnswerWith(c.answer)), nullptr);
        EXPECT_EQ(printed, "trying...\n" + c.printed);
        EXPECT_EQ(menu_failure_text, c.failure);
        EXPECT_EQ(ksocket_active_list, nullptr);
        EXPECT_FALSE(MemLan::sockets.back().open);
    }
}

TEST_F(ControlClient, AnswersFromElsewhereAndMalformedOnesAreWaitedThrough) {
    bool injected = false;
    KSocket* connection = Connect([&] {
        // Everything is queued in a single nap, so the client meets the bad answers first and the
        // good one last.
        if (injected || MemLan::sent.empty()) return;
        injected = true;
        int socket = MemLan::sent.back().socket;
        // This acceptance is complete and names port 40000, while the good one below names 40001.
        // The port in the connection then shows which answer was believed.
        Bytes accept = Control(CTL_CONNECT_ACCEPTED, Cat({Long(40000), {1, 39, 0}}));
        MemLan::Inject(socket, accept, MemLan::AddressOf(7, SERVER_PORT));       // another host
        MemLan::Inject(socket, accept, MemLan::AddressOf(SERVER_HOST, 26001));   // another port
        MemLan::Inject(socket, {0x80, 0x00}, Server());                          // too short
        Bytes wrong_length = accept;
        // Byte 3 is the low byte of the length in the header. The datagram is 12 bytes long and
        // now claims 13.
        wrong_length[3]++;
        MemLan::Inject(socket, wrong_length, Server());
        MemLan::Inject(socket, Control(CTL_CONNECT_ACCEPTED, Cat({Long(40001)})), Server());
    });
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(WINS_AddressPort(&connection->peer_address), 40001);
    // No optional bytes: a plain server, whose game comes from the same socket.
    EXPECT_EQ(connection->client_kind, 0);
    // The exact text above holds no "still trying...", so only one request went out and its socket
    // is the last one that sent.
    EXPECT_EQ(connection->lan_socket, MemLan::sent.back().socket);
    EXPECT_EQ(printed, "trying...\nConnection accepted\n");
}

TEST_F(ControlClient, WholeConnectAgainstTheServerAndTheTakeover) {
    KSocket* accepted = nullptr;
    menu_return_on_error = 1;
    KSocket* connection = Connect([&] {
        // ServeOnce gives a null on naps where no connection was made, so only a real one is kept.
        if (KSocket* made = ServeOnce()) accepted = made;
    });
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(menu_return_on_error, 0);
    EXPECT_EQ(printed, "trying...\nConnection accepted\n");

    // The request: length 20, code, "MORVEK", protocol 3, kind 1, version 39, flags 0, and the
    // join password 0 as a long. It came from the client's first socket, 10.0.0.9:49152.
    auto requests = MemLan::SentTo(Server());
    ASSERT_EQ(requests.size(), 1u);
    // The size adds up as 4 bytes of header, 1 code, 7 for the name with its terminator, 1
    // protocol, 1 kind, 1 version, 1 flags and 4 for the password: 20, or 0x14.
    EXPECT_EQ(Hex(requests[0].bytes), "80 00 00 14 01 4D 4F 52 56 45 4B 00 03 01 27 00 00 00 00 00");
    int first_socket = requests[0].socket;
    EXPECT_EQ(WINS_AddressPort(&MemLan::sockets[first_socket].address), 49152);
    auto accepts = MemLan::SentBy(listen);
    ASSERT_EQ(accepts.size(), 1u);
    // The length is sent high byte first, but the port is a long with its low byte first: 00 C0 00
    // 00 is 0xC000, or 49152. Kind 1, version 39 and flags 0 follow.
    EXPECT_EQ(Hex(accepts[0].bytes), "80 00 00 0C 81 00 C0 00 00 01 27 00");

    // The client moved to a fresh socket and talks to the connection's own port.
    EXPECT_FALSE(MemLan::sockets[first_socket].open);
    EXPECT_NE(connection->lan_socket, first_socket);
    // The peer address names the new port that game traffic goes to, while address_text keeps the
    // one that was asked for.
    EXPECT_STREQ(WINS_FormatAddress(&connection->peer_address), "10.0.0.1:49152");
    EXPECT_STREQ(connection->address_text, "10.0.0.1:26000");
    EXPECT_EQ(connection->client_kind, CLIENT_KIND_CALYRIX);
    EXPECT_EQ(connection->client_version, 39);
    // The client has moved to a socket whose port the server does not know yet. This flag lets the
    // server learn it from the next datagram that comes from the client's host.
    EXPECT_EQ(accepted->await_new_address, 1);

    // The server skips a stranger's datagram and takes the client's new port.
    MemLan::Inject(accepted->lan_socket, {0x00, 0x10, 0x00, 0x09, 0, 0, 0, 0, 'x'}, MemLan::AddressOf(7, 49153));
    uint8_t hello_bytes[] = {'h', 'i'};
    sizebuf hello = {0, 0, hello_bytes, sizeof(hello_bytes), sizeof(hello_bytes)};
    ASSERT_EQ(Datagram_SendUnreliable(connection, &hello), 1);
    ASSERT_EQ(Datagram_ReceiveMessage(accepted), 2);
    EXPECT_EQ(Hex(net_inbound.data, net_inbound.length), "68 69");
    EXPECT_STREQ(accepted->address_text, "10.0.0.9:49153");
    // The new address is taken once; clearing the flag ends the wait for it.
    EXPECT_EQ(accepted->await_new_address, 0);
}

// Feeds the LAN search with answers queued by hand. The test opens the control socket itself and
// hands it to the transport, so what Announce injects is what the next search reads. The server
// list is global and is emptied on both sides of a test.
class ControlSearch : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        control = MemLan::Open(CLIENT_HOST, 40000);
        lan_transports[MemLan::INDEX].control_socket = control;
        server_list_count = 0;
    }
    void TearDown() override {
        server_list_count = 0;
        ControlTest::TearDown();
    }
    // The sender's address always comes from host and port; announced changes only the address
    // text inside the answer, so a test can make the two disagree. Map "dm3", 2 players and a
    // limit of 8 are fixed.
    void Announce(int host, const std::string& name, int protocol = 3, const std::string& announced = "",
                  int port = SERVER_PORT) {
        std::string address = announced.empty() ? "10.0.0." + std::to_string(host) + ":" + std::to_string(port) : announced;
        MemLan::Inject(control,
                       Control(CTL_SERVER_ANSWER, Cat({Text(address), Text(name), Text("dm3"),
                                                       {2, 8, static_cast<uint8_t>(protocol)}})),
                       MemLan::AddressOf(host, port));
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (int i = 0; i < server_list_count; i++) out.emplace_back(server_list[i].host_title);
        return out;
    }
    int control = -1;
};

TEST_F(ControlSearch, TitlesAreMadeUnique) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> titles;
    } cases[] = {
        {{"box9", "box9"}, {"box9", "box90"}},
        {{"box1", "box1"}, {"box1", "box2"}},
        {{"a", "a"}, {"a", "a0"}},
        {{"", ""}, {"", "0"}},
        {{"Box1", "box1", "BOX1"}, {"Box1", "box2", "BOX3"}},
        {{"box8", "box8", "box9"}, {"box8", "box9", "box90"}},
        {{"abcdefghijklmnopq", "abcdefghijklmnopq"}, {"abcdefghijklmno", "abcdefghijklmnp"}},
        // 0xFF would end a string on the wire; a title reaches it only by going up.
        {{"abcdefghijklmn\xfe", "abcdefghijklmn\xfe", "abcdefghijklmn\xfe"},
         {"abcdefghijklmn\xfe", "abcdefghijklmn\xff", "abcdefghijklmn0"}},
        {{"oldbox", "a-very-long-old-name"}, {"*oldbox", "*a-very-long-ol"}},
    };
    for (const Case& c : cases) {
        server_list_count = 0;
        // Hosts are numbered from 2 so that the answers come from different addresses; a repeated
        // address would be dropped as already listed. An expected title that starts with '*'
        // selects protocol 2.
        for (size_t i = 0; i < c.names.size(); i++)
            Announce(static_cast<int>(i) + 2, c.names[i], c.titles[i][0] == '*' ? 2 : 3);
        Datagram_SearchHostsOnLan(MemLan::INDEX, 0);
        EXPECT_EQ(Titles(), c.titles) << c.names[0];
    }
}

TEST_F(ControlSearch, EntriesTakeTheSendersAddress) {
    // A third party named in the answer is not believed: only the announced port is.
    Announce(3, "relay", 3, "192.168.7.7:26005");
    Announce(3, "again", 3, "10.0.0.3:26005"); // the same server once more
    Announce(CLIENT_HOST, "myself");
    // The text has no port to take, so the sender's own port 26000 is used. The answer from the
    // client's own host is left out, and so is the one cut off after its name, which leaves two
    // entries.
    Announce(4, "portless", 3, "somewhere");
    MemLan::Inject(control, Control(CTL_SERVER_ANSWER, Cat({Text("10.0.0.5:26000"), Text("cut")})),
                   MemLan::AddressOf(5, SERVER_PORT));
    Datagram_SearchHostsOnLan(MemLan::INDEX, 0);
    ASSERT_EQ(server_list_count, 2);
    EXPECT_STREQ(server_list[0].host_title, "relay");
    EXPECT_STREQ(server_list[0].address_text, "10.0.0.3:26005");
    EXPECT_STREQ(server_list[0].map_text, "dm3");
    EXPECT_EQ(server_list[0].players, 2);
    EXPECT_EQ(server_list[0].player_limit, 8);
    EXPECT_EQ(server_list[0].driver_index, datagram_driver_index);
    EXPECT_EQ(server_list[0].lan_driver_index, MemLan::INDEX);
    EXPECT_STREQ(server_list[1].address_text, "10.0.0.4:26000");

    // A full list takes no more, and the socket is still read empty.
    for (int host = 10; host < 20; host++) Announce(host, "many");
    Datagram_SearchHostsOnLan(MemLan::INDEX, 0);
    EXPECT_EQ(server_list_count, SERVER_LIST_MAX);
    EXPECT_TRUE(MemLan::sockets[control].queue.empty());
}

TEST_F(ControlSearch, BroadcastReachesTheServerAndItsAnswerIsListed) {
    // The 1 makes the search send its request. The answer can only be read by a second search,
    // after ServeOnce has handled that request.
    Datagram_SearchHostsOnLan(MemLan::INDEX, 1);
    ASSERT_FALSE(MemLan::sent.empty());
    // 4 bytes of header, 1 code, 7 for the name with its terminator and 1 protocol make 13, or
    // 0x0D.
    EXPECT_EQ(Hex(MemLan::sent[0].bytes), "80 00 00 0D 02 4D 4F 52 56 45 4B 00 03");
    ServeOnce();
    Datagram_SearchHostsOnLan(MemLan::INDEX, 0);
    ASSERT_EQ(server_list_count, 1);
    EXPECT_STREQ(server_list[0].host_title, "test");
    EXPECT_STREQ(server_list[0].map_text, "arena");
    EXPECT_STREQ(server_list[0].address_text, "10.0.0.1:26000");
    EXPECT_EQ(server_list[0].player_limit, 4);
}

// Runs the console probes, which work in the background: a command starts one and later frames
// poll it. Run therefore captures the output of both the command and the frames after it.
class ControlProbe : public ControlTest {
protected:
    std::string Run(const std::string& line, double seconds) {
        TestEngine_BeginCapture();
        Cmd_RunString(line.c_str(), CMD_SOURCE_LOCAL);
        RunFrames(seconds);
        return TestEngine_EndCapture();
    }
    // This is the socket opened last, so it names the probe only until another socket is opened.
    int ProbeSocket() const { return static_cast<int>(MemLan::sockets.size()) - 1; }
};

TEST_F(ControlProbe, TestListsThePlayersAndIgnoresStrangers) {
    // Static storage keeps the player and the connection valid for as long as the server's slot
    // points at them.
    static edict_rec_t player;
    player.v.score = -3.5f;
    static KSocket connection;
    // 150 s ago shows as 2 whole minutes. In the same way a score of -3.5 prints as -3, the colour
    // byte 0x3D splits into 3 and 13, and the address loses its last number and its port.
    connection.opened_at = net_clock - 150;
    Str_CopyBounded(connection.address_text, "192.168.1.77:27001", sizeof(connection.address_text));
    client_slot_t& slot = server_persistent.client_slots[2];
    slot.slot_taken = 1;
    slot.connection = &connection;
    slot.player_edict = &player;
    slot.color_pair = 0x3D;
    Str_CopyBounded(slot.name_text, "alpha", sizeof(slot.name_text));

    TestEngine_BeginCapture();
    Cmd_RunString("test 10.0.0.1:26000", CMD_SOURCE_LOCAL);
    int probe = ProbeSocket();
    MemLan::Inject(probe, Control(CTL_PLAYER_ANSWER, Cat({{0}, Text("stranger"), Long(0), Long(0), Long(0), Text("x")})),
                   MemLan::AddressOf(7, SERVER_PORT));
    // The first probe is still running, so this is refused even though it is the other command.
    // The refusal comes out first because the players are printed only once frames run.
    Cmd_RunString("test2 10.0.0.1", CMD_SOURCE_LOCAL);
    RunFrames(1.0);
    // Read at 1.0 s, half way through the 2 s of polling; the check for a closed socket comes at
    // 2.5 s.
    bool open_while_polling = MemLan::sockets[probe].open;
    // Twenty polls 100 ms apart, each a frame late at most.
    RunFrames(1.5);
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(out, "There is already a test/rcon in progress\n"
                   "alpha\n  frags: -3  colors:3 13  time:2\n  192.168.1.xxx\n");
    // One query per possible player.
    EXPECT_EQ(MemLan::SentBy(probe).size(), static_cast<size_t>(MAX_SCOREBOARD));
    EXPECT_TRUE(open_while_polling);
    EXPECT_FALSE(MemLan::sockets[probe].open);
}

TEST_F(ControlProbe, Test2WalksTheRulesToTheEnd) {
    OnlyRulesAC rules;
    // Silence would end the probe only after about 1 s. A socket closed within 0.5 s shows that
    // the walk ended because the rules ran out.
    std::string out = Run("test2 10.0.0.1", 0.5);
    EXPECT_EQ(out, "a                 1               \n"
                   "c                 3               \n");
    EXPECT_FALSE(MemLan::sockets[ProbeSocket()].open);
}

TEST_F(ControlProbe, Test2EndsOnSilenceOrAnUnexpectedAnswer) {
    // Nobody at 10.0.0.2: twenty polls 50 ms apart, then the probe is over.
    std::string out = Run("test2 10.0.0.2", 0.9);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(MemLan::sockets[ProbeSocket()].open);
    // 20 * 50 ms is 1 s: the socket is open at 0.9 s and closed at 1.1 s, with nothing printed.
    RunFrames(0.2);
    EXPECT_FALSE(MemLan::sockets[ProbeSocket()].open);

    TestEngine_BeginCapture();
    Cmd_RunString("test2 10.0.0.2", CMD_SOURCE_LOCAL);
    // The answer is well formed and comes from the server that was asked, but it is of the wrong
    // kind. The probe ends within 0.1 s instead of polling on.
    MemLan::Inject(ProbeSocket(), Control(CTL_PLAYER_ANSWER), MemLan::AddressOf(2, SERVER_PORT));
    RunFrames(0.1);
    EXPECT_EQ(TestEngine_EndCapture(), "Unexpected repsonse to Rule Info request\n");
    EXPECT_FALSE(MemLan::sockets[ProbeSocket()].open);
}

TEST_F(ControlProbe, RconNeedsItsSettings) {
    struct Case {
        const char* password;
        const char* server;
        const char* line;
        const char* printed;
    } cases[] = {
        {"pw", "10.0.0.1", "rcon", "usage: rcon <command>\n"},
        {"", "10.0.0.1", "rcon echo hi", "rcon_password has not been set\n"},
        {"pw", "", "rcon echo hi", "rcon_server has not been set\n"},
        {"pw", "1.2.3.4.5.6", "rcon echo hi", "Could not resolve 1.2.3.4.5.6\n"},
    };
    for (const Case& c : cases) {
        Cvar_Set("rcon_password", c.password);
        Cvar_Set("rcon_server", c.server);
        // No frames are run, because these messages are printed by the command itself before any
        // probe starts.
        EXPECT_EQ(Run(c.line, 0), c.printed) << c.line;
    }
}

TEST_F(ControlProbe, RconRunsOnTheServerAndPrintsItsOutput) {
    // Client and server share this process: one password for both.
    Cvar_Set("rcon_password", "pw");
    Cvar_Set("rcon_server", "10.0.0.1:26000");
    // The extra spaces after echo matter: the request carries the rest of the line as typed, and
    // the words are split only when the server runs it. echo then prints each word with a space
    // after it.
    std::string out = Run("rcon echo   hi there", 0.5);
    // The server's console shows the line, then the client prints the answer and a newline.
    EXPECT_EQ(out, "hi there \nhi there \n\n");
    EXPECT_FALSE(MemLan::sockets[ProbeSocket()].open);
    auto requests = MemLan::SentTo(Server());
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Hex(requests.back().bytes), Hex(Control(CTL_REMOTE_COMMAND, Cat({Text("pw"), Text("echo   hi there")}))));
}

TEST_F(ControlProbe, RconFallsBackToTheLastServerAndReportsSilence) {
    Cvar_Set("rcon_password", "pw");
    cl_conn.state = CONN_CONNECTED;
    // With the client connected, the address of its last server is used as the target.
    Str_CopyBounded(last_server_address, "10.0.0.2:26000", sizeof(last_server_address));
    // Twenty polls: after 50 ms, then every 250 ms.
    std::string out = Run("rcon status", 4.7);
    EXPECT_EQ(out, "");
    ASSERT_EQ(MemLan::SentTo(MemLan::AddressOf(2, SERVER_PORT)).size(), 1u);
    TestEngine_BeginCapture();
    RunFrames(0.3);
    EXPECT_EQ(TestEngine_EndCapture(), "rcon: no response\n");
    EXPECT_FALSE(MemLan::sockets[ProbeSocket()].open);

    // A stranger's output is not the answer; the server's own is printed whole, however long.
    Str_CopyBounded(last_server_address, "10.0.0.2", sizeof(last_server_address));
    TestEngine_BeginCapture();
    Cmd_RunString("rcon status", CMD_SOURCE_LOCAL);
    std::string big(5000, 'y');
    // The stranger's output is queued ahead of the real one, so it would be printed first if the
    // sender were not checked.
    MemLan::Inject(ProbeSocket(), Control(CTL_REMOTE_OUTPUT, Text("forged")), MemLan::AddressOf(7, SERVER_PORT));
    MemLan::Inject(ProbeSocket(), Control(CTL_REMOTE_OUTPUT, Text(big)), MemLan::AddressOf(2, SERVER_PORT));
    RunFrames(0.1);
    EXPECT_EQ(TestEngine_EndCapture(), big + "\n");
}

} // namespace
