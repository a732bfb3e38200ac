/*
 * Checks the host's frame loop, pacing, command-line player slots, plain-text table, shutdown and
 * client drop against doubles that stand in for other subsystems. The doubles add the names of the
 * calls they receive to double_trace, and a test compares that list, or part of it, with the order
 * it expects. Through double_action a test can act from inside a traced call, which is how errors
 * are raised in mid-frame. The host keeps its state in globals, so a test must put back whatever
 * an earlier one may have changed before relying on it. Paths that end the process run as death
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "render/screen.h"
#include "net/datagram.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {
using Trace = std::vector<std::string>;

// The host's variables are not registered here: their numbers are set as their defaults read.
void ResetHostVariables() {
    // These are plain globals that outlive a test. The pacing tests, which write them without the
    // HostFrame fixture, call this again at their end so that the next test does not start with
    // their values.
    cx_maxfps.number = 72;
    host_timescale.number = 0;
    host_framerate.number = 0;
    host_speeds.number = 0;
    serverprofile.number = 0;
}

// Sets the command line the host parses.
struct CommandLine {
    // words owns the text and pointers holds addresses into it, so com_argv is valid only while
    // this object lives. The program name goes in before any address is taken, because an insert
    // at the front moves the strings.
    std::vector<std::string> words;
    std::vector<char*> pointers;
    explicit CommandLine(std::vector<std::string> args) : words(std::move(args)) {
        words.insert(words.begin(), "morvek");
        for (auto& w : words) pointers.push_back(w.data());
        // The closing null is added before com_argv is set, since push_back may move the array.
        // com_argc is counted from words and leaves the null out: {"-dedicated", "32"} gives
        // com_argc 3 and four pointers.
        pointers.push_back(nullptr);
        com_argc = static_cast<int>(words.size());
        com_argv = pointers.data();
    }
};

// A test starts from a disconnected client with player_slots 1, a limit of 4 and zeroed slots that
// belong to the fixture. It then sets the globals that make its case and calls RunFrame, which
// drives Host_RunOneFrame and hands back what the doubles recorded.
class HostFrame : public testing::Test {
protected:
    client_slot_t slots[4];

    void SetUp() override {
        TestEngine_Init();
        Host_ResetState();
        Doubles_Reset();
        ResetHostVariables();
        cl_conn.state = CONN_DISCONNECTED;
        std::memset(slots, 0, sizeof(slots));
        server_persistent.client_slots = slots;
        server_persistent.player_slots = 1;
        server_persistent.player_slots_limit = 4;
        // Far enough from the last frame that pacing lets the next one run.
        host_previous_time = host_elapsed_time - 1.0;
    }

    // The traced calls of one frame, with the listener update and volume follow left out
    // unless asked for.
    Trace RunFrame(double elapsed = 0.05) {
        // Clearing first keeps calls from set-up or an earlier frame out of the result. The record
        // is returned whole, so an exact expected list has to name S_UpdateListener and
        // CDAudio_FollowVolume too.
        double_trace.clear();
        Host_RunOneFrame(elapsed);
        return double_trace;
    }
};

// The client writes before the server part and reads after it, so a local player's input and the
// server's reply pass within one frame. CL_FadeDynamicLights is expected here with signon at
// SIGNON_STAGES, but not in the remote frame below, where signon is 2.
TEST_F(HostFrame, LocalServerFrameRunsInOrder) {
    server_level.running = 1;
    server_level.level_time = 5;
    port_rerun_time = 5;
    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = SIGNON_STAGES;
    int32_t frames = host_frame_number;
    double game_time = host_game_time;

    Trace expected = {"IN_JoystickButtons",   "NET_RunPollTasks",    "CL_WriteToServer",
                      "SV_ResetFrameDatagram", "Host_CheckForNewClients", "SV_RunAllClients",
                      "SV_Physics",           "SV_SendAllClientMessages", "CL_ReadFromServer",
                      "SCR_RefreshScreen",    "S_UpdateListener",    "CL_FadeDynamicLights",
                      "CDAudio_FollowVolume"};
    // The whole list is compared, so an added, missing or swapped call fails the test.
    EXPECT_EQ(RunFrame(), expected);
    EXPECT_EQ(host_frame_number, frames + 1);
    EXPECT_GT(host_game_time, game_time);
}

TEST_F(HostFrame, RemoteClientFrameWritesAfterPollingAndSkipsTheServer) {
    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = 2;
    Trace expected = {"IN_JoystickButtons", "NET_RunPollTasks",  "CL_WriteToServer",
                      "CL_ReadFromServer",  "SCR_RefreshScreen", "S_UpdateListener",
                      "CDAudio_FollowVolume"};
    EXPECT_EQ(RunFrame(), expected);
}

TEST_F(HostFrame, OnePlayerGameStopsWhileKeysAreElsewhere) {
    server_level.running = 1;
    // A count of zero would also hold for a frame that pacing skipped. The wide time gap set
    // before each pass makes the frame run, so that the zero speaks for the one-player rule.
    for (int dest : {KEYDEST_CONSOLE, KEYDEST_MENU, KEYDEST_CHAT}) {
        key_dest = dest;
        Trace trace = RunFrame();
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "SV_Physics"), 0) << dest;
        host_previous_time = host_elapsed_time - 1.0;
    }
    // key_dest still holds KEYDEST_CHAT from the loop's last pass, so the second player slot alone
    // brings physics back.
    server_persistent.player_slots = 2;
    Trace trace = RunFrame();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "SV_Physics"), 1);
    // A pause stops physics even with two player slots.
    server_level.is_paused = 1;
    host_previous_time = host_elapsed_time - 1.0;
    trace = RunFrame();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "SV_Physics"), 0);
}

TEST_F(HostFrame, SkippedFrameStillSendsDueMoves) {
    // With no time owed, 0.001 s is well under 1/72 s, about 0.0139 s, and the frame is skipped.
    // The three calls of this test add up to 3 ms at most, so none of them reaches the cap.
    host_previous_time = host_elapsed_time;
    cl.moves_sent = 3;
    EXPECT_EQ(RunFrame(0.001), Trace{"CL_SendMove"});

    // The move goes out at a count of 3 but not at 2. The empty list also shows that a skipped
    // frame makes none of the usual calls.
    cl.moves_sent = 2;
    EXPECT_EQ(RunFrame(0.001), Trace{});

    // A local server sends its moves itself.
    cl.moves_sent = 3;
    server_level.running = 1;
    EXPECT_EQ(RunFrame(0.001), Trace{});
}

TEST_F(HostFrame, HostErrorAbandonsTheFrameAndTheNextOneRuns) {
    cl_conn.state = CONN_CONNECTED;
    // The hook receives the name of the traced call and raises the error from inside it.
    // SCR_RefreshScreen is missing from the expected list because Host_Error does not return to
    // the frame: it stops loading, drops the connection and leaves.
    double_action = [](const std::string& name) {
        if (name == "CL_ReadFromServer") Host_Error("lost the server: %d", 7);
    };
    int32_t frames = host_frame_number;
    TestEngine_BeginCapture();
    Trace trace = RunFrame();
    std::string out = TestEngine_EndCapture();
    Trace expected = {"IN_JoystickButtons", "NET_RunPollTasks",    "CL_WriteToServer",
                      "CL_ReadFromServer",  "SCR_StopLoadingPlaque", "CL_DropConnection"};
    EXPECT_EQ(trace, expected);
    EXPECT_NE(out.find("Host_Error: lost the server: 7\n"), std::string::npos) << out;
    // The frame counter moves only when a frame reaches its end. host_in_error has to be back at
    // 0, or the next error would be taken for a nested one and end the process.
    EXPECT_EQ(host_frame_number, frames);
    EXPECT_EQ(host_in_error, 0);
    EXPECT_EQ(cl_conn.demo_index, -1);

    // Without this the hook would raise the same error again in the next frame.
    double_action = nullptr;
    host_previous_time = host_elapsed_time - 1.0;
    Trace next = RunFrame();
    EXPECT_EQ(next.back(), "CDAudio_FollowVolume");
    EXPECT_EQ(host_frame_number, frames + 1);
}

TEST_F(HostFrame, EndGameMovesTheDemoLoopOn) {
    cl_conn.state = CONN_CONNECTED;
    // A demo_index of 1 means the demo loop is on, and Host_EndGame then goes to the next demo.
    // Host_Error, by contrast, leaves the index at -1.
    cl_conn.demo_index = 1;
    double_action = [](const std::string& name) {
        if (name == "CL_ReadFromServer") Host_EndGame("demo over");
    };
    Trace trace = RunFrame();
    Trace tail(trace.end() - 2, trace.end());
    EXPECT_EQ(tail, (Trace{"CL_EndDemoPlayback", "CL_PlayNextDemo"}));
}

TEST_F(HostFrame, PercentInAnErrorTextIsNotAFormat) {
    cl_conn.state = CONN_CONNECTED;
    double_action = [](const std::string& name) {
        // The argument itself holds conversion marks. Were the finished text used as a format a
        // second time, its %s and %n would be acted on instead of printed.
        if (name == "CL_ReadFromServer") Host_Error("%s", "bad %s %n text");
    };
    TestEngine_BeginCapture();
    RunFrame();
    std::string out = TestEngine_EndCapture();
    EXPECT_NE(out.find("Host_Error: bad %s %n text\n"), std::string::npos) << out;
}

using HostFrameDeathTest = HostFrame;

// The first error is still being handled when it calls CL_DropConnection, and the second is raised
// from there. Host_Error sees that it is already active and exits with status 1 rather than
// recursing.
TEST_F(HostFrameDeathTest, NestedHostErrorIsFatal) {
    cl_conn.state = CONN_CONNECTED;
    double_action = [](const std::string& name) {
        if (name == "CL_ReadFromServer") Host_Error("first");
        if (name == "CL_DropConnection") Host_Error("second");
    };
    EXPECT_EXIT(RunFrame(), testing::ExitedWithCode(1), "Host_Error: recursively entered");
}

TEST_F(HostFrameDeathTest, HostErrorOnADedicatedServerIsFatal) {
    cl_conn.state = CONN_DEDICATED;
    server_level.running = 1;
    double_action = [](const std::string& name) {
        if (name == "SV_Physics") Host_Error("bad entity %d", 12);
    };
    // Two player slots keep the one-player rule from holding physics back, so SV_Physics is
    // reached and the hook can fire.
    server_persistent.player_slots = 2;
    EXPECT_EXIT(RunFrame(), testing::ExitedWithCode(1), "Host_Error: bad entity 12");
}

TEST_F(HostFrameDeathTest, HostErrorOutsideAFrameIsFatal) {
    // With no frame running there is nothing to abandon and return to, so both calls end the
    // process with their text.
    EXPECT_EXIT(Host_Error("during start-up"), testing::ExitedWithCode(1), "Host_Error: during start-up");
    EXPECT_EXIT(Host_EndGame("during start-up"), testing::ExitedWithCode(1), "Host_EndGame: during start-up");
}

// "quit" on a client asks the quit menu to confirm, when there is one that can.
TEST_F(HostFrameDeathTest, QuitGoesThroughTheMenuOnlyWhenItCanConfirm) {
    cl_confirmquit.number = 1;
    double_quit_menu_available = true;
    // This call returns, since it only opens the menu. The one below ends the process, with status
    // 0 where the errors above give 1.
    Host_Quit_f();
    EXPECT_EQ(double_trace, Trace{"menu_quit"});
    double_quit_menu_available = false;
    EXPECT_EXIT(Host_Quit_f(), testing::ExitedWithCode(0), "");
}

// One pacing case: three settings, the time passed in, whether the frame should run, and the frame
// time it should get. delta is read only when runs is true.
struct PaceRow {
    const char* label;
    float maxfps, timescale, framerate;
    double elapsed;
    bool runs;
    double delta;
};

TEST(HostPace, FrameTimeRules) {
    TestEngine_Init();
    Host_ResetState();
    Doubles_Reset();
    ResetHostVariables();
    // A cap of 72 needs about 0.0139 s, so 0.01 is skipped. A cap of 5 would need 0.2 s, yet
    // 0.1001 runs, because the cap is raised to 10; its frame time is then cut to 0.1. Timescale
    // gives 0.2 * 2 = 0.4, past that limit, and a fixed rate replaces the measured time. At a cap
    // of 5000, 0.0005 is longer than 0.0002 and runs, but its frame time is raised to 0.001.
    const PaceRow rows[] = {
        {"under the cap", 72, 0, 0, 0.01, false, 0},
        {"cap of 5 is raised to 10 a second", 5, 0, 0, 0.09, false, 0},
        {"cap of 5 runs at a tenth of a second", 5, 0, 0, 0.1001, true, 0.1},
        {"timescale has no clamp", 72, 2, 0, 0.2, true, 0.4},
        {"a fixed frame rate", 72, 0, 0.25, 0.05, true, 0.25},
        {"a stall is clamped", 72, 0, 0, 0.5, true, 0.1},
        {"a fast frame is clamped up", 5000, 0, 0, 0.0005, true, 0.001},
    };
    for (const auto& row : rows) {
        Doubles_Reset();
        cx_maxfps.number = row.maxfps;
        host_timescale.number = row.timescale;
        host_framerate.number = row.framerate;
        // This makes the time since the last frame equal to the row's elapsed, whatever the rows
        // before it added to the clock.
        host_previous_time = host_elapsed_time;
        EXPECT_EQ(Host_PaceFrame(row.elapsed), row.runs) << row.label;
        if (row.runs) {
            EXPECT_NEAR(host_frame_delta, row.delta, 1e-9) << row.label;
            EXPECT_EQ(host_previous_time, host_elapsed_time) << row.label;
        }
    }
    ResetHostVariables();
}

TEST(HostPace, DemoSpeedAndTimedemo) {
    TestEngine_Init();
    Host_ResetState();
    Doubles_Reset();
    ResetHostVariables();
    cl_conn.playing_back = 1;
    cl_demospeed.number = 2;
    host_previous_time = host_elapsed_time;
    // 0.04 * 2 = 0.08 stays under the 0.1 limit, so the result shows the speed alone. The assert
    // stops the test here because a skipped frame would leave an old host_frame_delta to compare.
    ASSERT_TRUE(Host_PaceFrame(0.04));
    EXPECT_NEAR(host_frame_delta, 0.08, 1e-9);

    // The speed is clamped to 20 before the frame clamp.
    cx_maxfps.number = 1000;
    cl_demospeed.number = 50;
    host_previous_time = host_elapsed_time;
    // 0.002 * 20 = 0.04. A speed of 50 left unclamped would give 0.1 instead.
    ASSERT_TRUE(Host_PaceFrame(0.002));
    EXPECT_NEAR(host_frame_delta, 0.04, 1e-9);

    // A timedemo runs every frame however short.
    Doubles_Reset();
    cl_conn.timedemo_active = 1;
    host_previous_time = host_elapsed_time;
    // 0.0001 s is shorter than a frame at either cap used here, 1/72 s or 1/1000 s, so only the
    // timedemo lets it run.
    EXPECT_TRUE(Host_PaceFrame(0.0001));
    Doubles_Reset();
    ResetHostVariables();
}

struct SlotRow {
    std::vector<std::string> args;
    int slots, limit;
    float deathmatch;
    int state;
};

TEST(HostMaxClients, SlotCountsFromTheCommandLine) {
    TestEngine_Init();
    // A missing count, 0 or -1 gives 8 slots, and 32 is cut to 16. The limit never falls below 4,
    // so "-dedicated 2" has 2 slots and a limit of 4. Rows with and without -dedicated alternate,
    // so a state left over from the row before would show.
    const SlotRow rows[] = {
        {{}, 1, 4, 0, CONN_DISCONNECTED},
        {{"-listen"}, 8, 8, 1, CONN_DISCONNECTED},
        {{"-dedicated", "32"}, 16, 16, 1, CONN_DEDICATED},
        {{"-listen", "0"}, 8, 8, 1, CONN_DISCONNECTED},
        {{"-dedicated", "2"}, 2, 4, 1, CONN_DEDICATED},
        {{"-dedicated"}, 8, 8, 1, CONN_DEDICATED},
        {{"-listen", "-1"}, 8, 8, 1, CONN_DISCONNECTED},
    };
    Cvar_RegisterVariable(&deathmatch, nullptr);
    for (const auto& row : rows) {
        CommandLine line(row.args);
        Host_ParseMaxClients();
        std::string label = row.args.empty() ? "(none)" : row.args[0] + " " + (row.args.size() > 1 ? row.args[1] : "");
        EXPECT_EQ(server_persistent.player_slots, row.slots) << label;
        EXPECT_EQ(server_persistent.player_slots_limit, row.limit) << label;
        EXPECT_EQ(deathmatch.number, row.deathmatch) << label;
        EXPECT_EQ(cl_conn.state, row.state) << label;
        ASSERT_NE(server_persistent.client_slots, nullptr);
        // Slots come from the hunk, zero-filled.
        EXPECT_EQ(server_persistent.client_slots[row.limit - 1].slot_taken, 0);
    }
    CommandLine none({});
    Doubles_Reset();
}

TEST(HostMaxClientsDeathTest, DedicatedAndListenTogetherIsFatal) {
    TestEngine_Init();
    CommandLine line({"-dedicated", "-listen"});
    EXPECT_EXIT(Host_ParseMaxClients(), testing::ExitedWithCode(1),
                "Only one of -dedicated or -listen can be specified");
    CommandLine none({});
}

TEST(HostTable, PlainTextTranslation) {
    Host_BuildDemorvekTable();
    // The literal has 32 characters plus its terminator, hence 33. Tab, newline and carriage
    // return sit at their own codes 9, 10 and 13 and so map to themselves; the digits fill 18 to
    // 27.
    const char low[33] = "\0.###.###\t\n# \r..[]0123456789.<->";
    for (int i = 0; i < 32; i++) EXPECT_EQ(demorvek_table[i], static_cast<uint8_t>(low[i])) << i;
    for (int i = 32; i < 128; i++) EXPECT_EQ(demorvek_table[i], i) << i;
    // The high half repeats the low half but for five glyphs of the console font.
    const std::pair<int, char> patched[] = {{128, '('}, {129, '='}, {130, ')'}, {131, '*'}, {141, '>'}};
    for (int i = 128; i < 256; i++) {
        // Index 146 repeats entry 18, which is '0'. Index 141 would repeat the carriage return of
        // entry 13, but the patch makes it '>'.
        uint8_t expected = demorvek_table[i - 128];
        for (auto [index, c] : patched) {
            if (index == i) expected = static_cast<uint8_t>(c);
        }
        EXPECT_EQ(demorvek_table[i], expected) << i;
    }
}

TEST(HostShutdown, TakesSubsystemsDownOnceInOrder) {
    TestEngine_Init();
    Host_ResetState();
    Doubles_Reset();
    cl_conn.state = CONN_DISCONNECTED;
    Host_ShutdownAll();
    Trace expected = {"Capture_EndSession", "IPLog_Write", "CDAudio_Shutdown", "NET_Teardown", "S_Close", "IN_Close", "VID_ShutdownDisplay"};
    EXPECT_EQ(double_trace, expected);
    EXPECT_EQ(scr_disabled_for_loading, 1);

    double_trace.clear();
    // The second call writes its message to standard output, so it is caught with GoogleTest's
    // capture. It must stop before reaching any subsystem.
    testing::internal::CaptureStdout();
    Host_ShutdownAll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "recursive shutdown\n");
    EXPECT_TRUE(double_trace.empty());
    // The next test shuts down again without calling Host_ResetState itself, so the state is put
    // back here.
    Host_ResetState();
    Doubles_Reset();
}

// An initialised client writes its configuration before anything is taken down, so the settings
// are those of the running program.
TEST(HostShutdown, AnInitialisedClientWritesItsConfigurationFirst) {
    TestEngine_Init();
    Doubles_Reset();
    TempDir game;
    std::string saved_gamedir = com_gamedir;
    // config.cfg is written under com_gamedir, so a temporary directory takes its place for the
    // test and the saved path is restored at the end.
    Str_CopyBounded(com_gamedir, game.path().c_str(), sizeof(com_gamedir));
    cl_conn.state = CONN_DISCONNECTED;
    host_initialized = 1;
    Host_ShutdownAll();
    host_initialized = 0;
    // A running capture is finished before anything else is shut down.
    Trace expected = {"Capture_EndSession",   "VID_WriteModeToCvars", "R_WriteConfigVideoBlock",
                      "Key_SaveBindings",     "R_WriteConfigTrailer", "IPLog_Write"};
    ASSERT_GE(double_trace.size(), expected.size());
    // Only the first six calls are compared: the configuration calls fall between the end of the
    // capture and IPLog_Write. The size check above keeps the range inside the trace.
    EXPECT_EQ(Trace(double_trace.begin(), double_trace.begin() + 6), expected);
    EXPECT_NE(game.Read("config.cfg").find("// Generated by"), std::string::npos);
    Str_CopyBounded(com_gamedir, saved_gamedir.c_str(), sizeof(com_gamedir));
    host_shutting_down = 0;
    scr_disabled_for_loading = 0;
}

TEST(HostShutdown, DedicatedServerHasNoDisplayToClose) {
    TestEngine_Init();
    Host_ResetState();
    Doubles_Reset();
    cl_conn.state = CONN_DEDICATED;
    Host_ShutdownAll();
    EXPECT_EQ(std::count(double_trace.begin(), double_trace.end(), "VID_ShutdownDisplay"), 0);
    Host_ResetState();
    Doubles_Reset();
}
} // namespace

namespace {
TEST(HostDropClient, FreesTheSlotAndTellsTheOthers) {
    TestEngine_Init();
    Host_ResetState();
    Doubles_Reset();
    // Static storage keeps these valid after the test, because server_persistent.client_slots goes
    // on pointing at them. The clearing comes before the buffers are attached, or it would wipe
    // their pointers.
    static client_slot_t slots[4];
    static uint8_t buffers[4][64];
    std::memset(slots, 0, sizeof(slots));
    for (int i = 0; i < 4; i++) {
        slots[i].reliable_out.data = buffers[i];
        slots[i].reliable_out.capacity = sizeof(buffers[i]);
    }
    server_persistent.client_slots = slots;
    server_persistent.player_slots = 3;
    KSocket proxy = {};
    proxy.client_kind = CLIENT_KIND_BRANDLE;
    slots[1].slot_taken = 1;
    slots[1].connection = &proxy;
    std::strcpy(slots[1].name_text, "leaver");
    slots[2].slot_taken = 1;
    proxy_connected = 1;
    active_connections = 2;

    // Host_DropClient takes its client from current_client, not from a parameter, so this has to
    // be set first.
    current_client = &slots[1];
    Host_DropClient(1);

    EXPECT_EQ(slots[1].slot_taken, 0);
    EXPECT_EQ(slots[1].name_text[0], 0);
    EXPECT_EQ(slots[1].last_sent_frags, -999999);
    EXPECT_EQ(slots[1].connection, nullptr);
    EXPECT_EQ(proxy_connected, 0);
    EXPECT_EQ(active_connections, 1);
    EXPECT_EQ(std::count(double_trace.begin(), double_trace.end(), "NET_CloseKSocket"), 1);
    // svc_updatename 1 "", svc_updatefrags 1 0 (short), svc_updatecolors 1 0.
    const uint8_t told[] = {13, 1, 0, 14, 1, 0, 0, 17, 1, 0};
    ASSERT_EQ(slots[2].reliable_out.length, static_cast<int>(sizeof(told)));
    EXPECT_EQ(std::memcmp(slots[2].reliable_out.data, told, sizeof(told)), 0);
    EXPECT_EQ(slots[0].reliable_out.length, 0);
    Doubles_Reset();
}
} // namespace
