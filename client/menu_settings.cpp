/*
 * Runs the options, key-binding, preferences and video menu pages. Console variables and the key
 * table hold the settings: the draw functions read them afresh, and the key functions turn a key
 * press into a cursor move, a variable change or a queued console command. What the pages keep
 * themselves is a cursor for each list and the flag that the next key is to be bound. Row numbers
 * tie it together, so the label tables, the drawing, the value switches and the cursor skipping
 * must agree on them.
 */
#include "client/menu_settings.h"

#include <cstdio>
#include <cstring>

#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "devices/input.h"
#include "render/renderer.h"
#include "render/screen.h"

int32_t options_cursor;
int32_t keys_cursor;
int32_t keys_grabbing;
// Starts past rows 0 and 1, which hold no setting.
int32_t preferences_cursor = PREFERENCES_FIRST_ROW;

// The order is the row order of the key page, as keys_cursor indexes this table. Each command is
// both the text written into a bind line and the prefix searched for in existing bindings. No
// entry here is a prefix of another, so clearing one row leaves the other rows' keys alone.
const key_action_entry_t key_actions[KEY_ACTION_COUNT] = {
    {"+attack", "attack"},         {"+jump", "jump"},           {"+forward", "move forward"},
    {"+back", "move back"},        {"+moveleft", "move left"},  {"+moveright", "move right"},
    {"+moveup", "swim up"},        {"+movedown", "swim down"},  {"impulse 10", "change weapon"},
    {"+speed", "run"},             {"+left", "turn left"},      {"+right", "turn right"},
    {"+lookup", "look up"},        {"+lookdown", "look down"},  {"+mlook", "mouse look"},
    {"+klook", "keyboard look"},   {"+strafe", "sidestep"},     {"centerview", "center view"},
};

