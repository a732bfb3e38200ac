// The software client as a program: its window on SDL's dummy driver and under an X server,
// typing into its console, its screenshots, and the dedicated server's key commands.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "platform/video_kit.h"
#include "render/renderer.h"
#include "soft/screen_update.h"
#include "soft/video.h"
#include "tests/support/program_runner.h"
#include "tests/support/running_client.h"
#include "tests/support/sample.h"
#include "tests/support/screen_fixture.h"

namespace {
// Tests the software client in two ways: inside a death-test child that starts the engine
// in-process, and as a separate program whose output and files are read afterwards. In the child,
// a test starts the client, queues keys or commands, advances frames so that they take effect, and
// reports through its exit code. The parent sees nothing but that code and stderr. ReadPcx serves
// both ways, turning a screenshot back into pixels and a palette.
constexpr int kHeapSize = 32 * 1024 * 1024;

void StartClient(const std::string& base, const std::vector<std::string>& options) {
    std::vector<std::string> words = {"winmorvek", "-basedir", base, "-nolan"};
    words.insert(words.end(), options.begin(), options.end());
    StartClientInProcess(base, words, kHeapSize);
}

// Queued keys and command text take effect only while frames run, so the tests call this between
// giving input and checking its result. Each frame is told that 0.1 seconds passed, whatever the
// real time.
void Frames(int n) {
    for (int i = 0; i < n; i++) Host_AdvanceFrame(0.1f);
}

// Each key goes down and up before the next one, so no key is held while another is typed. Only
// the scancode is filled in; the keycode and modifiers stay zero.
void PushKeys(const std::vector<SDL_Scancode>& keys) {
    for (SDL_Scancode k : keys) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = k;
            SDL_PushEvent(&e);
        }
    }
}

// Pixel rows and palette of a PCX file of this program's kind.
bool ReadPcx(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* pixels, std::string* palette) {
    // The smallest file that can be read has a 128-byte header, one marker byte and 768 palette
    // bytes. A shorter one returns before any output is touched; later failures leave the outputs
    // partly filled.
    if (bytes.size() < 128 + 769) return false;
    // Little-endian. The casts matter where char is signed: 319 is stored as 3F 01, and a height
    // of 240 as 239, or EF, which would turn negative without them.
    auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
    *width = u16(8) + 1;
    *height = u16(10) + 1;
    pixels->clear();
    size_t at = 128, end = bytes.size() - 769;
    while (at < end) {
        auto v = static_cast<uint8_t>(bytes[at++]);
        // Two top bits set mean a run: C5 07 gives five pixels of colour 7. A colour of C0 or
        // above cannot stand alone and needs a run of its own, such as C1 C0.
        if (v >= 0xC0) {
            int run = v & 0x3F;
            // A run count as the last data byte has no colour after it; reading on would take the
            // palette marker for a pixel.
            if (at >= end) return false;
            pixels->insert(pixels->end(), static_cast<size_t>(run), static_cast<uint8_t>(bytes[at++]));
        } else {
            pixels->push_back(v);
        }
    }
    *palette = bytes.substr(bytes.size() - 768);
    // The marker 12 must stand before the palette, and the pixels must fill the picture exactly,
    // so rows with padding bytes are refused too.
    return bytes[bytes.size() - 769] == 12 && pixels->size() == static_cast<size_t>(*width) * *height;
}

[[noreturn]] void Finish(bool ok) {
    // Straight out: the engine's heap and SDL stay as they are.
    std::_Exit(ok ? 0 : 3);
}

