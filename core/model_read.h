// The model loaders' checked cursor over a file's bytes, shared by the core's sprite reader and
// each renderer's alias and sprite-frame loaders: a file too short for what it claims is refused
// as truncated, naming the model being loaded.
#pragma once

#include <cstdint>

#include "core/byte_reader.h"
#include "core/model.h"

struct model_cursor_t {
    byte_reader_t in;

    model_cursor_t(const uint8_t* data, int length) : in(data, static_cast<size_t>(length > 0 ? length : 0)) {}
    void Need(int64_t bytes) const {
        if (bytes < 0 || static_cast<uint64_t>(bytes) > in.Left()) Mod_Error("model %s is truncated", loadmodel->name);
    }
    const uint8_t* Take(int64_t bytes) {
        Need(bytes);
        return in.Take(static_cast<size_t>(bytes)).data();
    }
    int32_t I32() {
        Need(4);
        return in.I32();
    }
    float F32() {
        Need(4);
        return in.F32();
    }
};

// What a renderer's alias loader takes beyond the file format's own rules.
struct alias_header_limits_t {
    int32_t max_vertices;
    int32_t max_skins;
    int32_t max_triangles;
    int32_t max_frames; // each frame has at least one pose
};

// The alias file's header at the cursor (magic skipped, version checked), then every count
// checked before anything is allocated, in the order both loaders report them, and the cursor
// known to hold at least what the counts take. Both renderers refuse what either refuses of the
// format; each adds only its own limits.
alias_file_hdr_t Mod_ReadAliasHeader(model_cursor_t& cursor, const alias_header_limits_t& limits);

// The renderer's reader of one sprite frame at the cursor: its record on the hunk (named after
// loadname), the cursor left after its texels. `frame_number` is the frame's index, or for a
// member of a group the group's index x 100 + the member's (the OpenGL texture names use it).
sprite_image_t* Mod_LoadSpriteFrame(model_cursor_t& cursor, int frame_number);
