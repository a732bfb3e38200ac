// The view's effects in the real program: a liquid colour shift reaches the screenshot's
// palette, and "pointfile" reads a map's leak trail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the real client without a visible window or audible sound and judges it by the files it
// leaves behind. Each test writes a config of console commands into a copy of the sample game, has
// the command line load a map and exec that config, and then reads the screenshot or console log.
// The configs end in "quit", so a run that never reaches it shows up as a timeout.
std::string Waits(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "wait\n";
    return text;
}

// The caller must have copied the sample game into base already; only its path is passed on here.
// The test's own arguments follow the common ones.
ProgramResult RunGame(const TempDir& base, const std::vector<std::string>& args) {
    ProgramRun run;
    run.args = {"-basedir", base.path(), "-nolan"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    run.timeout_seconds = 30;
    return RunProgram(run);
}

TEST(ViewProgram, ALiquidShiftColoursTheScreenshotsPalette) {
    TempDir base;
    CopySampleGame(base);
    base.Write("zu1/shift.cfg", "cx_waterblend 1; v_cshift 255 0 0 128\n" + Waits(40) + "screenshot\nquit\n");
    ProgramResult result = RunGame(base, {"+deathmatch", "1", "+map", "arena", "+exec", "shift.cfg"});
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string shot = ReadFileBytes(base / "zu1/morvek0000.pcx");
    // The palette is the last 768 bytes with one marker byte before it, so this also keeps the
    // substr below in range.
    ASSERT_GT(shot.size(), 769u);
    // The palette's first two entries: black and the darkest grey, half way to red.
    const std::string palette = shot.substr(shot.size() - 768, 6);
    // Red at strength 128 of 256 takes black to 255 * 128 / 256 = 127.5, stored as 0x7f. The
    // explicit length 6 is needed because the literal holds zero bytes, which would otherwise end
    // the string early.
    EXPECT_EQ(palette, std::string("\x7f\x00\x00\x88\x08\x08", 6));
}

TEST(ViewProgram, PointfileShowsTheMapsLeakTrail) {
    TempDir base;
    CopySampleGame(base);
    // The file is named after the map started below; its three lines are the three points the log
    // must count.
    base.Write("zu1/maps/start.pts", "0 0 64\n16 0 64\n32 0 64\n");
    base.Write("zu1/pts.cfg", Waits(40) + "pointfile\nquit\n");
    ProgramResult result = RunGame(base, {"+deathmatch", "1", "-condebug", "+map", "start", "+exec", "pts.cfg"});
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    const std::string log = ReadFileBytes(base / "zu1/kconsole.log");
    EXPECT_NE(log.find("Reading maps/start.pts...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("3 points read\n"), std::string::npos) << log;
}

} // namespace
