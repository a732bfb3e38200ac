// modelinfo: loads a map, alias model or sprite with the engine's own loaders, through the
// search path, and prints what it holds; a refused file ends with the loader's text and exit 1.
// After a map's summary, each -trace walks one of its hulls from a point to a point and each
// -contents tells what lies at a point of hull 0.
//   modelinfo [-basedir dir] [-game dir] [-trace hull x0 y0 z0 x1 y1 z1] [-contents x y z] name...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
#include "server/world.h"
#include "tests/support/harness.h"

namespace {

// Parses the whole command line first, then boots the engine core and loads each named model in
// turn, printing a report chosen by the kind the loader gave it. The -trace and -contents requests
// are kept as a list and run again for every map named; alias models and sprites ignore them. The
// search path, the no-visibility data and the default texture are set up before the first load.
// Reports go to stdout, while command line mistakes go to stderr with exit code 2.
constexpr char USAGE[] =
    "usage: modelinfo [-basedir dir] [-game dir] [-trace hull x0 y0 z0 x1 y1 z1] [-contents x y z] name...\n";

// One parsed request. A -contents request uses only the from point; its hull and to stay zero.
struct query_t {
    bool trace; // else contents
    int hull;
    float from[3];
    float to[3];
};

// The whole word must be a number: "12x" stops the parse at x, and an empty word leaves end at
// text, so both are refused. On failure *out keeps its old value.
bool ReadNumber(const char* text, float* out) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end) return false;
    *out = static_cast<float>(value);
    return true;
}

void PrintTrace(const model_rec_t* world, const query_t& q) {
    trace_result_t trace;
    // The result starts as a full, unhindered move: whatever the hull check leaves alone reads as
    // fraction 1 ending at the to point. fully_solid likewise begins as 1 and stands unless the
    // check changes it.
    std::memset(&trace, 0, sizeof(trace));
    trace.completed_fraction = 1;
    trace.fully_solid = 1;
    for (int i = 0; i < 3; i++) trace.end_position[i] = q.to[i];
    const collision_hull_t* hull = &world->hulls[q.hull];
    // The 0 and 1 are the fractions of the move at its two ends, matching the from and to points.
    SV_RecursiveHullCheck(hull, hull->root_node, 0, 1, q.from, q.to, &trace);
    std::printf("fraction %g end %g %g %g normal %g %g %g dist %g start_solid %i all_solid %i in_open %i in_water %i\n",
                trace.completed_fraction, trace.end_position[0], trace.end_position[1], trace.end_position[2],
                trace.hit_plane.surface_normal[0], trace.hit_plane.surface_normal[1],
                trace.hit_plane.surface_normal[2], trace.hit_plane.distance, trace.started_solid, trace.fully_solid,
                trace.reached_open, trace.reached_water);
}

void PrintContents(const model_rec_t* world, const query_t& q) {
    static const char* const names[] = {"CONT_EMPTY", "CONT_SOLID", "CONT_WATER", "CONT_SLIME", "CONT_LAVA", "CONT_SKY"};
    const collision_hull_t* hull = &world->hulls[0];
    int contents = SV_HullPointContentsUnchecked(hull, hull->root_node, q.from);
    // Contents codes run downward from CONT_EMPTY to CONT_SKY, so the subtraction gives the index:
    // a code two below CONT_EMPTY picks names[2], CONT_WATER. The names must stay in that order.
    // The range test keeps other values out of the table; they print as plain numbers.
    if (contents <= CONT_EMPTY && contents >= CONT_SKY)
        std::printf("%s\n", names[CONT_EMPTY - contents]);
    else
        std::printf("%d\n", contents);
}

void PrintBrush(const model_rec_t* world) {
    std::printf("%s: map, %d leaves (%d visible), %d faces, %d nodes, %d clip nodes, %d textures, %d submodels\n",
                world->name, world->leaf_total, world->submodel_table[0].vis_leaves, world->face_total,
                world->node_count, world->hull_node_count, world->numtextures, world->submodel_count);
    for (int i = 0; i < world->submodel_count; i++) {
        const world_submodel_t& sub = world->submodel_table[i];
        char name[16];
        // Submodel 0 is the map itself; the rest are labelled by index, as in *1 and *2.
        if (i == 0)
            std::snprintf(name, sizeof(name), "world");
        else
            std::snprintf(name, sizeof(name), "*%d", i);
        // The last face is inclusive: start 10 with count 5 prints 10..14, and a submodel without
        // faces prints an end one below its start, 10..9.
        std::printf("  %-6s faces %d..%d, hull roots %d %d %d %d, box (%g %g %g)-(%g %g %g)\n", name, sub.face_start,
                    sub.face_start + sub.face_count - 1, sub.hull_roots[0], sub.hull_roots[1], sub.hull_roots[2],
                    sub.hull_roots[3], sub.bounds_min[0], sub.bounds_min[1], sub.bounds_min[2], sub.bounds_max[0],
                    sub.bounds_max[1], sub.bounds_max[2]);
    }
    int lit = 0;
    // The comparison adds 1 for a face with light samples and 0 for one whose pointer is null.
    for (int i = 0; i < world->face_total; i++) lit += world->faces[i].light_samples != nullptr;
    std::printf("  %d faces lit, %d bytes of visibility, %d bytes of light\n", lit, world->visibility_size,
                world->lighting_size);
}

