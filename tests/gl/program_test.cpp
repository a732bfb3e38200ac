// glmorvek itself on an X display (./test gives one with Xvfb) and Mesa's software rasteriser:
// start, the mode commands, restarts that keep every texture, and TGA screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {
constexpr int kTgaHeader = 18;

class GlProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        base_ = CopySampleGame(dir_);
    }
    ProgramResult Run(const std::vector<std::string>& commands, double timeout = 30) {
        ProgramRun run;
        run.program = "glmorvek";
        // With a window "quit" asks first; these runs end on it.
        run.args = {"-basedir", base_, "-window", "-condebug", "-nolan", "-nosound", "+cl_confirmquit", "0"};
        for (const std::string& c : commands) {
            run.args.push_back("+" + c.substr(0, c.find(' ')));
            if (c.find(' ') != std::string::npos) run.args.push_back(c.substr(c.find(' ') + 1));
        }
        run.env = {"SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1", "MESA_SHADER_CACHE_DISABLE=true"};
        run.timeout_seconds = timeout;
        ProgramResult result = RunProgram(run);
        // A shared X server busy with other tests' windows may refuse a connection for a moment:
        // that start is tried once more.
        if (result.exit_code != 0 && result.err.find("x11 not available") != std::string::npos) result = RunProgram(run);
        return result;
    }
    std::string Log() const { return dir_.Read("zu1/kconsole.log"); }
    std::string Shot(int n) const {
        char name[32];
        std::snprintf(name, sizeof(name), "zu1/morvek%04d.tga", n);
        return dir_.Exists(name) ? dir_.Read(name) : "";
    }
    static int Short(const std::string& b, int at) {
        return static_cast<uint8_t>(b[size_t(at)]) | static_cast<uint8_t>(b[size_t(at) + 1]) << 8;
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    // The bottom-right corner of a shot (the console background's version stamp), row by row.
    static std::string Corner(const std::string& shot, int width, int w, int h) {
        std::string out;
        for (int y = 0; y < h; y++)
            out += shot.substr(kTgaHeader + (size_t(y) * width + size_t(width - w)) * 3, size_t(w) * 3);
        return out;
    }
    TempDir dir_;
    std::string base_;
};

TEST_F(GlProgram, StartsPrintsTheDriverAndWritesAScreenshot) {
    ProgramResult r = Run({"vid_describemodes", "vid_restart", "wait", "screenshot", "wait", "quit"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = Log();
    for (const char* line : {"GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", " modes\n", "Wrote morvek0000.tga\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The restart after "-window" is locked: one mode set, nothing printed.
    EXPECT_EQ(Count(log, "Video mode 640x480x"), 1u) << log;

    std::string shot = Shot(0);
    ASSERT_EQ(shot.size(), size_t(kTgaHeader) + 640 * 480 * 3);
    EXPECT_EQ(shot.substr(0, 12), std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(Short(shot, 12), 640);
    EXPECT_EQ(Short(shot, 14), 480);
    EXPECT_EQ(shot[16], 24);
    EXPECT_EQ(shot[17], 0);
    // Not one colour: the console and its background are in it.
    EXPECT_NE(shot.find_first_not_of(shot[kTgaHeader], kTgaHeader), std::string::npos);

    // The configuration names the driver and sets the console size again after the mode (0:
    // the drawing size, which the console took at start).
    std::string config = dir_.Read("zu1/config.cfg");
    EXPECT_NE(config.find("// Vendor  :   " + log.substr(log.find("GL_VENDOR: ") + 11, log.find('\n', log.find("GL_VENDOR: ")) - log.find("GL_VENDOR: ") - 11) + "\n"),
              std::string::npos)
        << config;
    EXPECT_NE(config.find("vid_width \"640\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("vid_restart\nvid_conwidth \"0\"\nvid_conheight \"0\"\n"), std::string::npos) << config;
}

TEST_F(GlProgram, ARestartToAnotherSizeAndBackKeepsEveryPicture) {
    ProgramResult r = Run({"screenshot", "wait", "vid_unlock", "vid_width 800", "vid_height 600", "vid_fullscreen 0",
                           "vid_restart", "wait", "screenshot", "wait", "vid_width 640", "vid_height 480", "vid_restart",
                           "wait", "screenshot", "wait", "quit"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = Log();
    EXPECT_NE(log.find("Video mode 800x600x"), std::string::npos) << log;
    std::string before = Shot(0), big = Shot(1), after = Shot(2);
    ASSERT_EQ(before.size(), size_t(kTgaHeader) + 640 * 480 * 3);
    ASSERT_EQ(big.size(), size_t(kTgaHeader) + 800 * 600 * 3);
    ASSERT_EQ(after.size(), before.size());
    // The version stamp on the console background reads back the same after both restarts.
    EXPECT_EQ(Corner(before, 640, 160, 40), Corner(after, 640, 160, 40));
}

TEST_F(GlProgram, AnOddWindowWidthGivesTightRows) {
    ProgramResult r = Run({"vid_unlock", "vid_width 322", "vid_height 240", "vid_fullscreen 0", "vid_restart", "wait",
                           "screenshot", "wait", "quit"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Shot(0).size(), size_t(kTgaHeader) + 322 * 240 * 3);
}

TEST_F(GlProgram, ATestOfAModeAnsweredNoGoesBack) {
    ProgramResult r = Run({"vid_unlock", "vid_width 800", "vid_height 600", "vid_fullscreen 0", "vid_test", "wait",
                           "vid_describecurrentmode", "quit"},
                          40);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = Log();
    size_t big = log.find("Video mode 800x600x");
    ASSERT_NE(big, std::string::npos) << log;
    size_t back = log.find("Video mode 640x480x", big);
    ASSERT_NE(back, std::string::npos) << log;
    EXPECT_NE(log.find("640x480x", back + 20), std::string::npos) << log;
    EXPECT_NE(log.find(" windowed\n", back), std::string::npos) << log;
}

TEST_F(GlProgram, ABadWidthIsRefusedAtStartAndAtARestart) {
    ProgramRun run;
    run.program = "glmorvek";
    run.args = {"-basedir", base_, "-window", "-nolan", "-nosound", "-width", "20000"};
    // Refused before any window: no error box to wait on.
    run.env = {"SDL_VIDEODRIVER=dummy"};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE((r.out + r.err).find("Bad -width value: 20000 (at most 10000)"), std::string::npos) << r.out << r.err;

    r = Run({"vid_unlock", "vid_width 20000", "vid_fullscreen 0", "vid_restart", "quit"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = Log();
    EXPECT_NE(log.find("Window width can't be more than 10000\n"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Video mode "), 1u) << log;
}
} // namespace