namespace {
// Labels of 22 characters starting at x 16 end at 192, which leaves room for the cursor at 200. A
// slider at 220 puts its left end at 212, just clear of the cursor.
constexpr int kValueX = 220;
constexpr int kCursorX = 200;
// These must match the positions in kOptionLabels; the mouse row is also case 15 in
// M_AdjustOption.
constexpr int kVideoRow = 13;
constexpr int kAdvancedRow = 14;
constexpr int kMouseRow = 15;

// Indexed by row. The leading blanks pad each label to the same width, so that they end in line
// before the cursor column.
const char* const kOptionLabels[OPTIONS_ROWS] = {
    "    Customize controls", "         Go to console", "     Reset to defaults", "           Screen size",
    "         Field of view", "            Brightness", "           Mouse Speed", "       CD Music Volume",
    "          Sound Volume", "            Always Run", "            Mouse Look", "          Invert Mouse",
    "            Lookspring", "         Video Options", "     Advanced Settings", "             Use Mouse",
};

// Indexed by row. A null entry is a row without a setting: M_Preferences_Draw leaves it out and
// M_Preferences_Key steps over it with row numbers of its own, so a change of the gaps has to be
// made in both places.
const char* const kPreferenceLabels[PREFERENCES_LAST_ROW + 1] = {
    nullptr,
    nullptr,
    "     crosshair      ",
    "     draw weapon    ",
    "     weapon style   ",
    "     view blends    ",
    "     disable bobbing",
    nullptr,
    nullptr,
    nullptr,
    "     keypad binding ",
    "     fast console   ",
    "     jump is moveup ",
    "     ambient sound  ",
    "     vsync          ",
    "     max frames/sec ",
    "     show framerate ",
    nullptr,
    "     directinput mouse ",
    "     keyboard automap",
};

// The bobbing and kick variables with their values while bobbing is on.
constexpr struct {
    const char* name;
    const char* on;
} kBobbing[] = {
    {"v_kickpitch", "0.6"}, {"v_kickroll", "0.6"}, {"v_kicktime", "0.5"}, {"cl_bob", "0.02"},
    {"cl_bobcycle", "0.6"}, {"cl_bobup", "0.5"},   {"cl_rollangle", "2"},
};

// Decides drawing only. M_Options_Key tests the same two conditions itself when it moves the
// cursor.
bool RowShown(int row) {
    if (row == kAdvancedRow) return menu_video_draw_hook != nullptr;
    if (row == kMouseRow) return VID_IsWindowed() != 0;
    return true;
}

float Value(const char* name) { return Cvar_ValueOf(name); }
const char* OnOff(bool on) { return on ? "on" : "off"; }

// A number limited to lo..hi; a variable holding no number starts again at lo.
float Limited(float value, float lo, float hi) {
    // The negated test also catches NaN, for which every ordered comparison is false; "value < lo"
    // would let it pass both tests and be returned.
    if (!(value >= lo)) return lo;
    return value > hi ? hi : value;
}

void SetLimited(const char* name, float value, float lo, float hi) { Cvar_SetFloat(name, Limited(value, lo, hi)); }
// Any value other than 0 counts as on, so 0.5 turns to 0 and not to 1.
void ToggleFloat(const char* name) { Cvar_SetFloat(name, Value(name) == 0 ? 1.0f : 0.0f); }
void ToggleText(const char* name) { Cvar_Set(name, Value(name) != 0 ? "0" : "1"); }

void SetSpeeds(float forward, float side, float up) {
    Cvar_SetFloat("cl_forwardspeed", forward);
    Cvar_SetFloat("cl_backspeed", forward);
    Cvar_SetFloat("cl_sidespeed", side);
    Cvar_SetFloat("cl_upspeed", up);
}

// The state is worked out from the speeds, not stored. The up speed is tested first because
// "maximum" sets the forward speed above 200 too: 999/999 is maximum, 400 forward with 200 up is
// on, 200 with 200 is off.
const char* AlwaysRunText() {
    if (Value("cl_upspeed") > 200) return "maximum";
    return Value("cl_forwardspeed") > 200 ? "on" : "off";
}

// 0 off, 1 on, 2 centered.
int CrosshairState() {
    // A crosshair of 0 wins, whatever the centering variable says.
    if (Value("crosshair") == 0) return 0;
    return Value("cl_crosshaircentered") != 0 ? 2 : 1;
}

void SetCrosshairState(int state) {
    Cvar_Set("crosshair", state == 0 ? "0" : "1");
    Cvar_Set("cl_crosshaircentered", state == 2 ? "1" : "0");
}

// One variable stands for the whole preset: SetBlends gives it 1 for classic and 0.3 otherwise.
bool BlendsClassic() { return Value("cx_suitblend") >= 1; }

void SetBlends(bool classic) {
    // Two of the variables are switched fully off outside classic, while the other four drop to
    // 0.3.
    const char* full = classic ? "1" : "0";
    const char* faint = classic ? "1" : "0.3";
    Cvar_Set("r_waterwarp", full);
    Cvar_Set("cx_ringblend", full);
    for (const char* name : {"cx_quadblend", "cx_pentblend", "cx_suitblend", "cx_waterblend"}) Cvar_Set(name, faint);
}

void ToggleBobbing() {
    // cl_rollangle decides for all the variables in kBobbing, so its "on" value must not be 0 or
    // the toggle could never switch back off. Values the player set by hand are replaced by those
    // of the table.
    bool bobbing = Value("cl_rollangle") != 0;
    for (const auto& v : kBobbing) Cvar_Set(v.name, bobbing ? "0" : v.on);
}

// The row numbers must match the cases of M_TogglePreference. Rows 3, 14 and 15 reach the default
// and get their text from the renderer, which also changes them.
const char* PreferenceValue(int row) {
    switch (row) {
    case 2: {
        static const char* const kCrosshair[] = {"off", "on", "centered"};
        return kCrosshair[CrosshairState()];
    }
    case 4: return Value("r_truegunangle") != 0 ? "velmora" : "classic";
    case 5: return BlendsClassic() ? "classic" : "deathmatch";
    // Reversed because the label reads "disable bobbing": a roll angle of 0 means the setting is
    // on.
    case 6: return Value("cl_rollangle") != 0 ? "off" : "on";
    case 10: return OnOff(Value("cl_keypad") != 0);
    // The toggle writes 300 or 9999, and 5000 parts the two; a speed set by hand falls on one side
    // or the other.
    case 11: return OnOff(Value("scr_conspeed") >= 5000);
    case 12: return OnOff(Value("cx_moveup") != 0);
    case 13: return OnOff(Value("ambient_level") != 0);
    case 16: return OnOff(Value("cx_drawfps") != 0);
    // This row and the next ask for the state in effect, while M_TogglePreference writes
    // variables, so the text follows what the input code reports.
    case 18: return OnOff(IN_MouseSmoothingActive());
    case 19: return OnOff(Key_InternationalActive() != 0);
    default: return R_PreferenceValue(row);
    }
}

void AskResetAll() {
    if (!SCR_ModalQuery("Are you sure you want to reset\nall settings?\n", 0)) return;
    // The order matters: default.cfg runs on top of the reset values.
    Cbuf_AddText("resetall\n");
    Cbuf_AddText("exec default.cfg\n");
}

void OpenVideoUnlessLocked() {
    // A non-null text means the modes are locked and says why. It is shown as a query whose answer
    // is ignored, and the page stays closed.
    if (const char* why = VID_ModesLockedText()) {
        SCR_ModalQuery(why, 0);
        return;
    }
    menu_video();
}
} // namespace

