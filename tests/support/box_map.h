// Box-map texts compiled into maps for tests, with the tools' default palette for textures; a
// text that does not parse or compile fails the test.
#pragma once

#include <string>

#include "tools/lib/bsp_file.h"
#include "tools/lib/map_compile.h"

// With light false the map gets no light maps (faster, for tests that never draw it).
bsp_file_t CompileBoxMap(const std::string& text, bool light = true, map_compile_stats_t* stats = nullptr);
