// The net main layer with fake network drivers: poll tasks, the pool, time-outs, connect
// routing, the server search, the net commands and sending to every client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/net/net_fixture.h"
#include "tests/support/engine.h"

namespace {

// Two fake network drivers: what they were asked, and what they answer.
struct FakeDriver {
    // Host strings in the order the net layer passed them to this driver's open entry. Since
    // FakeOpen turns each one down, one connect can leave an entry in both drivers' lists.
    std::vector<std::string> opened;
    std::vector<std::pair<int, double>> searches; // send phase, time
    std::vector<server_entry_t> answers;          // added to the list at the first read phase
    // Handed back unchanged by FakeFetch: 0 stands for nothing arrived, and
    // ReceivingRenewsTheTimer sets 2 to play an arriving message.
    int fetch_result = 0;
    int closes = 0;
    int fetches = 0;
    int can_send_after = 0; // can_send_reliable answers 1 from this call on (0: always)
    int can_send_calls = 0;
    int sends = 0;
};
// The driver table holds plain function pointers, which carry no state, so each fake function is a
// template whose N picks its record here. N equals the driver's index in net_transports.
FakeDriver fakes[2];
// The real driver table, kept while the fakes stand in its place. TearDown copies it back, and
// NetStatsPrintsTheCounters does so early.
net_transport_t saved[NET_TRANSPORT_SLOTS];
int saved_count;

// Records the request and reports failure, so the net layer goes on to its next driver. Connect
// tests therefore judge the recorded host strings, not a returned socket.
template <int N> KSocket* FakeOpen(const char* host) {
    fakes[N].opened.push_back(host);
    return nullptr;
}
template <int N> void FakeSearch(int send_phase) {
    fakes[N].searches.push_back({send_phase, NET_ReadClock()});
    // Answers arrive only in a read phase (send_phase 0) and are then cleared. A search reads many
    // times, and without the clearing each read would add the same servers again, up to
    // SERVER_LIST_MAX.
    if (!send_phase) {
        for (const auto& entry : fakes[N].answers) {
            if (server_list_count < SERVER_LIST_MAX) server_list[server_list_count++] = entry;
        }
        fakes[N].answers.clear();
    }
}
template <int N> int FakeFetch(KSocket*) {
    fakes[N].fetches++;
    return fakes[N].fetch_result;
}
template <int N> int FakeSend(KSocket*, sizebuf*) {
    fakes[N].sends++;
    return 1;
}
// The call is counted before the comparison, so can_send_after = 5 gives 0 four times and 1 from
// the fifth call on, while 0 gives 1 at the first call.
template <int N> int FakeCanSend(KSocket*) {
    fakes[N].can_send_calls++;
    return fakes[N].can_send_calls >= fakes[N].can_send_after ? 1 : 0;
}
template <int N> void FakeClose(KSocket*) { fakes[N].closes++; }
KSocket* FakeTake() { return nullptr; }
int FakeStartup() { return 0; }
void FakeListen(int) {}
void FakeCleanup() {}
int FakeAlways(KSocket*) { return 1; }

// Builds one driver table entry. FakeSend fills two of its places, so the sends counter covers
// calls through either; the functions without N keep no record and are shared by both drivers.
template <int N> net_transport_t MakeFake(const char* label) {
    return net_transport_t{label,         1,           FakeStartup, FakeListen,     FakeSearch<N>,
                           FakeOpen<N>,   FakeTake,    FakeFetch<N>, FakeSend<N>,   FakeSend<N>,
                           FakeCanSend<N>, FakeAlways, FakeClose<N>, FakeCleanup,   0};
}

// Builds a server list entry as a driver would add it. The driver index is 1, so the connect tests
// look for the resulting open in fakes[1].
server_entry_t Entry(const char* title, const char* map, int players, int limit, const char* address) {
    server_entry_t e{};
    Str_CopyBounded(e.host_title, title, sizeof(e.host_title));
    Str_CopyBounded(e.map_text, map, sizeof(e.map_text));
    Str_CopyBounded(e.address_text, address, sizeof(e.address_text));
    e.players = players;
    e.player_limit = limit;
    e.driver_index = 1;
    return e;
}

class NetMainTest : public ::testing::Test {
protected:
    // The order matters: NetTest_Init brings up the real drivers, their table is saved next, and
    // only then do the fakes overwrite it. Saving earlier could keep an unfilled table, saving
    // later would keep the fakes.
    void SetUp() override {
        NetTest_Init();
        FakeClock::Install();
        std::memcpy(saved, net_transports, sizeof(saved));
        saved_count = net_transport_count;
        fakes[0] = FakeDriver{};
        fakes[1] = FakeDriver{};
        net_transports[0] = MakeFake<0>("Fake0");
        net_transports[1] = MakeFake<1>("Fake1");
        net_transport_count = 2;
        server_list_count = 0;
        // Both values are inputs of the time-out choice in NET_GetMessage, so they are cleared
        // here; UnconnectedClientTimesOutAfterTheConnectTimeout sets them itself.
        server_level.running = 0;
        current_client = nullptr;
    }
    // NET_ResetState runs while the fakes are still installed, so a driver call it makes for a
    // socket left open reaches the fake that socket belongs to, not a real driver with the same
    // index.
    void TearDown() override {
        NET_ResetState();
        std::memcpy(net_transports, saved, sizeof(saved));
        net_transport_count = saved_count;
        server_level.running = 0;
        current_client = nullptr;
        FakeClock::Uninstall();
    }

