#include "client/menu.h"

void M_SetupMenus() {}
void menu_quit() {}
