// GLMorvek's alias models: the cache block a loaded model lives in (its internal links are byte
// offsets from the block's start), and the loaders the model table calls in this program.
#pragma once

#include <cstdint>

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
