// The menus in the running client (SDL's dummy video, keys pushed as SDL events): Escape, ENTER,
// ENTER starts the single-player game on maps/start.bsp, and the multiplayer pages start a listen
// server that a second client, in its own process, joins over UDP on 127.0.0.1.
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
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "server/server.h"
#include "tests/support/net_pair.h"
#include "tests/support/program_runner.h"
#include "tests/support/running_client.h"
#include "tests/support/sample.h"
#include "tests/support/screen_fixture.h"

namespace {
// Drives the client inside the test process: keys go in as SDL events, frames are run by hand, and
// the client's and server's global variables are checked directly. That state is global, so each
// test runs its body as a death test in a process of its own and reports through Finish, whose
// exit code is all the parent sees. Nothing advances unless frames run, so each key or queued
// command needs frames after it before its effect is checked.
constexpr int kHeapSize = 48 * 1024 * 1024;

void StartClient(const std::string& base, const std::vector<std::string>& options) {
    std::vector<std::string> words = {"winmorvek", "-basedir", base, "-window", "+developer", "1"};
    words.insert(words.end(), options.begin(), options.end());
    StartClientInProcess(base, words, kHeapSize);
}

void PushKeys(const std::vector<SDL_Scancode>& keys) { PushKeysOneAFrame(keys); }

// The text must lie within a single console line; one that is wrapped over two is not found.
bool ConsoleHas(const std::string& text) {
    for (const std::string& line : ConsoleLines(60))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Ends the process at once, with no destructors or exit handlers, whatever state the client is in.
// Exit code 3 fails the EXPECT_EXIT that wants 0, and the reason and the latest console lines go
// to the error stream.
[[noreturn]] void Finish(bool ok, const char* why) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", why);
        for (const std::string& line : ConsoleLines(40)) std::fprintf(stderr, "console: %s\n", line.c_str());
    }
    std::_Exit(ok ? 0 : 3);
}

