// The options, key-binding, preferences and video pages through their key operations: keys in,
// then the variables, bindings and queued command text; drawing and sounds through the doubles'
// trace.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_settings.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/client/client_fixture.h"

namespace {
// Variables whose owners (screen, sound, input, renderer) the client's tests replace by doubles.
cvar_rec_t fov_double = CVAR("fov", "90");
cvar_rec_t conspeed_double = CVAR("scr_conspeed", "300");
cvar_rec_t bgmvolume_double = CVAR("bgmvolume", "1", 1);
cvar_rec_t ambient_double = CVAR("ambient_level", "0.3");
cvar_rec_t keypad_double = CVAR("cl_keypad", "0", 1);
cvar_rec_t directinput_double = CVAR("m_directinput", "0", 1);
cvar_rec_t truegunangle_double = CVAR("r_truegunangle", "0", 1);
cvar_rec_t waterwarp_double = CVAR("r_waterwarp", "1");
cvar_rec_t windowed_mouse_double = CVAR("_windowed_mouse", "0", 1);

// Does nothing; its address merely makes the draw hook non-null, which is what the options page
// looks at when it decides on its rows.
void DoubleHook() {}

// Runs each test with known cursors, no video hooks and no key bound. Variables stay registered
// from test to test, so a test must set the start value of each one it depends on.
class SettingsTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Registers a double only if the name is unknown, because SetUp runs for every test while
        // the records are shared by all of them.
        for (cvar_rec_t* v : {&fov_double, &conspeed_double, &bgmvolume_double, &ambient_double, &keypad_double,
                              &directinput_double, &truegunangle_double, &waterwarp_double, &windowed_mouse_double})
            if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
        // This is the real variable, registered with its change callback, so switching it in a
        // test also runs the key code's reaction.
        if (!Cvar_Lookup(in_keymap.name)) Cvar_RegisterVariable(&in_keymap, Key_KeymapChanged);
        if (!Cvar_Lookup(cx_drawfps.name)) Cvar_RegisterVariable(&cx_drawfps, nullptr);
        vid.width = 320;
        vid.height = 200;
        scr_con_current = 0;
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        menu_enter_sound = 0;
        options_cursor = keys_cursor = keys_grabbing = 0;
        preferences_cursor = PREFERENCES_FIRST_ROW;
        // The hooks are process-wide pointers. They are saved here and put back in TearDown, since
        // some tests install functions of their own.
        saved_hooks = {menu_video_open_hook, menu_video_draw_hook};
        saved_key_hook = menu_video_key_hook;
        menu_video_open_hook = menu_video_draw_hook = nullptr;
        menu_video_key_hook = nullptr;
        double_windowed = 0;
        double_mouse_smoothing = false;
        double_query_answer = false;
        UnbindAll();
    }
    void TearDown() override {
        menu_video_open_hook = saved_hooks.first;
        menu_video_draw_hook = saved_hooks.second;
        menu_video_key_hook = saved_key_hook;
        double_windowed = 0;
        double_modes_locked_text = double_brightness_locked_text = nullptr;
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        UnbindAll();
        ClientTest::TearDown();
    }

    static void UnbindAll() {
        // Assigning an empty command is how a key is unbound, so this covers bindings left by an
        // earlier test or by the default setup.
        for (int k = 0; k < KEY_CODE_COUNT; k++) Key_AssignCommand(k, "");
    }
    static void Keys(const std::vector<int>& keys) {
        for (int key : keys) M_HandleKey(key, key < 128 ? key : 0, 1);
    }
    static std::string Pending() {
        char text[4096];
        Cbuf_CopyPending(text, sizeof(text));
        return text;
    }
    static std::string Var(const char* name) { return Cvar_StringOf(name); }
    // A key without a command may hold a null pointer or an empty string; both read as "" here.
    static std::string Binding(int key) { return key_bound_commands[key] ? key_bound_commands[key] : ""; }

    // The characters the last drawing put on row y from x on, 8 pixels apart, alternate-set
    // characters read as plain ones.
    std::string TextAt(int x, int y) {
        // A later character on the same cell replaces the earlier one, as it would on the screen.
        std::map<int, int> row;
        for (const std::string& e : Traced("Draw_CharAt ")) {
            int cx, cy, code;
            if (std::sscanf(e.c_str(), "Draw_CharAt %d %d %d", &cx, &cy, &code) == 3 && cy == y) row[cx] = code;
        }
        // One empty cell between words reads as a blank.
        std::string text;
        // Reads on from x until two cells in a row are empty, so undrawn space ends the text. Only
        // positions at multiples of 8 from x count: a label read from 16 never runs into a value
        // at 220, because 204 is not a multiple of 8.
        for (;; x += 8) {
            if (row.count(x)) text += static_cast<char>(row[x] & 127);
            else if (row.count(x + 8)) text += ' ';
            else break;
        }
        return text;
    }
    void Draw() {
        // The trace is emptied first, so TextAt and DrawnAt describe this drawing alone, and
        // sounds from earlier keys are gone as well.
        Doubles_ClearTrace();
        key_dest = KEYDEST_MENU;
        M_Render();
    }
    int DrawnAt(int x, int y) {
        // The blank at the end of the prefix keeps y 56 from also matching y 560. The code is
        // returned with its alternate-set bit, unlike in TextAt, and -1 means that nothing was
        // drawn there.
        std::string prefix = "Draw_CharAt " + std::to_string(x) + " " + std::to_string(y) + " ";
        std::vector<std::string> at = Traced(prefix);
        return at.empty() ? -1 : std::stoi(at.back().substr(prefix.size()));
    }

    std::pair<void (*)(), void (*)()> saved_hooks;
    void (*saved_key_hook)(int) = nullptr;
};

