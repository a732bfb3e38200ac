// Alias model files ("ZUPO", version 6) from positions and skins: vertices are packed into bytes
// from the bounds of every frame, each normal becomes the nearest of the 162 fixed normals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using mdl_vec3 = std::array<float, 3>;

struct mdl_frame_t {
    std::string name;              // at most 16 bytes
    std::vector<mdl_vec3> positions; // one per vertex
    std::vector<mdl_vec3> normals;   // one per vertex; empty: each vertex gets normal index 0
};

struct mdl_frame_entry_t {
    bool group = false;
    std::vector<mdl_frame_t> frames; // one for a single frame
    std::vector<float> intervals;    // group only: cumulative end times
};

struct mdl_skin_entry_t {
    bool group = false;
    std::vector<std::vector<uint8_t>> pictures; // width x height palette indexes each
    std::vector<float> intervals;               // group only
};

struct mdl_texcoord_t {
    int32_t on_seam;
    int32_t s;
    int32_t t;
};

struct mdl_triangle_t {
    int32_t faces_front;
    int32_t vertex[3];
};

struct mdl_model_t {
    int32_t version = 6;
    int32_t skin_width = 0;
    int32_t skin_height = 0;
    std::vector<mdl_skin_entry_t> skins;
    std::vector<mdl_texcoord_t> texcoords; // one per vertex
    std::vector<mdl_triangle_t> triangles;
    std::vector<mdl_frame_entry_t> frames;
    mdl_vec3 eye_offset{0, 0, 0};
    int32_t sync_kind = 0;
    int32_t flags = 0;
    float size = 0; // 0: the mean triangle area is written
};

// Offsets of header fields in the file, for tests that patch one.
constexpr int MDL_OFS_VERSION = 4;
constexpr int MDL_OFS_SKIN_COUNT = 48;
constexpr int MDL_OFS_SKIN_WIDTH = 52;
constexpr int MDL_OFS_SKIN_HEIGHT = 56;
constexpr int MDL_OFS_VERTEX_COUNT = 60;
constexpr int MDL_OFS_TRIANGLE_COUNT = 64;
constexpr int MDL_OFS_FRAME_COUNT = 68;
constexpr int MDL_HEADER_SIZE = 84;

std::vector<uint8_t> MDL_Write(const mdl_model_t& model);
// The index of the fixed normal nearest to a direction.
int MDL_NearestNormal(const mdl_vec3& direction);
// The packing the writer uses: per axis scale and offset over every frame's positions.
void MDL_PackingOf(const mdl_model_t& model, mdl_vec3* scale, mdl_vec3* offset);