void menu_options() {
    M_EnterPage(MENU_STATE_OPTIONS);
    // The cursor may have been left on the mouse row in windowed mode; outside it that row isn't
    // drawn, yet Enter would still change its setting.
    if (options_cursor == kMouseRow && !VID_IsWindowed()) options_cursor = 0;
}

void menu_keys() { M_EnterPage(MENU_STATE_KEYS); }

void menu_preferences() { M_EnterPage(MENU_STATE_PREFERENCES); }

void menu_video() {
    // With the hook set, entering the page is left to it entirely.
    if (menu_video_open_hook) menu_video_open_hook();
    else M_EnterPage(MENU_STATE_VIDEO);
}

void M_DrawSlider(int x, int y, float fraction) {
    // Keeps the knob on the track of ten 8-unit cells: 0 puts it at x, 0.5 at x + 36 and 1 at x +
    // 72, the last cell. Variables set from the console can lie outside the slider's range.
    fraction = Limited(fraction, 0, 1);
    M_DrawChar(x - 8, y, 128);
    for (int i = 0; i < 10; i++) M_DrawChar(x + 8 * i, y, 129);
    M_DrawChar(x + 80, y, 130);
    M_DrawChar(x + static_cast<int>(fraction * 72), y, 131);
}

void M_DrawOnOff(int x, int y, int flag) { M_PrintHighlight(x, y, OnOff(flag != 0)); }

// Options.

void M_Options_Draw() {
    M_DrawPlaqueAndTitle("gfx/p_option.lmp");
    for (int row = 0; row < OPTIONS_ROWS; row++)
        if (RowShown(row)) M_PrintHighlight(16, 32 + 8 * row, kOptionLabels[row]);

    auto y = [](int row) { return 32 + 8 * row; };
    // Each fraction is (value - lowest) / range and must match the limits in M_AdjustOption. A
    // viewsize of 75 gives 45 / 90, the middle of the slider.
    M_DrawSlider(kValueX, y(3), (Value("viewsize") - 30) / 90);
    M_DrawSlider(kValueX, y(4), (Value("fov") - 90) / 20);
    // Runs backwards, as a lower value lies farther right: 1 gives 0, 0.75 gives 0.5 and 0.5 gives
    // 1.
    M_DrawSlider(kValueX, y(5), (1 - Value(R_BrightnessVariable())) * 2);
    M_DrawSlider(kValueX, y(6), (Value("sensitivity") - 1) / 20);
    M_DrawSlider(kValueX, y(7), Value("bgmvolume"));
    M_DrawSlider(kValueX, y(8), Value("volume"));
    M_PrintHighlight(kValueX, y(9), AlwaysRunText());
    M_DrawOnOff(kValueX, y(10), Value("freelook") != 0);
    M_DrawOnOff(kValueX, y(11), Value("m_pitch") < 0);
    M_DrawOnOff(kValueX, y(12), Value("lookspring") != 0);
    if (VID_ModesLockedText()) M_PrintHighlight(kValueX, y(kVideoRow), "[locked]");
    if (RowShown(kMouseRow)) M_DrawOnOff(kValueX, y(kMouseRow), Value("_windowed_mouse") != 0);

    M_DrawChar(kCursorX, y(options_cursor), M_BlinkingCursor());
}

