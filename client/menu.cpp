#include "client/menu.h"

void M_SetupMenus() {}
