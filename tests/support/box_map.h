// Box-map texts compiled into maps for tests, with the tools' default palette for textures; a
// text that does not parse or compile fails the test.
#pragma once

#include <string>

#include "tools/lib/bsp_file.h"
#include "tools/lib/map_compile.h"

// With light false the map gets no light maps (faster, for tests that never draw it).
// max_extent: faces are split until their texture extents fit it (the OpenGL renderer allows 512).
bsp_file_t CompileBoxMap(const std::string& text, bool light = true, map_compile_stats_t* stats = nullptr,
                         int max_extent = 256);
