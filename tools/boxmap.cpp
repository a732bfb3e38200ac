// boxmap: compiles a box-brush map description into a BSP version 29 map.
//   boxmap [-palette gfx/palette.lmp] [-novis] [-nolight] [-max_extent 256|512] [-q] input.box output.bsp
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

namespace {

// Returns the exit status, 2 for a bad command line, so that main can return the call directly.
// Later failures give 1.
int Usage() {
    std::fprintf(stderr, "usage: boxmap [-palette file] [-novis] [-nolight] [-max_extent 256|512] [-q] input.box output.bsp\n");
    return 2;
}

// Returns false when the file cannot be opened and then leaves *out alone.
bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

} // namespace

// Each stage needs the one before it: options, palette, source text, parsed map, compiled map,
// file. The first failure prints its reason and ends the run.
int main(int argc, char** argv) {
    std::string palette_path, input, output;
    map_compile_options_t options;
    bool quiet = false;
    // An option that takes a value matches only if another argument follows. A closing "-palette"
    // therefore falls through to the test for a leading dash and gives the usage text. The first
    // two plain arguments are input and output, and a third is an error.
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-palette" && i + 1 < argc)
            palette_path = argv[++i];
        else if (arg == "-novis")
            options.vis = false;
        else if (arg == "-nolight")
            options.light = false;
        else if (arg == "-max_extent" && i + 1 < argc)
            options.max_extent = std::atoi(argv[++i]);
        else if (arg == "-q")
            quiet = true;
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else if (input.empty())
            input = arg;
        else if (output.empty())
            output = arg;
        else
            return Usage();
    }
    if (input.empty() || output.empty()) return Usage();

    // Stays in use unless -palette replaces it whole.
    map_palette_t palette = MAP_DefaultPalette();
    if (!palette_path.empty()) {
        std::string bytes;
        // The size must be checked before the copy below, which reads 768 bytes whatever the file
        // holds. A longer file is accepted and its tail ignored.
        if (!ReadFile(palette_path, &bytes) || bytes.size() < 768) {
            std::fprintf(stderr, "boxmap: %s is no palette (768 bytes needed)\n", palette_path.c_str());
            return 1;
        }
        std::memcpy(palette.data(), bytes.data(), 768);
    }
    // Holds palette by reference, so palette must outlive the compile and have its final colours
    // by then.
    options.textures = [&](const std::string& name, bsp_miptex_rec* out) { return MAP_MakeTexture(name, palette, out); };
    options.known_texture = MAP_IsSampleTexture;

    std::string text, error;
    if (!ReadFile(input, &text)) {
        std::fprintf(stderr, "boxmap: cannot read %s\n", input.c_str());
        return 1;
    }
    map_source_t source;
    // The parser is given the input path, so its error is printed as it comes. MAP_Compile is not,
    // so its error gets the path put in front.
    if (!MAP_Parse(text, input, &source, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bsp_file_t bsp;
    map_compile_stats_t stats;
    if (!MAP_Compile(source, options, &bsp, &stats, &error)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = BSP_Write(bsp);
    // Opened only after the compile has succeeded, so a bad map leaves an earlier output file as
    // it was.
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also puts the stream in a failed state, so it is caught here.
    if (!out) {
        std::fprintf(stderr, "boxmap: cannot write %s\n", output.c_str());
        return 1;
    }
    // Warnings appear even with -q and do not change the exit status.
    if (!stats.warnings.empty()) std::fprintf(stderr, "%s", stats.warnings.c_str());
    if (!quiet)
        std::printf("%s: %d leaves (%d open), %d faces, %d portals, %d submodels, %d clip nodes, %.1f leaves seen "
                    "on average%s, %zu bytes\n",
                    output.c_str(), stats.world_leaves, stats.open_leaves, stats.faces, stats.portals, stats.submodels,
                    stats.clipnodes, stats.mean_visible,
                    stats.vis_budget_hits ? " (some portals kept their rough sets)" : "", bytes.size());
    return 0;
}
