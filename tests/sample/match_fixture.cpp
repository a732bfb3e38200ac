/*
 * Plays matches between a dedicated server, run as a program of its own, and test clients that
 * live in this process and reach it over UDP on the loopback address. AddMap puts compiled maps
 * into a copy of the sample game, Start launches the server on it, and Join connects a client.
 * RunUntil then drives everything: clients receive and move only while it loops, so a test waits
 * through it rather than by sleeping. Quit ends the match and checks the server's output, and the
 * free functions at the end search what a client has recorded.
 */
#include "tests/sample/match_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/sys/sys.h"
#include "server/server.h"
#include "tests/support/box_map.h"
#include "tests/support/engine.h"
#include "tests/support/net_pair.h"
#include "tests/support/sample.h"

namespace {

// What a server that runs the program badly prints; none of it may appear.
const char* const kBrokenProgramTexts[] = {"Program error", "NULL function", "no precache", "not precacheed",
                                           "packet overflow", "SZ_GetSpace"};

// The UDP driver of this process, the test clients' way to the server.
constexpr int kUdpLanIndex = 0;

} // namespace

// Writes a closed room, 512 x 256 x 192 inside, whose two player starts face each other 384 units
// apart. The title and next map go between quotes as they are, so they must not contain a quote
// themselves.
std::string DuelMap(const std::string& title, const std::string& next_map) {
    return "{\n"
           "\"spawn_class\" \"world\"\n"
           "\"message_text\" \"" +
           title +
           "\"\n"
           "\"next_map\" \"" +
           next_map +
           "\"\n"
           "box -272 -144 -16 272 144 0 floor\n"
           "box -272 -144 192 272 144 208 ceiling\n"
           "box -272 -144 0 -256 144 192 stone\n"
           "box 256 -144 0 272 144 192 stone\n"
           "box -256 -144 0 256 -128 192 stone\n"
           "box -256 128 0 256 144 192 stone\n"
           "}\n"
           "{\n\"spawn_class\" \"deathmatch_start\"\n\"position\" \"-192 0 24\"\n\"angle\" \"0\"\n}\n"
           "{\n\"spawn_class\" \"deathmatch_start\"\n\"position\" \"192 0 24\"\n\"angle\" \"180\"\n}\n"
           "{\n\"spawn_class\" \"intermission\"\n\"position\" \"0 -96 128\"\n\"angles\" \"20 90 0\"\n}\n"
           "{\n\"spawn_class\" \"light\"\n\"position\" \"0 0 160\"\n\"light\" \"300\"\n}\n";
}

void SampleMatch::SetUpTestSuite() {
    // Test suites derived from this fixture each call this function, while the engine and the
    // network are to be set up once per process.
    static bool done;
    if (done) return;
    done = true;
    TestEngine_Init({"-ip", "127.0.0.1"});
    // A client's net layer: no listening, a connection for each test client.
    sys_dedicated = 0;
    // Static because server_persistent keeps the pointer after the function returns.
    static client_slot_t slots[4];
    server_persistent.client_slots = slots;
    server_persistent.player_slots = server_persistent.player_slots_limit = 4;
    NET_Init();
    sys_dedicated = 1;
}

void SampleMatch::TearDown() {
    // Clients go before the server. The server's result is dropped here; judging how it ended is
    // the work of Quit.
    clients.clear();
    if (server.Running()) {
        ProgramResult ended = server.End(5);
        (void)ended;
    }
}

void SampleMatch::AddMap(const std::string& name, const std::string& box_text) {
    if (game.empty()) game = CopySampleGame(base);
    std::vector<uint8_t> bytes = BSP_Write(CompileBoxMap(box_text, false));
    // The string is built from a range, so zero bytes in the compiled map are kept.
    base.Write("zu1/maps/" + name + ".bsp", std::string(bytes.begin(), bytes.end()));
}

bool SampleMatch::Start(int slots, const std::vector<std::string>& args, const std::string& map) {
    if (game.empty()) game = CopySampleGame(base);
    port = NetTest_FreeLoopbackPort();
    ProgramRun run;
    run.args = {"-basedir",       game,         "-dedicated",     std::to_string(slots),
                "-ip",            "127.0.0.1",  "-port",          std::to_string(port),
                "+developer",     "1",          "+sys_ticrate",   "0.01",
                "+cx_maxfps",     "100",        "+host_framerate", "0.05"};
    // The caller's arguments come after the defaults and before "+map", so their settings precede
    // the map on the command line.
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.args.push_back("+map");
    run.args.push_back(map);
    if (!server.Start(run)) return false;
    // The printed line tells that the map is running, the bound port that a client can reach it;
    // Join needs both.
    return server.WaitFor("Server spawned.\n", 30) && NetTest_WaitUntilBound(port);
}

