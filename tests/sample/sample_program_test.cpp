// A dedicated server started on the built sample game, as an operator runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tools/lib/bytes.h"
#include "tools/lib/pack.h"

namespace {

// Runs the dedicated server as a program of its own on the sample game and judges it by its exit
// code and console text. One test uses the built sample as it stands and compares where the
// start-up lines appear. The other damages a temporary copy, so the built sample stays whole for
// other tests.
const std::string kSample = MORVEK_SAMPLE_DIR;

TEST(SampleProgram, DedicatedServerMountsThePackAndShowsThePath) {
    // Counted from the pack itself, so the expected texts below follow its contents when the
    // sample changes.
    size_t entries = tool::ReadPack(tool::ReadFile(kSample + "/zu1/pak0.pak")).size();
    ProgramRun run;
    run.args = {"-nolan", "-dedicated", "-basedir", kSample};
    // Without the quit the server would run on until the timeout.
    run.input = "path\nquit\n";
    run.timeout_seconds = 30;
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out) << result.out;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

    const std::string pack = kSample + "/zu1/pak0.pak";
    // The positions are kept because the order matters too: the pack must be added before a file
    // is read from it.
    size_t added = result.out.find("Added packfile " + pack + " (" + std::to_string(entries) + " files)\n");
    size_t wad = result.out.find("PackFile: " + pack + " : gfx.wad\n");
    size_t started = result.out.find("========Morvek Initialized=========\n");
    ASSERT_NE(added, std::string::npos) << result.out;
    ASSERT_NE(wad, std::string::npos) << result.out;
    ASSERT_NE(started, std::string::npos) << result.out;
    EXPECT_LT(added, wad);
    EXPECT_LT(wad, started);
    EXPECT_NE(result.out.find("Current search path:\n" + pack + " (" + std::to_string(entries) + " files)\n" + kSample +
                              "/zu1\n"),
              std::string::npos)
        << result.out;
    // The start script ran from the pack.
    EXPECT_NE(result.out.find("PackFile: " + pack + " : morvek.rc\n"), std::string::npos);
}

TEST(SampleProgram, DamagedPackStopsTheServer) {
    TempDir base;
    std::string dir = CopySampleGame(base);
    tool::Bytes pack = tool::ReadFile(dir + "/zu1/pak0.pak");
    // The word at byte 4 of a pack is the offset of its directory. It now points ten bytes past
    // the end of the file.
    tool::SetLE32(pack, 4, static_cast<uint32_t>(pack.size() + 10));
    tool::WriteFile(dir + "/zu1/pak0.pak", pack);
    ProgramRun run;
    run.args = {"-nolan", "-dedicated", "-basedir", dir};
    run.input = "\n";
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("ERROR: " + dir + "/zu1/pak0.pak is damaged: directory outside the file"),
              std::string::npos)
        << result.out;
}

} // namespace
