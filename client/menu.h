// The menu framework.
#pragma once

// Opens the main menu page.
void menu_main();

void M_SetupMenus();
// Opens the quit page.
void menu_quit();
// Whether the quit page can ask the player to confirm; until it can, "quit" quits at once.
bool M_QuitMenuAvailable();
