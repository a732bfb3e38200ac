// The mouse: motion into the move and the view, the smoothed read of the reader's rings, buttons
// and the wheel as keys, and the reader thread across device changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "core/sys/sys.h"
#include "platform/device_events.h"
#include "platform/input_devices.h"
#include "tests/devices/input_fixture.h"

namespace {

// One cursor offset and the changes it must cause. The setup may be null when the default settings
// are what is tested.
struct MotionCase {
    const char* what;
    std::function<void()> setup;
    int dx, dy;
    float yaw, pitch, forward, side, up; // changes
};

// Lets the test library name a failing row by its description instead of dumping the bytes of the
// struct.
void PrintTo(const MotionCase& c, std::ostream* out) { *out << c.what; }

constexpr float S = 3.0f * 0.022f; // sensitivity x m_yaw (and m_pitch)

// Moving right lowers yaw, and moving down raises pitch. Without freelook y becomes forward
// motion, and sideways motion is scaled by 0.8: 10 * 3 * 0.8 = 24. In the acceleration row the
// offset (3, 4) has length 5, so 0.5 * 5 = 2.5 is added to the sensitivity of 3.
std::vector<MotionCase> MotionCases() {
    return {
        {"mouse look turns and pitches", nullptr, 10, 5, -10 * S, 5 * S, 0, 0, 0},
        {"without mouse look y moves", [] { Cvar_Set("freelook", "0"); }, 10, 5, -10 * S, 0, -5 * 3.0f, 0, 0},
        {"the mlook button is mouse look", [] { Cvar_Set("freelook", "0"), button_mlook.state = BUTTON_HELD; }, 0, 5,
         0, 5 * S, 0, 0, 0},
        {"strafe moves sideways and forward", [] { button_strafe.state = BUTTON_HELD; }, 10, 5, 0, 0, -5 * 3.0f,
         10 * 3.0f * 0.8f, 0},
        {"strafe while flying without clipping moves up", [] { button_strafe.state = BUTTON_HELD, noclip_angle_mode = 1; },
         0, 5, 0, 0, 0, 0, -5 * 3.0f},
        {"lookstrafe with mouse look strafes and pitches", [] { Cvar_Set("lookstrafe", "1"); }, 10, 5, 0, 5 * S, 0,
         10 * 3.0f * 0.8f, 0},
        {"acceleration adds to the speed", [] { Cvar_Set("m_accel", "0.5"); }, 3, 4, -3 * (3 + 2.5f) * 0.022f,
         4 * (3 + 2.5f) * 0.022f, 0, 0, 0},
        {"the filter halves a first motion", [] { Cvar_Set("m_filter", "1"); }, 10, 0, -5 * S, 0, 0, 0, 0},
        {"pitch stops at 80 looking down", nullptr, 0, 2000, 0, 80, 0, 0, 0},
        {"pitch stops at -70 looking up", nullptr, 0, -2000, 0, -70, 0, 0, 0},
        {"full pitch stops at 90", [] { Cvar_Set("cx_fullpitch", "1"); }, 0, 2000, 0, 90, 0, 0, 0},
        {"full pitch stops at -90", [] { Cvar_Set("cx_fullpitch", "1"); }, 0, -2000, 0, -90, 0, 0, 0},
    };
}

class MouseMotion : public InputTest, public testing::WithParamInterface<MotionCase> {};

TEST_P(MouseMotion, GoesIntoTheMoveAndTheView) {
    const MotionCase& c = GetParam();
    Open();
    // Runs after opening, so its settings and held buttons are in force when the motion is read.
    if (c.setup) c.setup();
    // Motion is measured as the cursor's distance from the window centre, so placing the cursor
    // there is the whole input.
    MouseDevice_SetCursor(window_center[0] + c.dx, window_center[1] + c.dy);
    move_cmd_t move{};
    IN_MouseMotion(&move);
    EXPECT_NEAR(cl.aim_angles[1], c.yaw, 1e-4);
    EXPECT_NEAR(cl.aim_angles[0], c.pitch, 1e-4);
    EXPECT_NEAR(move.forward, c.forward, 1e-4);
    EXPECT_NEAR(move.side, c.side, 1e-4);
    EXPECT_NEAR(move.up, c.up, 1e-4);
    int x, y;
    MouseDevice_GetCursor(&x, &y);
    EXPECT_EQ(x, window_center[0]); // put back for the next frame
    EXPECT_EQ(y, window_center[1]);
}

INSTANTIATE_TEST_SUITE_P(Table, MouseMotion, testing::ValuesIn(MotionCases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(InputTest, TheFilterAveragesThisFrameAndTheLast) {
    Open();
    Cvar_Set("m_filter", "1");
    Cvar_Set("freelook", "0");
    move_cmd_t move{};
    MouseDevice_SetCursor(window_center[0] + 10, window_center[1]);
    IN_MouseMotion(&move);
    // The cursor was put back to the centre by the first move, so this is a full offset of 30.
    MouseDevice_SetCursor(window_center[0] + 30, window_center[1]);
    IN_MouseMotion(&move);
    // The first frame averages 10 with 0 and gives 5, the second averages 30 with 10 and gives 20,
    // so the view turns by 25 * 0.066 = 1.65 in all.
    EXPECT_NEAR(cl.aim_angles[1], -(5 + 20) * S, 1e-4);
}

TEST_F(InputTest, AnSdlMotionTurnsTheViewInTheNextMove) {
    Open();
    Motion(10, 0);
    move_cmd_t move{};
    IN_ApplyToMove(&move);
    EXPECT_NEAR(cl.aim_angles[1], -0.66f, 1e-5);
    // The motion was used up by the first move, so a second one without new input must not turn
    // the view again.
    IN_ApplyToMove(&move);
    EXPECT_NEAR(cl.aim_angles[1], -0.66f, 1e-5);
}

TEST_F(InputTest, MotionDuringALongLoadIsKept) {
    Open();
    Motion(4, 0);
    // Banks the motion so far; the next move adds it to what came later, 4 + 6 = 10.
    IN_AccumulateCursor();
    Motion(6, 0);
    move_cmd_t move{};
    IN_ApplyToMove(&move);
    EXPECT_NEAR(cl.aim_angles[1], -10 * S, 1e-5);
}

TEST_F(InputTest, WindowButtonsAreMouseKeys) {
    Open();
    SDL_Event event;
    // Throws away events left from opening the window, so that only the buttons below are routed.
    while (SDL_PollEvent(&event)) {
    }
    // The extra buttons map to the fourth and fifth mouse keys, and the releases come in a
    // different order from the presses.
    for (auto [button, down] : {std::pair{SDL_BUTTON_LEFT, true}, {SDL_BUTTON_X1, true}, {SDL_BUTTON_X2, true},
                                {SDL_BUTTON_X1, false}, {SDL_BUTTON_LEFT, false}}) {
        Button(static_cast<Uint8>(button), down);
    }
    while (SDL_PollEvent(&event)) DeviceEvents_Route(&event);
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_MOUSE1, 1}, {KEY_MOUSE1 + 3, 1}, {KEY_MOUSE1 + 4, 1},
                                                       {KEY_MOUSE1 + 3, 0}, {KEY_MOUSE1, 0}}));
}

