/*
 * Builds a server inside the test process, drives it frame by frame and takes it down again. The
 * engine, the net pool, the variables and the commands are set up once per process, below the
 * memory that each test releases. SetUp resets the shared state, StartGame mounts the game and
 * sets the memory marks, and Map and Frame then run host code through Server_InFrame. Nearly all
 * of this state is global, so TearDown has to undo it in order. Files must be added before
 * StartGame, which packs them once.
 */
#include "tests/server/server_fixture.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/net.h"
#include "server/builtins.h"
#include "server/progs.h"
#include "tests/server/level_fixture.h"
#include "tests/server/vm_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/sample.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/pack.h"
#include "tools/lib/progs_asm.h"

namespace {

constexpr int MAX_TEST_SLOTS = MAX_SCOREBOARD;
// Static storage, not hunk memory: releasing a level leaves the slots as they are, so TearDown
// zeroes them itself.
client_slot_t test_slots[MAX_TEST_SLOTS];

// A file that can't be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The net layer without any real LAN driver: the pool, the receive buffer and the datagram
// driver, which reaches the in-memory LAN once it is counted.
void InitServerNet() {
    static bool done;
    if (done) return;
    done = true;
    // Below every level, as the host keeps it.
    Vm_ReleaseLevel();
    // Both ends of a connection live in this process, so there is room for two sockets a slot and
    // 4 more.
    NET_AllocatePool(2 * MAX_TEST_SLOTS + 4);
    SZ_Create(&net_inbound, NET_MESSAGE_CAPACITY);
    net_driver_level = 1;
    datagram_driver_index = 1;
    net_transports[0].ready = 0;
    net_transports[1].ready = 1;
    for (int i = 0; i < MemLan::INDEX; i++) lan_transports[i].ready = 0;
    // Releasing down to the present low mark frees nothing allocated above and keeps it below
    // every later level.
    Vm_ReleaseAll(Hunk_GetLowUsed());
}

// The host's variables the spawn and the commands read, and the commands, below every level.
void RegisterHostVariables() {
    static bool done;
    if (done) return;
    done = true;
    Vm_ReleaseLevel();
    for (cvar_rec_t* v : {&skill, &deathmatch, &coop, &developer, &teamplay, &net_hostname, &net_messagetimeout,
                          &net_connecttimeout, &cx_password, &pausable, &cx_spam_rate, &cx_spam_grace, &cx_tempmute,
                          &cx_showedict, &cx_logbinds, &cx_removecr, &_cl_name, &_cl_color}) {
        // Other tests may have registered the same name first.
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
    }
    struct { const char* name; xcommand_t handler; } commands[] = {
        {"map", Host_Map_f},     {"name", Host_Name_f},   {"color", Host_Color_f},
        {"spawn", Host_Spawn_f}, {"begin", Host_Begin_f}, {"prespawn", Host_PreSpawn_f},
    };
    for (auto& c : commands)
        if (!Cmd_IsCommand(c.name)) Cmd_AddCommand(c.name, c.handler);
    Vm_ReleaseAll(Hunk_GetLowUsed());
}

// Clients run as the client machine; the server opens its sockets on its own.
struct HostScope {
    int saved;
    explicit HostScope(int host) : saved(MemLan::create_host) { MemLan::create_host = host; }
    // Puts back the previous host rather than a fixed one, also when a host error is thrown
    // through the scope.
    ~HostScope() { MemLan::create_host = saved; }
};

} // namespace

Bytes Server_SampleProgram(const std::vector<std::pair<std::string, std::string>>& replacements,
                           const std::string& extra) {
    std::string dir = std::string(MORVEK_SOURCE_DIR) + "/sample/progs/";
    std::vector<std::string> names = {"defs.pasm"};
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.substr(n.size() - 5) == ".pasm" && n != "defs.pasm") names.push_back(n);
        }
        closedir(d);
    }
    // Directory order is arbitrary, so the names are sorted, while defs.pasm stays first for the
    // others to build on.
    std::sort(names.begin() + 1, names.end());
    std::vector<progs_source_t> sources;
    for (const std::string& n : names) {
        std::string text = ReadText(dir + n);
        // Applied in order, to the first match in each file. A text found nowhere is passed over
        // without a word, so a misspelt replacement leaves the sample unchanged.
        for (const auto& [from, to] : replacements) {
            size_t at = text.find(from);
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        sources.push_back({n, text});
        // Right after the definitions, so that the sample's functions can call it.
        if (n == "defs.pasm" && !extra.empty()) sources.push_back({"test.pasm", extra});
    }
    progs_asm_result_t r = ProgsAsm_Assemble(sources);
    std::string errors;
    for (const auto& e : r.errors) errors += e + "\n";
    EXPECT_TRUE(r.ok) << errors;
    return r.bytes;
}

server_run_t Server_InFrame(const std::function<void()>& body) {
    server_run_t run;
    int saved_state = cl_conn.state;
    cl_conn.state = CONN_DISCONNECTED;
    host_in_error = 0;
    host_frame_active = 1;
    // The fixture's server has no client of its own: a listen server's "connect local" (after
    // "map") finds the loopback and is taken back before the server accepts it.
    static uint8_t outgoing[CLIENT_OUTGOING_SIZE];
    if (!cl_conn.outgoing.data) cl_conn.outgoing = sizebuf{1, 0, outgoing, sizeof(outgoing), 0};
    net_transports[0].ready = 1;
    TestEngine_BeginCapture();
    try {
        body();
    } catch (const host_abort_t&) {
        run.aborted = true;
    }
    // The loopback connection is closed while its transport is still ready and output is still
    // captured, so anything printed by closing it also lands in the run's output.
    if (cl_conn.connection) NET_CloseKSocket(cl_conn.connection);
    cl_conn.connection = nullptr;
    SZ_Reset(&cl_conn.outgoing);
    net_transports[0].ready = 0;
    run.out = TestEngine_EndCapture();
    host_frame_active = 0;
    cl_conn.state = saved_state;
    return run;
}

