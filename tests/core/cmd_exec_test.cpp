// "exec" on the real file system: loose files and packs, refused names, origins of exec'd text,
// a script larger than the pending text leaves room for, and config.cfg's variable lines.
#include <cstdio>
#include <string>

#include "core/cvar.h"
#include "tests/core/cmd_fixture.h"
#include "tests/core/filesys_fixture.h"

namespace {

class Exec : public FileSystemTest {
protected:
    void SetUp() override {
        // Registered before the fixture takes its hunk mark: command records live on the hunk.
        TestEngine_Init();
        static bool registered = false;
        if (!registered) {
            registered = true;
            Cmd_AddCommand("probe", Probe_f);
        }
        FileSystemTest::SetUp();
        RunAll();
        ProbeCalls().clear();
    }
};

TEST_F(Exec, RunsScriptsFromDirectoriesAndPacks) {
    base_.Write("zu1/loose.cfg", "probe loose\n");
    base_.Write("zu1/pak0.pak", PackOf({{"packed.cfg", "probe packed;probe again"}}));
    Mount();
    std::string out = RunText("exec loose.cfg\nexec packed.cfg\n");
    EXPECT_NE(out.find("execing loose.cfg\n"), std::string::npos) << out;
    EXPECT_NE(out.find("execing packed.cfg\n"), std::string::npos) << out;
    ASSERT_EQ(ProbeCalls().size(), 3u);
    EXPECT_EQ(ProbeCalls()[0].args[1], "loose");
    EXPECT_EQ(ProbeCalls()[2].args[1], "again");
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_LOCAL);
}

TEST_F(Exec, ScriptRunsBeforeWhatFollowedAndFreesItsLoad) {
    base_.Write("zu1/first.cfg", "probe from-file\n");
    Mount();
    int low = Hunk_GetLowUsed();
    RunText("exec first.cfg;probe after\n");
    EXPECT_EQ(Hunk_GetLowUsed(), low);
    ASSERT_EQ(ProbeCalls().size(), 2u);
    EXPECT_EQ(ProbeCalls()[0].args[1], "from-file");
    EXPECT_EQ(ProbeCalls()[1].args[1], "after");
}

TEST_F(Exec, RefusedAndMissingNames) {
    base_.Write("outside.cfg", "probe escaped\n");
    base_.Write("zu1/Upper.cfg", "probe upper\n");
    Mount();
    auto ends_with = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    // Refused names are not even looked for.
    for (const char* name : {"../outside.cfg", "/etc/passwd", "a:b.cfg"}) {
        EXPECT_EQ(RunText(std::string("exec ") + name + "\n"), std::string("couldn't exec ") + name + "\n") << name;
    }
    std::string out = RunText("exec missing.cfg\n");
    EXPECT_TRUE(ends_with(out, "couldn't exec missing.cfg\n")) << out;
    // The name is used as given: no extension is added.
    out = RunText("exec Upper\n");
    EXPECT_TRUE(ends_with(out, "couldn't exec Upper\n")) << out;
    EXPECT_TRUE(ProbeCalls().empty());
}

TEST_F(Exec, ExecFromStuffedTextRunsStuffed) {
    base_.Write("zu1/server.cfg", "probe exec'd\n");
    Mount();
    Cbuf_AddTextFrom("exec server.cfg\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_REMOTE);
    EXPECT_EQ(ProbeCalls()[0].source, CMD_SOURCE_LOCAL);
}

TEST_F(Exec, LargeScriptWithPendingTextKeepsBoth) {
    // 6 KB of script while 3 KB wait: the script does not fit in front and is dropped with a
    // warning; every pending line still runs.
    std::string script;
    while (script.size() < 6000) script += "probe script\n";
    base_.Write("zu1/big.cfg", script);
    Mount();
    std::string pending = "exec big.cfg\n";
    int pending_lines = 0;
    while (pending.size() < 3000) {
        pending += "probe pending\n";
        pending_lines++;
    }
    Cbuf_AddText(pending.c_str());
    std::string out = RunAll();
    EXPECT_NE(out.find("Cbuf_InsertTextFront: overflow\n"), std::string::npos) << out;
    EXPECT_EQ(ProbeCalls().size(), static_cast<size_t>(pending_lines));

    // With nothing else waiting it fits and runs whole.
    ProbeCalls().clear();
    RunText("exec big.cfg\n");
    EXPECT_EQ(ProbeCalls().size(), script.size() / 13);
}

TEST_F(Exec, ArchivedVariablesRoundTripThroughAConfigFile) {
    static cvar_rec_t name_var = CVAR("_exec_name", "player", 1);
    Cvar_RegisterVariable(&name_var, nullptr);
    MakeDirs(base_ / "zu1");
    Mount();
    Cvar_Set("_exec_name", "x\";probe;\"");

    std::string path = base_ / "zu1/saved.cfg";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    Cvar_SaveArchived(file);
    std::fclose(file);

    Cvar_Set("_exec_name", "other");
    RunText("exec saved.cfg\n");
    EXPECT_TRUE(ProbeCalls().empty());
    EXPECT_STREQ(name_var.text, "x';probe;'");
}

} // namespace
