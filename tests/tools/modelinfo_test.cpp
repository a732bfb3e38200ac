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
    // The map is named relative to the game data under the base directory, not as a path on disk.
    ProgramResult r = ModelInfo({"-basedir", MORVEK_SAMPLE_DIR, "maps/start.bsp"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("maps/start.bsp: map, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" visible)"), std::string::npos);
    EXPECT_NE(r.out.find("  world  faces 0.."), std::string::npos);
    EXPECT_NE(r.out.find("  *1     faces"), std::string::npos);
    EXPECT_NE(r.out.find("  *2     faces"), std::string::npos);
    EXPECT_NE(r.out.find("  *3     faces"), std::string::npos);
    // With *1 to *3 found above, this pins the count at exactly three submodels besides the world.
    EXPECT_EQ(r.out.find("  *4 "), std::string::npos);
    // The first two roots can both be 0 because they index different arrays: hull 0 uses the
    // drawing nodes and hull 1 the clip nodes.
    EXPECT_NE(r.out.find("hull roots 0 0 "), std::string::npos);
}

TEST(ModelInfo, RefusedFileEndsWithTheLoaderText) {
    TempDir base;
    // The test compiles its own copy of the map, because it is about to damage it and the built
    // sample must stay intact.
    ProgramRun compile;
    compile.program = Tool("boxmap");
    compile.args = {"-q", std::string(MORVEK_SOURCE_DIR) + "/sample/maps/start.box", base / "start.bsp"};
    ProgramResult compiled = RunProgram(compile);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    std::string map = base.Read("start.bsp");
    ASSERT_GT(map.size(), 200u);
    // The version is a little-endian 32-bit number at the start of the file, so changing its
    // lowest byte turns 29 into 28.
    map[0] = 28; // the version
    // Files are looked up in zu1 under the base directory, so the query below leaves that part
    // out.
    base.Write("zu1/maps/bad.bsp", map);
    ProgramResult r = ModelInfo({"-basedir", base.path(), "maps/bad.bsp"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Mod_LoadBrushModel: maps/bad.bsp has wrong version number (28 should be 29)"), std::string::npos)
        << r.err;
    // A file that is absent fails at the lookup with another message, but with the same exit code.
    ProgramResult missing = ModelInfo({"-basedir", base.path(), "progs/none.mdl"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("Mod_NumForName: progs/none.mdl not found"), std::string::npos) << missing.err;
}

} // namespace

namespace {

// The last line of the output: what the option printed after the map summary.
std::string LastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // If no newline is left, rfind gives npos, and adding 1 wraps it to 0, so the whole text is
    // returned.
    return text.substr(text.rfind('\n') + 1);
}

TEST(ModelInfo, TracesAndContentsOfTheStartMap) {
    struct Case {
        std::vector<std::string> option;
        const char* line;
    };
    // A trace takes the hull number, then the start and end points. It stops 1/32 short of the
    // plane: towards x 400 the wall plane is at 240, so the end is 239.96875 and the fraction
    // 239.96875 / 400 = 0.599922. Downwards the player hull meets the floor at z 24, giving
    // 39.96875 / 264 = 0.151397. A trace that never leaves solid keeps fraction 1, so all_solid
    // has to be read as well.
    const Case cases[] = {
        // The hall's east wall, 16 units short for the player hull.
        {{"-trace", "1", "0", "0", "64", "400", "0", "64"},
         "fraction 0.599922 end 239.969 0 64 normal -1 0 0 dist -240 start_solid 0 all_solid 0 in_open 1 in_water 0"},
        {{"-trace", "1", "0", "0", "64", "0", "0", "-200"},
         "fraction 0.151397 end 0 0 24.0312 normal 0 0 1 dist 24 start_solid 0 all_solid 0 in_open 1 in_water 0"},
        // Inside the floor: never left solid.
        {{"-trace", "0", "0", "0", "-8", "10", "0", "-8"},
         "fraction 1 end 10 0 -8 normal 0 0 0 dist 0 start_solid 1 all_solid 1 in_open 0 in_water 0"},
        {{"-contents", "144", "-144", "-50"}, "CONT_WATER"},
        {{"-contents", "0", "600", "-30"}, "CONT_LAVA"},
        {{"-contents", "0", "0", "64"}, "CONT_EMPTY"},
        {{"-contents", "0", "0", "-8"}, "CONT_SOLID"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-basedir", MORVEK_SAMPLE_DIR};
        // The option goes between the base directory and the map name, which comes last.
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.push_back("maps/start.bsp");
        ProgramResult r = ModelInfo(args);
        ASSERT_EQ(r.exit_code, 0) << c.option[0] << r.err;
        EXPECT_NE(r.out.find("maps/start.bsp: map, "), std::string::npos) << r.out;
        // The whole line must match, so a change in number format or field order fails too.
        EXPECT_EQ(LastLine(r.out), c.line) << c.option[0] << " " << c.option[1];
    }
}

TEST(ModelInfo, BadQueriesAreUsageErrors) {
    // The hulls are numbered 0 to 3, so 4 is out of range. The second query has a letter for a
    // coordinate, and the third has too few coordinates and no map. The loop variable is a copy,
    // so the base directory can be put in front of it.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-trace", "4", "0", "0", "0", "1", "1", "1", "maps/start.bsp"},
             {"-trace", "1", "0", "x", "0", "1", "1", "1", "maps/start.bsp"},
             {"-contents", "1", "2"},
         }) {
        args.insert(args.begin(), {"-basedir", MORVEK_SAMPLE_DIR});
        ProgramResult r = ModelInfo(args);
        // Exit code 2 sets a bad command line apart from a file that could not be loaded, which
        // gives 1. After the insertion, args[2] is the option and args[3] its first value.
        EXPECT_EQ(r.exit_code, 2) << args[2] << " " << args[3];
        EXPECT_NE(r.err.find("modelinfo"), std::string::npos) << r.err;
    }
}

} // namespace
