#include "client/menu.h"

int32_t menu_state;
int32_t menu_return_on_error;
int32_t menu_return_state;
char menu_failure_text[MENU_FAILURE_TEXT_SIZE];

void menu_main() {}

void M_SetupMenus() {}
void menu_quit() {}
bool M_QuitMenuAvailable() { return false; }
