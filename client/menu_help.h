// The help and about pages, and the page that asks before the program quits.
#pragma once

#include <cstdint>

constexpr int HELP_PAGE_COUNT = 7; // 0 the about page, 1..6 the help pictures

extern int32_t help_page;
// Whether the quit page was opened over another page (then drawn under it and gone back to).
extern int32_t quit_over_menu;
extern int32_t quit_previous_state;

// The "help" command: the about page.
void menu_help();
void M_Help_Draw();
void M_Help_Key(int key, int character);
void M_Quit_Draw();
void M_Quit_Key(int key, int character);