// Each row from its start value, one direction after the other, gives the values listed.
TEST_F(SettingsTest, AdjustingAnOptionStepsItsVariableWithinItsLimits) {
    struct step_case_t {
        int row;
        const char* variable;
        const char* start;
        std::vector<int> directions;
        std::vector<const char*> after;
    };
    // Brightness runs against its variable: ten steps to the right bring gamma from 1 down to 0.5
    // by 0.05 each. The eleventh is held at 0.5, and one step to the left gives 0.55.
    std::vector<int> ten_right(10, 1);
    std::vector<const char*> ten_steps = {"0.950000", "0.900000", "0.850000", "0.800000", "0.750000",
                                          "0.700000", "0.650000", "0.600000", "0.550000", "0.500000"};
    std::vector<int> brightness = ten_right;
    brightness.push_back(1);
    brightness.push_back(-1);
    std::vector<const char*> brightness_after = ten_steps;
    brightness_after.push_back("0.500000");
    brightness_after.push_back("0.550000");
    const step_case_t cases[] = {
        {3, "viewsize", "120", {1, -1}, {"120.000000", "110.000000"}},
        {3, "viewsize", "30", {-1}, {"30.000000"}},
        {4, "fov", "110", {1, -1}, {"110.000000", "109.000000"}},
        {5, "gamma", "1", brightness, brightness_after},
        {5, "gamma", "1", {-1}, {"1.000000"}},
        {6, "sensitivity", "21", {1, -1}, {"21.000000", "20.000000"}},
        {7, "bgmvolume", "0", {1, 1, -1}, {"1.000000", "1.000000", "0.000000"}},
        {8, "volume", "0.9", {1, -1}, {"1.000000", "0.900000"}},
        {10, "freelook", "0", {1, -1}, {"1.000000", "0.000000"}},
        {11, "m_pitch", "0.022", {1, -1}, {"-0.022000", "0.022000"}},
        {12, "lookspring", "1", {-1}, {"0.000000"}},
        {15, "_windowed_mouse", "0", {1}, {"1.000000"}},
    };
    for (const step_case_t& c : cases) {
        // The start text is set as written, while a step writes the number with six decimals. That
        // is why "30" held at its limit reads "30.000000" afterwards.
        Cvar_Set(c.variable, c.start);
        options_cursor = c.row;
        for (size_t i = 0; i < c.directions.size(); i++) {
            Doubles_ClearTrace();
            M_AdjustOption(c.directions[i]);
            EXPECT_EQ(Var(c.variable), c.after[i]) << c.variable << " step " << i;
            // The sound plays for every step, also when the value is already at its limit and
            // stays there.
            EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu3.wav"});
        }
    }
}