TestClient& SampleMatch::Join(const std::string& name, int colour) {
    // Each client has its own allocation, so the returned reference stays good when later joins
    // make the vector grow. It ends with TearDown.
    clients.push_back(std::make_unique<TestClient>());
    TestClient& client = *clients.back();
    client.name = name;
    client.top_color = client.bottom_color = colour;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
    // failed join the caller still gets the client.
    EXPECT_TRUE(client.Connect(kUdpLanIndex, "127.0.0.1:" + std::to_string(port))) << client.error;
    EXPECT_TRUE(RunUntil([&] { return client.signon == SIGNON_STAGE_COUNT + 1; }, 20))
        << name << " did not sign on: " << client.error << "\n"
        << server.Out();
    return client;
}

bool SampleMatch::RunUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& each) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Holds the server time of each client's last move. The -1 differs from real server times, so
    // a client's first move is not held back.
    std::vector<float> moved(clients.size(), -1);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        if (each) each();
        server.Pump();
        // A callback may have added clients since the last pass; they start at -1 too.
        moved.resize(clients.size(), -1);
        for (size_t i = 0; i < clients.size(); i++) {
            TestClient& c = *clients[i];
            c.Poll();
            // One move for each server frame, as a client sends one a frame it draws.
            if (c.socket && c.signon == SIGNON_STAGE_COUNT + 1 && c.server_time != moved[i]) {
                moved[i] = c.server_time;
                c.Play();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The last pass may have met the condition just as the time ran out, so it is asked once more.
    return done();
}

bool SampleMatch::RunUntilTime(const TestClient& client, float game_time, double seconds) {
    // game_time is the server's clock as this client last heard it, while seconds limits the real
    // time spent waiting.
    return RunUntil([&] { return client.server_time >= game_time; }, seconds);
}

void SampleMatch::Console(const std::string& line) { server.Write(line + "\n"); }

void SampleMatch::Quit(const std::vector<std::string>& expected) {
    for (auto& c : clients) c->Disconnect();
    Console("quit");
    ProgramResult ended = server.End(20);
    EXPECT_FALSE(ended.timed_out) << ended.out;
    EXPECT_EQ(ended.exit_code, 0) << ended.out << ended.err;
    for (const char* text : kBrokenProgramTexts) {
        // An expected text must equal an entry of the list in full; "overflow" would not excuse
        // "packet overflow".
        if (std::find(expected.begin(), expected.end(), text) != expected.end()) continue;
        EXPECT_EQ(ended.out.find(text), std::string::npos) << text << "\n" << ended.out;
    }
}

int CountPrints(const TestClient& client, const std::string& text) {
    int n = 0;
    // The whole print must match, including its line break if it has one.
    for (const std::string& p : client.prints) n += p == text;
    return n;
}

std::vector<TimedMessage> MessagesOf(const TestClient& client, int code) {
    std::vector<TimedMessage> out;
    // The results point into client.received, so use them before the client takes in more
    // datagrams. They keep the order of arrival.
    for (const TestClient::Datagram& d : client.received)
        for (const ServerMessage& m : d.messages)
            if (m.code == code) out.push_back({d.time, &m});
    return out;
}

std::vector<std::string> OwnMessages(const TestClient& client, int code) {
    std::vector<std::string> out;
    for (const std::string& text : client.stuffed) {
        // Such a text starts with byte 1 and the message code. The code is compared unsigned,
        // since a plain char above 127 could be negative and would not match.
        if (text.size() < 2 || text[0] != 1 || static_cast<uint8_t>(text[1]) != code) continue;
        std::string hex;
        char two[4];
        // Runs one past the end to put back the terminating zero that the string does not store:
        // bytes 01 05 41 42 with code 5 give "41 42 00", and a message without a body gives "00".
        for (size_t i = 2; i <= text.size(); i++) {
            std::snprintf(two, sizeof(two), hex.empty() ? "%02X" : " %02X", i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
            hex += two;
        }
        out.push_back(hex);
    }
    return out;
}

int EntityWithModel(const TestClient& client, const std::string& model_name) {
    const ServerMessage* info = client.Last(svc_serverinfo);
    if (!info) return 0;
    // Number 0 is the title's place in the list, so it can stand for "not found". The search stops
    // before numbers[3], where the models end, and a name listed twice yields its later number.
    int model = 0;
    // Title first, then the models from number 1.
    for (size_t i = 1; i < info->texts.size() && i < static_cast<size_t>(info->numbers[3]); i++)
        if (info->texts[i] == model_name) model = static_cast<int>(i);
    if (!model) return 0;
    for (const auto& [number, state] : client.entities)
        if (state.model == model) return number;
    return 0;
}