void ServerTest::SetUp() {
    TestEngine_Init();
    Level_Init();
    InitServerNet();
    RegisterHostVariables();
    // No connection, proxy, ban or probe left by an earlier test.
    NET_ResetState();
    FakeClock::Install();
    MemLan::Install(true);
    net_listening = 1;
    net_listen_port = SERVER_PORT;
    listen_socket = MemLan::Open(SERVER_HOST, SERVER_PORT);
    MemLan::listen_socket = listen_socket;
    MemLan::create_host = CLIENT_HOST;
    Cvar_Set("hostname", "test");
    Cvar_Set("developer", "0");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "0");
    Cvar_Set("skill", "1");
    cl_conn.state = CONN_DEDICATED;
    CopySampleGame(base);
}

void ServerTest::TearDown() {
    // Clients go first, while the net layer and the in-memory LAN they use are still there.
    clients.clear();
    NET_ResetState();
    std::memset(test_slots, 0, sizeof(test_slots));
    SV_ResetLevel();
    // A test that never started a game has no mark to release to and no base directory to put
    // back.
    if (mounted_) {
        COM_ShutdownSearchPath();
        Vm_ReleaseAll(mark_);
        host_hunk_mark = 0;
        host_params.basedir = saved_basedir_;
    }
    MemLan::Uninstall();
    FakeClock::Uninstall();
    cl_conn.state = CONN_DISCONNECTED;
}

void ServerTest::AddFile(const std::string& name, const Bytes& bytes) { files_.push_back({name, bytes}); }

void ServerTest::AddMap(const std::string& name, const std::string& box_text) {
    AddFile("maps/" + name + ".bsp", Level_CompileMap(box_text));
}

void ServerTest::StartGame(int slots) {
    if (!files_.empty()) {
        std::vector<tool::PackEntry> entries;
        for (const auto& [name, bytes] : files_) entries.push_back({name, bytes});
        Bytes pack = tool::BuildPack(entries);
        // Must be on disk before COM_SetupSearchPath below looks for packs.
        base.Write("zu1/pak1.pak", std::string(pack.begin(), pack.end()));
    }
    // The mark lies below everything the mount allocates, so TearDown can drop it all by going
    // back here.
    mark_ = Vm_ReleaseLevel();
    PR_InstallEngineBuiltins();
    saved_basedir_ = host_params.basedir;
    host_params.basedir = base.path().c_str();
    host_params.cachedir = nullptr;
    COM_SetupSearchPath();
    mounted_ = true;
    // Taken after the mount, so that changing levels frees down to here and keeps the search path.
    host_hunk_mark = Hunk_GetLowUsed();
    server_persistent = server_persistent_t{};
    server_persistent.player_slots = slots;
    server_persistent.player_slots_limit = MAX_TEST_SLOTS;
    server_persistent.client_slots = test_slots;
}

server_run_t ServerTest::Map(const std::string& name) {
    if (!mounted_) StartGame();
    return Server_InFrame([&] { Cmd_RunString(("map " + name).c_str(), CMD_SOURCE_LOCAL); });
}

server_run_t ServerTest::Frame(double seconds) {
    server_run_t run;
    {
        HostScope scope(SERVER_HOST);
        host_frame_delta = seconds;
        run = Server_InFrame([] { Host_RunServerFrame(); });
    }
    // The server's host scope has ended, so clients poll as the client machine and at the advanced
    // time. What they send is read by the next frame.
    FakeClock::Advance(seconds);
    for (auto& c : clients) c->Poll();
    return run;
}

void ServerTest::Frames(int count, double seconds) {
    for (int i = 0; i < count; i++) Frame(seconds);
}

// The check comes before each frame, so a sign-on finished in the very last frame still returns
// false. With no clients it returns true at once. The default 200 frames of 0.05 make 10 seconds
// on the fake clock.
bool ServerTest::FramesUntilSignedOn(int count) {
    for (int i = 0; i < count; i++) {
        bool all = true;
        for (auto& c : clients) all = all && c->signon == SIGNON_STAGE_COUNT + 1;
        if (all) return true;
        Frame();
    }
    return false;
}

TestClient& ServerTest::NewClient(const std::string& name) {
    // Held by pointer, so references handed out earlier stay valid when the vector grows.
    clients.push_back(std::make_unique<TestClient>());
    clients.back()->name = name;
    return *clients.back();
}

bool ServerTest::Connect(TestClient& client) {
    // The client's connect blocks this only thread, so the server accepts from inside the client's
    // naps. The hook is cleared afterwards so that later naps don't run the server.
    FakeClock::on_nap = [] {
        HostScope scope(SERVER_HOST);
        Host_CheckForNewClients();
    };
    TestEngine_BeginCapture();
    bool ok = client.Connect(MemLan::INDEX, "10.0.0.1");
    std::string out = TestEngine_EndCapture();
    FakeClock::on_nap = nullptr;
    EXPECT_TRUE(ok) << out << client.error;
    return ok;
}