TEST_F(SettingsTest, AlwaysRunGoesOffOnMaximumWhicheverWay) {
    auto speeds = [] {
        return Var("cl_forwardspeed") + "/" + Var("cl_backspeed") + "/" + Var("cl_sidespeed") + "/" + Var("cl_upspeed");
    };
    // Row 9 is drawn at y 32 + 8 * 9 = 104, where the checks below read its text.
    options_cursor = 9;
    // Both arrows go through the three settings in the same order, so the expected list serves for
    // either key. Forward, back and up start at 200 and side at 350, which are also the values
    // "off" sets, so three presses close the circle.
    for (int key : {K_RIGHTARROW, K_LEFTARROW}) {
        for (const char* v : {"cl_forwardspeed", "cl_backspeed", "cl_upspeed"}) Cvar_Set(v, "200");
        Cvar_Set("cl_sidespeed", "350");
        menu_options();
        Draw();
        EXPECT_EQ(TextAt(220, 104), "off");
        const std::pair<const char*, const char*> expected[] = {
            {"400.000000/400.000000/350.000000/200.000000", "on"},
            {"999.000000/999.000000/999.000000/999.000000", "maximum"},
            {"200.000000/200.000000/350.000000/200.000000", "off"},
        };
        for (const auto& [values, shown] : expected) {
            Keys({key});
            EXPECT_EQ(speeds(), values) << key;
            Draw();
            EXPECT_EQ(TextAt(220, 104), shown) << key;
        }
    }
}

// The rows that open something or ask first change no setting when adjusted.
TEST_F(SettingsTest, TheRowsWithoutAValueSetNothing) {
    // Covers a variable of each row that can change one; for always run, two of its four speeds
    // are enough to show a change.
    const char* watched[] = {"viewsize", "fov", "gamma", "sensitivity", "bgmvolume", "volume", "cl_forwardspeed",
                             "cl_upspeed", "freelook", "m_pitch", "lookspring", "_windowed_mouse"};
    std::vector<std::string> before;
    for (const char* v : watched) before.push_back(Var(v));
    menu_options();
    for (int row : {0, 1, 2, 13, 14}) {
        options_cursor = row;
        // Left and Right are both tried, as a row could react to just one of them.
        Keys({K_LEFTARROW, K_RIGHTARROW});
        EXPECT_EQ(menu_state, MENU_STATE_OPTIONS) << row;
    }
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(Var(watched[i]), before[i]) << watched[i];
    EXPECT_EQ(Pending(), "");
    // The reset row asks its question on Enter only, so the arrows must not bring it up.
    EXPECT_TRUE(Traced("SCR_ModalQuery").empty());
}

TEST_F(SettingsTest, TheOptionsCursorSkipsTheRowsNotShown) {
    struct cursor_case_t {
        int windowed;
        bool draw_hook;
        int start;
        int key;
        int expected;
    };
    const cursor_case_t cases[] = {
        {1, true, 0, K_UPARROW, 15},   {0, true, 0, K_UPARROW, 14},   {0, false, 0, K_UPARROW, 14},
        {1, true, 15, K_DOWNARROW, 0}, {1, false, 13, K_DOWNARROW, 0}, {1, false, 15, K_UPARROW, 13},
        {1, true, 13, K_DOWNARROW, 14}, {0, true, 14, K_DOWNARROW, 0}, {1, true, 14, K_DOWNARROW, 15},
        {0, true, 3, K_UPARROW, 2},
    };
    for (const cursor_case_t& c : cases) {
        // The window state and the hook have to be set before the page is entered, because
        // entering already checks whether the cursor's row is shown.
        double_windowed = c.windowed;
        menu_video_draw_hook = c.draw_hook ? DoubleHook : nullptr;
        menu_options();
        // Set after menu_options, which may itself move a cursor that stands on a hidden row.
        options_cursor = c.start;
        Doubles_ClearTrace();
        Keys({c.key});
        // Row 15 needs a window, so Up from row 0 reaches 15 in a window and 14 without one. In a
        // window without the draw hook, Up from 15 passes over 14 and lands on 13.
        EXPECT_EQ(options_cursor, c.expected) << c.windowed << c.draw_hook << " from " << c.start;
        EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu1.wav"});
    }
    for (int windowed : {0, 1}) {
        double_windowed = windowed;
        // A cursor left on row 15 by an earlier visit goes back to row 0 when the page is entered
        // without a window; otherwise it would point at a row that is not drawn.
        options_cursor = 15;
        menu_options();
        EXPECT_EQ(options_cursor, windowed ? 15 : 0);
    }
}

