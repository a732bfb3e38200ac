// The OpenGL program's rows of the settings pages: brightness through gl_gamma unless "-gamma"
// fixed it, the modes a command line locked, and the weapon, vsync and frame-rate presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/menu.h"
#include "client/menu_settings.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "gl/screen_update.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "render/renderer.h"
#include "tests/support/engine.h"

namespace {
// Steps the settings rows as the menu does, then reads the outcome back from the console variables
// and from the text each row shows. Preference rows go by number: 3 is the weapon, 14 vsync and 15
// the frame rate, each with R_PreferenceValue for the text and R_ChangePreference for a step of 1
// or -1. Brightness goes through M_AdjustOption instead. Variables and the locked flag are global,
// so a test sets its starting values before it checks a step.
class GlSettings : public ::testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        // The records are global and may already be registered by an earlier test, so only missing
        // ones are added.
        for (cvar_rec_t* v : {&r_drawviewmodel, &gl_ringalpha, &vid_vsync, &cx_maxfps, &gl_gamma})
            if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
    }
    void TearDown() override { gl_video.locked = false; }
    static std::string Var(const char* name) { return Cvar_StringOf(name); }
};

// Two variables make three states: off is model 0, always is model 1 with ring 0.4, on is model 1
// with ring 1. Going from always to off also puts the ring back to 1.
TEST_F(GlSettings, DrawWeaponStepsOffAlwaysOn) {
    struct weapon_case_t {
        const char *model, *ring;
        int direction;
        const char *shown, *model_after, *ring_after, *shown_after;
    };
    const weapon_case_t cases[] = {
        {"0", "1", 1, "off", "1", "0.4", "always"},   {"1", "0.4", 1, "always", "1", "1", "on"},
        {"1", "1", 1, "on", "0", "1", "off"},         {"0", "1", -1, "off", "1", "1", "on"},
        {"1", "1", -1, "on", "1", "0.4", "always"},   {"1", "0.4", -1, "always", "0", "1", "off"},
    };
    for (const weapon_case_t& c : cases) {
        Cvar_Set("r_drawviewmodel", c.model);
        Cvar_Set("gl_ringalpha", c.ring);
        EXPECT_STREQ(R_PreferenceValue(3), c.shown);
        R_ChangePreference(3, c.direction);
        EXPECT_EQ(Var("r_drawviewmodel"), c.model_after) << c.shown << " " << c.direction;
        EXPECT_EQ(Var("gl_ringalpha"), c.ring_after) << c.shown << " " << c.direction;
        EXPECT_STREQ(R_PreferenceValue(3), c.shown_after);
    }
}

TEST_F(GlSettings, VsyncAndTheFrameRatePresets) {
    Cvar_Set("vid_vsync", "1");
    EXPECT_STREQ(R_PreferenceValue(14), "on");
    R_ChangePreference(14, -1);
    EXPECT_EQ(Var("vid_vsync"), "0");
    EXPECT_STREQ(R_PreferenceValue(14), "off");

    // The text for the start value, then the variable after one step up and after one step down.
    struct fps_case_t {
        const char* start;
        const char* shown;
        const char* up;
        const char* down;
    };
    // A step starts from the first preset not below the value, or from 250 above them all, and
    // wraps at both ends. So 72.5 counts as 120: up gives 200, down gives 72.
    const fps_case_t cases[] = {
        {"72", "72 fps", "120", "250"},   {"10", "custom", "120", "250"},  {"72.5", "custom", "200", "72"},
        {"120", "120 fps", "200", "72"},  {"150", "custom", "250", "120"}, {"200", "200 fps", "250", "120"},
        {"250", "250 fps", "72", "200"},  {"1000", "custom", "72", "200"},
    };
    for (const fps_case_t& c : cases) {
        for (int direction : {1, -1}) {
            // Set again for each direction, because the step before has moved it.
            Cvar_Set("cx_maxfps", c.start);
            EXPECT_STREQ(R_PreferenceValue(15), c.shown) << c.start;
            R_ChangePreference(15, direction);
            EXPECT_EQ(Var("cx_maxfps"), direction > 0 ? c.up : c.down) << c.start << " " << direction;
        }
    }
}

TEST_F(GlSettings, BrightnessFollowsTheRampUnlessTheCommandLineFixedIt) {
    EXPECT_STREQ(R_BrightnessVariable(), "gl_gamma");
    EXPECT_EQ(R_BrightnessLockedText(), nullptr);
    Cvar_Set("gl_gamma", "0.7");
    options_cursor = 5;
    M_AdjustOption(1);
    // A step to the right lowers gamma by 0.05, which makes the picture brighter; the menu stores
    // it with six decimals.
    EXPECT_EQ(Var("gl_gamma"), "0.650000");

    int saved_count = com_argc;
    char** saved_values = com_argv;
    std::vector<std::string> words = {"glmorvek", "-gamma", "1.5"};
    std::vector<char*> argv;
    // Pointers are taken once words is complete, since a growing vector could move its strings.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    COM_SetupArgs(static_cast<int>(words.size()), argv.data());
    EXPECT_STREQ(R_BrightnessVariable(), "gamma");
    ASSERT_NE(R_BrightnessLockedText(), nullptr);
    EXPECT_EQ(std::string(R_BrightnessLockedText()).substr(0, 28), "Brightness adjustment cannot");
    COM_SetupArgs(saved_count, saved_values);
}

TEST_F(GlSettings, ModesLockedByTheCommandLineAreShownAsLocked) {
    gl_video.locked = false;
    EXPECT_EQ(VID_ModesLockedText(), nullptr);
    gl_video.locked = true;
    ASSERT_NE(VID_ModesLockedText(), nullptr);
    EXPECT_EQ(std::string(VID_ModesLockedText()).substr(0, 31), "Video options are disabled when");
    // The windowed answer follows display_state even while the modes are locked.
    for (int32_t state : {VIDMODE_WINDOW, VIDMODE_UNSET}) {
        gl_video.display_state = state;
        EXPECT_EQ(VID_IsWindowed(), state == VIDMODE_WINDOW ? 1 : 0);
    }
}
} // namespace