    // Takes a record from the pool on behalf of the given driver. The driver level has to be set
    // first, and the net time is refreshed so that the record's silence is counted from the
    // present fake time. Gives null when the pool refuses.
    KSocket* Take(int driver) {
        net_driver_level = driver;
        NET_SetTime();
        return NET_TakeKSocket();
    }

    // Runs poll tasks until the search ends, advancing the clock 10 ms a pass.
    void RunSearch() {
        // The bound of 1000 passes is 10 s of fake time, so a search that fails to end makes the
        // test fail instead of hang. A normal search needs about 150 passes.
        for (int i = 0; i < 1000 && search_running; i++) {
            NET_RunPollTasks();
            FakeClock::Advance(0.01);
        }
    }
};

std::vector<char> task_order;
void RecordTask(void* name) { task_order.push_back(*static_cast<char*>(name)); }

TEST_F(NetMainTest, PollTasksRunByDueTimeAndNewestFirstWhenTied) {
    // The task argument is a void pointer, so the letters sit in a writable array; each task gets
    // the address of its own letter and RecordTask appends what it finds there.
    static char names[] = "ABC";
    poll_task_t a{nullptr, 0, RecordTask, &names[0]};
    poll_task_t b{nullptr, 0, RecordTask, &names[1]};
    poll_task_t c{nullptr, 0, RecordTask, &names[2]};
    task_order.clear();
    // A is due at 0.5 s, B and C both at 0.2 s. C was scheduled after B, so it goes ahead of it,
    // and the expected order is C, B, A although A came first.
    NET_SchedulePoll(&a, 0.5);
    NET_SchedulePoll(&b, 0.2);
    NET_SchedulePoll(&c, 0.2);
    FakeClock::Advance(0.1);
    NET_RunPollTasks();
    EXPECT_TRUE(task_order.empty());
    // The clock now stands at 1.1 s, past all three due times, and a single call has to run them
    // all.
    FakeClock::Advance(1.0);
    NET_RunPollTasks();
    EXPECT_EQ(std::string(task_order.begin(), task_order.end()), "CBA");
}

TEST(NetPoolTest, ClientBuildHasOneRecordMoreThanTheSlotLimit) {
    // In the threadsafe style the child process starts the test program afresh, so the engine and
    // the net layer come up there with this case's own options, whatever the parent has already
    // initialised.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child counts the free records and returns the number as its exit code: with 4 slots, 5
    // records when not dedicated and 4 when dedicated.
    for (int dedicated : {0, 1}) {
        EXPECT_EXIT(
            {
                TestEngine_Init({"-nolan"});
                sys_dedicated = dedicated;
                server_persistent.player_slots = server_persistent.player_slots_limit = 4;
                NET_Init();
                int count = 0;
                for (KSocket* s = ksocket_free_list; s; s = s->next_socket) count++;
                std::exit(count);
            },
            testing::ExitedWithCode(dedicated ? 4 : 5), "");
    }
}

TEST(NetPoolTest, PortOptionNeedsANumber) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With nothing after -port, start-up must stop with code 1, and the message is matched against
    // what the child wrote to its error stream.
    EXPECT_EXIT(
        {
            TestEngine_Init({"-nolan", "-port"});
            NET_Init();
        },
        testing::ExitedWithCode(1), "NET_Init: you must specify a number after -port");
}

