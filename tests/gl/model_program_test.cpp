// glmorvek's models in the real program: the mesh cache made at the first run and read at the
// second, "envmap"'s six files, and a dedicated server that loads every model with no context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

// Advances one character past each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A directory that can't be opened gives an empty map, the same as an empty directory. The map is
// ordered by name, so two listings compare equal whatever order readdir returned, and the
// comparison covers contents as well as names.
std::map<std::string, std::string> FilesIn(const std::string& directory) {
    std::map<std::string, std::string> files;
    if (DIR* d = opendir(directory.c_str())) {
        // Skipping names that start with a dot leaves out "." and "..", which readdir also
        // returns.
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.') files[entry->d_name] = ReadFileBytes(directory + "/" + entry->d_name);
        closedir(d);
    }
    return files;
}

std::string Waits(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "wait\n";
    return text;
}

class GlModelProgram : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = CopySampleGame(dir_);
        // The copy starts without the caches an earlier run of the build's sample made.
        for (const auto& [name, bytes] : FilesIn(base_ + "/zu1/glmorvek")) std::remove((base_ + "/zu1/glmorvek/" + name).c_str());
    }
    // The caller's arguments go after the common ones. "-condebug" is needed for the log that
    // Log() reads, and display picks between a real X window and SDL's dummy driver.
    ProgramResult Run(const std::vector<std::string>& args, bool display) {
        ProgramRun run;
        run.program = "glmorvek";
        run.args = {"-basedir", base_, "-condebug", "-nolan", "-nosound", "+cl_confirmquit", "0"};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.env = {display ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
                   "MESA_SHADER_CACHE_DISABLE=true"};
        run.timeout_seconds = 60;
        ProgramResult result = RunProgram(run);
        // Only a failed start that names the missing x11 driver is repeated, and only once; any
        // other failure goes back to the test as it is.
        if (display && result.exit_code != 0 && result.err.find("x11 not available") != std::string::npos)
            result = RunProgram(run);
        return result;
    }
    std::string Log() const { return dir_.Read("zu1/kconsole.log"); }
    TempDir dir_;
    std::string base_;
};

TEST_F(GlModelProgram, TheFirstRunMeshesEachModelOnceAndTheSecondNone) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
    dir_.Write("zu1/play.cfg", Waits(20) + "quit\n");
    ProgramResult first = Run({"-window", "+map", "start", "+exec", "play.cfg"}, true);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    // A copy taken before the second run, whose own log is read afresh further down.
    const std::string log = Log();
    EXPECT_EQ(Count(log, "meshing progs/player.mdl...\n"), 1u) << log;
    EXPECT_EQ(Count(log, "meshing progs/v_blaster.mdl...\n"), 1u) << log;
    const auto files = FilesIn(base_ + "/zu1/glmorvek");
    // Ties log lines to files: a model meshed twice would add a line but no file, so the two
    // numbers would differ.
    EXPECT_EQ(files.size(), Count(log, "meshing "));
    EXPECT_EQ(files.count("player.ms2"), 1u);
    EXPECT_EQ(files.count("v_blaster.ms2"), 1u);

    ProgramResult second = Run({"-window", "+map", "start", "+exec", "play.cfg"}, true);
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_EQ(Count(Log(), "meshing"), 0u) << Log();
    // Compares names and bytes, so a cache file added, lost or changed by the second run fails
    // here.
    EXPECT_EQ(FilesIn(base_ + "/zu1/glmorvek"), files);
}

TEST_F(GlModelProgram, EnvmapWritesSixViewsOfAQuarterMegabyte) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
    dir_.Write("zu1/env.cfg", Waits(40) + "envmap\nquit\n");
    ProgramResult result = Run({"-window", "+map", "start", "+exec", "env.cfg"}, true);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    for (int i = 0; i < 6; i++) {
        const std::string name = "zu1/env" + std::to_string(i) + ".rgb";
        ASSERT_TRUE(dir_.Exists(name)) << name;
        // 262144 is 256 * 1024 bytes, for each of env0.rgb to env5.rgb.
        EXPECT_EQ(dir_.Read(name).size(), 262144u) << name;
    }
}

// Needs no DISPLAY check, as the dummy video driver is asked for.
TEST_F(GlModelProgram, ADedicatedServerLoadsTheModelsWithoutAContext) {
    dir_.Write("zu1/ded.cfg", Waits(10) + "quit\n");
    ProgramResult result = Run({"-dedicated", "+map", "start", "+exec", "ded.cfg"}, false);
    // Checked first, so a server that never reaches "quit" shows up as a timeout rather than a bad
    // exit code.
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string log = Log();
    EXPECT_NE(log.find("meshing progs/player.mdl...\n"), std::string::npos) << log;
    // A windowed start logs lines such as "GL_VENDOR: "; their absence is the sign that no context
    // was made.
    EXPECT_EQ(log.find("GL_"), std::string::npos) << log;
    EXPECT_EQ(log.find("OpenGL"), std::string::npos) << log;
    EXPECT_TRUE(dir_.Exists("zu1/glmorvek/player.ms2"));
}

} // namespace
