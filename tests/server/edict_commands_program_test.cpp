// The edict commands on a real dedicated server before any level: nothing loaded, nothing to show.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {

TEST(EdictCommandsProgram, ADedicatedServerWithoutALevelShowsNoEdicts) {
    TempDir base;
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-dedicated"};
    run.input = "edicts\nedictcount\nprofile\necho done\nquit\n";
    run.timeout_seconds = 30;
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("0 entities\n"
                              "num_edicts:  0\n"
                              "active    :  0\n"
                              "view      :  0\n"
                              "touch     :  0\n"
                              "step      :  0\n"
                              "done"), // "profile" printed nothing
              std::string::npos)
        << result.out;
}

} // namespace
