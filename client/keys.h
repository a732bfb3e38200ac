// Key events, bindings and line editing.
#pragma once

#include <cstdint>

enum : int32_t { KEYDEST_GAME = 0, KEYDEST_CONSOLE = 1, KEYDEST_CHAT = 2, KEYDEST_MENU = 3 };

extern int32_t key_dest;

constexpr int KEY_CONSOLE_LINES = 32;
constexpr int KEY_LINE_SIZE = 256;
constexpr int CHAT_TEXT_SIZE = 48; // 44 characters at most, 42 for team chat

// The console input lines (each begins with the prompt ']'), the one being edited and the
// cursor in it.
extern char console_lines[KEY_CONSOLE_LINES][KEY_LINE_SIZE];
extern int32_t console_edit_slot;
extern int32_t console_cursor;
// The chat line and whether it goes to the team.
extern char chat_text[CHAT_TEXT_SIZE];
extern int32_t chat_length;
extern int32_t chat_to_team;

void Key_Setup();
// One key event (keyboard, mouse buttons and wheel, joystick buttons).
void Key_HandleKey(int key, int character, int down);
// Change handler of "in_keymap".
void Key_KeymapChanged();
