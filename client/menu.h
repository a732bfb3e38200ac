// The menu framework.
#pragma once

#include <cstdint>

constexpr int MENU_FAILURE_TEXT_SIZE = 32;

// The menu page shown.
extern int32_t menu_state;
// Set by the pages that issue a "connect": a failed connect gives the keys back to the menu at
// menu_return_state and leaves its reason in menu_failure_text.
extern int32_t menu_return_on_error;
extern int32_t menu_return_state;
extern char menu_failure_text[MENU_FAILURE_TEXT_SIZE];

// Opens the main menu page.
void menu_main();

void M_SetupMenus();
// Opens the quit page.
void menu_quit();
// Whether the quit page can ask the player to confirm; until it can, "quit" quits at once.
bool M_QuitMenuAvailable();
