// Key events, bindings and line editing.
#pragma once

#include <cstdint>

enum : int32_t { KEYDEST_GAME = 0, KEYDEST_CONSOLE = 1, KEYDEST_CHAT = 2, KEYDEST_MENU = 3 };

extern int32_t key_dest;

void Key_Setup();
