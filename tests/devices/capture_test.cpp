// Captures: the frame rate and clocks a start fixes, frames from the software frame buffer,
// sound against pictures, pauses, and what a capture leaves when it ends or fails.
#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <sys/resource.h>

#include "tests/devices/capture_fixture.h"
#include "tests/support/program_runner.h"

namespace {

using Capture = CaptureTest;

// One row of settings and what the start must derive from them. The frame time is 1 / (rate *
// (hack + 1)), a negative hack counting as 0, and is held at 1/1000 or more. The audio block is
// the sound rate divided by the frame rate, rounded, so 11025 / 30 = 367.5 gives 368. The MP3
// block is the bytes per second over the frame rate, rounded down: 16000 / 30 gives 533.
struct TimingCase {
    const char* fps;
    const char* hack;
    bool simulated; // 22050 Hz, else the ring's 11025 Hz
    int rate;
    double frame_time;
    int audio_block;
    // Sound frames after 30 steps, rounded as a total: 22050 / 1000 * 30 = 661.5 gives 662, where
    // 30 rounded steps of 22 would give 660.
    int clock_after_30;
    int mp3_block; // at "capture_mp3_kbps" 128, as the rate gives it
    const char* note;
    const char* kept; // which of four frames in a row are taken
};

// Each row makes two captures, the first with raw sound and the second with MP3 to see its block
// size. The rates show the limits: 0, negative and nan fall back to 30, 29.97 rounds to 30, and
// others are held between 10 and 1000. With hack 3 at 500 the four frames per picture would need
// 2000 a second, so the limit leaves two.
TEST_F(Capture, TheStartFixesRateFrameTimeClockAndBlocks) {
    const TimingCase cases[] = {
        {"30", "0", true, 30, 1.0 / 30, 735, 22050, 533, "", "TTTT"},
        {"0", "0", true, 30, 1.0 / 30, 735, 22050, 533, "", "TTTT"},
        {"-5", "0", true, 30, 1.0 / 30, 735, 22050, 533, "", "TTTT"},
        {"nan", "0", true, 30, 1.0 / 30, 735, 22050, 533, "", "TTTT"},
        {"29.97", "0", true, 30, 1.0 / 30, 735, 22050, 533, "", "TTTT"},
        {"5", "0", true, 10, 0.1, 2205, 66150, 1600, "capture_fps 5: capturing at 10 frames per second\n", "TTTT"},
        {"5000", "0", true, 1000, 0.001, 22, 662, 16, "capture_fps 5000: capturing at 1000 frames per second\n", "TTTT"},
        {"1000000000000000000000000000000", "0", true, 1000, 0.001, 22, 662, 16,
         "capture_fps 1000000000000000000000000000000: capturing at 1000 frames per second\n", "TTTT"},
        {"30", "1", true, 30, 1.0 / 60, 735, 11025, 533, "", "TSTS"},
        {"30", "2", true, 30, 1.0 / 90, 735, 7350, 533, "", "TSST"},
        {"30", "-1", true, 30, 1.0 / 30, 735, 22050, 533, "", "TTTT"},
        {"500", "3", true, 500, 1.0 / 1000, 44, 662, 32, "capture_hack 3: keeping one frame in 2\n", "TSTS"},
        // 367.5 sound frames a video frame: blocks of 368, the clock 368 and 367 in turn.
        {"30", "0", false, 30, 1.0 / 30, 368, 11025, 266, "", "TTTT"},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(std::string(c.fps) + " / " + c.hack + (c.simulated ? " / 22050" : " / 11025"));
        StartSound(c.simulated);
        Cvar_Set("capture_fps", c.fps);
        Cvar_Set("capture_hack", c.hack);
        EXPECT_EQ(Run("capture_start timing"), std::string(c.note));
        ASSERT_TRUE(capture_active);
        EXPECT_DOUBLE_EQ(Capture_FrameTime(), c.frame_time);
        EXPECT_EQ(capture_state.audio_block, c.audio_block);

        // The first step also puts the clock one mix-ahead behind what is painted.
        std::vector<int64_t> steps;
        for (int i = 0; i < 30; i++) {
            int64_t before = capture_state.clock_advanced;
            ASSERT_TRUE(Capture_AdvanceSoundTime());
            steps.push_back(capture_state.clock_advanced - before);
            EXPECT_EQ(sound_time - painted_time, capture_state.clock_advanced - S_MixAheadFrames());
        }
        EXPECT_EQ(capture_state.clock_advanced, c.clock_after_30);
        if (!c.simulated) {
            // Half a frame is carried from step to step, so a pair adds up to 735 exactly.
            EXPECT_EQ(std::vector<int64_t>(steps.begin(), steps.begin() + 4), (std::vector<int64_t>{368, 367, 368, 367}));
        }

        std::string kept;
        for (int i = 0; i < 4; i++) {
            int before = capture_state.video_frames;
            Capture_VideoFrame();
            // The counter rises when a picture is taken; a skipped frame leaves it alone.
            kept += capture_state.video_frames > before ? 'T' : 'S';
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(Run("capture_stop"), "Stopped capturing\n");
        tool::AviFile avi = Read("timing.avi");
        ASSERT_EQ(avi.streams.size(), 2u);
        EXPECT_EQ(avi.streams[0].rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(avi.streams[0].scale, 1u);
        EXPECT_EQ(avi.microseconds_per_frame, static_cast<uint32_t>(1000000 / c.rate));

        Cvar_Set("capture_mp3", "1");
        // The output is thrown away, because at 11025 Hz the start also prints that 128 is
        // replaced by 64.
        Printed([] { Cmd_RunString("capture_start timing", CMD_SOURCE_LOCAL); });
        ASSERT_TRUE(capture_active);
        // The block size lies little-endian in bytes 24 and 25 of the format: 0x15, 0x02 is 533.
        EXPECT_EQ(capture_state.mp3_format[24] | capture_state.mp3_format[25] << 8, c.mp3_block);
        Printed([] { Cmd_RunString("capture_stop", CMD_SOURCE_LOCAL); });
        Cvar_Set("capture_mp3", "0");
        // The next row may need the other sound rate, so the sound system is closed and started
        // afresh.
        S_Close();
        COM_ShutdownSearchPath();
    }
}

TEST_F(Capture, FramesAreTheFrameBufferThroughThePaletteBottomUpInPaddedRows) {
    StartSound();
    // 5 pixels a row: 15 bytes, padded to 16.
    ASSERT_EQ(Run("capture_start frames"), "");
    Frame();
    SetFrame(5, 3, 1);
    Frame();
    Run("capture_stop");
    tool::AviFile avi = Read("frames.avi");
    int video = avi.FindStream("vids");
    ASSERT_EQ(video, 0);
    const tool::AviStream& v = avi.streams[0];
    EXPECT_EQ(v.bitmap.width, 5);
    EXPECT_EQ(v.bitmap.height, 3);
    EXPECT_EQ(v.bitmap.bit_count, 24);
    EXPECT_EQ(v.bitmap.compression, 0u);
    EXPECT_EQ(v.bitmap.image_size, 48u);
    EXPECT_EQ(v.suggested_buffer, 48u);
    EXPECT_EQ(v.frame[2], 5);
    EXPECT_EQ(v.frame[3], 3);
    std::vector<std::vector<uint8_t>> frames;
    for (const tool::AviChunk& c : avi.chunks) {
        // Index entries run parallel to the chunks, so a chunk's position in its vector picks its
        // entry.
        EXPECT_EQ(avi.index[&c - avi.chunks.data()].flags, AVI_KEYFRAME);
        if (c.stream == video) frames.emplace_back(avi.Data(c).begin(), avi.Data(c).end());
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], ExpectedFrame(5, 3, 0));
    EXPECT_EQ(frames[1], ExpectedFrame(5, 3, 1));
}

TEST_F(Capture, AModeChangeFailsEveryLaterFrameWhileSoundGoesOn) {
    StartSound();
    Run("capture_start mode");
    Frames(2);
    // One pixel wider than the size fixed at the start; the frame is rejected but the capture
    // stays open.
    SetFrame(6, 3);
    std::string printed = Printed([&] { Frames(3); });
    EXPECT_EQ(printed, "ERROR: Frame size changed\nERROR: Frame size changed\nERROR: Frame size changed\n");
    Run("capture_stop");
    tool::AviFile avi = Read("mode.avi");
    EXPECT_EQ(avi.total_frames, 2u);
    // Two good frames and three rejected ones each bring 735 sound frames, so the sound outlasts
    // the pictures.
    EXPECT_EQ(avi.streams[1].length, 5u * 735);
}

// The first stereo frame that is not silence, or -1.
long FirstSound(const std::vector<uint8_t>& pcm) {
    // Sixteen-bit stereo takes 4 bytes a frame, so the result counts frames, not bytes. Writing
    // the bound as i + 3 keeps an empty or cut-off input from being read past its end.
    for (size_t i = 0; i + 3 < pcm.size(); i += 4)
        if (pcm[i] | pcm[i + 1] | pcm[i + 2] | pcm[i + 3]) return static_cast<long>(i / 4);
    return -1;
}

// Plays 40 host frames with two pauses of three frames each, at k = 12 to 14 and 20 to 22, and
// expects both streams to skip them alike. That leaves 34 pictures and 34 * 735 = 24990 sound
// frames, so the movie stays in step.
TEST_F(Capture, ADemoCaptureHoldsOneFrameOfSoundForEachPictureAndStopsAtTheDemoEnd) {
    PutSound("misc/menu1.wav", MonoSound(std::vector<int16_t>(3000, 12000), 22050));
    StartSound();
    EXPECT_EQ(Run("capturedemo t"), "Capturing t.dem\n");
    EXPECT_EQ(capture_standin_demo, "t");
    EXPECT_EQ(cl_conn.demo_capture, 1);
    ASSERT_TRUE(Capture_IsActive());
    // The demo plays at its own speed (the client's variable, not registered here).
    cl_demospeed.number = 1;
    int captured = 0;
    for (int k = 1; k <= 40; k++) {
        if (k == 7) Run("play misc/menu1.wav");
        // Paused a while: the console is down and not to be captured, then the loading plaque.
        if (k == 12) {
            Cvar_Set("capture_console", "0");
            key_dest = KEYDEST_CONSOLE;
        }
        if (k == 15) key_dest = KEYDEST_GAME;
        if (k == 20) scr_disabled_for_loading = 1;
        if (k == 23) scr_disabled_for_loading = 0;
        if (Capture_IsActive()) captured++;
        // Paused frames run in real time; captured ones take the frame time, however long.
        Host_ResetState();
        Host_PaceFrame(0.25);
        // The 0.25 seconds passed in are cut to 0.1 when paused and replaced by the picture time
        // when capturing.
        EXPECT_DOUBLE_EQ(host_frame_delta, Capture_IsActive() ? 1.0 / 30 : 0.1) << k;
        Frame();
    }
    // The demo player ends a demo so.
    Capture_StopDemoCapture();
    EXPECT_EQ(cl_conn.demo_capture, 0);
    EXPECT_FALSE(capture_active);
    EXPECT_EQ(captured, 40 - 3 - 3);

    tool::AviFile avi = Read("t.avi");
    const tool::AviStream& v = avi.streams[0];
    const tool::AviStream& a = avi.streams[1];
    EXPECT_EQ(v.type, "vids");
    EXPECT_EQ(v.scale, 1u);
    EXPECT_EQ(v.rate, 30u);
    EXPECT_EQ(v.bitmap.bit_count, 24);
    EXPECT_EQ(v.bitmap.image_size, 48u);
    EXPECT_EQ(a.type, "auds");
    EXPECT_EQ(a.scale, 4u);
    EXPECT_EQ(a.rate, 88200u);
    EXPECT_EQ(a.sample_size, 4u);
    EXPECT_EQ(a.format, (std::vector<uint8_t>{0x01, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,
                                              0x04, 0x00, 0x10, 0x00, 0x00, 0x00}));
    EXPECT_EQ(avi.total_frames, static_cast<uint32_t>(captured));
    EXPECT_EQ(a.length, static_cast<uint32_t>(captured) * 735);
    for (const tool::AviIndexEntry& e : avi.index) EXPECT_EQ(e.flags, AVI_KEYFRAME);
    EXPECT_EQ(std::vector<uint8_t>(avi.Data(avi.chunks[0]).begin(), avi.Data(avi.chunks[0]).end()), ExpectedFrame(5, 3));
    // Started in the seventh captured frame: six frames of sound before it.
    EXPECT_EQ(FirstSound(StreamBytes(avi, 1)), 6 * 735);
}

TEST_F(Capture, RunsLongerThanTheBufferHoldsAreWrittenWholeAndInOrder) {
    StartSound();
    Run("capture_start runs");
    // A frame of one second's sound: more than the buffer takes in 512-frame runs.
    capture_state.audio_block = 22050;
    std::vector<int16_t> run(1024);
    int32_t next = 0;
    for (int r = 0; r < 100; r++) {
        for (int i = 0; i < 512; i++, next++) {
            // The counter's low 16 bits go left and their complement right, so lost, repeated or
            // swapped samples show. The count passes 65535, and the check below wraps in the same
            // way.
            run[static_cast<size_t>(2 * i)] = static_cast<int16_t>(next);
            run[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(~next);
        }
        Capture_SoundTransfer(run.data(), 512);
    }
    // And one run longer than the whole buffer.
    std::vector<int16_t> long_run(2 * 30000);
    for (int i = 0; i < 30000; i++, next++) {
        long_run[static_cast<size_t>(2 * i)] = static_cast<int16_t>(next);
        long_run[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(~next);
    }
    Capture_SoundTransfer(long_run.data(), 30000);
    Run("capture_stop");
    tool::AviFile avi = Read("runs.avi");
    std::vector<uint8_t> pcm = StreamBytes(avi, 1);
    ASSERT_EQ(pcm.size(), static_cast<size_t>(next) * 4);
    for (int32_t i = 0; i < next; i++) {
        int16_t left = static_cast<int16_t>(pcm[4 * i] | pcm[4 * i + 1] << 8);
        int16_t right = static_cast<int16_t>(pcm[4 * i + 2] | pcm[4 * i + 3] << 8);
        ASSERT_EQ(left, static_cast<int16_t>(i)) << i;
        ASSERT_EQ(right, static_cast<int16_t>(~i)) << i;
    }
    // However long a run is, no chunk holds more than one buffer of 4-byte frames.
    for (const tool::AviChunk& c : avi.chunks) EXPECT_LE(c.size, 4u * CAPTURE_AUDIO_BUFFER_FRAMES);
}

TEST_F(Capture, ABlockedOutputStillMixesIntoTheFile) {
    PutSound("misc/menu1.wav", MonoSound(std::vector<int16_t>(30000, 9000), 22050));
    StartSound();
    Run("capture_start blocked");
    // Started before the first frame, so the sound must be there from sample 0.
    Run("play misc/menu1.wav");
    // The window lost focus: the output is blocked, the capture goes on hearing the game.
    sound_block_count = 1;
    Frames(5);
    sound_block_count = 0;
    Run("capture_stop");
    tool::AviFile avi = Read("blocked.avi");
    std::vector<uint8_t> pcm = StreamBytes(avi, 1);
    ASSERT_EQ(pcm.size(), 5u * 735 * 4);
    EXPECT_EQ(FirstSound(pcm), 0);
    EXPECT_NE(pcm[pcm.size() - 4] | pcm[pcm.size() - 3], 0);
}

TEST_F(Capture, AfterTheCaptureLiveSoundGoesOnFromTheDevicesClock) {
    PutSound("misc/long.wav", MonoSound(std::vector<int16_t>(200000, 9000), 11025));
    StartSound(false);
    Run("capture_start ahead");
    Run("play misc/long.wav");
    // Three seconds of game in no time at all: the capture's clock is far ahead of the device.
    Frames(90);
    const mix_channel_t* playing = nullptr;
    for (int i = 0; i < total_channels; i++) {
        if (channels[i].sfx) playing = &channels[i];
    }
    ASSERT_NE(playing, nullptr);
    // end_time is on the painted clock, which the restart moves, so just the distance can be
    // compared.
    int32_t left_to_play = playing->end_time - painted_time;
    Run("capture_stop");
    Frame();
    // The device has not moved: painting starts again at its play position, and the sound
    // still has as much to play as it had.
    EXPECT_EQ(sound_time, 0);
    // One live frame after the reset paints the mix-ahead and no more.
    EXPECT_EQ(painted_time, S_MixAheadFrames());
    EXPECT_EQ(playing->end_time, left_to_play);
    EXPECT_NE(Ring()[0], 0);
}

TEST_F(Capture, EndingWritesTheSoundCollectedSinceTheLastBlock) {
    StartSound();
    Run("capture_start tail");
    // 300 frames are less than the block of 735, so they wait in the buffer until the session
    // ends.
    std::vector<int16_t> run(2 * 300, 77);
    Capture_SoundTransfer(run.data(), 300);
    Capture_EndSession();
    tool::AviFile avi = Read("tail.avi");
    EXPECT_EQ(avi.streams[1].length, 300u);
}

// Includes the descriptor that opendir itself holds; it is there in each call, so comparing two
// counts is unaffected. The names "." and ".." are left out.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// A directory that does not exist counts as empty, since a failed start need not create it. Names
// beginning with a dot are ignored.
bool DirectoryEmpty(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return true;
    bool empty = true;
    while (dirent* entry = readdir(dir)) empty &= entry->d_name[0] == '.';
    closedir(dir);
    return empty;
}

// Covers two ways to fail, an unsupported codec and a directory path that is a plain file. After
// both, the count of open descriptors must be what it was.
TEST_F(Capture, AFailedStartLeavesNoFileAndNoDescriptor) {
    StartSound();
    int before = OpenDescriptors();
    Cvar_Set("capture_codec", "XVID");
    EXPECT_EQ(Run("capture_start coded"), "ERROR: Couldn't make compressed video stream\n");
    EXPECT_FALSE(capture_active);
    EXPECT_TRUE(DirectoryEmpty(out_.path()));
    EXPECT_EQ(OpenDescriptors(), before);
    Cvar_Set("capture_codec", "0");

    // A file of that name from before is kept.
    out_.Write("coded.avi", "an earlier movie");
    Cvar_Set("capture_codec", "XVID");
    EXPECT_EQ(Run("capture_start coded"), "ERROR: Couldn't make compressed video stream\n");
    // The failing start must not truncate or delete a file it did not make.
    EXPECT_EQ(out_.Read("coded.avi"), "an earlier movie");
    Cvar_Set("capture_codec", "0");

    out_.Write("plain", "a file, not a directory");
    Cvar_Set("capture_dir", (out_ / "plain").c_str());
    EXPECT_EQ(Run("capture_start x"), "ERROR: Couldn't open x.avi\n");
    EXPECT_FALSE(capture_active);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Capture, TheLoweredLimitEndsTheCaptureWithAReadableFile) {
    StartSound();
    // SetUp puts the full limit back for each test. One host frame brings 48 bytes of picture and
    // 2940 of sound, so the second already passes 4000.
    capture_state.max_file_bytes = 4000;
    Run("capture_start small");
    std::string printed = Printed([&] { Frames(40); });
    EXPECT_EQ(printed, "ERROR: small.avi reached the 2 GB limit, stopped capturing\n");
    EXPECT_FALSE(capture_active);
    tool::AviFile avi = Read("small.avi");
    EXPECT_LE(file_.size(), 4000u);
    EXPECT_GT(avi.total_frames, 0u);
    EXPECT_LT(avi.total_frames, 40u);
}

// Runs the body in a child process; the exit code is its result, 0 when all went well.
template <typename F> int InChild(F&& body) {
    pid_t child = fork();
    // _exit skips exit handlers and destructors, so the child neither reports test results nor
    // removes the directory the parent reads afterwards. Failed expectations inside the body are
    // lost; just the returned code counts.
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 100 plus its number, apart from the codes below 100 that
    // the bodies return: signal 11 gives 111.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(Capture, AFullDiskStopsTheCaptureAndTheGameGoesOn) {
    StartSound();
    int code = InChild([&] {
        Run("capture_start full");
        Frames(10);
        // The disk fills part-way through what comes next.
        rlimit limit = {};
        // The limit binds the whole process, hence the child. Two more host frames need about 6000
        // bytes, so a write fails soon. Passing the limit also raises SIGXFSZ, which kills a
        // process that leaves it at its default, and that would show as a code above 100.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(AviFile_BytesWritten(capture_state.file) + 5000);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
        std::string printed = Printed([&] { Frames(20); });
        // The stream's name is left open, because either stream may be the one that fails first.
        bool stopped = printed.find("ERROR: Couldn't write ") == 0 && printed.find(" stream\nStopped capturing\n") != std::string::npos;
        if (!stopped) return 1;
        if (capture_active) return 2;
        // Still running: frames and sound carry on without the file.
        Frames(5);
        return 0;
    });
    ASSERT_EQ(code, 0);
    tool::AviFile avi = Read("full.avi");
    // The ten frames before the limit must have survived; pictures after them may or may not have
    // fitted.
    ASSERT_GE(avi.total_frames, 10u);
    for (const tool::AviChunk& c : avi.chunks) {
        if (c.stream == 0) {
            EXPECT_EQ(std::vector<uint8_t>(avi.Data(c).begin(), avi.Data(c).end()), ExpectedFrame(5, 3));
        }
    }
}

TEST_F(Capture, QuittingWhileCapturingLeavesAFinishedFile) {
    StartSound();
    int code = InChild([&] {
        Run("capture_start quit");
        Frames(12);
        std::vector<int16_t> run(2 * 100, 5);
        // Less than a block, so the shutdown itself must write these 100 frames.
        Capture_SoundTransfer(run.data(), 100);
        // Shuts down the engine, which the remaining tests need, so it runs in the child.
        Host_ShutdownAll();
        return capture_active ? 1 : 0;
    });
    ASSERT_EQ(code, 0);
    tool::AviFile avi = Read("quit.avi");
    EXPECT_EQ(avi.total_frames, 12u);
    EXPECT_EQ(avi.streams[1].length, 12u * 735 + 100);
}

} // namespace

namespace {

TEST_F(Capture, AnOrdinaryReaderTakesTheFiles) {
    const std::string ffprobe = "/usr/bin/ffprobe";
    if (access(ffprobe.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "ffprobe is not installed (Debian's ffmpeg): only the project's own reader checked the files";
    }
    StartSound();
    Run("capture_start plain");
    Frames(10);
    Run("capture_stop");
    Cvar_Set("capture_mp3", "1");
    Run("capture_start packed");
    Frames(10);
    Run("capture_stop");
    for (const auto& [name, sound] : {std::pair{"plain.avi", "pcm_s16le"}, {"packed.avi", "mp3"}}) {
        ProgramRun run;
        run.program = ffprobe;
        // Prints bare key=value lines without section wrappers, in the order searched for below.
        run.args = {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "default=nw=1", out_ / name};
        ProgramResult result = RunProgram(run);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("codec_name=rawvideo\nwidth=5\nheight=3\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(std::string("codec_name=") + sound), std::string::npos) << result.out;
        // Decoded whole, pictures and sound, without a complaint.
        ProgramRun decode;
        decode.program = "/usr/bin/ffmpeg";
        // The null output decodes everything and writes no file, so errors are all it can print.
        decode.args = {"-v", "error", "-i", out_ / name, "-f", "null", "-"};
        ProgramResult decoded = RunProgram(decode);
        EXPECT_EQ(decoded.exit_code, 0);
        EXPECT_EQ(decoded.err, "") << name;
    }
}

} // namespace
