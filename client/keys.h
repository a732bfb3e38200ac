// Key events, bindings and line editing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/cmd.h"
#include "core/cvar.h"

enum : int32_t { KEYDEST_GAME = 0, KEYDEST_CONSOLE = 1, KEYDEST_CHAT = 2, KEYDEST_MENU = 3 };

extern int32_t key_dest;

constexpr int KEY_CODE_COUNT = 256;
constexpr int KEY_CONSOLE_LINES = 32;
constexpr int KEY_LINE_SIZE = 256;
constexpr int KEY_LINE_LIMIT = 255; // characters are added while the cursor is below this
constexpr int CHAT_TEXT_SIZE = 48;  // 44 characters at most, 42 for team chat
constexpr int CHAT_TEXT_LIMIT = 44;
constexpr int CHAT_TEAM_TEXT_LIMIT = 42;

// Key numbers: printable characters are their own (lower-case) codes.
enum : int {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKSPACE = 127,
    K_CAPSLOCK = 128,
    K_PRINTSCR = 129,
    K_SCRLCK = 130,
    K_PAUSE = 131,
    K_UPARROW = 132,
    K_DOWNARROW = 133,
    K_LEFTARROW = 134,
    K_RIGHTARROW = 135,
    K_ALT = 136,
    K_LALT = 137,
    K_RALT = 138,
    K_CTRL = 139,
    K_LCTRL = 140,
    K_RCTRL = 141,
    K_SHIFT = 142,
    K_LSHIFT = 143,
    K_RSHIFT = 144,
    K_F1 = 145,
    K_F12 = 156,
    K_INS = 157,
    K_DEL = 158,
    K_PGDN = 159,
    K_PGUP = 160,
    K_HOME = 161,
    K_END = 162,
    K_WINKEY = 163,
    K_LWINKEY = 164,
    K_RWINKEY = 165,
    K_POPUPMENU = 166,
    K_KP_NUMLOCK = 167,
    K_KP_SLASH = 168,
    K_KP_STAR = 169,
    K_KP_MINUS = 170,
    K_KP_HOME = 171,
    K_KP_UPARROW = 172,
    K_KP_PGUP = 173,
    K_KP_PLUS = 174,
    K_KP_LEFTARROW = 175,
    K_KP_5 = 176,
    K_KP_RIGHTARROW = 177,
    K_KP_END = 178,
    K_KP_DOWNARROW = 179,
    K_KP_PGDN = 180,
    K_KP_ENTER = 181,
    K_KP_INS = 182,
    K_KP_DEL = 183,
    K_MOUSE1 = 200,
    K_MOUSE5 = 204,
    K_MOUSE8 = 207,
    K_JOY1 = 208,
    K_AUX1 = 212,
    K_MWHEELUP = 244,
    K_MWHEELDOWN = 245,
};

struct key_name_entry_t {
    const char* name;
    int number;
};

// The console input lines (each begins with the prompt ']'), the one being edited, the history
// position and the cursor in the edited line.
extern char console_lines[KEY_CONSOLE_LINES][KEY_LINE_SIZE];
extern int32_t console_edit_slot;
extern int32_t console_history_slot;
extern int32_t console_cursor;
// The chat line and whether it goes to the team.
extern char chat_text[CHAT_TEXT_SIZE];
extern int32_t chat_length;
extern int32_t chat_to_team;

extern char* key_bound_commands[KEY_CODE_COUNT];
extern int32_t key_down[KEY_CODE_COUNT];
extern int32_t key_repeat_count[KEY_CODE_COUNT];
// Incremented on every key event; while the result is not positive the event is swallowed (the
// modal query sets it to -1 to take the next key).
extern int32_t key_grab_count;
extern int32_t last_key_pressed;
extern int32_t shift_held;
extern int32_t glyph_mode;
extern int32_t high_bit_mode;
extern int32_t international_keymap;
extern uint8_t key_shifted[KEY_CODE_COUNT];

extern cvar_rec_t cl_bindprotect;
// The input start-up's (devices/input.cpp).
extern cvar_rec_t cl_keypad;
extern cvar_rec_t in_keymap;

void Key_Setup();
void Key_HandleKey(int key, int character, int down);
void Key_ResetAll();
void Key_KeymapChanged();
int Key_InternationalActive();
int Key_NumberOfName(const char* text);
const char* Key_NameOfKey(int number);
// The key's name as command text writes it: the '"' key is "QUOTE", whose own name would end the
// quotes it stands in.
const char* Key_CommandNameOfKey(int number);
// A binding from a remote origin (a server's or demo's line) keeps that origin for its key until
// the key is bound again; config.cfg keeps the key's last local binding.
void Key_AssignCommand(int number, const char* text, cmd_source_t origin = CMD_SOURCE_LOCAL);
void Key_SaveBindings(FILE* file);
void Key_EditConsoleLine(int key, int character);
void Key_EditChatLine(int key, int character);