TEST_F(InputTest, TheWindowsWheelRowIsSilentWhileTheBufferedDeviceCarriesTheWheel) {
    Open();
    SDL_Event event;
    Wheel(1);
    Wheel(-2);
    while (SDL_PollEvent(&event)) DeviceEvents_Route(&event);
    // A turn of -2 still gives a single press and release: the direction counts, not the size of
    // the event.
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_MWHEELUP, 1}, {KEY_MWHEELUP, 0}, {KEY_MWHEELDOWN, 1},
                                                       {KEY_MWHEELDOWN, 0}}));
    IN_Close();

    recorded_keys.clear();
    Cvar_Set("m_directinput", "1");
    Open();
    ASSERT_TRUE(using_directinput);
    // A second start sets it for full screen only; here it is asked for.
    EXPECT_STREQ(m_forcewheel.text, "0");
    Cvar_Set("m_forcewheel", "1");
    // Capturing again hands the changed wheel setting to the device; setting the variable alone is
    // not enough.
    IN_CaptureMouse();
    Wheel(-1);
    Wheel(1);
    Button(SDL_BUTTON_RIGHT, true);
    while (SDL_PollEvent(&event)) DeviceEvents_Route(&event);
    // The window's events stay silent here because the buffered device reports the same input.
    // Both paths at once would double each click.
    EXPECT_TRUE(recorded_keys.empty());
    move_cmd_t move{};
    IN_ApplyToMove(&move);
    // The buffered input comes out during the move, in the order it happened, wheel and button
    // together.
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_MWHEELDOWN, 1}, {KEY_MWHEELDOWN, 0}, {KEY_MWHEELUP, 1},
                                                       {KEY_MWHEELUP, 0}, {KEY_MOUSE1 + 1, 1}}));
}

