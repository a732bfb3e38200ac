// modelinfo: loads a map, alias model or sprite with the engine's own loaders, through the
// search path, and prints what it holds; a refused file ends with the loader's text and exit 1.
//   modelinfo [-basedir dir] [-game dir] name...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "render/texture.h"
#include "tests/support/harness.h"

namespace {

void PrintBrush(const model_rec_t* world) {
    std::printf("%s: map, %d leaves (%d visible), %d faces, %d nodes, %d clip nodes, %d textures, %d submodels\n",
                world->name, world->leaf_total, world->submodel_table[0].vis_leaves, world->face_total,
                world->node_count, world->hull_node_count, world->numtextures, world->submodel_count);
    for (int i = 0; i < world->submodel_count; i++) {
        const world_submodel_t& sub = world->submodel_table[i];
        char name[16];
        if (i == 0)
            std::snprintf(name, sizeof(name), "world");
        else
            std::snprintf(name, sizeof(name), "*%d", i);
        std::printf("  %-6s faces %d..%d, hull roots %d %d %d %d, box (%g %g %g)-(%g %g %g)\n", name, sub.face_start,
                    sub.face_start + sub.face_count - 1, sub.hull_roots[0], sub.hull_roots[1], sub.hull_roots[2],
                    sub.hull_roots[3], sub.bounds_min[0], sub.bounds_min[1], sub.bounds_min[2], sub.bounds_max[0],
                    sub.bounds_max[1], sub.bounds_max[2]);
    }
    int lit = 0;
    for (int i = 0; i < world->face_total; i++) lit += world->faces[i].light_samples != nullptr;
    std::printf("  %d faces lit, %d bytes of visibility, %d bytes of light\n", lit, world->visibility_size,
                world->lighting_size);
}

void PrintAlias(model_rec_t* model) {
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
    std::printf("%s: alias model, %d skins of %dx%d, %d vertices, %d triangles, %d frames, flags %d\n", model->name,
                header->skin_count, header->skinwidth, header->skin_rows, header->vertex_count, header->triangle_count,
                header->frame_count, model->flags);
    alias_frame_entry_t* frames = AliasFrameEntries(block);
    for (int i = 0; i < header->frame_count; i++) {
        if (frames[i].kind == 0)
            std::printf("  frame %d: %s\n", i, frames[i].name);
        else
            std::printf("  frame %d: group of %d ending %s\n", i,
                        AliasAt<alias_frame_group_t>(block, frames[i].data_ofs)->count, frames[i].name);
    }
}

void PrintSprite(model_rec_t* model) {
    auto* header = static_cast<sprite_hdr_t*>(Mod_Extradata(model));
    std::printf("%s: sprite, kind %d, %dx%d, %d frames\n", model->name, header->kind, header->widest, header->tallest,
                header->frame_count);
    for (int i = 0; i < header->frame_count; i++) {
        if (header->frames[i].kind == 0) {
            auto* image = static_cast<sprite_image_t*>(header->frames[i].data);
            std::printf("  frame %d: %dx%d\n", i, image->width, image->height);
        } else {
            std::printf("  frame %d: group of %d\n", i, static_cast<sprite_group_t*>(header->frames[i].data)->count);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> names;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-') {
            if (i + 1 < argc) i++;
            continue;
        }
        names.push_back(argv[i]);
    }
    if (names.empty()) {
        std::fprintf(stderr, "usage: modelinfo [-basedir dir] [-game dir] name...\n");
        return 2;
    }
    // A dedicated console: errors print and exit without a window.
    Harness_BootCore(argv[0], 64 * 1024 * 1024, true, std::vector<std::string>(argv + 1, argv + argc));
    host_params.basedir = ".";
    COM_SetupSearchPath();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    for (char* name : names) {
        model_rec_t* model = Mod_FindAndLoad(name, 1);
        if (model->kind == MODEL_BRUSH)
            PrintBrush(model);
        else if (model->kind == MODEL_ALIAS)
            PrintAlias(model);
        else
            PrintSprite(model);
    }
    return 0;
}
