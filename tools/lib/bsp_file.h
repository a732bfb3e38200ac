// BSP version 29 files in memory: every lump as a list of records with the file's own fields,
// written field by field in little-endian order. Any value is allowed, so tests can build faulty
// files on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int BSP_TOOL_VERSION = 29;
constexpr int BSP_TOOL_LUMPS = 15;

struct bsp_plane_rec {
    float normal[3];
    float dist;
    int32_t type; // 0-2 axial, 3-5 nearest axis
};

struct bsp_miptex_rec {
    bool present = true;   // false: the offset table holds -1
    std::string name;      // at most 16 bytes, written NUL-padded
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels; // the four mip levels one after another
    // Offsets of the levels from the texture header; computed when left at -1.
    int64_t offsets[4] = {-1, -1, -1, -1};
};

struct bsp_node_rec {
    int32_t plane;
    int16_t children[2]; // >= 0 node, < 0 leaf -1-child
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t first_face;
    uint16_t face_count;
};

struct bsp_texmap_rec {
    float vecs[2][4];
    int32_t miptex;
    int32_t flags;
};

struct bsp_face_rec {
    int16_t plane;
    int16_t side;
    int32_t first_edge;
    int16_t edge_count;
    int16_t texmap;
    uint8_t styles[4];
    int32_t light_offset;
};

struct bsp_clipnode_rec {
    int32_t plane;
    int16_t children[2];
};

struct bsp_leaf_rec {
    int32_t contents;
    int32_t vis_offset;
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t first_markface;
    uint16_t markface_count;
    uint8_t ambient[4];
};

struct bsp_edge_rec {
    uint16_t v[2];
};

struct bsp_submodel_rec {
    float mins[3];
    float maxs[3];
    float origin[3];
    int32_t head_nodes[4];
    int32_t vis_leaves;
    int32_t first_face;
    int32_t face_count;
};

struct bsp_file_t {
    int32_t version = BSP_TOOL_VERSION;
    std::string entities; // written with a terminating NUL
    std::vector<bsp_plane_rec> planes;
    std::vector<bsp_miptex_rec> textures;
    bool texture_lump_empty = false; // no texture lump at all (not even a count)
    std::vector<std::array<float, 3>> vertices;
    std::vector<uint8_t> visibility;
    std::vector<bsp_node_rec> nodes;
    std::vector<bsp_texmap_rec> texmaps;
    std::vector<bsp_face_rec> faces;
    std::vector<uint8_t> lighting;
    std::vector<bsp_clipnode_rec> clipnodes;
    std::vector<bsp_leaf_rec> leaves;
    std::vector<uint16_t> markfaces;
    std::vector<bsp_edge_rec> edges;
    std::vector<int32_t> surfedges;
    std::vector<bsp_submodel_rec> submodels;
};

using bsp_lumps_t = std::array<std::vector<uint8_t>, BSP_TOOL_LUMPS>;

// The lumps' bytes, in the file's order of lump numbers.
bsp_lumps_t BSP_EncodeLumps(const bsp_file_t& file);
// Header and lumps; lumps are placed one after another, each 4-aligned.
std::vector<uint8_t> BSP_WriteLumps(int32_t version, const bsp_lumps_t& lumps);
std::vector<uint8_t> BSP_Write(const bsp_file_t& file);
// Reads a file back into records (for tools and tests that change a compiled map). False with a
// message when the file is not well formed.
bool BSP_Read(const std::vector<uint8_t>& bytes, bsp_file_t* file, std::string* error);
// A texture lump of `slots` entries whose offsets all name one copy of the texture.
std::vector<uint8_t> BSP_SharedTextureLump(const bsp_miptex_rec& texture, int slots);
// Where lump n starts in a file written by BSP_WriteLumps.
int32_t BSP_LumpOffset(const std::vector<uint8_t>& bytes, int lump);
int32_t BSP_LumpLength(const std::vector<uint8_t>& bytes, int lump);

// Little-endian byte writers shared by the model and map writers.
namespace mtools {
void Put8(std::vector<uint8_t>& out, uint8_t v);
void Put16(std::vector<uint8_t>& out, int32_t v);
void Put32(std::vector<uint8_t>& out, int32_t v);
void PutFloat(std::vector<uint8_t>& out, float v);
void PutName(std::vector<uint8_t>& out, const std::string& name, size_t size);
void Patch32(std::vector<uint8_t>& out, size_t at, int32_t v);
int32_t Get32(const uint8_t* p);
float GetFloat(const uint8_t* p);
} // namespace mtools
