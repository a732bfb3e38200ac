// The settings pages: options (sliders, switches, the reset), the key-binding page with its 18
// game actions, the preferences page of view and interface presets, and the video page that
// hands its drawing and keys to the video layer.
#pragma once

#include <cstdint>

constexpr int OPTIONS_ROWS = 16;
constexpr int KEY_ACTION_COUNT = 18;
constexpr int PREFERENCES_FIRST_ROW = 2;
constexpr int PREFERENCES_LAST_ROW = 19;

struct key_action_entry_t {
    const char* command;
    const char* label;
};

extern const key_action_entry_t key_actions[KEY_ACTION_COUNT];

extern int32_t options_cursor;
extern int32_t keys_cursor;
// The next key that reaches the key page is bound to the row's command.
extern int32_t keys_grabbing;
extern int32_t preferences_cursor;

// menu_options and menu_video are declared with the framework (the video layer calls them).
void menu_keys();
void menu_preferences();

// A slider at (x, y) in menu coordinates with its knob at `fraction` (limited to 0..1).
void M_DrawSlider(int x, int y, float fraction);
// "on" or "off" in the alternate set.
void M_DrawOnOff(int x, int y, int flag);

// The first two keys, in key order, whose binding begins with the command's text (-1 when absent).
void M_FindKeysForCommand(const char* command, int keys[2]);
// Clears every key whose binding begins with the command's text.
void M_UnbindCommand(const char* command);

void M_Options_Draw();
void M_Options_Key(int key, int character);
void M_AdjustOption(int direction);
void M_Keys_Draw();
void M_Keys_Key(int key, int character);
void M_Preferences_Draw();
void M_Preferences_Key(int key, int character);
void M_TogglePreference(int direction);
void M_Video_Draw();
void M_Video_Key(int key, int character);
