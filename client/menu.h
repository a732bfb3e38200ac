// The menu framework.
#pragma once

void M_SetupMenus();
// Opens the quit page.
void menu_quit();