TEST(NetPoolTest, PortOptionSetsBothPorts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One option has to set both the host and the listen port. A mismatch exits with 2, which
    // keeps it apart from the fatal error code 1.
    EXPECT_EXIT(
        {
            TestEngine_Init({"-nolan", "-udpport", "27500"});
            NET_Init();
            std::exit(net_host_port == 27500 && net_listen_port == 27500 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(NetMainTest, FreeingARecordThatIsNotActiveIsFatal) {
    // A zeroed record that was never taken from the pool, so NET_FreeKSocket can't find it among
    // the active ones.
    KSocket stray{};
    EXPECT_EXIT(NET_FreeKSocket(&stray), testing::ExitedWithCode(1), "NET_FreeKSocket: not active");
}

TEST_F(NetMainTest, PoolRefusesBeyondThePlayerSlots) {
    server_persistent.player_slots = 4;
    // The counter is written by hand instead of opening real connections: at 3 of 4 slots a record
    // is still given, at 4 of 4 it is refused.
    active_connections = 3;
    EXPECT_NE(Take(1), nullptr);
    active_connections = 4;
    EXPECT_EQ(Take(1), nullptr);
    active_connections = 0;
}

TEST_F(NetMainTest, SilentConnectionTimesOutAndItsRecordStaysReserved) {
    KSocket* s = Take(1);
    ASSERT_NE(s, nullptr);
    double start = FakeClock::now;
    // The limit itself still counts as alive: 300.0 s of silence gives 0, and 300.1 s gives -1
    // with one close of the driver.
    FakeClock::now = start + 300.0;
    EXPECT_EQ(NET_GetMessage(s), 0);
    FakeClock::now = start + 300.1;
    EXPECT_EQ(NET_GetMessage(s), -1);
    EXPECT_EQ(fakes[1].closes, 1);
    // The time-out closes the driver's side only. The caller still holds the pointer, so the
    // record must not go back to the pool until that caller closes it.
    EXPECT_EQ(s->is_closed, 0);

    // Calls on it fail without reaching the driver, and nobody else is handed the record.
    int fetches = fakes[1].fetches;
    EXPECT_EQ(NET_GetMessage(s), -1);
    EXPECT_EQ(fakes[1].fetches, fetches);
    sizebuf m{};
    EXPECT_EQ(NET_SendMessage(s, &m), -1);
    EXPECT_FALSE(NET_CanSendReliable(s));
    // Taking records until the pool is empty shows that s is not among the free ones; a single
    // Take could have missed it.
    std::vector<KSocket*> others;
    while (KSocket* other = Take(1)) others.push_back(other);
    for (KSocket* other : others) EXPECT_NE(other, s);
    for (KSocket* other : others) NET_CloseKSocket(other);

    // The owner's close now releases the record. The driver's total is one close from the time-out
    // plus one for each of the others, with no second one for s.
    NET_CloseKSocket(s);
    EXPECT_EQ(s->is_closed, 1);
    EXPECT_EQ(fakes[1].closes, 1 + static_cast<int>(others.size())); // not closed twice
}

TEST_F(NetMainTest, UnconnectedClientTimesOutAfterTheConnectTimeout) {
    // Static because current_client still points at it after the test body has returned, until
    // TearDown clears the pointer.
    static client_slot_t slot;
    // The slot's name decides the limit. With "unconnected", silence is allowed for 10.0 s and
    // 10.1 s gives -1; with "player" the same 10.1 s still gives 0, as the long limit applies.
    for (const char* name : {"unconnected", "player"}) {
        SCOPED_TRACE(name);
        KSocket* s = Take(1);
        ASSERT_NE(s, nullptr);
        slot = client_slot_t{};
        slot.connection = s;
        Str_CopyBounded(slot.name_text, name, sizeof(slot.name_text));
        current_client = &slot;
        server_level.running = 1;
        double start = FakeClock::now;
        FakeClock::now = start + 10.0;
        EXPECT_EQ(NET_GetMessage(s), 0);
        FakeClock::now = start + 10.1;
        EXPECT_EQ(NET_GetMessage(s), std::strcmp(name, "unconnected") == 0 ? -1 : 0);
        NET_CloseKSocket(s);
    }
}

TEST_F(NetMainTest, LoopbackConnectionNeverTimesOut) {
    KSocket* s = Take(0);
    ASSERT_NE(s, nullptr);
    // Far beyond the 300 s limit of the other driver: a socket of driver 0 is exempt from
    // time-outs.
    FakeClock::Advance(100000.0);
    EXPECT_EQ(NET_GetMessage(s), 0);
    EXPECT_EQ(fakes[0].closes, 0);
}

TEST_F(NetMainTest, ReceivingRenewsTheTimer) {
    KSocket* s = Take(1);
    // The two waits add up to 400 s, above the 300 s limit, but only 200 s pass after the message,
    // so the socket stays alive.
    FakeClock::Advance(200.0);
    fakes[1].fetch_result = 2;
    EXPECT_EQ(NET_GetMessage(s), 2);
    fakes[1].fetch_result = 0;
    FakeClock::Advance(200.0);
    EXPECT_EQ(NET_GetMessage(s), 0);
}

TEST_F(NetMainTest, ConnectRouting) {
    // "local" in either case goes to driver 0 alone. A plain name starts a search and, found
    // nowhere, is offered to both drivers as it stands. An address in numbers skips the search. An
    // empty host searches and, with no server found, opens nothing.
    struct Case {
        const char* host;
        std::vector<std::string> driver0, driver1;
        bool searched;
    } cases[] = {
        {"local", {"local"}, {}, false},
        {"LOCAL", {"LOCAL"}, {}, false},
        {"host", {"host"}, {"host"}, true},
        {"10.0.0.5:26001", {"10.0.0.5:26001"}, {"10.0.0.5:26001"}, false},
        {"", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        fakes[0] = FakeDriver{};
        fakes[1] = FakeDriver{};
        TestEngine_BeginCapture();
        EXPECT_EQ(NET_ConnectToHost(c.host), nullptr);
        std::string printed = TestEngine_EndCapture();
        EXPECT_EQ(fakes[0].opened, c.driver0);
        EXPECT_EQ(fakes[1].opened, c.driver1);
        EXPECT_EQ(!fakes[1].searches.empty(), c.searched);
        // The connect call runs its search to the end before it returns, so no search may still be
        // active here.
        EXPECT_FALSE(search_running);
        // Only the search for an empty host is printed.
        EXPECT_EQ(printed.find("Looking for Morvek servers...") != std::string::npos, c.host[0] == '\0');
    }
}

TEST_F(NetMainTest, ConnectByTitleUsesTheListedAddressButNeverForNumbers) {
    server_list[0] = Entry("box", "e1m1", 1, 8, "10.0.0.9:26000");
    server_list[1] = Entry("10.0.0.5", "e1m2", 1, 8, "10.0.0.77:26000");
    server_list_count = 2;
    TestEngine_BeginCapture();
    NET_ConnectToHost("BOX");
    NET_ConnectToHost("10.0.0.5");
    std::string printed = TestEngine_EndCapture();
    // "BOX" matched the title "box" despite its case and was replaced by the listed address; the
    // numeric host went through unchanged. Only the first prints a "Connecting to" line.
    EXPECT_EQ(fakes[1].opened, (std::vector<std::string>{"10.0.0.9:26000", "10.0.0.5"}));
    EXPECT_EQ(printed, "Connecting to...\nbox @ 10.0.0.9:26000\n\n");
    EXPECT_TRUE(fakes[1].searches.empty());
}

TEST_F(NetMainTest, EmptyHostConnectsOnlyToTheOneServerFound) {
    fakes[1].answers = {Entry("solo", "dm3", 2, 8, "10.0.0.3:26000")};
    TestEngine_BeginCapture();
    NET_ConnectToHost("");
    std::string printed = TestEngine_EndCapture();
    EXPECT_EQ(fakes[1].opened, std::vector<std::string>{"10.0.0.3:26000"});
    EXPECT_NE(printed.find("Connecting to...\nsolo @ 10.0.0.3:26000\n\n"), std::string::npos);

    // A fresh record drops the open of the first half. With two servers found there is no single
    // choice, so the call returns null and opens nothing.
    fakes[1] = FakeDriver{};
    fakes[1].answers = {Entry("one", "dm3", 2, 8, "10.0.0.3:26000"), Entry("two", "dm4", 1, 4, "10.0.0.4:26000")};
    TestEngine_BeginCapture();
    EXPECT_EQ(NET_ConnectToHost(""), nullptr);
    TestEngine_EndCapture();
    EXPECT_TRUE(fakes[1].opened.empty());
}

TEST_F(NetMainTest, SlistPrintsAnswersAndEnds) {
    // The second entry tests the layout: its title is cut to the 15 characters of the column, and
    // its player limit of 0 leaves the Users column blank.
    fakes[1].answers = {Entry("alpha", "e1m1", 3, 8, "10.0.0.1:26000"),
                        Entry("a-rather-long-server-name", "start", 0, 0, "10.0.0.2:26000")};
    double start = FakeClock::now;
    TestEngine_BeginCapture();
    NET_SlistStart_f();
    RunSearch();
    std::string printed = TestEngine_EndCapture();
    EXPECT_EQ(printed,
              "Looking for Morvek servers...\n"
              "Server          Map             Users\n"
              "--------------- --------------- -----\n"
              "alpha           e1m1             3/ 8\n"
              "a-rather-long-s start          \n"
              "== end list ==\n\n");
    // Requests at 0 s and 0.75 s; the list closes at the first read 1.5 s after the start.
    std::vector<double> sends;
    for (auto& s : fakes[1].searches) {
        if (s.first) sends.push_back(s.second - start);
    }
    ASSERT_EQ(sends.size(), 2u);
    // RunSearch moves the clock in steps of 10 ms, so a task can run up to one step late; 0.011
    // allows for that and for rounding.
    EXPECT_NEAR(sends[0], 0.0, 0.011);
    EXPECT_NEAR(sends[1], 0.75, 0.011);
    EXPECT_GE(fakes[1].searches.back().second - start, 1.5);
    EXPECT_LT(fakes[1].searches.back().second - start, 1.6);
    // The list outlives the search, which lets a later connect find a server by its title.
    EXPECT_EQ(server_list_count, 2);
}

TEST_F(NetMainTest, SlistWithoutAnswers) {
    TestEngine_BeginCapture();
    NET_SlistStart_f();
    NET_SlistStart_f(); // refused while running
    RunSearch();
    std::string printed = TestEngine_EndCapture();
    EXPECT_EQ(printed,
              "Looking for Morvek servers...\n"
              "Server          Map             Users\n"
              "--------------- --------------- -----\n"
              "No Morvek servers found.\n\n");
    EXPECT_EQ(search_local_too, 1);
}

TEST_F(NetMainTest, SendToAllWaitsForEachClient) {
    client_slot_t* slots = server_persistent.client_slots;
    // The slots belong to the engine and are shared by the whole process, so the test starts from
    // empty ones and empties them again at its end, leaving no pointer to its sockets.
    for (int i = 0; i < 4; i++) slots[i] = client_slot_t{};
    slots[0].connection = Take(0); // a loopback client: sent at once
    slots[0].slot_taken = 1;
    slots[1].connection = Take(1);
    slots[1].slot_taken = 1;
    slots[2].connection = Take(1); // not in use
    // Slot 1 becomes ready at the fifth question, well within the 5 s allowed, so the result is 0
    // clients missed. A second send on driver 1 would mean that the untaken slot 2 was served.
    fakes[1].can_send_after = 5;
    sizebuf m{};
    EXPECT_EQ(NET_SendToAll(&m, 5), 0);
    EXPECT_EQ(fakes[0].sends, 1);
    EXPECT_EQ(fakes[1].sends, 1);

    // A client that never takes it keeps the loop for the time given, then counts.
    fakes[1] = FakeDriver{};
    // A call count that isn't reached, so slot 1 stays blocked. The call must give up just after
    // its 2 s and return 1, the number of clients missed.
    fakes[1].can_send_after = 1 << 30;
    double start = FakeClock::now;
    EXPECT_EQ(NET_SendToAll(&m, 2), 1);
    EXPECT_GT(FakeClock::now - start, 2.0);
    EXPECT_LT(FakeClock::now - start, 2.01);
    for (int i = 0; i < 4; i++) slots[i] = client_slot_t{};
}

} // namespace

namespace {

// Gives the queued command text without running it, so a test can see which commands a net command
// has put in the buffer.
std::string Pending() {
    char text[CBUF_SIZE];
    Cbuf_CopyPending(text, sizeof(text));
    return text;
}

TEST_F(NetMainTest, NetCommands) {
    // maxplayers changes this variable, so it has to exist; it is registered only when the engine
    // set-up has not already done so.
    if (!Cvar_Lookup("deathmatch")) Cvar_RegisterVariable(&deathmatch, nullptr);
    // The cases depend on their order: "maxplayers" shows the 1 set just before it, and "port"
    // shows 27000. 99 is cut to the limit of 4. Ports 0 and 65535 lie just outside the range. A
    // port change while listening queues "listen 0" and "listen 1" to reopen; otherwise it queues
    // nothing.
    struct Case {
        const char* line;
        int listening;
        const char* printed;
        const char* queued;
    } cases[] = {
        {"maxplayers 99", 0, "\"maxplayers\" set to \"4\"\n", "listen 1\n"},
        {"maxplayers 1", 1, "", "listen 0\n"},
        {"maxplayers", 0, "\"maxplayers\" is \"1\"\n", ""},
        {"port 0", 1, "Bad value, must be between 1 and 65534\n", ""},
        {"port 65535", 1, "Bad value, must be between 1 and 65534\n", ""},
        {"port 27000", 1, "", "listen 0\nlisten 1\n"},
        {"port", 0, "\"port\" is \"27000\"\n", ""},
        {"port 27001", 0, "", ""},
        {"listen", 1, "\"listen\" is \"1\"\n", ""},
        {"listen 0", 1, "", ""},
        {"listen", 0, "\"listen\" is \"0\"\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The state is set by hand for each case because the queued listen commands are only
        // compared, not run.
        net_listening = c.listening;
        Cbuf_Clear();
        TestEngine_BeginCapture();
        Cmd_RunString(c.line, CMD_SOURCE_LOCAL);
        EXPECT_EQ(TestEngine_EndCapture(), c.printed);
        EXPECT_EQ(Pending(), c.queued);
        if (std::strcmp(c.line, "maxplayers 99") == 0) {
            EXPECT_EQ(server_persistent.player_slots, 4);
            EXPECT_STREQ(Cvar_StringOf("deathmatch"), "1");
        }
        if (std::strcmp(c.line, "maxplayers 1") == 0) {
            EXPECT_STREQ(Cvar_StringOf("deathmatch"), "0");
        }
    }
    EXPECT_EQ(net_host_port, 27001);
    EXPECT_EQ(net_listen_port, 27001);

    server_level.running = 1;
    TestEngine_BeginCapture();
    Cmd_RunString("maxplayers 2", CMD_SOURCE_LOCAL);
    EXPECT_EQ(TestEngine_EndCapture(), "maxplayers can not be changed while a server is running.\n");

    // These values are shared by the process; the cases left one player slot and port 27001
    // behind, so they are put back for later tests.
    Cbuf_Clear();
    net_listening = 0;
    net_host_port = net_listen_port = NET_DEFAULT_PORT;
    server_persistent.player_slots = 4;
}

TEST_F(NetMainTest, PasswordsAreLocalOnly) {
    for (const char* name : {"cx_password", "rcon_password"}) {
        SCOPED_TRACE(name);
        Cvar_Set(name, "");
        Cbuf_Clear();
        TestEngine_BeginCapture();
        // Two lines, one that sets the variable and one that asks for it, go through the command
        // buffer, so their remote origin must survive the queueing. The next call tries the client
        // origin directly.
        Cbuf_AddTextFrom((std::string(name) + " 1234\n" + name + "\n").c_str(), CMD_SOURCE_REMOTE);
        Cbuf_RunText();
        Cmd_RunString((std::string(name) + " 99").c_str(), CMD_SOURCE_CLIENT);
        std::string printed = TestEngine_EndCapture();
        EXPECT_STREQ(Cvar_StringOf(name), "");
        EXPECT_EQ(printed.find("1234"), std::string::npos);
        EXPECT_NE(printed.find("can only be used from the local console"), std::string::npos);

        // The same command from the local console must work, which shows that the refusal depends
        // on the origin and not on the command.
        Cmd_RunString((std::string(name) + " 5678").c_str(), CMD_SOURCE_LOCAL);
        EXPECT_STREQ(Cvar_StringOf(name), "5678");
        Cvar_Set(name, "");
    }
}

TEST_F(NetMainTest, NetStatsPrintsTheCounters) {
    std::memcpy(net_transports, saved, sizeof(saved)); // the real drivers' command
    TestEngine_BeginCapture();
    Cmd_RunString("net_stats", CMD_SOURCE_LOCAL);
    std::string printed = TestEngine_EndCapture();
    const char* labels[] = {"unreliable messages sent   = ", "unreliable messages recv   = ",
                            "reliable messages sent     = ", "reliable messages received = ",
                            "packetsSent                = ", "packetsReSent              = ",
                            "packetsReceived            = ", "receivedDuplicateCount     = ",
                            "shortPacketCount           = ", "droppedDatagrams           = "};
    // Each search starts where the last label was found, so the labels must appear in this order.
    size_t at = 0;
    for (const char* label : labels) {
        size_t found = printed.find(label, at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found;
    }

    KSocket* s = Take(1);
    // net_stats finds a socket by its address text, so the record gets one along with two
    // recognisable sequence numbers.
    Str_CopyBounded(s->address_text, "10.0.0.8:26000", sizeof(s->address_text));
    s->sendSeq = 12;
    s->recvSeq = 7;
    TestEngine_BeginCapture();
    Cmd_RunString("net_stats 10.0.0.8:26000", CMD_SOURCE_LOCAL);
    EXPECT_EQ(TestEngine_EndCapture(), "canSend =    1   \nsendSeq =   12   recvSeq =    7   \n\n");
    // The record goes straight back to the pool rather than through NET_CloseKSocket, since no
    // driver ever opened it.
    NET_FreeKSocket(s);
}

} // namespace
