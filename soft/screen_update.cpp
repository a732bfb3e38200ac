#include "render/renderer.h"

void SCR_RefreshScreen() {}