// Changes the setting under the cursor; direction is 1 or -1. Switches ignore it and flip either
// way. Rows that hold no value reach the default and change nothing.
void M_AdjustOption(int direction) {
    M_SoundChange();
    const float d = static_cast<float>(direction);
    switch (options_cursor) {
    case 3: SetLimited("viewsize", Value("viewsize") + 10 * d, 30, 120); break;
    case 4: SetLimited("fov", Value("fov") + d, 90, 110); break;
    case 5:
        if (const char* why = R_BrightnessLockedText()) {
            SCR_ModalQuery(why, 0);
            break;
        }
        // The step is subtracted to match the reversed slider: Right takes 0.8 to 0.75.
        SetLimited(R_BrightnessVariable(), Value(R_BrightnessVariable()) - 0.05f * d, 0.5f, 1);
        break;
    case 6: SetLimited("sensitivity", Value("sensitivity") + d, 1, 21); break;
    // The step covers the whole range, so a press lands on 0 or 1: from 0.5, Right gives 1 and
    // Left gives 0.
    case 7: SetLimited("bgmvolume", Value("bgmvolume") + d, 0, 1); break;
    case 8: SetLimited("volume", Value("volume") + 0.1f * d, 0, 1); break;
    case 9: {
        // Off, on and maximum in turn, whichever way.
        const char* now = AlwaysRunText();
        if (std::strcmp(now, "maximum") == 0) SetSpeeds(200, 350, 200);
        else if (std::strcmp(now, "on") == 0) SetSpeeds(999, 999, 999);
        else SetSpeeds(400, 350, 200);
        break;
    }
    case 10: ToggleFloat("freelook"); break;
    // Only the sign flips, so the size of the player's pitch scale is kept.
    case 11: Cvar_SetFloat("m_pitch", -Value("m_pitch")); break;
    case 12: ToggleFloat("lookspring"); break;
    case 15: ToggleFloat("_windowed_mouse"); break;
    default: break;
    }
}

void M_Options_Key(int key, int) {
    // Remembered for the end of the function, where the direction decides on which side of a
    // hidden row the cursor comes out.
    bool up = key == K_UPARROW;
    switch (key) {
    case K_ENTER:
        menu_enter_sound = 1;
        switch (options_cursor) {
        case 0: menu_keys(); break;
        case 1:
            menu_state = MENU_STATE_NONE;
            toggleconsole();
            break;
        case 2: AskResetAll(); break;
        case kVideoRow: OpenVideoUnlessLocked(); break;
        case kAdvancedRow: menu_preferences(); break;
        // On a row with a value, Enter does the same as Right.
        default: M_AdjustOption(1); break;
        }
        return;
    case K_ESCAPE: menu_main(); break;
    case K_UPARROW:
        M_SoundMove();
        if (--options_cursor < 0) {
            options_cursor = VID_IsWindowed() ? kMouseRow : kAdvancedRow;
            return;
        }
        break;
    case K_DOWNARROW:
        M_SoundMove();
        if (++options_cursor >= OPTIONS_ROWS) {
            options_cursor = 0;
            return;
        }
        break;
    case K_LEFTARROW: M_AdjustOption(-1); break;
    case K_RIGHTARROW: M_AdjustOption(1); break;
    default: return;
    }
    if (options_cursor == kAdvancedRow && !menu_video_draw_hook) options_cursor = up ? kVideoRow : 0;
    // Outside windowed mode, Down from row 14 arrives here on the hidden row 15 and goes on to 0.
    if (options_cursor == kMouseRow && !VID_IsWindowed()) options_cursor = up ? kAdvancedRow : 0;
}

// Key bindings.

