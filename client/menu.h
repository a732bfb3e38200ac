// The menu framework.
#pragma once

void M_SetupMenus();