TEST_F(SettingsTest, EnterOpensTheRowsPageOrAsks) {
    const std::pair<int, int32_t> opens[] = {{0, MENU_STATE_KEYS}, {13, MENU_STATE_VIDEO}, {14, MENU_STATE_PREFERENCES}};
    for (const auto& [row, state] : opens) {
        // Each pass enters the options page again, since the Enter of the pass before has left it.
        menu_options();
        options_cursor = row;
        menu_enter_sound = 0;
        Keys({K_ENTER});
        EXPECT_EQ(menu_state, state) << row;
        EXPECT_EQ(menu_enter_sound, 1) << row;
    }

    // The console row leaves the menus for the console.
    menu_options();
    options_cursor = 1;
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_NONE);
    // Leaving the menus has to move the key destination too, or typing would still go to a page
    // that is no longer there.
    EXPECT_EQ(key_dest, KEYDEST_CONSOLE);

    for (bool yes : {true, false}) {
        // The queue is emptied for each answer; the text queued by "yes" would otherwise still be
        // there when "no" is checked.
        Cbuf_Clear();
        Doubles_ClearTrace();
        double_query_answer = yes;
        menu_options();
        options_cursor = 2;
        Keys({K_ENTER});
        EXPECT_EQ(Traced("SCR_ModalQuery"), std::vector<std::string>{"SCR_ModalQuery Are you sure you want to reset\nall settings?\n"});
        // The two commands are queued in this order, so the default configuration is applied on
        // top of the reset variables.
        EXPECT_EQ(Pending(), yes ? "resetall\nexec default.cfg\n" : "") << yes;
        EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);
    }

    menu_options();
    Keys({K_ESCAPE});
    EXPECT_EQ(menu_state, MENU_STATE_MAIN);
}

// A program whose modes a command line fixed shows "[locked]" and asks in place of opening the
// mode page; one whose brightness is fixed asks in place of changing it.
TEST_F(SettingsTest, LockedModesAndBrightnessAskAndChangeNothing) {
    double_modes_locked_text = "modes locked";
    double_brightness_locked_text = "brightness locked";
    Cvar_Set("gamma", "0.8");
    menu_options();
    Draw();
    // Row 13 is drawn at y 32 + 8 * 13 = 136, and the label stands in its value column.
    EXPECT_EQ(TextAt(220, 136), "[locked]");
    options_cursor = 13;
    Keys({K_ENTER});
    options_cursor = 5;
    Keys({K_RIGHTARROW});
    EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);
    // The text is still "0.8" and not "0.800000", which shows that the variable was not written at
    // all, not even with the same value.
    EXPECT_EQ(Var("gamma"), "0.8");
    EXPECT_EQ(Traced("SCR_ModalQuery"),
              (std::vector<std::string>{"SCR_ModalQuery modes locked", "SCR_ModalQuery brightness locked"}));

    // The label is decided at each drawing, so clearing the text is enough to make it go away.
    double_modes_locked_text = nullptr;
    Draw();
    EXPECT_EQ(TextAt(220, 136), "");
}

// Without the video layer's hooks the video page draws nothing, takes no keys but Escape, which
// leads back to the options; once installed, the hooks get the page.
TEST_F(SettingsTest, NoVideoHookIsCalledBeforeOneIsInstalled) {
    menu_options();
    options_cursor = 13;
    Keys({K_ENTER});
    ASSERT_EQ(menu_state, MENU_STATE_VIDEO);
    Draw();
    // Both keys arrive while the key hook is null, so this would crash if the page called it
    // unchecked.
    Keys({K_DOWNARROW, K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_VIDEO);
    Keys({K_ESCAPE});
    EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);

    // The hooks are plain function pointers, so their lambdas cannot capture. Statics can be used
    // without a capture, but they keep their values, hence the reset below.
    static std::vector<int> hook_keys;
    static int draws, opens;
    hook_keys.clear();
    draws = opens = 0;
    menu_video_open_hook = [] {
        opens++;
        // With a hook installed the options page leaves entering to it, so the hook has to enter
        // the video page itself or nothing would open.
        M_EnterPage(MENU_STATE_VIDEO);
    };
    menu_video_draw_hook = [] { draws++; };
    menu_video_key_hook = [](int key) { hook_keys.push_back(key); };
    // The options cursor is still on row 13 after the Escape above, so Enter opens the video page
    // again, this time through the hook.
    Keys({K_ENTER});
    Draw();
    Keys({K_ESCAPE});
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(hook_keys, std::vector<int>{K_ESCAPE});
    // Escape now belongs to the key hook. This one only records it, so the page stays open.
    EXPECT_EQ(menu_state, MENU_STATE_VIDEO);
}

