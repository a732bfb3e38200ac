// modelinfo on the built sample game and on a refused file.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Tool(const std::string& name) { return std::string(MORVEK_BIN_DIR) + "/../tools/" + name; }

ProgramResult ModelInfo(const std::vector<std::string>& args) {
    ProgramRun run;
    run.program = Tool("modelinfo");
    run.args = args;
    return RunProgram(run);
}

TEST(ModelInfo, PrintsTheSubmodelsCountsAndHullRoots) {
    ProgramResult r = ModelInfo({"-basedir", MORVEK_SAMPLE_DIR, "maps/start.bsp"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("maps/start.bsp: map, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" visible)"), std::string::npos);
    EXPECT_NE(r.out.find("  world  faces 0.."), std::string::npos);
    EXPECT_NE(r.out.find("  *1     faces"), std::string::npos);
    EXPECT_NE(r.out.find("  *2     faces"), std::string::npos);
    EXPECT_EQ(r.out.find("  *3 "), std::string::npos);
    EXPECT_NE(r.out.find("hull roots 0 0 "), std::string::npos);
}

TEST(ModelInfo, RefusedFileEndsWithTheLoaderText) {
    TempDir base;
    ProgramRun compile;
    compile.program = Tool("boxmap");
    compile.args = {"-q", std::string(MORVEK_SOURCE_DIR) + "/sample/maps/start.box", base / "start.bsp"};
    ProgramResult compiled = RunProgram(compile);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    std::string map = base.Read("start.bsp");
    ASSERT_GT(map.size(), 200u);
    map[0] = 28; // the version
    base.Write("zu1/maps/bad.bsp", map);
    ProgramResult r = ModelInfo({"-basedir", base.path(), "maps/bad.bsp"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Mod_LoadBrushModel: maps/bad.bsp has wrong version number (28 should be 29)"), std::string::npos)
        << r.err;
    ProgramResult missing = ModelInfo({"-basedir", base.path(), "progs/none.mdl"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("Mod_NumForName: progs/none.mdl not found"), std::string::npos) << missing.err;
}

} // namespace
