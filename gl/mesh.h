// Alias meshes: a model's triangles as a list of strips and fans, read from the mesh cache file
// ("glmorvek/<name>.ms2" through the search path) or built greedily and written there, and the
// poses reordered into the order the list uses its vertices.
#pragma once

#include <cstdint>
#include <string>

#include "core/model.h"

struct gl_alias_hdr_t;

constexpr int GL_MESH_MAX_VERTICES = 1024;
constexpr int GL_MESH_MAX_TRIANGLES = 2048;
constexpr int GL_MESH_MAX_POSES = 256;
// One strip or fan grows to at most this many triangles.
constexpr int GL_MESH_MAX_STRIP = 128;
// A primitive of n triangles takes 1 + 2 (n + 2) words and n + 2 order entries, so a list of the
// loader's triangles takes at most 7 words and 3 entries a triangle, and the final 0.
constexpr int GL_MESH_MAX_COMMANDS = 7 * GL_MESH_MAX_TRIANGLES + 1;
constexpr int GL_MESH_MAX_ORDER = 3 * GL_MESH_MAX_TRIANGLES;
static_assert(1 + 2 * (GL_MESH_MAX_STRIP + 2) <= 7 * GL_MESH_MAX_STRIP, "a strip's words fit its share");
static_assert(GL_MESH_MAX_STRIP + 2 <= 3 * GL_MESH_MAX_STRIP, "a strip's vertices fit its share");

struct gl_mesh_texcoord_t {
    int32_t on_seam;
    int32_t s;
    int32_t t;
};

struct gl_mesh_triangle_t {
    int32_t front_facing;
    int32_t vertex[3];
};

// The alias loader's work tables for the model being loaded, which the mesh reads.
struct gl_alias_work_t {
    const packed_vertex_t* poses[GL_MESH_MAX_POSES]; // each pose's vertices inside the loaded file
    int32_t pose_count;
    gl_mesh_texcoord_t texcoords[GL_MESH_MAX_VERTICES];
    gl_mesh_triangle_t triangles[GL_MESH_MAX_TRIANGLES];
};
extern gl_alias_work_t gl_alias_work;

// The last list built or read: command words (counts as i32, coordinates as f32 bits) and the
// vertex order.
struct gl_mesh_list_t {
    int32_t command_count;
    int32_t order_count;
    uint32_t commands[GL_MESH_MAX_COMMANDS];
    int32_t order[GL_MESH_MAX_ORDER];
};
extern gl_mesh_list_t gl_mesh;

// The cache file's name for a model: "glmorvek/" + the name without a leading "progs/" and
// without its extension + ".ms2"; false when it does not fit the name buffer.
constexpr int GL_MESH_CACHE_NAME_SIZE = MODEL_NAME_SIZE;
bool GL_MeshCacheName(const char* model_name, char* out, int out_size);
// Builds gl_mesh from the work tables for the head's triangle count, vertex count and skin size.
void GL_BuildCommandList(const gl_alias_hdr_t* header);
// Reads a cache file's bytes into gl_mesh when they hold a sound list for vertex_count vertices.
bool GL_ReadMeshCache(const uint8_t* data, int64_t length, int vertex_count);
// The cache file's bytes of gl_mesh.
std::string GL_MeshCacheBytes();
// The command list, vertex order and poses of a model being loaded, onto the hunk.
void GL_MakeAliasMesh(model_rec_t* model, gl_alias_hdr_t* header);