TEST_F(SettingsTest, TheOptionsPageDrawsItsRowsAndSliders) {
    Cvar_Set("gamma", "0.5");
    Cvar_Set("viewsize", "30");
    Cvar_Set("m_pitch", "-0.022");
    Cvar_Set("_windowed_mouse", "0");
    menu_options();
    // Row 5 is brightness, drawn at y 32 + 8 * 5 = 72; the last check looks for the cursor on that
    // line.
    options_cursor = 5;
    for (int windowed : {0, 1}) {
        double_windowed = windowed;
        // The window state and the hook change together here, so both optional rows, 14 and 15,
        // appear in the second pass and neither in the first.
        menu_video_draw_hook = windowed ? DoubleHook : nullptr;
        Draw();
        EXPECT_EQ(TextAt(16, 32), "    Customize controls");
        EXPECT_EQ(TextAt(16, 144), windowed ? "     Advanced Settings" : "");
        EXPECT_EQ(TextAt(16, 152), windowed ? "             Use Mouse" : "");
        EXPECT_EQ(TextAt(220, 152), windowed ? "off" : "");
    }
    // Brightness at 0.5: the knob at the right end; screen size at 30: at the left.
    EXPECT_EQ(DrawnAt(212, 72), 128);
    EXPECT_EQ(DrawnAt(300, 72), 130);
    EXPECT_EQ(DrawnAt(220 + 72, 72), 131);
    EXPECT_EQ(DrawnAt(220, 56), 131);
    // Row 11 has no flag of its own: it reads "on" because m_pitch is negative.
    EXPECT_EQ(TextAt(220, 120), "on");
    EXPECT_EQ(Traced("Draw_Pic "), std::vector<std::string>{"Draw_Pic 128 4 gfx/p_option.lmp"});
    EXPECT_EQ(DrawnAt(200, 72), M_BlinkingCursor());
}

TEST_F(SettingsTest, TheKeyPageBindsTheNextKeyAtTheBuffersFront) {
    Key_AssignCommand(K_SPACE, "+jump");
    menu_keys();
    Keys({K_DOWNARROW});
    ASSERT_EQ(keys_cursor, 1);
    Draw();
    EXPECT_EQ(TextAt(16, 56), "jump");
    EXPECT_EQ(TextAt(140, 56), "SPACE");
    EXPECT_EQ(TextAt(140, 48), "???");
    EXPECT_EQ(TextAt(18, 32), "Enter to change, backspace to clear");

    Keys({K_ENTER});
    // From here the next key is taken as the one to bind and does not act on the page.
    EXPECT_EQ(keys_grabbing, 1);
    Draw();
    EXPECT_EQ(TextAt(12, 32), "Press a key or button for this action");
    EXPECT_EQ(DrawnAt(130, 56), '=');
    // Queued first on purpose: the bind must come out ahead of it, so the new binding is in force
    // before any text that was already waiting.
    Cbuf_AddText("echo later\n");
    Doubles_ClearTrace();
    Keys({'k'});
    EXPECT_EQ(keys_grabbing, 0);
    EXPECT_EQ(Pending(), "bind \"k\" \"+jump\"\necho later\n");
    EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu1.wav"});
    Cbuf_RunText();
    // The page shows bindings, not queued text, so the new key appears only after the command has
    // run.
    Draw();
    EXPECT_EQ(TextAt(140, 56), "SPACE or k");
    // "SPACE" fills five cells from x 140 and ends at 180. One cell stays empty, so the "or"
    // starts at 188, in the alternate set, which adds 128 to the code.
    EXPECT_EQ(DrawnAt(148 + 40, 56), 'o' + 128);

    // A third key: the two go first.
    Keys({K_ENTER});
    // A row shows two keys at most. With both taken, Enter unbinds them at once, before the new
    // key is even pressed.
    EXPECT_EQ(Binding(K_SPACE), "");
    EXPECT_EQ(Binding('k'), "");
    EXPECT_EQ(keys_grabbing, 1);
    // The quote key binds by its command name and is drawn as itself.
    Keys({'"'});
    // A bare quote inside the quoted argument would end it early, so the command uses the key's
    // name instead.
    EXPECT_EQ(Pending(), "bind \"QUOTE\" \"+jump\"\n");
    Cbuf_RunText();
    EXPECT_EQ(Binding('"'), "+jump");
    Draw();
    EXPECT_EQ(TextAt(140, 56), "\"");
}