// The smoothed read over entries as the reader thread leaves them, on a clock the test moves.
class SmoothedRead : public InputTest {
protected:
    // Static because the clock source is a plain function, which has no fixture object to read
    // from.
    static inline uint64_t ticks;
    static uint64_t Counter() { return ticks; }
    void SetUp() override {
        InputTest::SetUp();
        // One million ticks a second makes one tick a microsecond. The source goes in before the
        // mouse is opened, so all report times and reads share this clock.
        Sys_SetCounterSource(Counter, 1000000);
        ticks = 1000000;
        Sys_Seconds();
        Cvar_Set("m_directinput", "1");
        Open({"-m_smooth"});
        ASSERT_TRUE(mouse_reader_active);
        // A rate of 50 makes 0.02 seconds the expected gap between reports, the interval used in
        // the tests below.
        Cvar_Set("m_rate", "50");
        // Two old reports end whatever earlier reports would suggest.
        base_ = Now();
        Report(base_ - 100, 0);
        Report(base_ - 50, 0);
        // Reading here uses up both reports and anything extrapolated before, so each test starts
        // with nothing owed.
        ReadX();
        ReadX();
    }
    // The mouse is closed first, while the test clock is still in place, and only then is the
    // normal clock restored.
    void TearDown() override {
        InputTest::TearDown();
        Sys_SetCounterSource(nullptr, 0);
    }
    double Now() { return Sys_Seconds(); }
    // Moves the clock to a time counted from the start value in SetUp, the moment base_ was taken.
    // Rounding keeps a time such as 1.0255 from losing a tick.
    void At(double seconds) {
        ticks = 1000000 + static_cast<uint64_t>(std::llround(seconds * 1000000));
        Now();
    }
    // Puts an entry in the rings by the reader's own entry function, with a time the test chooses,
    // so no real device or waiting is involved.
    void Report(double time, int dx) { IN_ReaderTakeEntry({MOUSE_OFFSET_X, dx, time}); }
    int ReadX() {
        int x, y;
        IN_ReadSmoothedMouse(&x, &y);
        return x;
    }
    double base_ = 0;
};

TEST_F(SmoothedRead, AtTheRateMotionIsExtrapolatedThenTakenBack) {
    double t = base_ + 1;
    // Two reports 0.02 seconds apart match the rate, which is what allows extrapolation.
    Report(t, 6);
    Report(t + 0.02, 6);
    At(1.0255); // 0.0055 s after the last report
    double age = Now() - (t + 0.02);
    // The speed is 6 units per 0.02 seconds, so 0.0055 seconds gives 1.65, cut to 1. The read
    // returns the 12 reported units plus that 1.
    int guess = static_cast<int>(age * 6 / 0.02);
    EXPECT_EQ(guess, 1);
    EXPECT_EQ(ReadX(), 12 + guess);
    At(1.0305);
    int guess2 = static_cast<int>((Now() - (t + 0.02)) * 6 / 0.02);
    EXPECT_EQ(guess2, 3);
    // No new report came, so only the growth of the guess is returned: 3 - 1 = 2.
    EXPECT_EQ(ReadX(), guess2 - guess);
    Report(t + 0.04, 6);
    At(1.0401);
    // The new report's 6 units include the 3 already handed out, so 3 remain. The reads total 13 +
    // 2 + 3 = 18, exactly the three reports.
    EXPECT_EQ(ReadX(), 6 - guess2);
}

