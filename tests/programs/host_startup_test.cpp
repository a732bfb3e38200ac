// Start-up of the real programs as a user sees it on the dedicated console. The servers open no
// sockets ("-nolan"), so tests running side by side never compete for a port.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {
// Runs the real programs with a chosen command line and checks the exit code and the text they
// print. RunDedicated supplies a fresh sample game and the dedicated options, adds the caller's,
// and types the given input; the client tests build their runs themselves because they need SDL's
// dummy drivers. The game directory belongs to the single run, so no test sees files of another.
ProgramResult RunDedicated(std::vector<std::string> args, const std::string& input) {
    TempDir base;
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-dedicated"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.input = input;
    run.timeout_seconds = 30;
    return RunProgram(run);
}

TEST(HostStartup, DedicatedServerPrintsItsStartupInOrderAndQuits) {
    ProgramResult result = RunDedicated({}, "quit\n");
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    size_t at = 0;
    for (const char* line : {"Host_Init\n", "Exe: ", "32.0 megabyte heap\n", "Host Initialized\n",
                             "========Morvek Initialized=========\n"}) {
        size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << result.out;
        // The next search starts at this match, so a text that is printed only before it counts as
        // missing.
        at = found;
    }
}

TEST(HostStartup, StartupErrorsAreFatalWithTheirTexts) {
    struct Row {
        std::vector<std::string> args;
        const char* text;
    } rows[] = {
        {{"-listen"}, "ERROR: Only one of -dedicated or -listen can be specified"},
        {{"-heapsize", "5120", "-wendel"}, "ERROR: Only  5.0 megs of memory available, can't execute game"},
    };
    for (const auto& row : rows) {
        // No "quit" is typed, so the program has to end by its own error.
        ProgramResult result = RunDedicated(row.args, "");
        EXPECT_FALSE(result.timed_out) << row.text;
        EXPECT_EQ(result.exit_code, 1) << row.text << "\n" << result.out << result.err;
        EXPECT_NE(result.out.find(row.text), std::string::npos) << result.out << result.err;
    }
}
} // namespace

namespace {
TEST(HostStartup, ClientRefusesAShortPalette) {
    TempDir base;
    CopySampleGame(base);
    // The short palette lies in the mod's directory, which -game puts ahead of the sample game's
    // files. A full one is 256 colours of 3 bytes, 768 in all.
    base.Write("mod/gfx/palette.lmp", std::string(10, '\x01'));
    ProgramRun run;
    run.args = {"-basedir", base.path(), "-game", "mod"};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    ProgramResult result = RunProgram(run);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("Morvek Error: Couldn't load gfx/palette.lmp: 10 bytes, 768 needed"), std::string::npos)
        << result.err;
}
} // namespace

namespace {
// No menu can confirm the quit yet, so "+quit" on a client's command line ends it at once.
TEST(HostStartup, ClientQuitsFromItsCommandLine) {
    TempDir base;
    ProgramRun run;
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "+quit"};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    run.timeout_seconds = 15;
    ProgramResult result = RunProgram(run);
    EXPECT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}
} // namespace