void M_FindKeysForCommand(const char* command, int keys[2]) {
    // Keys fill from the front, so keys[0] of -1 means none is bound, and keys[1] other than -1
    // means at least two are.
    keys[0] = keys[1] = -1;
    size_t length = std::strlen(command);
    int found = 0;
    for (int key = 0; key < KEY_CODE_COUNT && found < 2; key++) {
        const char* binding = key_bound_commands[key];
        // A prefix is enough: "+jumpx" counts for "+jump", as "impulse 100" does for "impulse 10".
        if (binding && binding[0] && std::strncmp(binding, command, length) == 0) keys[found++] = key;
    }
}

// Unlike M_FindKeysForCommand this doesn't stop after two keys. It too matches by prefix, so a
// longer command that begins with this text loses its key as well.
void M_UnbindCommand(const char* command) {
    size_t length = std::strlen(command);
    for (int key = 0; key < KEY_CODE_COUNT; key++) {
        const char* binding = key_bound_commands[key];
        if (binding && binding[0] && std::strncmp(binding, command, length) == 0) Key_AssignCommand(key, "");
    }
}

void M_Keys_Draw() {
    M_DrawPlaqueAndTitle("gfx/ttl_cstm.lmp", false);
    if (keys_grabbing) M_PrintHighlight(12, 32, "Press a key or button for this action");
    else M_PrintHighlight(18, 32, "Enter to change, backspace to clear");

    for (int row = 0; row < KEY_ACTION_COUNT; row++) {
        int y = 48 + 8 * row;
        M_PrintHighlight(16, y, key_actions[row].label);
        int keys[2];
        M_FindKeysForCommand(key_actions[row].command, keys);
        if (keys[0] == -1) {
            M_PrintHighlight(140, y, "???");
            continue;
        }
        // The name of a one-character key lives in a buffer the next call overwrites.
        char first[32];
        std::snprintf(first, sizeof(first), "%s", Key_NameOfKey(keys[0]));
        M_PrintHighlight(140, y, first);
        if (keys[1] == -1) continue;
        // Measured on the copy, which may be cut to 31 characters. A name of 5 characters ends at
        // 180; the shift of 40 puts "or" at 188 and the second name at 212, with one blank cell
        // before each.
        int shift = 8 * static_cast<int>(std::strlen(first));
        M_PrintHighlight(148 + shift, y, "or");
        M_PrintHighlight(172 + shift, y, Key_NameOfKey(keys[1]));
    }
    M_DrawChar(130, 48 + 8 * keys_cursor, keys_grabbing ? '=' : M_BlinkingCursor());
}

// Works in two modes: while keys_grabbing is set the key is taken as the one to bind, otherwise it
// moves the cursor or edits the row.
void M_Keys_Key(int key, int character) {
    const char* command = key_actions[keys_cursor].command;
    if (keys_grabbing) {
        M_SoundMove();
        // Cleared before the key is looked at, so a cancelled grab ends the mode too.
        keys_grabbing = 0;
        // Escape and the backquote cancel and can't be bound here. The character is tested as well
        // as the key, for a key that types a backquote under another code.
        if (key == K_ESCAPE || key == '`' || character == '`') return;
        char line[128];
        // The binding is made by the bind command, put ahead of text already queued, while
        // M_UnbindCommand changes the key table directly.
        std::snprintf(line, sizeof(line), "bind \"%s\" \"%s\"\n", Key_CommandNameOfKey(key), command);
        Cbuf_InsertTextFront(line);
        return;
    }
    switch (key) {
    case K_ENTER: {
        M_SoundEnter();
        int keys[2];
        M_FindKeysForCommand(command, keys);
        // The page shows two keys for an action. With one bound, the new key joins it; with two or
        // more, all are cleared first and the new key stands alone. This happens before the grab,
        // so cancelling doesn't bring them back.
        if (keys[1] != -1) M_UnbindCommand(command);
        keys_grabbing = 1;
        break;
    }
    case K_BACKSPACE:
    case K_DEL:
        M_SoundEnter();
        M_UnbindCommand(command);
        break;
    case K_ESCAPE: menu_options(); break;
    case K_UPARROW:
    case K_LEFTARROW:
        M_SoundMove();
        keys_cursor = M_StepCursor(keys_cursor, -1, KEY_ACTION_COUNT);
        break;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        M_SoundMove();
        keys_cursor = M_StepCursor(keys_cursor, 1, KEY_ACTION_COUNT);
        break;
    default: break;
    }
}