void PrintAlias(model_rec_t* model) {
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    // The header, and later the data of a frame group, is found by an offset from the start of
    // block, so block has to be the base passed to AliasAt in both places.
    auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
    std::printf("%s: alias model, %d skins of %dx%d, %d vertices, %d triangles, %d frames, flags %d\n", model->name,
                header->skin_count, header->skinwidth, header->skin_rows, header->vertex_count, header->triangle_count,
                header->frame_count, model->flags);
    alias_frame_entry_t* frames = AliasFrameEntries(block);
    for (int i = 0; i < header->frame_count; i++) {
        // Kind 0 is a single frame. For other kinds data_ofs leads to a group, which counts as one
        // entry in frame_count however many poses it holds.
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
        // The kind decides what data points to: a sprite_image_t for 0, otherwise a
        // sprite_group_t. The casts must follow this test.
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
    std::vector<query_t> queries;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-') {
            names.push_back(argv[i]);
            continue;
        }
        // Each option takes its own number of words.
        bool trace = std::strcmp(argv[i], "-trace") == 0;
        bool contents = std::strcmp(argv[i], "-contents") == 0;
        if (!trace && !contents) {
            // Other options, such as -basedir, are skipped with their one value so that it is not
            // taken for a model name. The engine still gets them, as the full argument list is
            // passed to Harness_BootCore.
            if (i + 1 < argc) i++;
            continue;
        }
        int words = trace ? 7 : 3;
        // The last number sits at i + words, which must be below argc: -contents at index 1 needs
        // argc of at least 5.
        if (i + words >= argc) {
            std::fprintf(stderr, "modelinfo: %s takes %d numbers\n%s", argv[i], words, USAGE);
            return 2;
        }
        query_t q{};
        q.trace = trace;
        float numbers[7];
        for (int k = 0; k < words; k++) {
            if (!ReadNumber(argv[i + 1 + k], &numbers[k])) {
                std::fprintf(stderr, "modelinfo: %s: \"%s\" is not a number\n", argv[i], argv[i + 1 + k]);
                return 2;
            }
        }
        const float* point = numbers;
        if (trace) {
            q.hull = static_cast<int>(numbers[0]);
            // A fractional hull fails the round trip: 1.5 truncates to 1, which no longer equals
            // 1.5.
            if (numbers[0] != static_cast<float>(q.hull) || q.hull < 0 || q.hull >= MAX_MAP_HULLS) {
                std::fprintf(stderr, "modelinfo: -trace: hull %s is not 0 to %d\n", argv[i + 1], MAX_MAP_HULLS - 1);
                return 2;
            }
            // For -trace, numbers[0] is the hull, 1 to 3 the from point and 4 to 6 the to point;
            // -contents has its point at 0 to 2.
            point = numbers + 1;
            for (int k = 0; k < 3; k++) q.to[k] = numbers[4 + k];
        }
        for (int k = 0; k < 3; k++) q.from[k] = point[k];
        queries.push_back(q);
        // Steps over the numbers, so a negative coordinate such as -16 is never read as an option.
        i += words;
    }
    if (names.empty()) {
        std::fprintf(stderr, "%s", USAGE);
        return 2;
    }
    // A dedicated console: errors print and exit without a window.
    Harness_BootCore(argv[0], 64 * 1024 * 1024, true, std::vector<std::string>(argv + 1, argv + argc));
    host_params.basedir = ".";
    COM_SetupSearchPath();
    Mod_InitNoVis();
    R_InitDefaultTexture();
    for (char* name : names) {
        // Names load in order, so a refused file ends the run with earlier reports already printed
        // and later names not reached.
        model_rec_t* model = Mod_FindAndLoad(name, 1);
        if (model->kind == MODEL_BRUSH) {
            PrintBrush(model);
            for (const query_t& q : queries) {
                if (q.trace)
                    PrintTrace(model, q);
                else
                    PrintContents(model, q);
            }
        } else if (model->kind == MODEL_ALIAS) {
            PrintAlias(model);
        } else {
            PrintSprite(model);
        }
    }
    return 0;
}
