/*
 * Brings the real client up once per process, then puts it back into a known connected state
 * before each test. The setup installs the fake clock and in-memory LAN, pairs two datagram
 * sockets and hands one end to cl_conn. Tests build bytes with Block and give them to Parse, which
 * copies them into net_inbound and runs the parser under a guard that turns a host error into a
 * false result. Nearly all this state is global, so teardown closes the sockets and restores the
 * clock for the next test.
 */
#include "tests/client/client_fixture.h"

#include <cstring>

#include "client/ownmsg.h"
#include "client/parse.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "render/renderer.h"
#include "server/server.h"
#include "devices/sound.h"
#include "render/screen.h"
#include "tests/support/client_level.h"
#include "tests/support/engine.h"
#include "tests/support/frame.h"
#include "tests/support/harness.h"
#include "tests/support/sample.h"


namespace {

void ClientTest_Init() {
    static bool done;
    if (done) return;
    // Set before the work starts, so after a failed ASSERT later calls return at once and do not
    // register everything a second time.
    done = true;
    TestEngine_Init({"-ip", "127.0.0.1"});
    // Static, so the copied game's directory lasts beyond this call, for the tests that read from
    // it later.
    static TempDir game;
    static std::string base = CopySampleGame(game);
    std::string error;
    ASSERT_TRUE(Harness_WriteBoxMap(base, "corridor", HARNESS_CORRIDOR_MAP, &error)) << error;
    Harness_BringUpClient(base, [] {
        Cvar_RegisterVariable(&developer, nullptr);
        Host_RegisterCommands();
        V_Setup();
        Chase_Setup();
        Sbar_Setup();
        M_SetupMenus();
        // The key page's lines run through the real "bind".
        Key_Setup();
        // The game settings the new-game page shows and changes.
        for (cvar_rec_t* v : {&coop, &teamplay, &skill, &fraglimit, &timelimit, &deathmatch}) Cvar_RegisterVariable(v, nullptr);
        Cvar_RegisterVariable(&scr_viewsize, nullptr);
        Cvar_RegisterVariable(&volume, nullptr);
    });
}

} // namespace

const std::string& ClientTest_BaseDir() {
    ClientTest_Init();
    static std::string base = host_params.basedir;
    return base;
}

const uint8_t* ClientTest_Colormap() { return Harness_Colormap(); }

Bytes Block(const std::function<void(sizebuf*)>& write) {
    // The calls share this space, so a body must not call Block itself: the inner call would write
    // over the outer one's bytes. The result is a copy and stays valid.
    static std::vector<uint8_t> space(NET_MESSAGE_CAPACITY);
    sizebuf out{};
    out.data = space.data();
    out.capacity = static_cast<int32_t>(space.size());
    write(&out);
    return Bytes(out.data, out.data + out.length);
}

void ClientTest::SetUp() {
    ClientTest_Init();
    FakeClock::Install();
    MemLan::Install();
    pair = PairDatagram();
    ASSERT_NE(pair.a, nullptr);
    sent_seen = 0;

    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.playing_back = 0;
    cl_conn.recording = 0;
    server_level.running = 0;
    CL_ResetState();
    CL_ResetPrintScan();
    cl_conn.connection = pair.a;
    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = 0;
    cl_conn.demo_index = -1;
    cl_conn.header_track = -1;
    cl_conn.outgoing.overflowed = 0;
    view_smooth_until = 0;
    host_elapsed_time = 1000;
    host_game_time = 100;
    host_frame_delta = 0.05;
    vid.colormap = Harness_Colormap();
    Cbuf_Clear();
    // Done last, so a test's trace holds the calls of its own body and not those of the setup.
    Doubles_ClearTrace();
}

void ClientTest::TearDown() {
    // The client's own socket goes first; the loop then drains the active list, and ends because
    // closing a socket takes it off that list.
    if (cl_conn.connection) NET_CloseKSocket(cl_conn.connection);
    cl_conn.connection = nullptr;
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
    cl_conn.state = CONN_DISCONNECTED;
    Cbuf_Clear();
    FakeClock::Uninstall();
}

void ClientTest::Reconnect() {
    if (cl_conn.connection) NET_CloseKSocket(cl_conn.connection);
    pair = PairDatagram();
    // The count restarts because SentPayloads now asks for the datagrams of a different socket.
    sent_seen = 0;
    cl_conn.connection = pair.a;
    cl_conn.state = CONN_CONNECTED;
}

parse_run_t ClientTest::Parse(const Bytes& block) {
    net_inbound.length = static_cast<int32_t>(block.size());
    // An empty vector's data may be null, which memcpy must not be given, so an empty block sets
    // just the length.
    if (!block.empty()) std::memcpy(net_inbound.data, block.data(), block.size());
    parse_run_t run;
    TestEngine_BeginCapture();
    run.whole = Harness_Guarded([] { CL_ParseServerMessage(); });
    run.out = TestEngine_EndCapture();
    return run;
}

void ClientTest::EnterLevel(int maxclients, int stage) {
    static const char* const models[] = {"maps/corridor.bsp", "progs/player.mdl"};
    static const char* const sounds[] = {"weapons/r_exp3.wav"};
    Bytes block = Block([&](sizebuf* out) {
        Proto_WriteServerInfo(out, maxclients, 0, "The Corridor", models, 2, sounds, 1);
        if (stage > 0) Proto_WriteSignonNum(out, stage);
    });
    parse_run_t run = Parse(block);
    ASSERT_TRUE(run.whole) << run.out;
    // A signon stage makes the client queue its reply; dropping it lets a test start with an empty
    // outgoing message.
    SZ_Reset(&cl_conn.outgoing);
}

std::vector<std::string> ClientTest::OutgoingCommands() const {
    std::vector<std::string> commands;
    const sizebuf& out = cl_conn.outgoing;
    for (int i = 0; i < out.length;) {
        // The length of other message types is not known here, so the walk ends at the first byte
        // that is not clc_command.
        if (out.data[i++] != clc_command) break;
        std::string text;
        while (i < out.length && out.data[i]) text += static_cast<char>(out.data[i++]);
        i++;
        commands.push_back(text);
    }
    return commands;
}

std::vector<Bytes> ClientTest::SentPayloads() {
    std::vector<Bytes> out;
    auto sent = MemLan::SentBy(pair.socket_a);
    for (size_t i = sent_seen; i < sent.size(); i++) {
        const Bytes& d = sent[i].bytes;
        // The message starts after the first 8 bytes, so a datagram of 8 bytes or fewer adds
        // nothing to the result.
        if (d.size() > 8) out.emplace_back(d.begin() + 8, d.end());
    }
    sent_seen = sent.size();
    return out;
}

std::vector<std::string> ClientTest::Traced(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& t : double_trace) {
        if (t.compare(0, prefix.size(), prefix) == 0) out.push_back(t);
    }
    return out;
}
