// The program's sound as a player hears it: SDL's disk driver writes what the device played, so
// a click and the level's music track can be found in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {

std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> values(bytes.size() / 2);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

// The first stereo frame from `from` on that is not silence, or -1.
long FirstSound(const std::vector<int16_t>& played, size_t from) {
    for (size_t i = from & ~size_t{1}; i + 1 < played.size(); i += 2)
        if (played[i] || played[i + 1]) return static_cast<long>(i / 2);
    return -1;
}

// The first frame after the click's first 500 frames whose two sides differ, or -1: the click is
// mono, so both sides are alike while it plays alone; the music is stereo.
long StereoAfterClick(const std::vector<int16_t>& played, long click) {
    for (size_t i = 2 * static_cast<size_t>(click + 500); i + 1 < played.size(); i += 2)
        if (played[i] != played[i + 1]) return static_cast<long>(i / 2);
    return -1;
}

TEST(SoundProgram, PlaysAClickThenTheCdTrack) {
    TempDir base;
    CopySampleGame(base);
    // The track starts some frames after the click, so that the click is heard alone first
    // whatever the frames take (each print redraws the screen while the program starts). The
    // click waits for the first frames too, and the window is a small one: a frame that
    // outlasts the sound ring (a slow start on a loaded machine) loses what was mixed into it.
    std::string waits;
    for (int i = 0; i < 20; i++) waits += "wait\n";
    base.Write("zu1/snd.cfg", waits + "play misc/menu1.wav\n" + waits + "soundinfo\ncd info\ncd play 2\n");
    std::string raw = base / "snd.raw";
    ProgramRun run;
    run.args = {"-basedir", base.path(), "-window", "-cdaudio", "-condebug", "+exec", "snd.cfg"};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw};
    StartedProgram program;
    ASSERT_TRUE(program.Start(run));
    // It plays until it is asked to quit: asked once the music is in the file, however slowly
    // the machine runs it.
    auto played_music = [&] {
        std::vector<int16_t> played = Samples(ReadFileBytes(raw));
        long click = FirstSound(played, 0);
        return click >= 0 && StereoAfterClick(played, click) >= 0;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!played_music() && program.Running() && std::chrono::steady_clock::now() < deadline) program.Pump(0.1);
    program.Signal(SIGTERM);
    ProgramResult result = program.End(30);
    ASSERT_FALSE(result.timed_out) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::string log = base.Read("zu1/kconsole.log");
    for (const char* line : {"Sound sampling rate: 11025\n", "32768 samples\n", "11025 speed\n", "2 tracks\n",
                             "CD Audio Initialized\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    std::vector<int16_t> played = Samples(ReadFileBytes(raw));
    long click = FirstSound(played, 0);
    ASSERT_GE(click, 0) << "nothing was played in " << played.size() / 2 << " frames";
    ASSERT_LT(static_cast<size_t>(2 * (click + 500)), played.size()) << "the click was cut short";
    for (long i = click; i < click + 500; i++) ASSERT_EQ(played[2 * i], played[2 * i + 1]) << i - click;
    long different = StereoAfterClick(played, click);
    ASSERT_GT(different, click) << "the music never came";
    // Twenty frames apart: far less than a second unless the machine is loaded.
    EXPECT_LT(different - click, 10 * 11025) << "the music came long after the click";
}

} // namespace
