// The IP log in the real dedicated server: its size option, and the log file it keeps across runs.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {

// Feeds "quit" on standard input, so a server that starts properly ends by itself; one that hangs
// is reported through timed_out after 60 seconds. The test's own arguments follow the common ones.
ProgramResult RunDedicated(const TempDir& base, std::vector<std::string> args) {
    ProgramRun run;
    run.args = {"-basedir", base.path(), "-nolan", "-dedicated"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.input = "quit\n";
    run.timeout_seconds = 60;
    return RunProgram(run);
}

// 65536 KB is within the option's range, yet the ring does not fit the default heap, so that row
// fails in the allocator until -heapsize is raised.
TEST(IPLogProgram, SizesOutOfRangeAndRingsTheHeapCannotHoldAreFatal) {
    struct Row {
        std::vector<std::string> args;
        const char* text; // null: starts and quits
    } rows[] = {
        {{"-iplogsize", "-5"}, "Bad -iplogsize value: -5 (1 to 65536 KB)"},
        {{"-iplogsize", "65537"}, "Bad -iplogsize value: 65537 (1 to 65536 KB)"},
        {{"-iplogsize", "65536"}, "Hunk_Alloc: failed on"},
        {{"-iplogsize", "65536", "-heapsize", "131072"}, nullptr},
        {{"-iplogsize", "1"}, nullptr},
        {{"-iplogsize", "0"}, nullptr},
    };
    for (const Row& row : rows) {
        // A new directory per row keeps one run's log and lock files from reaching the next.
        TempDir base;
        CopySampleGame(base);
        ProgramResult result = RunDedicated(base, row.args);
        std::string what = row.args[1] + (row.args.size() > 2 ? " with -heapsize" : "");
        ASSERT_FALSE(result.timed_out) << what;
        EXPECT_EQ(result.exit_code, row.text ? 1 : 0) << what << "\n" << result.out << result.err;
        if (row.text) {
            EXPECT_NE(result.out.find(row.text), std::string::npos) << what << "\n" << result.out;
        }
    }
}

TEST(IPLogProgram, TheLogFileOutlivesARunUnchanged) {
    TempDir base;
    CopySampleGame(base);
    // 10.11.12 and "alice", zero-padded.
    std::string record = std::string("\x0c\x0b\x0a\x00" "alice", 9) + std::string(11, '\0');
    // The bytes form exactly one 20-byte record, so a server that loads the log and saves it again
    // has to produce the same file.
    base.Write("zu1/iplog.dat", record);
    ProgramResult result = RunDedicated(base, {});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(base.Read("zu1/iplog.dat"), record);
    // A leftover temporary file would mean that the save did not finish.
    EXPECT_FALSE(base.Exists("zu1/iplog.dat.tmp"));

    // Switched off, the server leaves the file alone.
    base.Write("zu1/iplog.dat", "junk");
    result = RunDedicated(base, {"-noiplog"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // The text is too short to be a record, so a save would have replaced it.
    EXPECT_EQ(base.Read("zu1/iplog.dat"), "junk");
}

} // namespace
