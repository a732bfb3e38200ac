// The joystick on SDL's virtual joystick: 6 axes, 40 buttons and a hat.
#include <gtest/gtest.h>

#include <cmath>

#include "client/client.h"
#include "core/cmd.h"
#include "devices/joystick.h"
#include "tests/devices/input_fixture.h"

namespace {

class Joystick : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Attached before Open below, so that input setup finds the device when it looks for one.
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 40, 1);
        ASSERT_GE(index_, 0) << SDL_GetError();
        handle_ = SDL_JoystickOpen(index_);
        ASSERT_NE(handle_, nullptr) << SDL_GetError();
        for (int axis = 0; axis < 6; axis++) SDL_JoystickSetVirtualAxis(handle_, axis, 0);
        for (const char* name : {"joyadvanced", "joywwhack1", "joywwhack2"}) {
            // These variables may not exist before the first Open, hence the lookup. Once they do,
            // a value left by an earlier test has to be cleared.
            if (Cvar_Lookup(name)) Cvar_Set(name, "0");
        }
        TestEngine_BeginCapture();
        Open({"-joy"});
        opened_ = TestEngine_EndCapture();
        Cvar_Set("joystick", "1");
        // A tenth of a second per frame: the 0.1f factor in the expected angles below.
        host_frame_delta = 0.1;
        recorded_keys.clear();
    }
    void TearDown() override {
        // Input lets go of the joystick first; then the test's own handle is closed, and only then
        // is the device detached.
        InputTest::TearDown();
        if (handle_) SDL_JoystickClose(handle_);
        SDL_JoystickDetachVirtual(index_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // One frame: the buttons of the last poll, then this frame's motion (which polls).
    move_cmd_t Frame() {
        move_cmd_t move{};
        // Motion polls the device, so a button or hat set just before Frame is recorded within the
        // same call.
        IN_JoystickMotion(&move);
        IN_JoystickButtons();
        return move;
    }
    void Hat(Uint8 value) { SDL_JoystickSetVirtualHat(handle_, 0, value); }
    // Takes positions from 0 to 65535 with the centre at 32768 and shifts them to SDL's signed
    // range: 0 becomes -32768 and 65535 becomes 32767.
    void Axis(int axis, int position) { SDL_JoystickSetVirtualAxis(handle_, axis, static_cast<Sint16>(position - 32768)); }

    int index_ = -1;
    SDL_Joystick* handle_ = nullptr;
    std::string opened_;
};

TEST_F(Joystick, IsFoundWithTheOption) {
    EXPECT_NE(opened_.find("\njoystick detected\n\n"), std::string::npos) << opened_;
    EXPECT_TRUE(joy.available);
    EXPECT_EQ(joy.buttons, 40);
    EXPECT_TRUE(joy.has_pov);
}

TEST_F(Joystick, TheHatsFourDirectionsAreKeysAndItsDiagonalsNone) {
    Hat(SDL_HAT_UP);
    Frame();
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_AUX29, 1}}));
    recorded_keys.clear();
    Hat(SDL_HAT_RIGHT);
    Frame();
    // A change of direction releases the old key before pressing the new one. A diagonal matches
    // no direction, so below it only releases.
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_AUX29, 0}, {KEY_AUX29 + 1, 1}}));
    recorded_keys.clear();
    Hat(SDL_HAT_RIGHTDOWN);
    Frame();
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_AUX29 + 1, 0}}));
    recorded_keys.clear();
    Hat(SDL_HAT_LEFT);
    Frame();
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_AUX29 + 3, 1}}));
}

TEST_F(Joystick, ButtonsAreJoyAndAuxKeysUpToThe32nd) {
    // Indexes 0 to 3 count from KEY_JOY1 and 4 to 31 from KEY_AUX1 plus the full index. Buttons 32
    // and 39 are held down but give no key.
    for (int button : {0, 3, 4, 31, 32, 39}) SDL_JoystickSetVirtualButton(handle_, button, 1);
    Frame();
    EXPECT_EQ(recorded_keys,
              (std::vector<key_event_t>{{KEY_JOY1, 1}, {KEY_JOY1 + 3, 1}, {KEY_AUX1 + 4, 1}, {KEY_AUX1 + 31, 1}}));
    EXPECT_EQ(KEY_AUX1 + 4, 216); // the fifth button: AUX5
    recorded_keys.clear();
    SDL_JoystickSetVirtualButton(handle_, 4, 0);
    Frame();
    EXPECT_EQ(recorded_keys, (std::vector<key_event_t>{{KEY_AUX1 + 4, 0}}));
}