TEST(Winmorvek, TypedKeysRunInTheConsoleAndAScreenshotIsTheFrame) {
    // In this style the child starts the test binary afresh and runs this test again up to
    // EXPECT_EXIT, so it does not inherit threads or engine state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir base;
    CopySampleGame(base);
    auto run = [&] {
        StartClient(base.path(), {"-window"});
        Frames(3);
        PushKeys({SDL_SCANCODE_E, SDL_SCANCODE_C, SDL_SCANCODE_H, SDL_SCANCODE_O, SDL_SCANCODE_SPACE, SDL_SCANCODE_H,
                  SDL_SCANCODE_I, SDL_SCANCODE_RETURN});
        Frames(3);
        std::vector<std::string> lines = ConsoleLines(3);
        // Both lines are needed: "]echo hi" proves that the keys reached the input line, "hi" that
        // Enter ran it.
        bool typed = std::find(lines.begin(), lines.end(), "]echo hi") != lines.end() &&
                     std::find(lines.begin(), lines.end(), "hi") != lines.end();
        if (!typed) {
            for (auto& l : lines) std::fprintf(stderr, "console: %s\n", l.c_str());
            Finish(false);
        }

        // The frame is copied before the screenshot, with no frame run in between, so both come
        // from the same picture. Rows are copied one at a time because row_stride may be larger
        // than the width.
        std::vector<uint8_t> frame(static_cast<size_t>(vid.width) * vid.height);
        for (int y = 0; y < vid.height; y++)
            std::memcpy(&frame[static_cast<size_t>(y) * vid.width], vid.buffer + y * vid.row_stride, static_cast<size_t>(vid.width));
        std::string palette(reinterpret_cast<const char*>(vid_layer.saved_palette), 768);
        SCR_ScreenShot_f();
        int w = 0, h = 0;
        std::vector<uint8_t> pixels;
        std::string shot_palette;
        bool read = ReadPcx(ReadFileBytes(base / "zu1/morvek0000.pcx"), &w, &h, &pixels, &shot_palette);
        Finish(read && w == 320 && h == 240 && pixels == frame && shot_palette == palette);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(Winmorvek, UnderAnXServerTheWindowIs640x480AndModesSwitchFullScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X server";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir base;
    CopySampleGame(base);
    auto run = [&] {
        // Set inside the child, so the parent and the other tests keep their own video driver.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        StartClient(base.path(), {"-window"});
        Frames(2);
        SDL_Window* w = VideoKit_SdlWindow();
        int width = 0, height = 0;
        SDL_GetWindowSize(w, &width, &height);
        bool windowed = width == 640 && height == 480 && !(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
        Cbuf_AddText("vid_mode 3\n");
        Frames(3);
        // SDL's desktop full-screen flag contains the plain full-screen bit and one more, so the
        // masked value is compared with the whole flag; a non-zero test would accept plain full
        // screen as well.
        bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP &&
                    vid_layer.display_state == VIDMODE_DIB_FULLSCREEN;
        Cbuf_AddText("vid_mode 1\n");
        Frames(3);
        bool back = !(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) && vid_layer.display_state == VIDMODE_WINDOW;
        if (!(windowed && full && back)) std::fprintf(stderr, "%dx%d %d %d %d\n", width, height, windowed, full, back);
        Finish(windowed && full && back);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(Winmorvek, StartedHeadlessItWritesAScreenshotOfTheConsoleAndQuits) {
    TempDir base;
    ProgramRun run;
    // The commands run in the order given: a wait first, then the screenshot, then quit.
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-window", "+wait", "+screenshot", "+quit"};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    std::string palette;
    EXPECT_TRUE(ReadPcx(ReadFileBytes(base / "zu1/morvek0000.pcx"), &w, &h, &pixels, &palette));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST(Winmorvek, TheDedicatedServerKnowsTheKeyCommands) {
    TempDir base;
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-dedicated", "+bindlist", "+quit"};
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // The closing quote is left out on purpose, so this matches an unknown "bind" as well as an
    // unknown "bindlist".
    EXPECT_EQ(result.out.find("Unknown command \"bind"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Unknown command \"unbind"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("   UPARROW \"+forward\"\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("   t \"messagemode\"\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" bindings\n"), std::string::npos) << result.out;
}
} // namespace
