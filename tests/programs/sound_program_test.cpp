// The program's sound as a player hears it: SDL's disk driver writes what the device played, so
// a click and the level's music track can be found in the file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {

std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

// The first stereo frame from `from` on that is not silence, or -1.
long FirstSound(const std::vector<int16_t>& played, size_t from) {
    for (size_t i = from & ~size_t{1}; i + 1 < played.size(); i += 2)
        if (played[i] || played[i + 1]) return static_cast<long>(i / 2);
    return -1;
}

TEST(SoundProgram, PlaysAClickThenTheCdTrack) {
    TempDir base;
    CopySampleGame(base);
    // The track starts some frames after the click, so that the click is heard alone first
    // whatever the frames take (each print redraws the screen while the program starts).
    std::string waits;
    for (int i = 0; i < 20; i++) waits += "wait\n";
    base.Write("zu1/snd.cfg", "play misc/menu1.wav\n" + waits + "soundinfo\ncd info\ncd play 2\n");
    std::string raw = base / "snd.raw";
    ProgramRun run;
    run.args = {"-basedir", base.path(), "-cdaudio", "-condebug", "+exec", "snd.cfg"};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw};
    // SDL's disk driver says where it writes as the sound starts; the program then runs until
    // it is asked to quit.
    run.wait_for_text = "Writing to file";
    run.signal_after_text = SIGTERM;
    run.signal_delay_seconds = 3;
    run.timeout_seconds = 30;
    ProgramResult result = RunProgram(run);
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
    // The click is mono, so both sides are alike while it plays alone; the music is stereo.
    for (long i = click; i < click + 500; i++) ASSERT_EQ(played[2 * i], played[2 * i + 1]) << i - click;
    long different = -1;
    for (size_t i = 2 * (click + 500); i + 1 < played.size(); i += 2) {
        if (played[i] != played[i + 1]) {
            different = static_cast<long>(i / 2);
            break;
        }
    }
    ASSERT_GT(different, click) << "the music never came";
    EXPECT_LT(different - click, 3 * 11025) << "the music came long after the click";
}

} // namespace