TEST_F(SettingsTest, EscapeAndTheConsoleKeyEndTheGrabAndBindNothing) {
    menu_keys();
    keys_cursor = 1;
    // While grabbing, these two keys only end the grab. Escape therefore needs a second press to
    // leave the page, as checked after the loop.
    for (int key : {int(K_ESCAPE), int('`')}) {
        Keys({K_ENTER, key});
        EXPECT_EQ(keys_grabbing, 0) << key;
        EXPECT_EQ(menu_state, MENU_STATE_KEYS) << key;
        // Nothing may be queued: a bind of either key here would take away the way out of the
        // menus or into the console.
        EXPECT_EQ(Pending(), "") << key;
    }
    Keys({K_ESCAPE});
    EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);
}

// A binding that begins with the row's command counts for it and goes with it.
TEST_F(SettingsTest, BackspaceClearsEveryKeyWhoseBindingBeginsWithTheCommand) {
    Key_AssignCommand('x', "+jumpx");
    Key_AssignCommand(K_SPACE, "+jump");
    Key_AssignCommand('a', "+attack");
    int keys[2];
    // Finds up to two keys. Space comes first although 'x' was bound before it, so the order does
    // not follow the order of binding.
    M_FindKeysForCommand("+jump", keys);
    EXPECT_EQ(keys[0], K_SPACE);
    EXPECT_EQ(keys[1], 'x');
    menu_keys();
    keys_cursor = 1;
    for (int key : {K_BACKSPACE, K_DEL}) {
        // Both bindings are made again on every pass, because the key of the pass before has
        // cleared them.
        Key_AssignCommand(K_SPACE, "+jump");
        Key_AssignCommand('x', "+jumpx");
        Keys({key});
        EXPECT_EQ(Binding(K_SPACE), "") << key;
        EXPECT_EQ(Binding('x'), "") << key;
        // "+attack" does not begin with "+jump", so clearing the row must leave it alone.
        EXPECT_EQ(Binding('a'), "+attack") << key;
    }
    M_FindKeysForCommand("+jump", keys);
    // Both slots are filled even when nothing matches, with -1, so a caller need not set them
    // beforehand.
    EXPECT_EQ(keys[0], -1);
    EXPECT_EQ(keys[1], -1);
}

TEST_F(SettingsTest, TheKeyRowsWrapBothWays) {
    menu_keys();
    Keys({K_UPARROW});
    // There are 18 rows, 0 to 17, so Up from the first lands on 17 and Right, which moves like
    // Down, returns to 0.
    EXPECT_EQ(keys_cursor, 17);
    Keys({K_RIGHTARROW});
    EXPECT_EQ(keys_cursor, 0);
    // From row 0 the first Left wraps to 17, the second goes to 16, and Down leads back to 17.
    Keys({K_LEFTARROW, K_LEFTARROW, K_DOWNARROW});
    EXPECT_EQ(keys_cursor, 17);
    Draw();
    EXPECT_EQ(TextAt(16, 48 + 8 * 17), "center view");
    EXPECT_EQ(TextAt(16, 48 + 8 * 8), "change weapon");
}

