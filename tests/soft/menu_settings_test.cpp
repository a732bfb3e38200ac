// The software program's side of the settings pages: its preference rows, the window state the
// options page asks for, the mode page reached from the options and back, and the three pages
// drawn by the real 2D drawers inside a guarded frame.
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_settings.h"
#include "core/cvar.h"
#include "core/host.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/scene.h"
#include "soft/video.h"
#include "tests/support/fake_video_kit.h"
#include "tests/support/screen_fixture.h"

namespace {
class SoftSettingsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (!Cvar_Lookup(r_drawviewmodel.name)) Cvar_RegisterVariable(&r_drawviewmodel, nullptr);
    }
    void TearDown() override {
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        menu_video_draw_hook = nullptr;
        menu_video_key_hook = nullptr;
        ScreenTest::TearDown();
    }
};

TEST_F(SoftSettingsTest, TheRendererRowsAreTheWeaponAndTwoRowsWithoutASetting) {
    Cvar_Set("r_drawviewmodel", "1");
    EXPECT_STREQ(R_PreferenceValue(3), "on");
    R_ChangePreference(3, 1);
    EXPECT_STREQ(Cvar_StringOf("r_drawviewmodel"), "0");
    EXPECT_STREQ(R_PreferenceValue(3), "off");
    R_ChangePreference(3, -1);
    EXPECT_STREQ(Cvar_StringOf("r_drawviewmodel"), "1");
    for (int row : {14, 15}) {
        for (int direction : {1, -1}) R_ChangePreference(row, direction);
        EXPECT_STREQ(R_PreferenceValue(row), "n/a");
    }
    EXPECT_STREQ(Cvar_StringOf("r_drawviewmodel"), "1");
    EXPECT_STREQ(R_BrightnessVariable(), "gamma");
    EXPECT_EQ(R_BrightnessLockedText(), nullptr);
    EXPECT_EQ(VID_ModesLockedText(), nullptr);
}

TEST_F(SoftSettingsTest, TheUseMouseRowFollowsTheDisplayState) {
    for (int32_t state : {VIDMODE_WINDOW, VIDMODE_KIT_FULLSCREEN, VIDMODE_DIB_FULLSCREEN, VIDMODE_UNSET}) {
        vid_layer.display_state = state;
        EXPECT_EQ(VID_IsWindowed(), state == VIDMODE_WINDOW ? 1 : 0) << state;
    }
}

// ENTER on "Video Options" opens the video layer's own page; its Escape comes back to the options.
TEST_F(SoftSettingsTest, TheModePageOpensFromTheOptionsAndReturnsThere) {
    FakeKit_Use({});
    VID_BuildModeTable();
    UseFrame(320, 200);
    menu_video_draw_hook = VID_DrawModesMenu;
    menu_video_key_hook = VID_ModesMenuKey;
    menu_options();
    options_cursor = 13;
    M_HandleKey(K_ENTER, 0, 1);
    ASSERT_EQ(menu_state, MENU_STATE_VIDEO);
    M_Render();
    EXPECT_TRUE(GuardIntact());
    M_HandleKey(K_ESCAPE, 0, 1);
    EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);
    EXPECT_EQ(options_cursor, 13);
}

// Every settings page at its widest values and on each cursor row stays inside the frame.
TEST_F(SoftSettingsTest, TheSettingsPagesDrawInsideTheFrame) {
    host_elapsed_time = 12.3;
    vid_layer.display_state = VIDMODE_WINDOW;
    menu_video_draw_hook = VID_DrawModesMenu;
    for (int k = 0; k < KEY_CODE_COUNT; k++) Key_AssignCommand(k, "");
    // The longest key names on one row.
    Key_AssignCommand(K_MWHEELDOWN, "+attack");
    Key_AssignCommand(K_KP_RIGHTARROW, "+attack");
    for (auto [width, height] : {std::pair{320, 200}, std::pair{640, 480}}) {
        for (int state : {MENU_STATE_OPTIONS, MENU_STATE_KEYS, MENU_STATE_PREFERENCES}) {
            for (int cursor : {0, 15, 17, 19}) {
                UseFrame(width, height);
                options_cursor = cursor % OPTIONS_ROWS;
                keys_cursor = cursor % KEY_ACTION_COUNT;
                keys_grabbing = cursor == 17;
                preferences_cursor = cursor < 2 ? 2 : cursor;
                key_dest = KEYDEST_MENU;
                menu_state = state;
                M_Render();
                EXPECT_TRUE(GuardIntact()) << state << " at " << width;
            }
        }
    }
    keys_grabbing = 0;
    for (int k = 0; k < KEY_CODE_COUNT; k++) Key_AssignCommand(k, "");
}
} // namespace
