// Hooks through which a controlling program reads a dedicated server's console and types into it.
#pragma once

#include <cstdint>

void KHOST_Start(intptr_t file, intptr_t parent, intptr_t child);
// Safe when the hooks never started.
void KHOST_Stop();