// Every preference row both ways: the variables it sets and the text shown before and after.
TEST_F(SettingsTest, EachPreferenceSwitchesItsPresets) {
    // One case is one key press: the variables before it, the text shown, the direction, then the
    // variables and the text after it. Row 2 puts three settings into two variables, so Right
    // leads from off (0, 0) to on (1, 0) to centered (1, 1) and back, and Left goes the other way
    // round.
    struct preference_case_t {
        int row;
        std::vector<std::pair<const char*, const char*>> start;
        int direction;
        const char* shown_before;
        std::vector<std::pair<const char*, const char*>> after;
        const char* shown_after;
    };
    const std::vector<std::pair<const char*, const char*>> kBobbingOn = {
        {"v_kickpitch", "0.6"}, {"v_kickroll", "0.6"}, {"v_kicktime", "0.5"}, {"cl_bob", "0.02"},
        {"cl_bobcycle", "0.6"}, {"cl_bobup", "0.5"},   {"cl_rollangle", "2"}};
    std::vector<std::pair<const char*, const char*>> bobbing_off;
    // The row is about switching bobbing off, so it shows "on" when all seven variables are 0 and
    // "off" when they hold the values above.
    for (const auto& [name, value] : kBobbingOn) bobbing_off.push_back({name, "0"});
    const std::vector<std::pair<const char*, const char*>> kClassic = {
        {"r_waterwarp", "1"}, {"cx_ringblend", "1"}, {"cx_quadblend", "1"},
        {"cx_pentblend", "1"}, {"cx_suitblend", "1"}, {"cx_waterblend", "1"}};
    const std::vector<std::pair<const char*, const char*>> kDeathmatch = {
        {"r_waterwarp", "0"}, {"cx_ringblend", "0"}, {"cx_quadblend", "0.3"},
        {"cx_pentblend", "0.3"}, {"cx_suitblend", "0.3"}, {"cx_waterblend", "0.3"}};
    const std::vector<preference_case_t> cases = {
        {2, {{"crosshair", "0"}, {"cl_crosshaircentered", "0"}}, 1, "off", {{"crosshair", "1"}, {"cl_crosshaircentered", "0"}}, "on"},
        {2, {{"crosshair", "1"}, {"cl_crosshaircentered", "0"}}, 1, "on", {{"crosshair", "1"}, {"cl_crosshaircentered", "1"}}, "centered"},
        {2, {{"crosshair", "1"}, {"cl_crosshaircentered", "1"}}, 1, "centered", {{"crosshair", "0"}, {"cl_crosshaircentered", "0"}}, "off"},
        {2, {{"crosshair", "0"}, {"cl_crosshaircentered", "0"}}, -1, "off", {{"crosshair", "1"}, {"cl_crosshaircentered", "1"}}, "centered"},
        {2, {{"crosshair", "1"}, {"cl_crosshaircentered", "1"}}, -1, "centered", {{"crosshair", "1"}, {"cl_crosshaircentered", "0"}}, "on"},
        {2, {{"crosshair", "1"}, {"cl_crosshaircentered", "0"}}, -1, "on", {{"crosshair", "0"}, {"cl_crosshaircentered", "0"}}, "off"},
        {4, {{"r_truegunangle", "0"}}, 1, "classic", {{"r_truegunangle", "1"}}, "velmora"},
        {4, {{"r_truegunangle", "1"}}, -1, "velmora", {{"r_truegunangle", "0"}}, "classic"},
        {5, kDeathmatch, 1, "deathmatch", kClassic, "classic"},
        {5, kClassic, -1, "classic", kDeathmatch, "deathmatch"},
        {6, kBobbingOn, 1, "off", bobbing_off, "on"},
        {6, bobbing_off, -1, "on", kBobbingOn, "off"},
        {10, {{"cl_keypad", "0"}}, 1, "off", {{"cl_keypad", "1"}}, "on"},
        {10, {{"cl_keypad", "1"}}, -1, "on", {{"cl_keypad", "0"}}, "off"},
        {11, {{"scr_conspeed", "300"}}, 1, "off", {{"scr_conspeed", "9999"}}, "on"},
        {11, {{"scr_conspeed", "5000"}}, -1, "on", {{"scr_conspeed", "300"}}, "off"},
        {12, {{"cx_moveup", "0"}}, -1, "off", {{"cx_moveup", "1"}}, "on"},
        {12, {{"cx_moveup", "1"}}, 1, "on", {{"cx_moveup", "0"}}, "off"},
        {13, {{"ambient_level", "0.3"}}, 1, "on", {{"ambient_level", "0"}}, "off"},
        {13, {{"ambient_level", "0"}}, -1, "off", {{"ambient_level", "0.3"}}, "on"},
        {16, {{"cx_drawfps", "0"}}, 1, "off", {{"cx_drawfps", "1"}}, "on"},
        {16, {{"cx_drawfps", "1"}}, -1, "on", {{"cx_drawfps", "0"}}, "off"},
        {19, {{"in_keymap", "0"}, {"in_keymap", "1"}}, 1, "on", {{"in_keymap", "0"}}, "off"},
        {19, {{"in_keymap", "0"}}, -1, "off", {{"in_keymap", "1"}}, "on"},
    };
    menu_preferences();
    for (const preference_case_t& c : cases) {
        // The values are set in list order, and a name may appear twice: row 19 first sets
        // in_keymap to 0 and then to 1, so the second is a real change whatever the value was
        // before.
        for (const auto& [name, value] : c.start) Cvar_Set(name, value);
        preferences_cursor = c.row;
        Draw();
        // Row r is drawn at y 32 + 8 * r, so row 19 is read at 184. A value between the presets
        // also gets a text: a console speed of 5000 already shows as "on".
        EXPECT_EQ(TextAt(220, 32 + 8 * c.row), c.shown_before) << c.row << " " << c.direction;
        Doubles_ClearTrace();
        Keys({c.direction > 0 ? K_RIGHTARROW : K_LEFTARROW});
        EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu3.wav"});
        // Presets are written as the texts listed, without added decimals, unlike the steps on the
        // options page.
        for (const auto& [name, value] : c.after) EXPECT_EQ(Var(name), value) << c.row << " " << name;
        Draw();
        EXPECT_EQ(TextAt(220, 32 + 8 * c.row), c.shown_after) << c.row << " " << c.direction;
    }

    // With bobbing disabled a frame's bob is 0, not a division by the zero cycle.
    cl.velocity[0] = 320;
    cl.time = 12.3;
    preferences_cursor = 6;
    // The last case of row 6 left bobbing enabled, so this is the value to compare with; the first
    // Enter disables it and the second brings it back.
    float bob_on = V_BobOffset();
    Keys({K_ENTER});
    ASSERT_EQ(Var("cl_bobcycle"), "0");
    EXPECT_EQ(V_BobOffset(), 0.0f);
    Keys({K_ENTER});
    // Exact equality is right here: time, speed and all the variables are the same as at the first
    // call.
    EXPECT_EQ(V_BobOffset(), bob_on);
    // Without this check the comparison above would also pass if the bob were 0 throughout.
    EXPECT_NE(bob_on, 0.0f);
    cl.velocity[0] = 0;
}

