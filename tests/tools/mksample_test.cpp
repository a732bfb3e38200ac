// The sample generator as the build runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace {

ProgramResult Mksample(const std::vector<std::string>& args) {
    ProgramRun run;
    run.program = std::string(MORVEK_BIN_DIR) + "/../tools/mksample";
    run.args = args;
    run.timeout_seconds = 60;
    return RunProgram(run);
}

const std::string kFont = std::string(MORVEK_SOURCE_DIR) + "/sample/gfx/font.txt";

TEST(Mksample, SameFontSameBytes) {
    // Two separate directories, so neither run can find or reuse the other's output.
    TempDir a, b;
    ASSERT_EQ(Mksample({kFont, a.path()}).exit_code, 0);
    ASSERT_EQ(Mksample({kFont, b.path()}).exit_code, 0);
    int files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(a.path())) {
        if (!item.is_regular_file()) continue;
        // The path relative to the first tree names the matching file in the second.
        std::string name = std::filesystem::relative(item.path(), a.path()).generic_string();
        EXPECT_EQ(a.Read(name), b.Read(name)) << name;
        files++;
    }
    // Without a lower bound, a run that wrote nothing would pass the loop.
    EXPECT_GT(files, 60);
}

TEST(Mksample, TheBuildListMustMatch) {
    TempDir out;
    // The names after --expect are held against what was generated. One that was not made fails
    // the run and is named in the error.
    ProgramResult short_list = Mksample({kFont, out.path(), "--expect", "gfx.wad", "gfx/none.lmp"});
    EXPECT_EQ(short_list.exit_code, 1);
    EXPECT_NE(short_list.err.find("not generated: gfx/none.lmp"), std::string::npos) << short_list.err;

    ProgramResult bad_font = Mksample({out / "missing.txt", out.path()});
    EXPECT_EQ(bad_font.exit_code, 1);
    EXPECT_NE(bad_font.err.find("mksample: cannot open"), std::string::npos) << bad_font.err;
}

TEST(Mksample, AutoexecIsMadeOnceAndThenLeftAlone) {
    TempDir dir;
    // The zu1 directory does not exist yet, so the tool must create it along with the file.
    ASSERT_EQ(Mksample({"--autoexec", dir / "zu1/autoexec.cfg"}).exit_code, 0);
    // The generated file opens with a comment.
    EXPECT_EQ(dir.Read("zu1/autoexec.cfg").rfind("//", 0), 0u);
    dir.Write("zu1/autoexec.cfg", "bind x quit\n");
    // Finding the file already there counts as success, so a repeated build step does not fail,
    // and the user's text must survive it.
    ASSERT_EQ(Mksample({"--autoexec", dir / "zu1/autoexec.cfg"}).exit_code, 0);
    EXPECT_EQ(dir.Read("zu1/autoexec.cfg"), "bind x quit\n");
}

} // namespace
