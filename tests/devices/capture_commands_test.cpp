// The capture commands: their texts, the names they accept and the files those become, what
// text from a server may not do, "capture_dir" during a capture, and "capturedemo".
#include <gtest/gtest.h>

#include "tests/devices/capture_fixture.h"

namespace {

using CaptureCommands = CaptureTest;

// The rows run in order on one capture state: the first capture_stop shows that the malformed
// commands above it started nothing, and the last that a stop takes effect at once.
TEST_F(CaptureCommands, PrintTheirUsageAndState) {
    StartSound();
    const std::pair<const char*, const char*> cases[] = {
        {"capture_start", "capture_start <filename> : Start capturing to named file\n"},
        {"capture_start a b", "capture_start <filename> : Start capturing to named file\n"},
        {"capturedemo", "Usage: capturedemo <demoname>\n"},
        {"capturedemo a b", "Usage: capturedemo <demoname>\n"},
        {"capture_stop", "Not capturing\n"},
        {"capture_start x", ""},
        {"capture_stop", "Stopped capturing\n"},
        {"capture_stop", "Not capturing\n"},
    };
    for (const auto& [line, printed] : cases) EXPECT_EQ(Run(line), printed) << line;
    EXPECT_TRUE(out_.Exists("x.avi"));
}

TEST_F(CaptureCommands, NamesBecomeFilesUnderTheCaptureDirectory) {
    StartSound();
    // With ".avi" added, 123 characters make 127 and still open; one more makes 128 and fails.
    const std::string longest(123, 'n');
    const std::string too_long(124, 'n');
    struct Case {
        std::string name;
        std::string file; // "" when no file may be made
        std::string printed;
    };
    const Case cases[] = {
        {"x", "x.avi", ""},
        {"x.cfg", "x.cfg", ""},
        {"sub/deeper/x", "sub/deeper/x.avi", ""},
        {"sub.d/x", "sub.d/x.avi", ""},
        {longest, longest + ".avi", ""},
        {too_long, "", "ERROR: Couldn't open " + too_long + ".avi\n"},
        {"../x", "", "Refusing unsafe path ../x\n"},
        {"/tmp/x", "", "Refusing unsafe path /tmp/x\n"},
        {"a:b", "", "Refusing unsafe path a:b\n"},
        {"a\tb", "", "Refusing unsafe path a\tb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quotes keep a name with a tab in it one argument.
        EXPECT_EQ(Run("capture_start \"" + c.name + "\""), c.printed);
        EXPECT_EQ(capture_active != 0, !c.file.empty());
        // Runs for refused names too: with no capture active the frame adds nothing, and the
        // stop's message is dropped.
        Frame();
        Run("capture_stop");
        if (!c.file.empty()) {
            EXPECT_EQ(Read(c.file).total_frames, 1u);
        }
    }
    EXPECT_FALSE(out_.Exists("../x.avi"));
    EXPECT_FALSE(out_.Exists("a"));
}

TEST_F(CaptureCommands, ServersAndDemosCannotStartACaptureOrChooseWhereItGoes) {
    StartSound();
    // Copied as a string, so that the later comparison is not between the variable and itself.
    std::string dir = capture_dir.text;
    EXPECT_EQ(RunStuffed("capture_start x"), "capture_start can only be used from the local console\n");
    EXPECT_EQ(RunStuffed("capturedemo t"), "capturedemo can only be used from the local console\n");
    EXPECT_EQ(RunStuffed("capture_dir /tmp"), "\"capture_dir\" can only be used from the local console\n");
    // Still empty, so the refused capturedemo did not even start playback.
    EXPECT_EQ(capture_standin_demo, "");
    EXPECT_FALSE(capture_active);
    EXPECT_EQ(std::string(capture_dir.text), dir);
    EXPECT_FALSE(out_.Exists("x.avi"));

    // Stopping only finishes a file: anyone may.
    Run("capture_start mine");
    EXPECT_EQ(RunStuffed("capture_stop"), "Stopped capturing\n");
    EXPECT_FALSE(capture_active);
}

// The same command is tried twice, refused with the old value kept during the capture and taken
// silently after the stop.
TEST_F(CaptureCommands, TheDirectoryStaysWhileCapturing) {
    StartSound();
    std::string dir = capture_dir.text;
    Run("capture_start x");
    EXPECT_EQ(Run("capture_dir " + out_.path() + "/other"),
              "Cannot change capture_dir whilst capturing. Use `capture_stop` to cease capturing first.\n");
    EXPECT_EQ(std::string(capture_dir.text), dir);
    Run("capture_stop");
    EXPECT_EQ(Run("capture_dir " + out_.path() + "/other"), "");
    Run("capture_start y");
    Run("capture_stop");
    // The test never makes "other", so starting the capture must have created it.
    EXPECT_TRUE(out_.Exists("other/y.avi"));
}

TEST_F(CaptureCommands, ASecondStartFinishesTheFirstFile) {
    StartSound();
    Run("capture_start first");
    Frames(3);
    EXPECT_EQ(Run("capture_start second"), "Stopped capturing\n");
    Frames(2);
    // Readable while the second capture still runs, because the second start had already finished
    // the first file.
    EXPECT_EQ(Read("first.avi").total_frames, 3u);
    Run("capture_stop");
    EXPECT_EQ(Read("second.avi").total_frames, 2u);
}

// playdemo receives the argument untouched, and the message adds ".dem" to it in each case. The
// movie name instead loses a trailing ".dem" before ".avi" is added, so "demos/run.x.dem" gives
// "demos/run.x.avi" and the inner dot survives.
TEST_F(CaptureCommands, CapturedemoNamesTheMovieAfterTheDemo) {
    StartSound();
    struct Case {
        const char* argument;
        const char* printed;
        const char* movie;
    };
    const Case cases[] = {
        {"t", "Capturing t.dem\n", "t.avi"},
        // The demo being read is never the file written.
        {"t.dem", "Capturing t.dem.dem\n", "t.avi"},
        {"demos/run.x.dem", "Capturing demos/run.x.dem.dem\n", "demos/run.x.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(Run(std::string("capturedemo ") + c.argument), c.printed);
        EXPECT_EQ(capture_standin_demo, c.argument);
        EXPECT_EQ(cl_conn.demo_capture, 1);
        Frames(2);
        // The call that ends a demo also has to finish the file, as the next row starts a new
        // capture.
        Capture_StopDemoCapture();
        EXPECT_EQ(cl_conn.demo_capture, 0);
        EXPECT_FALSE(capture_active);
        EXPECT_EQ(Read(c.movie).total_frames, 2u);
    }
    // No playback, no capture; a capture that does not start leaves the demo to play alone.
    capture_standin_plays = false;
    EXPECT_EQ(Run("capturedemo gone"), "Capturing gone.dem\n");
    EXPECT_FALSE(capture_active);
    EXPECT_FALSE(out_.Exists("gone.avi"));
    capture_standin_plays = true;
    // A codec the capture cannot provide makes the start fail after playback has begun, so
    // demo_capture must be 0 again while the demo plays on.
    Cvar_Set("capture_codec", "DIVX");
    EXPECT_EQ(Run("capturedemo t"), "Capturing t.dem\nERROR: Couldn't make compressed video stream\n");
    EXPECT_EQ(cl_conn.demo_capture, 0);
    EXPECT_EQ(cl_conn.playing_back, 1);
}

} // namespace