TEST(MenuProgram, EscapeEnterEnterStartsTheSinglePlayerGame) {
    // In this style the child starts the test program afresh and runs this test again up to
    // EXPECT_EXIT. The set-up before it therefore happens in both processes, and the body uses the
    // child's own directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir base;
    CopySampleGame(base);
    auto run = [&] {
        StartClient(base.path(), {"-nolan"});
        // The condition is never true, so this simply runs frames for one second.
        FramesUntil(1, [] { return false; });
        PushKeys({SDL_SCANCODE_ESCAPE});
        if (key_dest != KEYDEST_MENU) Finish(false, "Escape opened no menu");
        PushKeys({SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN});
        bool signed_on = FramesUntil(20, [] { return cl_conn.signon == SIGNON_STAGES; });
        if (!signed_on || !ConsoleHas("CL_SignonReply: 4")) Finish(false, "no signon");
        if (!server_level.running || server_persistent.player_slots != 1) Finish(false, "no single-player server");
        // Only the nine characters of "map start" are compared, so anything after them is
        // accepted.
        if (std::strncmp(cl_conn.map_command, "map start", 9) != 0) Finish(false, cl_conn.map_command);
        Finish(key_dest == KEYDEST_GAME, "keys still go to the menu");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Sends just a press or just a release and runs one frame for it, so a key can stay down while
// others are pushed. SDL copies the event into its queue, so the local one may go.
void PushKey(SDL_Scancode key, Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
    Host_AdvanceFrame(0.02f);
}

// Escape, Options, Customize controls, "jump", ENTER, 'j'; then "attack", ENTER and the quote key
// (shift held from before the grab). "writeconfig t" keeps both, and a fresh process that runs the
// file lists them.
TEST(MenuProgram, TheKeyPageBindsKeysThatWriteconfigKeeps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    std::string base = CopySampleGame(dir);
    auto run = [&] {
        StartClient(base, {"-nolan"});
        FramesUntil(1, [] { return false; });
        // The second RETURN opens Customize controls, the next DOWN moves from attack to jump, and
        // the RETURN after it makes the page wait for a key, which J then answers.
        PushKeys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                  SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_J});
        auto bound = [](int key, const char* command) {
            // A key with nothing bound may hold a null pointer, so that is tested before the
            // compare.
            return key_bound_commands[key] && std::strcmp(key_bound_commands[key], command) == 0;
        };
        if (!bound('j', "+jump")) Finish(false, "j is not +jump");
        PushKeys({SDL_SCANCODE_UP});
        // Shift goes down first because the page binds the next key pressed after RETURN. With
        // shift held, the apostrophe key arrives as the quote character.
        PushKey(SDL_SCANCODE_LSHIFT, SDL_KEYDOWN);
        PushKeys({SDL_SCANCODE_RETURN, SDL_SCANCODE_APOSTROPHE});
        PushKey(SDL_SCANCODE_LSHIFT, SDL_KEYUP);
        if (!bound('"', "+attack")) Finish(false, "the quote key");
        // The command is only queued here; the frames that follow run it and write the file.
        Cbuf_AddText("writeconfig t\n");
        FramesUntil(0.2, [] { return false; });
        // The death test runs this body in a process of its own: everything is checked here.
        std::string text = dir.Read("zu1/t.cfg");
        // The newlines at both ends make the match a whole line of the file.
        if (text.find("\nbind \"j\" \"+jump\"\n") == std::string::npos) Finish(false, text.c_str());
        if (text.find("\nbind \"QUOTE\" \"+attack\"\n") == std::string::npos) Finish(false, text.c_str());
        // Jump had one key, so SPACE stays beside j. Attack already had two, so binding a third
        // removed them, CTRL among them.
        if (text.find("\nbind \"SPACE\" \"+jump\"\n") == std::string::npos) Finish(false, text.c_str());
        if (text.find("\"CTRL\" \"+attack\"") != std::string::npos) Finish(false, "the third key did not clear the two");

        ProgramRun fresh;
        fresh.args = {"-basedir", base, "-nolan", "-dedicated"};
        // The unbindall comes first so that whatever bindlist shows can only come from t.cfg.
        fresh.input = "unbindall\nexec t.cfg\nbindlist\nquit\n";
        fresh.timeout_seconds = 30;
        ProgramResult listed = RunProgram(fresh);
        if (listed.exit_code != 0) Finish(false, listed.err.c_str());
        bool both = listed.out.find("   j \"+jump\"\n") != std::string::npos &&
                    listed.out.find("   \" \"+attack\"\n") != std::string::npos;
        Finish(both, listed.out.c_str());
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(MenuProgram, TheMultiplayerPagesStartAListenServerAnotherClientJoins) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir base;
    CopySampleGame(base);
    std::string port = std::to_string(NetTest_FreeLoopbackPort());
    // The kernel may hand out the same port twice, so it is asked again until the two clients
    // differ.
    std::string child_port = port;
    while (child_port == port) child_port = std::to_string(NetTest_FreeLoopbackPort());
    auto run = [&] {
        StartClient(base.path(), {"-ip", "127.0.0.1", "-port", port});
        FramesUntil(1, [] { return false; });
        // The first DOWN and RETURN open Multiplayer, the next pair picks its second entry, and
        // the last three RETURNs accept what the following pages offer, which gives the 4 player
        // slots checked below.
        PushKeys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN,
                  SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN});
        if (!FramesUntil(20, [] { return cl_conn.signon == SIGNON_STAGES; })) Finish(false, "the listen server's client");
        if (!server_level.running || server_persistent.player_slots != 4) Finish(false, "no listen server for 4");

        ProgramRun child;
        child.args = {"-basedir", base.path(), "-window", "-ip", "127.0.0.1", "-port", child_port, "+connect",
                      "127.0.0.1:" + port};
        child.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        child.timeout_seconds = 30;
        child.wait_for_text = "Starting Calyrix";
        child.signal_after_text = SIGTERM;
        // The second client stays for 15 seconds after its start text, which leaves time to count
        // it and run "status" before SIGTERM ends it.
        child.signal_delay_seconds = 15;
        ProgramResult joined;
        // RunProgram blocks until the second client has ended, so it gets its own thread. This
        // thread has to go on running frames, because the server being joined lives in this
        // process.
        std::thread joining([&] { joined = RunProgram(child); });
        // The listen server's own client fills one slot, so two slots in the game mean that the
        // other one got in as well.
        auto both_in = [] {
            int in_game = 0;
            for (int i = 0; i < server_persistent.player_slots; i++) in_game += server_persistent.client_slots[i].in_game != 0;
            return in_game == 2;
        };
        bool two = FramesUntil(25, both_in);
        Cbuf_AddText("status\n");
        FramesUntil(0.2, [] { return false; });
        bool listed = ConsoleHas("players: 2 active (4 max)");
        // Let the child go before this process ends.
        FramesUntil(20, [&] { return joined.exit_code != -1 || joined.timed_out; });
        joining.join();
        Finish(two && listed, two ? "status does not list two players" : "the second client never got in");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
} // namespace
