// The box-map compiler: a map description to a BSP version 29 file with its render tree, faces,
// clip hulls 1-3, visibility and light maps. The same input gives the same bytes.
#pragma once

#include <functional>
#include <string>

#include "tools/lib/bsp_file.h"
#include "tools/lib/map_source.h"

// Gives the texture of a name (four mip levels); false when the provider has no such texture.
using map_texture_source_t = std::function<bool(const std::string& name, bsp_miptex_rec* out)>;

struct map_compile_options_t {
    map_texture_source_t textures; // required
    // Whether a provider knows a name on its own (used to add the other frames of an animated
    // "+" texture); may be empty.
    std::function<bool(const std::string& name)> known_texture;
    bool vis = true;
    bool light = true;
    // Faces are split until their texture extents fit this on both axes: the software
    // renderer's 256, or up to the OpenGL renderer's 512.
    int max_extent = 256;
};

struct map_compile_stats_t {
    int world_leaves = 0; // leaves of the world besides leaf 0
    int open_leaves = 0;  // empty or liquid ones
    int faces = 0;
    int portals = 0;
    int submodels = 0;
    int clipnodes = 0;
    int vis_budget_hits = 0;
    double mean_visible = 0;
    std::string warnings; // one line each
};

// False with a message naming the problem (a leak names the entity and its position).
bool MAP_Compile(const map_source_t& source, const map_compile_options_t& options, bsp_file_t* out,
                 map_compile_stats_t* stats, std::string* error);

// The hull boxes of the clip hulls 1-3 (index 0 unused).
extern const double MAP_HULL_BOXES[4][2][3];
