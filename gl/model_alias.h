// GLMorvek's alias models: the cache block a loaded model lives in (its internal links are byte
// offsets from the block's start), and the loaders the model table calls in this program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/model.h"

constexpr int GL_ALIAS_MAX_SKINS = 32;

// Poses are rows of core/model.h's packed_vertex_t.
struct gl_alias_frame_t {
    int32_t first_pose;
    int32_t pose_count;
    float interval; // seconds per pose of a group
    char name[16];
};

struct gl_alias_hdr_t {
    // The file header's fields, in its order and widths; magic and version stay 0.
    int32_t ident;
    int32_t version;
    float scale[3];
    float scale_origin[3];
    float bounding_radius;
    float eye_position[3];
    int32_t skin_count;
    int32_t skin_width;
    int32_t skin_height;
    int32_t vertex_count;
    int32_t triangle_count;
    int32_t frame_count;
    int32_t sync_kind;
    int32_t flags;
    float size;

    int32_t pose_count;        // all poses of all frames
    int32_t pose_vertex_count; // entries of the vertex order, also each pose's vertex count
    int32_t pose_data;         // byte offset to pose_count x pose_vertex_count packed vertices
    int32_t command_list;      // byte offset to the strip and fan command list
    int32_t texture_numbers[GL_ALIAS_MAX_SKINS][4];
    int32_t skin_texels[GL_ALIAS_MAX_SKINS]; // byte offsets to each skin's first image
    gl_alias_frame_t frames[1];              // frame_count entries
};

// The head's size with room for `frame_count` frames.
constexpr int32_t GL_AliasHeaderSize(int32_t frame_count) {
    return static_cast<int32_t>(sizeof(gl_alias_hdr_t) + sizeof(gl_alias_frame_t) * (frame_count - 1));
}

static_assert(std::is_trivially_copyable_v<gl_alias_hdr_t> && std::is_trivially_copyable_v<gl_alias_frame_t>,
              "the cache moves the block byte for byte");
static_assert(offsetof(gl_alias_hdr_t, pose_count) == 84 && offsetof(gl_alias_hdr_t, frames) % 4 == 0,
              "the head holds 32-bit fields only");

// The block's parts by their offsets from the head.
template <typename T>
inline T* GL_AliasAt(gl_alias_hdr_t* header, int32_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(header) + offset);
}
inline packed_vertex_t* GL_AliasPoses(gl_alias_hdr_t* header) { return GL_AliasAt<packed_vertex_t>(header, header->pose_data); }
inline uint32_t* GL_AliasCommands(gl_alias_hdr_t* header) { return GL_AliasAt<uint32_t>(header, header->command_list); }
inline uint8_t* GL_AliasSkinTexels(gl_alias_hdr_t* header, int skin) {
    return GL_AliasAt<uint8_t>(header, header->skin_texels[skin]);
}

// Replaces the skin's background, the region of its top-left texel's colour, by the colours
// around it (the fill colour where there are none), so filtering shows no seam of it.
void Mod_FillSkinBackground(uint8_t* texels, int width, int height);
