#include "client/keys.h"

int32_t key_dest;
char console_lines[KEY_CONSOLE_LINES][KEY_LINE_SIZE];
int32_t console_edit_slot;
int32_t console_cursor;
char chat_text[CHAT_TEXT_SIZE];
int32_t chat_length;
int32_t chat_to_team;

void Key_Setup() {}
void Key_HandleKey(int, int, int) {}
void Key_KeymapChanged() {}