TEST_F(SmoothedRead, IntervalsOffTheRateAreNotExtrapolated) {
    double t = base_ + 1;
    // Gaps of 0.6, 1.3, 0.1 and 2 times the expected one are all too far off, so just the reported
    // 20 units come back.
    for (double interval : {0.6 * 0.02, 1.3 * 0.02, 0.1 * 0.02, 2 * 0.02}) {
        Report(t, 10);
        Report(t + interval, 10);
        At(t + interval + 0.005 - base_);
        EXPECT_EQ(ReadX(), 20) << interval;
        // A second between pairs keeps one pair from forming an interval with the next.
        t += 1;
    }
    Report(t, 10);
    Report(t + 0.02, 10);
    // The gap itself fits the rate, but 0.025 seconds have passed since the last report, longer
    // than one interval.
    At(t + 0.02 + 0.025 - base_); // the last report is too old
    EXPECT_EQ(ReadX(), 20);
}

TEST_F(SmoothedRead, FewOrManyReports) {
    At(5);
    EXPECT_EQ(ReadX(), 0);
    Report(Now() - 0.005, 7); // one entry: nothing to extrapolate from
    EXPECT_EQ(ReadX(), 7);
    // More reports between two reads than a ring holds: only the last 64 count.
    for (int i = 1; i <= 70; i++) Report(Now() + 1 + i, i);
    // The reports are dated up to 71 seconds ahead, so the clock moves past them all. The newest
    // is then far too old to extrapolate from.
    At(200);
    int sum = 0;
    // Reports 1 to 6 are overwritten, leaving 7 to 70: 64 values with a sum of 2464.
    for (int i = 7; i <= 70; i++) sum += i;
    EXPECT_EQ(ReadX(), sum);
}

TEST_F(SmoothedRead, WheelClicksComeAsKeyPairs) {
    Cvar_Set("m_forcewheel", "1");
    IN_CaptureMouse(); // the reader's copy of the setting
    recorded_keys.clear();
    // Three entries of one step each make three key pairs, while the single entry of 240 that
    // follows makes only one.
    for (int i = 0; i < 3; i++) IN_ReaderTakeEntry({MOUSE_OFFSET_WHEEL, -MOUSE_WHEEL_STEP, 0});
    IN_ReaderTakeEntry({MOUSE_OFFSET_WHEEL, 240, 0}); // two clicks' worth away from the player: up
    ReadX();
    std::vector<key_event_t> expected = Clicks(KEY_MWHEELDOWN, 3);
    for (const key_event_t& k : Clicks(KEY_MWHEELUP, 1)) expected.push_back(k);
    EXPECT_EQ(recorded_keys, expected);
    recorded_keys.clear();
    // Clicks are handed over once, so a second read must not repeat them.
    ReadX();
    EXPECT_TRUE(recorded_keys.empty());
}

// The real reader thread, fed by SDL motion events, while the device is rebuilt again and again.
TEST_F(InputTest, TheReaderThreadSurvivesDeviceChanges) {
    Cvar_Set("m_directinput", "1");
    Open({"-m_smooth"});
    host_initialized = 1;
    int64_t moved = 0;
    for (int cycle = 0; cycle < 20; cycle++) {
        // An unsigned count is compared by difference, which stays right even if it wraps.
        uint32_t before = mouse_x_count;
        for (int i = 0; i < 5; i++) Motion(1, 0);
        // The reader runs on its own thread, so the test waits for all five motions before it
        // reads. The deadline keeps a stuck reader from hanging the run; motion it missed lowers
        // the total checked at the end.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mouse_x_count - before < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int x, y;
        IN_ReadSmoothedMouse(&x, &y);
        moved += x;
        TestEngine_BeginCapture();
        // Rebuilds the device while the reader may be busy. The message shows that the change took
        // place, and the assertion after it that a reader is running for the next cycle.
        IN_DirectInputChanged();
        std::string out = TestEngine_EndCapture();
        ASSERT_NE(out.find("Mouse DirectInput Change\n"), std::string::npos) << out;
        ASSERT_TRUE(mouse_reader_active);
    }
    // Of the 100 units sent at least 80 must arrive, one unit of slack for each cycle.
    EXPECT_GE(moved, 20 * 5 - 20); // each cycle's extrapolation is taken back by the next
}

} // namespace
