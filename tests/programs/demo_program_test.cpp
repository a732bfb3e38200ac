// Demos in the real program: "record" with a map from a script, the file as demodump reads it,
// "timedemo" of it, and "capturedemo" playing it into a movie that ends with the demo.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

// Both tests start from a demo the fixture has just recorded: it runs the client once on a script,
// then the test hands the file to a further program run and checks the text that run leaves. Waits
// fills scripts with frames, RunClient starts the client with its console logged, and Lines splits
// a dump so that lines can be checked by position. Recording and playback must share one base
// directory, since playback names the demo only as "t".
std::string Waits(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += "wait\n";
    return text;
}

ProgramResult RunClient(const std::string& base, const std::vector<std::string>& commands) {
    ProgramRun run;
    run.args = {"-basedir", base, "-nolan", "-window", "-condebug"};
    run.args.insert(run.args.end(), commands.begin(), commands.end());
    run.timeout_seconds = 60;
    return RunProgram(run);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DemoProgram : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on t.dem
    // having come from a run that exited with 0. The log is read now because a test may empty the
    // file before its own run.
    void SetUp() override {
        base = CopySampleGame(dir);
        dir.Write("zu1/rec.cfg", "record t start\n" + Waits(100) + "stop\nquit\n");
        ProgramResult recorded = RunClient(base, {"+exec", "rec.cfg"});
        ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
        log = dir.Read("zu1/kconsole.log");
    }
    TempDir dir;
    std::string base, log;
};

TEST_F(DemoProgram, RecordsAMapFromItsStartAndTimesItsPlayback) {
    EXPECT_NE(log.find("recording to " + base + "/zu1/t.dem.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Completed demo\n"), std::string::npos) << log;

    ProgramRun dump;
    dump.program = std::string(MORVEK_BIN_DIR) + "/../tools/demodump";
    dump.args = {dir / "zu1/t.dem"};
    ProgramResult dumped = RunProgram(dump);
    ASSERT_EQ(dumped.exit_code, 0) << dumped.out << dumped.err;
    std::vector<std::string> lines = Lines(dumped.out);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "track -1");
    EXPECT_NE(lines[1].find(" svc_print"), std::string::npos) << lines[1]; // the greeting comes first
    // The last line begins with the offset and length of a message; length 1 means that the
    // message holds nothing but the svc_disconnect byte.
    std::istringstream last(lines.back());
    long long offset;
    int length;
    last >> offset >> length;
    EXPECT_EQ(length, 1);
    EXPECT_NE(lines.back().find("svc_disconnect"), std::string::npos) << lines.back();

    // Emptied so that the " frames " found below can only come from the timed run.
    dir.Write("zu1/kconsole.log", "");
    dir.Write("zu1/later.cfg", Waits(400) + "quit\n");
    ProgramResult timed = RunClient(base, {"+timedemo", "t", "+exec", "later.cfg"});
    ASSERT_EQ(timed.exit_code, 0) << timed.out << timed.err;
    std::string played = dir.Read("zu1/kconsole.log");
    size_t at = played.find(" frames ");
    ASSERT_NE(at, std::string::npos) << played;
    // For a line such as "98 frames 1.5 seconds 65.3 fps", at is the space after 98 and start the
    // 9. On the very first line rfind gives npos, and adding 1 wraps it to 0, the start of the
    // text.
    size_t start = played.rfind('\n', at) + 1;
    int frames = std::stoi(played.substr(start, at - start));
    EXPECT_GT(frames, 0) << played;
    EXPECT_NE(played.find(" seconds ", at), std::string::npos);
    EXPECT_NE(played.find(" fps\n", at), std::string::npos);
}

TEST_F(DemoProgram, CapturedemoPlaysTheDemoIntoAMovieThatEndsWithIt) {
    dir.Write("zu1/later.cfg", Waits(400) + "quit\n");
    ProgramResult captured = RunClient(base, {"+capturedemo", "t", "+exec", "later.cfg"});
    ASSERT_EQ(captured.exit_code, 0) << captured.out << captured.err;
    ProgramRun check;
    check.program = std::string(MORVEK_BIN_DIR) + "/../tools/avidump";
    check.args = {dir / "capture/t.avi"};
    ProgramResult avi = RunProgram(check);
    ASSERT_EQ(avi.exit_code, 0) << avi.out << avi.err;
    EXPECT_NE(avi.out.find("index ok"), std::string::npos) << avi.out;
    // About the demo's 100 recorded frames at the capture's 30 a second, far fewer than the 400
    // frames the program ran afterwards.
    size_t at = avi.out.find(" fps ");
    ASSERT_NE(at, std::string::npos) << avi.out;
    // The label " fps " is five characters long, so at + 5 is the first character after it, and
    // stoi stops at the first one that is no digit.
    int frames = std::stoi(avi.out.substr(at + 5));
    EXPECT_GT(frames, 0) << avi.out;
    EXPECT_LT(frames, 300) << avi.out;
}

} // namespace
