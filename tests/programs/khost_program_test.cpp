// The console hooks on the real dedicated server, driven as a server manager drives them: typed
// commands run, the screen reads back, the screen resizes, bad handles are refused and replays
// never touch handles of the recorded run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tools/lib/khost_control.h"

namespace {
// A real server is started with the console hooks attached, either by KhostControl in this process
// or by the khostctl tool, and its answers are compared with exact values. Requests go one at a
// time: each call reports whether the exchange worked, and a separate result word holds the
// server's own answer, so the tests check both. Typed commands take effect later than their
// answer, which is why ScreenShows polls the screen before anything is read from it.
const char* const STARTED = "========Morvek Initialized=========";

std::string KhostctlPath() { return std::string(MORVEK_BIN_DIR) + "/../tools/khostctl"; }

// Asks for the first 25 lines until they hold the text (the server runs typed lines in its
// own frames).
bool ScreenShows(tool::KhostControl& control, const std::string& text, std::string* screen) {
    // At most 200 tries with 50 ms between them, about 10 seconds. A failed or refused read ends
    // the wait at once, and the last screen read stays in the caller's string for the failure
    // message.
    for (int tries = 0; tries < 200; tries++) {
        uint32_t result = 0;
        if (!control.ReadLines(0, 24, &result, screen) || result != 1) return false;
        if (screen->find(text) != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

TEST(KhostProgram, AServerManagerTypesReadsAndResizes) {
    TempDir base;
    std::string game = CopySampleGame(base);
    int output = open((base / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(output, 0);
    tool::KhostControl control;
    ASSERT_TRUE(control.valid());
    ASSERT_TRUE(control.Launch(ProgramPath("winmorvek"), {"-dedicated", "-nolan", "-basedir", game, "+map", "start"},
                               output));
    // The server writes through its own copy of the descriptor, so this one is no longer needed;
    // out.txt is read back by name.
    close(output);

    std::string screen;
    ASSERT_TRUE(ScreenShows(control, STARTED, &screen)) << base.Read("out.txt");
    uint32_t result = 0;
    ASSERT_TRUE(control.WriteText("status\n", &result));
    EXPECT_EQ(result, 1u);
    // The newline of "status\n" has become a carriage return in the block.
    EXPECT_EQ(control.TextAt(4), "status\r") << "Enter, in the block too";
    // The typed line itself is not echoed (the input is no terminal): this is the command's report.
    ASSERT_TRUE(ScreenShows(control, "host:    ", &screen)) << screen;
    EXPECT_NE(screen.find("map:     start"), std::string::npos) << screen;
    // 25 lines of 80 characters, with no line ends between them.
    EXPECT_EQ(screen.size(), 2000u);

    uint32_t lines = 0;
    ASSERT_TRUE(control.GetLines(&result, &lines));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(lines, 25u);
    // The rows build on each other: 40 is taken, 0 is refused and leaves 40 in place, and 5000 is
    // accepted but held to 1000. The reads further down count on those 1000 lines.
    struct Row {
        int32_t asked;
        uint32_t result, lines;
    } rows[] = {{40, 1, 40}, {0, 0, 40}, {5000, 1, 1000}};
    for (const auto& row : rows) {
        ASSERT_TRUE(control.SetLines(row.asked, &result));
        EXPECT_EQ(result, row.result) << row.asked;
        ASSERT_TRUE(control.GetLines(&result, &lines));
        EXPECT_EQ(lines, row.lines) << row.asked;
    }

    // Any other code is answered with the block as it was.
    ASSERT_TRUE(control.Request(9, tool::KhostWords({123})));
    EXPECT_EQ(control.Word(0), 9u);
    EXPECT_EQ(control.Word(4), 123u);

    // With 1000 lines the valid numbers are 0 to 999. A last line before the first, a negative
    // first and a first of 1000 are refused and give no text; a last line that is too large is cut
    // to 999, so 0 to 1000000 yields 1000 * 80 characters.
    struct Read {
        int32_t first, last;
        uint32_t result;
        size_t characters;
    } reads[] = {{5, 4, 0, 0}, {-1, 3, 0, 0}, {0, 1000000, 1, 1000 * 80}, {999, 999, 1, 80}, {1000, 1000, 0, 0}};
    for (const auto& read : reads) {
        ASSERT_TRUE(control.ReadLines(read.first, read.last, &result, &screen));
        EXPECT_EQ(result, read.result) << read.first << " " << read.last;
        EXPECT_EQ(screen.size(), read.characters) << read.first << " " << read.last;
    }

    ASSERT_TRUE(control.WriteText("quit\n", &result));
    // Wait gives the server's exit status, so 0 shows that the typed "quit" ended it normally.
    EXPECT_EQ(control.Wait(), 0) << base.Read("out.txt");
}

TEST(KhostProgram, KhostctlAnswersEachRequestOnItsOwnLines) {
    TempDir base;
    std::string game = CopySampleGame(base);
    ProgramRun run;
    run.program = KhostctlPath();
    run.args = {"--", ProgramPath("winmorvek"), "-dedicated", "-nolan", "-basedir", game};
    run.input = "write echo hello\nread 0 24\nlines\nsetlines 0\ncode 9\nwrite quit\n";
    run.timeout_seconds = 30;
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> out_lines;
    size_t at = 0;
    while (at < result.out.size()) {
        size_t end = result.out.find('\n', at);
        out_lines.push_back(result.out.substr(at, end - at));
        at = end + 1;
    }
    // The first write gives one line and the read gives its result and 25 screen lines. The last
    // five are "result 1" and "25" for lines, then one result each for setlines, code and the
    // final write.
    ASSERT_EQ(out_lines.size(), 2u + 25 + 5) << result.out;
    EXPECT_EQ(out_lines[0], "result 1");
    EXPECT_EQ(out_lines[1], "result 1");
    for (size_t i = 2; i < 27; i++) EXPECT_EQ(out_lines[i].size(), 80u) << i;
    std::vector<std::string> tail(out_lines.begin() + 27, out_lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"result 1", "25", "result 0", "result 9", "result 1"}));
    EXPECT_NE(result.err.find(STARTED), std::string::npos) << "the server's output goes to the error stream";
}

TEST(KhostProgram, BadHandlesAreNamedAndReplaysIgnoreRecordedOnes) {
    TempDir base, work;
    std::string game = CopySampleGame(base);
    ProgramRun record;
    record.args = {"-basedir", game, "-dedicated", "-nolan", "-record", "-HFILE", "99", "-HPARENT", "98", "-HCHILD", "97"};
    record.input = "quit\n";
    // Both runs use this working directory: the replay is given no name or path and finds the
    // recording there.
    record.working_dir = work.path();
    ProgramResult recorded = RunProgram(record);
    ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
    for (const char* text : {"KHOST: bad handle -HFILE 99\n", "KHOST: bad handle -HPARENT 98\n",
                             "KHOST: bad handle -HCHILD 97\n"}) {
        EXPECT_NE(recorded.out.find(text), std::string::npos) << recorded.out;
    }

    ProgramRun play;
    play.args = {"-playback"};
    play.working_dir = work.path();
    ProgramResult played = RunProgram(play);
    // The end message is looked for in both streams together, so it does not matter which one
    // carries it.
    EXPECT_NE((played.out + played.err).find("=== END OF PLAYBACK==="), std::string::npos) << played.out << played.err;
    // The recorded command line had the three bad handles, and recording named each of them; a
    // replay that tried them would print KHOST lines again.
    EXPECT_EQ(played.out.find("KHOST"), std::string::npos) << played.out;
}
} // namespace
