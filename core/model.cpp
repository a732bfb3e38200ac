#include "core/model.h"

void Mod_InitNoVis() {}
void Mod_ResetCache() {}