// The buffered-mouse row shows the input layer's state and switches its variable; the renderer's
// rows are the renderer's.
TEST_F(SettingsTest, TheMouseAndRendererRowsAskTheirOwners) {
    menu_preferences();
    preferences_cursor = 18;
    // Only the input layer's answer differs between the passes. The variable is 0 at both
    // drawings, so the text shown can come only from that answer.
    for (bool smoothing : {false, true}) {
        double_mouse_smoothing = smoothing;
        Cvar_Set("m_directinput", "0");
        Keys({K_ENTER});
        EXPECT_EQ(Var("m_directinput"), "1");
        Keys({K_LEFTARROW});
        EXPECT_EQ(Var("m_directinput"), "0");
        Draw();
        EXPECT_EQ(TextAt(220, 176), smoothing ? "on" : "off");
    }
    EXPECT_EQ(TextAt(16, 176).substr(0, 23), "     directinput mouse ");
    // For these rows the page hands the row number and the direction, -1 or 1, to the renderer and
    // also shows whatever text the renderer gives back.
    for (int row : {3, 14, 15}) {
        preferences_cursor = row;
        Doubles_ClearTrace();
        Keys({K_LEFTARROW, K_RIGHTARROW});
        EXPECT_EQ(Traced("R_ChangePreference"), (std::vector<std::string>{"R_ChangePreference " + std::to_string(row) + " -1",
                                                                         "R_ChangePreference " + std::to_string(row) + " 1"}));
        Draw();
        EXPECT_EQ(TextAt(220, 32 + 8 * row), "renderer row " + std::to_string(row));
    }
    Draw();
    // The headings take up rows of their own, row 0 at y 32 and row 8 at y 96, while row 7 at y 88
    // stays blank.
    EXPECT_EQ(TextAt(120, 32), "view setup");
    EXPECT_EQ(TextAt(124, 96), "interface");
    EXPECT_EQ(TextAt(16, 88), "");
}

TEST_F(SettingsTest, ThePreferencesCursorPassesTheEmptyRows) {
    // Each case holds the start row, the key and the row reached. The rows 7 to 9 and 17 cannot be
    // chosen, so Down goes from 6 to 10 and from 16 to 18, and Down from 19 wraps to row 2, past
    // the heading. Even a cursor placed on row 0 finds its way out: Up takes it to 19.
    const int cases[][3] = {
        {2, K_UPARROW, 19}, {6, K_DOWNARROW, 10}, {10, K_UPARROW, 6},  {16, K_DOWNARROW, 18},
        {18, K_UPARROW, 16}, {19, K_DOWNARROW, 2}, {13, K_DOWNARROW, 14}, {0, K_UPARROW, 19},
    };
    menu_preferences();
    for (const auto& c : cases) {
        preferences_cursor = c[0];
        Keys({c[1]});
        EXPECT_EQ(preferences_cursor, c[2]) << c[0];
    }
    Keys({K_ESCAPE});
    EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);
}
} // namespace
