// Light maps for the map compiler: one sample per 16 texels, the sum of max(0, light - distance)
// over the lights that see the sample, plus the world's minimum, in up to four styles a face.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/map_tree.h"

struct map_light_t {
    double origin[3];
    double level;
    int style;
};

// One face as the light stage sees it: its rectangle, its plane and its texture mapping.
struct map_light_face_t {
    int axis;
    int normal_dir; // the face looks along +axis (1) or -axis (-1)
    double plane;
    double lo[3];
    double hi[3];
    float vecs[2][4];
    bool special; // no light map
    // Filled in:
    uint8_t styles[4];
    int32_t light_offset;
};

// Texture-space bounds as the engine computes them.
void MAP_FaceExtents(const map_light_face_t& face, int tex_min[2], int tex_extent[2]);
// Appends each lit face's samples to lighting; unlit faces get offset -1 and styles 255.
void MAP_LightFaces(const map_tree_t& world, const std::vector<map_light_t>& lights, double minimum,
                    std::vector<map_light_face_t>* faces, std::vector<uint8_t>* lighting, int* dropped_styles);