// Preferences.

void M_Preferences_Draw() {
    M_DrawPlaqueAndTitle("gfx/p_option.lmp");
    // Centers the text on a width of 320: 10 characters of 8 give x 120. The headings stand at the
    // height of rows 0 and 8, which have no label.
    M_PrintPlain((320 - 8 * 10) / 2, 32, "view setup");
    M_PrintPlain((320 - 8 * 9) / 2, 96, "interface");
    for (int row = PREFERENCES_FIRST_ROW; row <= PREFERENCES_LAST_ROW; row++) {
        if (!kPreferenceLabels[row]) continue;
        M_PrintHighlight(16, 32 + 8 * row, kPreferenceLabels[row]);
        M_PrintHighlight(kValueX, 32 + 8 * row, PreferenceValue(row));
    }
    M_DrawChar(kCursorX, 32 + 8 * preferences_cursor, M_BlinkingCursor());
}

void M_TogglePreference(int direction) {
    M_SoundChange();
    switch (preferences_cursor) {
    // Adding 2 modulo 3 steps back without going negative: Left takes off (0) to centered (2), and
    // centered to on (1).
    case 2: SetCrosshairState((CrosshairState() + (direction < 0 ? 2 : 1)) % 3); break;
    case 4: ToggleText("r_truegunangle"); break;
    case 5: SetBlends(!BlendsClassic()); break;
    case 6: ToggleBobbing(); break;
    case 10: ToggleText("cl_keypad"); break;
    case 11: Cvar_Set("scr_conspeed", Value("scr_conspeed") >= 5000 ? "300" : "9999"); break;
    case 12: ToggleText("cx_moveup"); break;
    // Switching back on gives 0.3, not the level that was set before.
    case 13: Cvar_Set("ambient_level", Value("ambient_level") != 0 ? "0" : "0.3"); break;
    case 16: ToggleText("cx_drawfps"); break;
    case 18: ToggleText("m_directinput"); break;
    case 19: ToggleText("in_keymap"); break;
    // The renderer owns these three settings and gets the direction, as they may have more than
    // two values.
    case 3:
    case 14:
    case 15: R_ChangePreference(preferences_cursor, direction); break;
    default: break;
    }
}

void M_Preferences_Key(int key, int) {
    bool up = key == K_UPARROW;
    switch (key) {
    case K_ENTER:
        menu_enter_sound = 1;
        M_TogglePreference(1);
        break;
    case K_ESCAPE: menu_options(); break;
    case K_LEFTARROW: M_TogglePreference(-1); break;
    case K_RIGHTARROW: M_TogglePreference(1); break;
    case K_UPARROW:
        M_SoundMove();
        if (--preferences_cursor < 0) {
            preferences_cursor = PREFERENCES_LAST_ROW;
            return;
        }
        break;
    case K_DOWNARROW:
        M_SoundMove();
        if (++preferences_cursor > PREFERENCES_LAST_ROW) {
            preferences_cursor = PREFERENCES_FIRST_ROW;
            return;
        }
        break;
    default: return;
    }
    // Past the rows that hold no setting.
    int& c = preferences_cursor;
    // Must match the null labels. Up from row 2 gives 1 and wraps to 19 here. Down from 6 gives 7
    // and goes on to 10, Up from 10 gives 9 and goes back to 6, and 17 is stepped over between 16
    // and 18.
    if (c < PREFERENCES_FIRST_ROW) c = up ? PREFERENCES_LAST_ROW : PREFERENCES_FIRST_ROW;
    else if (c >= 7 && c <= 9) c = up ? 6 : 10;
    else if (c == 17) c = up ? 16 : 18;
}

// Video: the video layer's own page.

void M_Video_Draw() {
    if (menu_video_draw_hook) menu_video_draw_hook();
}

void M_Video_Key(int key, int) {
    // A set hook gets Escape like any other key, so leaving the page is then up to it. The typed
    // character isn't passed on.
    if (menu_video_key_hook) menu_video_key_hook(key);
    // Without the layer's page nothing else would lead out.
    else if (key == K_ESCAPE) menu_options();
}
