#include "core/wad.h"

void W_LoadWadFile(const char*) {}
