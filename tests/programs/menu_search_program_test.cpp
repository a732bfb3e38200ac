// The search and quit pages in the running client (SDL's dummy video, keys pushed as SDL events):
// a dedicated server in a child process is found by the LAN search on a typed port and joined
// from the list; the quit page ends the program on 'y' and a server's "quit" only opens it;
// without a display "+quit" ends the program at once.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "net/net.h"
#include "net/udp.h"
#include "tests/support/net_pair.h"
#include "tests/support/program_runner.h"
#include "tests/support/running_client.h"
#include "tests/support/sample.h"
#include "tests/support/screen_fixture.h"

namespace {
constexpr int kHeapSize = 48 * 1024 * 1024;

void StartClient(const std::string& base, const std::vector<std::string>& options) {
    std::vector<std::string> words = {"winmorvek", "-basedir", base, "-window", "+developer", "1"};
    words.insert(words.end(), options.begin(), options.end());
    StartClientInProcess(base, words, kHeapSize);
}

void PushKeys(const std::vector<SDL_Scancode>& keys) { PushKeysOneAFrame(keys); }

std::vector<SDL_Scancode> DigitKeys(const std::string& digits) {
    std::vector<SDL_Scancode> keys;
    for (char d : digits) keys.push_back(d == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (d - '1')));
    return keys;
}

[[noreturn]] void Finish(bool ok, const std::string& why) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", why.c_str());
        for (const std::string& line : ConsoleLines(40)) std::fprintf(stderr, "console: %s\n", line.c_str());
    }
    std::_Exit(ok ? 0 : 3);
}

// The client on 127.0.0.2, its broadcast aimed at 127.0.0.1 where the server listens: an answer
// from the client's own address would be skipped as this machine's.
TEST(MenuSearchProgram, TheSearchOnATypedPortFindsTheServerAndTheListJoinsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir base;
    CopySampleGame(base);
    int port = NetTest_FreeLoopbackPort();
    std::string p = std::to_string(port);
    auto run = [&] {
        // Under timeout(1): a server left behind by a failing run ends by itself.
        ProgramRun server;
        server.program = "/usr/bin/timeout";
        server.args = {"-s", "TERM", "60", ProgramPath("winmorvek"), "-basedir", base.path(), "-dedicated", "4",
                       "-ip", "127.0.0.1", "-port", p, "+hostname", "box", "+map", "arena"};
        server.close_input = false;
        server.timeout_seconds = 70;
        server.wait_for_text = "entered the game";
        server.signal_after_text = SIGTERM;
        server.signal_delay_seconds = 2;
        ProgramResult served;
        std::thread serving([&] { served = RunProgram(server); });
        if (!NetTest_WaitUntilBound(port)) Finish(false, "the server never bound its port");

        StartClient(base.path(), {"-ip", "127.0.0.2"});
        WINS_SetBroadcastTarget(0x7F000001u);
        FramesUntil(1, [] { return false; });
        // Escape, Multiplayer, Join a game, TCP/IP: the LAN page on its address row.
        PushKeys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN});
        if (menu_state != MENU_STATE_LAN_CONFIG) Finish(false, "not on the LAN page: " + std::to_string(menu_state));
        PushKeys({SDL_SCANCODE_UP, SDL_SCANCODE_UP});
        for (int i = 0; i < 5; i++) PushKeys({SDL_SCANCODE_BACKSPACE});
        PushKeys(DigitKeys(p));
        PushKeys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
        if (net_listen_port != port) Finish(false, "the typed port is not the listen port");
        if (!FramesUntil(10, [] { return menu_state == MENU_STATE_SERVER_LIST; })) Finish(false, "no server list");
        if (server_list_count != 1 || std::strcmp(server_list[0].host_title, "box") != 0 ||
            std::strcmp(server_list[0].map_text, "arena") != 0)
            Finish(false, "the list does not show box on arena");
        if (std::string(server_list[0].address_text) != "127.0.0.1:" + p) Finish(false, server_list[0].address_text);
        PushKeys({SDL_SCANCODE_RETURN});
        if (menu_return_state != MENU_STATE_SERVER_LIST || key_dest == KEYDEST_MENU) Finish(false, "ENTER joined nothing");
        if (!FramesUntil(20, [] { return cl_conn.signon == SIGNON_STAGES; })) Finish(false, "no signon 4");
        bool joined = std::string(last_server_address) == "127.0.0.1:" + p;
        // Let the server go before this process ends.
        FramesUntil(20, [&] { return served.exit_code != -1 || served.signal != 0 || served.timed_out; });
        serving.join();
        Finish(joined && !served.timed_out, std::string("joined ") + last_server_address);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(MenuSearchProgram, YesOnTheQuitPageEndsTheProgramAndAServersQuitOnlyAsks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir base;
    CopySampleGame(base);
    auto run = [&] {
        StartClient(base.path(), {"-nolan"});
        FramesUntil(0.5, [] { return false; });
        Cbuf_AddTextFrom("quit\n", CMD_SOURCE_REMOTE);
        FramesUntil(2, [] { return false; });
        if (menu_state != MENU_STATE_QUIT || key_dest != KEYDEST_MENU) Finish(false, "a server's quit opened no page");
        PushKeys({SDL_SCANCODE_N});
        if (menu_state != MENU_STATE_NONE) Finish(false, "n kept the page");
        Cbuf_AddText("menu_quit\n");
        FramesUntil(0.2, [] { return false; });
        PushKeys({SDL_SCANCODE_Y});
        FramesUntil(2, [] { return false; });
        Finish(false, "y did not quit");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(MenuSearchProgram, WithoutADisplayPlusQuitEndsAtOnce) {
    TempDir base;
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-window", "+quit"};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    run.timeout_seconds = 30;
    ProgramResult result = RunProgram(run);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}
} // namespace
