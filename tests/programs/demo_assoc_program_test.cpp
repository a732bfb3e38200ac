// The demo association as the programs write it at start: the open command of the program that
// ran last, with its base directory made absolute, wherever the program lies; a data directory
// that cannot be written changes nothing and stops nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "tests/support/desktop_exec.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {
const char* const ENTRY = "applications/morvek.desktop";

ProgramResult RunQuit(const std::string& program, const std::vector<std::string>& args, const std::string& data_home,
                      const std::string& working_dir = "") {
    ProgramRun run;
    run.program = program;
    run.args = args;
    run.args.insert(run.args.end(), {"-dedicated", "-nolan"});
    run.input = "quit\n";
    run.env = {"XDG_DATA_HOME=" + data_home};
    run.working_dir = working_dir;
    run.timeout_seconds = 30;
    return RunProgram(run);
}

std::vector<std::string> ExecWords(const TempDir& data) {
    std::vector<std::string> words;
    EXPECT_TRUE(ParseDesktopExec(DesktopEntryValue(data.Read(ENTRY), "Exec"), &words)) << data.Read(ENTRY);
    return words;
}

TEST(DemoAssociationProgram, AnyProgramPathParsesBackAndTheBaseBecomesAbsolute) {
    TempDir dir, data;
    std::string game = CopySampleGame(dir);
    std::string odd = dir / "a b$\"%";
    std::filesystem::create_directory(odd);
    std::filesystem::copy_file(ProgramPath("winmorvek"), odd + "/winmorvek");
    std::filesystem::permissions(odd + "/winmorvek", std::filesystem::perms::owner_all);

    // A relative base directory, from the directory above it.
    ProgramResult result = RunQuit(odd + "/winmorvek", {"-basedir", std::filesystem::path(game).filename()},
                                   data.path(), std::filesystem::path(game).parent_path());
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    std::string real_game = std::filesystem::canonical(game);
    EXPECT_EQ(ExecWords(data), (std::vector<std::string>{std::filesystem::canonical(odd + "/winmorvek").string(),
                                                         "%f", "-basedir", real_game}));
    EXPECT_TRUE(data.Exists("mime/packages/morvek.xml"));

    // Without -basedir the program's own directory is the base: nothing to add.
    TempDir plain_data;
    result = RunQuit(odd + "/winmorvek", {}, plain_data.path());
    EXPECT_EQ(ExecWords(plain_data).size(), 2u);
}

TEST(DemoAssociationProgram, TheLastProgramToStartOwnsTheEntry) {
    TempDir dir, data;
    std::string game = CopySampleGame(dir);
    for (const char* program : {"glmorvek", "winmorvek"}) {
        ProgramResult result = RunQuit(program, {"-basedir", game}, data.path());
        ASSERT_EQ(result.exit_code, 0) << program << result.out << result.err;
        EXPECT_EQ(ExecWords(data).at(0), ProgramPath(program));
    }

    // Started again unchanged, the files keep their time.
    std::string path = data / ENTRY;
    utimbuf old{1000000, 1000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    ASSERT_EQ(RunQuit("winmorvek", {"-basedir", game}, data.path()).exit_code, 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000);
}

TEST(DemoAssociationProgram, AnUnwritableDataDirectoryChangesNothing) {
    TempDir dir;
    std::string game = CopySampleGame(dir);
    std::string file = dir.Write("not-a-directory", "mine");
    ProgramResult result = RunQuit("winmorvek", {"-basedir", game}, file);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Registry Init\n"), std::string::npos) << result.out;
    EXPECT_EQ(dir.Read("not-a-directory"), "mine");
}
} // namespace
