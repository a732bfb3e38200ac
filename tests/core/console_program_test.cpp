// The console language in the running program: a dedicated server fed on its standard input.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

// Starts a dedicated server on a copy of the sample game, feeds it console lines through standard
// input and checks its exit code, its output and the log files it leaves. Dedicated builds the run
// the first two tests share; the log test sets up its own, because both of its runs must use one
// directory.
ProgramRun Dedicated(const TempDir& base, const std::string& input) {
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-dedicated"};
    run.input = input;
    return run;
}

TEST(ConsoleProgram, AliasesWaitAndListings) {
    TempDir base;
    ProgramResult result = RunProgram(
        Dedicated(base, "alias hi \"echo hello;wait;echo again\"\nhi\ncmdlist ec\ncvarlist host_mapname\nquit\n"));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // The echoed words come out with a blank before the newline, so the searches include it.
    size_t hello = result.out.find("hello \n");
    size_t again = result.out.find("again \n");
    ASSERT_NE(hello, std::string::npos) << result.out;
    ASSERT_NE(again, std::string::npos) << result.out;
    EXPECT_LT(hello, again);
    EXPECT_NE(result.out.find("\necho\n\n1 command(s) beginning with \"ec\"\n\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nhost_mapname is []\n\n1 cvar(s) beginning with \"host_mapname\"\n\n"),
              std::string::npos)
        << result.out;
}

TEST(ConsoleProgram, RunawayScriptIsCutOffAndTheServerGoesOn) {
    TempDir base;
    ProgramRun run = Dedicated(base, "alias a a\na\n");
    run.close_input = true;
    // The second input waits for the warning: the cut-off clears the command buffer, and lines
    // already queued there would be lost with it.
    run.wait_for_text = "runaway script";
    run.input_after_text = "echo alive\nquit\n";
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    size_t warning =
        result.out.find("Cbuf_RunText: runaway script, more than 10000 commands in one frame; buffer cleared\n");
    ASSERT_NE(warning, std::string::npos) << result.out;
    // Searching from the warning onwards proves that the echo ran after the cut-off.
    EXPECT_NE(result.out.find("alive \n", warning), std::string::npos) << result.out;
}

TEST(ConsoleProgram, NumberedLogsOnePerRun) {
    TempDir base;
    CopySampleGame(base);
    // The second run finds run1.log from the first and has to take the next number.
    for (int i = 0; i < 2; i++) {
        ProgramRun run;
        run.args = {"-basedir", base.path(), "-nolan", "-dedicated", "-condebug", "run%d"};
        run.input = "quit\n";
        ProgramResult result = RunProgram(run);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    }
    for (const char* name : {"zu1/run1.log", "zu1/run2.log"}) {
        ASSERT_TRUE(base.Exists(name)) << name;
        EXPECT_EQ(base.Read(name).rfind("Log file initialized.\n", 0), 0u) << name;
    }
    EXPECT_FALSE(base.Exists("zu1/run3.log"));
}

} // namespace
