// Model table: world maps, brush submodels, alias models and sprites, loaded by name.
#pragma once

void Mod_InitNoVis();
// Marks every record unreferenced at a level change.
void Mod_ResetCache();
