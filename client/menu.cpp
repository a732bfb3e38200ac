#include "client/menu.h"

void menu_main() {}

void M_SetupMenus() {}
void menu_quit() {}
bool M_QuitMenuAvailable() { return false; }