TEST_F(Joystick, BasicModeMovesWithYAndTurnsWithX) {
    // The fixture turns freelook on, which would make Y look instead of move.
    Cvar_Set("freelook", "0");
    Axis(JOY_AXIS_Y, 0); // fully forward
    EXPECT_NEAR(Frame().forward, 200, 1e-3);
    // An offset of 3000 is about 0.09 of the full 32768, small enough to count as centred.
    Axis(JOY_AXIS_Y, 32768 - 3000); // inside the threshold
    EXPECT_EQ(Frame().forward, 0);
    Axis(JOY_AXIS_Y, 32768);
    Axis(JOY_AXIS_X, 65535);
    Frame();
    // Pushing fully right lowers the yaw: almost 1 * -1 * 0.1 * 140, about -14 degrees.
    EXPECT_NEAR(cl.aim_angles[1], (32767.0f / 32768) * -1 * 0.1f * 140, 1e-3);
}

TEST_F(Joystick, WithMouseLookYLooks) {
    Axis(JOY_AXIS_Y, 0);
    move_cmd_t move = Frame();
    EXPECT_EQ(move.forward, 0);
    EXPECT_NEAR(cl.aim_angles[0], -1 * 1.0f * 0.1f * 150, 1e-3);
    // Only the sign shows in the result: the look flips from -15 to +15 and isn't scaled by 0.022.
    Cvar_Set("m_pitch", "-0.022"); // an inverted mouse inverts this look too
    cl.aim_angles[0] = 0;
    Frame();
    EXPECT_NEAR(cl.aim_angles[0], 15, 1e-3);
}

TEST_F(Joystick, TheTurnCurveOfWwhack2) {
    Cvar_Set("joywwhack2", "1");
    Axis(JOY_AXIS_X, 32768 + 8000);
    Frame();
    // The offset of 8000 is shaped to about 5986, or 0.183 of full range, which turns the view by
    // about -2.56 degrees.
    double shaped = 300 * std::pow(10.0, 1.3);
    EXPECT_NEAR(cl.aim_angles[1], static_cast<float>(shaped / 32768) * -1 * 0.1f * 140, 1e-3);
}

TEST_F(Joystick, AdvancedAxes) {
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisz", "3");  // side
    Cvar_Set("joyadvaxisr", "20"); // turn, relative
    Cvar_Set("joyadvaxisu", "5");  // fly
    // Run after the three assignments, so that they end up in joy.request, where Z, R and U add
    // 0x4, 0x8 and 0x10.
    Cmd_RunString("joyadvancedupdate", CMD_SOURCE_LOCAL);
    EXPECT_EQ(joy.request, JOY_RETURN_BASE | 0x4 | 0x8 | 0x10);
    Axis(JOY_AXIS_Z, 65535);
    Axis(JOY_AXIS_R, 0);
    Axis(JOY_AXIS_U, 0);
    move_cmd_t move = Frame();
    EXPECT_NEAR(move.side, (32767.0f / 32768) * -1 * 350, 1e-2);
    EXPECT_NEAR(move.up, 200, 1e-3);
    // The relative turn has no frame time in it: a full push gives the whole 180 degrees in one
    // frame.
    EXPECT_NEAR(cl.aim_angles[1], -1 * -1 * 180.0f, 1e-3);
    uint32_t value;
    ASSERT_TRUE(IN_JoystickAxisValue(JOY_AXIS_U, &value));
    // The value is read back on the 0 to 65535 scale, so the low end is 0 rather than SDL's
    // -32768. Axis 6 is refused because the six axes end at 5.
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(IN_JoystickAxisValue(6, &value));
}

// Built on the plain input fixture, so neither the virtual device nor "-joy" is present. The flag
// must come out false even if an earlier test had set it.
TEST_F(InputTest, WithoutTheOptionThereIsNoJoystick) {
    Open();
    EXPECT_FALSE(joy.available);
}

} // namespace
