/*
 * Turns box-map text into a compiled map in memory by parsing it and passing the result to the
 * compiler, with a callback that makes each texture by name.
 */
#include "tests/support/box_map.h"

#include <gtest/gtest.h>

#include "tools/lib/map_source.h"
#include "tools/lib/map_textures.h"

bsp_file_t CompileBoxMap(const std::string& text, bool light, map_compile_stats_t* stats, int max_extent) {
    map_source_t source;
    std::string error;
    // A failure is recorded but does not stop the function.
    EXPECT_TRUE(MAP_Parse(text, "test.box", &source, &error)) << error;
    map_compile_options_t options;
    map_palette_t palette = MAP_DefaultPalette();
    options.textures = [palette](const std::string& name, bsp_miptex_rec* out) {
        return MAP_MakeTexture(name, palette, out);
    };
    options.light = light;
    options.max_extent = max_extent;
    bsp_file_t bsp;
    EXPECT_TRUE(MAP_Compile(source, options, &bsp, stats, &error)) << error;
    return bsp;
}
