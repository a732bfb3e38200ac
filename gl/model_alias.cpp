// GLMorvek's alias model and sprite-frame loaders: skins and sprite frames become textures at
// load, alias frames poses reordered for the mesh's command list, and the whole alias model one
// cache block whose links are offsets from its start. What the software loader refuses is
// refused here too; the OpenGL limits come on top, all checked before a work table is written.
#include "gl/model_alias.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/model_read.h"
#include "core/zone.h"
#include "gl/mesh.h"
#include "gl/textures.h"
#include "gl/video.h"

namespace {

// Must be a power of two, as the positions wrap with a mask: after 4095 comes 0. One slot stays
// empty to tell a full ring from an empty one, so it holds at most 4095 positions.
constexpr int kFloodRing = 4096;
constexpr int kFrameHeadBytes = 8 + 16; // two box corners and a name

// The first palette index whose 8-to-24 colour reads exactly 255, 0, 0, 0; else 0.
uint8_t FillColour() {
    const uint8_t* t24 = gl_video.table_8to24;
    for (int i = 0; i < 256; i++)
        if (t24[i * 4] == 255 && t24[i * 4 + 1] == 0 && t24[i * 4 + 2] == 0 && t24[i * 4 + 3] == 0)
            return static_cast<uint8_t>(i);
    return 0;
}

int32_t OffsetFrom(const void* head, const void* at) {
    return static_cast<int32_t>(static_cast<const uint8_t*>(at) - static_cast<const uint8_t*>(head));
}

// One skin image: filled, and uploaded under the identifier.
int LoadSkinImage(const uint8_t* in, const gl_alias_hdr_t* header, std::vector<uint8_t>& texels, const char* identifier) {
    size_t count = static_cast<size_t>(header->skin_width) * static_cast<size_t>(header->skin_height);
    // Works on a copy because the fill changes texels and the file's bytes are read-only. The
    // caller's vector is reused from image to image and holds the filled texels afterwards.
    texels.assign(in, in + count);
    Mod_FillSkinBackground(texels.data(), header->skin_width, header->skin_height);
    return GL_LoadTexture(identifier, header->skin_width, header->skin_height, texels.data(), 1, 0);
}

// Keeps the filled texels in the model's own block, as an offset from the head, so that they move
// with it into the cache.
void KeepSkinTexels(gl_alias_hdr_t* header, int skin, const std::vector<uint8_t>& texels) {
    auto* copy = static_cast<uint8_t*>(Hunk_Alloc(static_cast<int>(texels.size()), loadname));
    std::memcpy(copy, texels.data(), texels.size());
    header->skin_texels[skin] = OffsetFrom(header, copy);
}

// Each skin is either a single image (kind 0) or a timed group. Both end with all four texture
// slots set, so a reader can use any slot without knowing which kind it was.
void ReadSkins(model_cursor_t& cursor, gl_alias_hdr_t* header) {
    const char* name = loadmodel->name;
    const int64_t skin_bytes = static_cast<int64_t>(header->skin_width) * header->skin_height;
    std::vector<uint8_t> texels;
    char identifier[MODEL_NAME_SIZE + 32];
    for (int i = 0; i < header->skin_count; i++) {
        int32_t kind = cursor.I32();
        if (kind == 0) {
            const uint8_t* in = cursor.Take(skin_bytes);
            Str_FormatBounded(identifier, sizeof(identifier), "%s_%i", name, i);
            int number = LoadSkinImage(in, header, texels, identifier);
            KeepSkinTexels(header, i, texels);
            for (int slot = 0; slot < 4; slot++) header->texture_numbers[i][slot] = number;
            continue;
        }
        int32_t count = cursor.I32();
        if (count <= 0) Mod_Error("Mod_LoadAliasSkinGroup: count<=0");
        // Asks for the whole group at once, an interval and an image for each member, in 64 bits
        // so that a large count cannot overflow the product.
        cursor.Need(static_cast<int64_t>(count) * (4 + skin_bytes));
        for (int j = 0; j < count; j++) {
            // Written so that NaN is refused too.
            if (!(cursor.F32() > 0)) Mod_Error("Mod_LoadAliasSkinGroup: interval<=0");
        }
        for (int j = 0; j < count; j++) {
            const uint8_t* in = cursor.Take(skin_bytes);
            Str_FormatBounded(identifier, sizeof(identifier), "%s_%i_%i", name, i, j);
            // Every image is uploaded under its own name, but only four slots exist. With six
            // images, 4 and 5 replace 0 and 1, leaving 4, 5, 2, 3.
            header->texture_numbers[i][j & 3] = LoadSkinImage(in, header, texels, identifier);
            // Only the group's first image keeps its texels.
            if (j == 0) KeepSkinTexels(header, i, texels);
        }
        // Repeats a short group over the free slots: two images give 0, 1, 0, 1, and one image
        // fills all four.
        for (int j = count; j < 4; j++) header->texture_numbers[i][j] = header->texture_numbers[i][j - count];
    }
}

// A frame's vertices become the next pose.
void ReadPose(model_cursor_t& cursor, gl_alias_hdr_t* header, char* name) {
    cursor.Take(8); // the box corners
    const uint8_t* name_bytes = cursor.Take(16);
    // Group members pass null here. The last of the 16 bytes is overwritten with zero, so the name
    // ends even when the file fills the field.
    if (name) {
        std::memcpy(name, name_bytes, 16);
        name[15] = 0;
    }
    if (gl_alias_work.pose_count >= GL_MESH_MAX_POSES) Mod_Error("model %s has too many poses", loadmodel->name);
    const uint8_t* vertices = cursor.Take(static_cast<int64_t>(header->vertex_count) * 4);
    // packed_vertex_t is four bytes in the file's order.
    static_assert(sizeof(packed_vertex_t) == 4 && alignof(packed_vertex_t) == 1);
    // Stores a pointer into the file data, not a copy, so the data must stay in place until
    // GL_MakeAliasMesh has reordered the poses.
    gl_alias_work.poses[gl_alias_work.pose_count++] = reinterpret_cast<const packed_vertex_t*>(vertices);
}

// A single frame owns one pose and a group owns a run of them. Since poses are added in file
// order, first_pose and pose_count are enough to find them.
void ReadFrames(model_cursor_t& cursor, gl_alias_hdr_t* header) {
    const int64_t pose_bytes = kFrameHeadBytes + static_cast<int64_t>(header->vertex_count) * 4;
    for (int i = 0; i < header->frame_count; i++) {
        gl_alias_frame_t* frame = &header->frames[i];
        int32_t kind = cursor.I32();
        frame->first_pose = gl_alias_work.pose_count;
        if (kind == 0) {
            frame->pose_count = 1;
            ReadPose(cursor, header, frame->name);
            continue;
        }
        int32_t count = cursor.I32();
        if (count <= 0) Mod_Error("Mod_LoadAliasGroup: count<=0");
        cursor.Take(8); // the group's box
        cursor.Need(static_cast<int64_t>(count) * (4 + pose_bytes));
        // Refuses the group before any of its poses is stored. Comparing with the room left avoids
        // the overflow that adding a huge count could cause.
        if (count > GL_MESH_MAX_POSES - gl_alias_work.pose_count) Mod_Error("model %s has too many poses", loadmodel->name);
        frame->pose_count = count;
        for (int j = 0; j < count; j++) {
            float interval = cursor.F32();
            if (!(interval > 0)) Mod_Error("Mod_LoadAliasGroup: interval<=0");
            // All intervals are checked, but only the first is kept for the whole group.
            if (j == 0) frame->interval = interval;
        }
        // The members' names are not kept.
        for (int j = 0; j < count; j++) ReadPose(cursor, header, nullptr);
    }
}

} // namespace

// Floods the area connected to the top left texel that shares its index. Each texel there takes
// the colour of a neighbour outside the area or already recoloured, the last found in the order
// left, right, up, down, or the fill colour when there is none. Edge colours thus spread into the
// background.
void Mod_FillSkinBackground(uint8_t* texels, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const uint8_t fill = FillColour();
    const uint8_t replaced = texels[0];
    // Index 255 marks queued texels, so it cannot also be the colour to replace. If the fill
    // colour equalled the replaced one, finished texels would be queued again.
    if (replaced == fill || replaced == 255) return;

    struct position_t {
        int16_t x, y;
    };
    static position_t ring[kFloodRing];
    int in = 0, out = 0;
    ring[in++] = {0, 0};
    while (out != in) {
        position_t at = ring[out];
        out = (out + 1) & (kFloodRing - 1);
        uint8_t colour = fill;
        const int x = at.x, y = at.y;
        const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : offsets) {
            int nx = x + d[0], ny = y + d[1];
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            uint8_t& neighbour = texels[static_cast<size_t>(ny) * width + nx];
            if (neighbour == replaced) {
                // A full ring ends the fill early.
                int next = (in + 1) & (kFloodRing - 1);
                // The skipped texel keeps its old index, so another neighbour may still queue it
                // once there is room.
                if (next == out) continue;
                // Marked when queued, not when handled, so that a second neighbour does not queue
                // it again. The mark goes when the position is taken out and coloured.
                neighbour = 255;
                ring[in] = {static_cast<int16_t>(nx), static_cast<int16_t>(ny)};
                in = next;
            } else if (neighbour != 255) {
                colour = neighbour;
            }
        }
        texels[static_cast<size_t>(y) * width + x] = colour;
    }
}

// Builds the model on the hunk, then copies it as one block into the cache. The cursor moves
// through the file in its stored order of header, skins, texture coordinates, triangles and
// frames, so these steps cannot be swapped.
void Mod_LoadAliasModel(model_rec_t* model, const uint8_t* data, int length) {
    loadmodel = model;
    model_cursor_t cursor(data, length);
    // Taken before the head is allocated; the block's size and the final release both count from
    // here.
    const int mark = Hunk_GetLowUsed();

    // The software loader's checks in its order, then the OpenGL limits.
    const alias_file_hdr_t read = Mod_ReadAliasHeader(
        cursor, {GL_MESH_MAX_VERTICES, GL_ALIAS_MAX_SKINS, GL_MESH_MAX_TRIANGLES, GL_MESH_MAX_POSES});
    // The head begins with the file header's fields in the same order and widths.
    static_assert(offsetof(gl_alias_hdr_t, pose_count) == sizeof(alias_file_hdr_t));
    gl_alias_hdr_t file{};
    std::memcpy(&file, &read, sizeof(read));

    // The head must be the first allocation after the mark, because the links are offsets from it
    // and the copy into the cache starts at it.
    auto* header = static_cast<gl_alias_hdr_t*>(Hunk_Alloc(GL_AliasHeaderSize(file.frame_count), loadname));
    std::memcpy(header, &file, offsetof(gl_alias_hdr_t, pose_count));
    header->ident = 0;
    header->version = 0;
    header->size = file.size * (1.0f / 11.0f);
    model->flags = file.flags;
    model->sync_kind = file.sync_kind;
    model->frame_count = file.frame_count;

    ReadSkins(cursor, header);

    for (int i = 0; i < file.vertex_count; i++) {
        gl_mesh_texcoord_t& tc = gl_alias_work.texcoords[i];
        tc.on_seam = cursor.I32();
        tc.s = cursor.I32();
        tc.t = cursor.I32();
    }
    for (int i = 0; i < file.triangle_count; i++) {
        gl_mesh_triangle_t& tri = gl_alias_work.triangles[i];
        tri.front_facing = cursor.I32();
        for (int32_t& v : tri.vertex) {
            v = cursor.I32();
            // The mesh builder uses these indices on the texture coordinates and the poses without
            // checking them again.
            if (v < 0 || v >= file.vertex_count) Mod_Error("model %s has a bad triangle", model->name);
        }
    }

    // The work tables are shared by all models, so the count left by the previous one has to be
    // cleared before frames are added.
    gl_alias_work.pose_count = 0;
    ReadFrames(cursor, header);
    header->pose_count = gl_alias_work.pose_count;

    model->kind = MODEL_ALIAS;
    // The bounds are a fixed box of 16 units each way, whatever the frames contain.
    for (int j = 0; j < 3; j++) {
        model->bounds_min[j] = -16;
        model->bounds_max[j] = 16;
    }

    GL_MakeAliasMesh(model, header);

    // Everything allocated since the mark, the head first, becomes the cache block.
    const int total = Hunk_GetLowUsed() - mark - HUNK_HEADER_SIZE;
    // Links stay valid in the copy because they are relative to the head. If the cache gives no
    // block, the copy is skipped; the hunk is released either way, after which header must not be
    // used.
    if (Cache_Alloc(&model->cache, total, loadname)) std::memcpy(model->cache.data, header, static_cast<size_t>(total));
    Hunk_FreeToLowMark(mark);
}

// Uploads one sprite image and returns its record on the hunk. The edges are relative to the
// sprite's origin: with origin (-8, 8) and a 16 x 16 image, left is -8, right 8, up 8 and down -8.
sprite_image_t* Mod_LoadSpriteFrame(model_cursor_t& cursor, int frame_number) {
    int32_t origin_x = cursor.I32();
    int32_t origin_y = cursor.I32();
    int32_t width = cursor.I32();
    int32_t height = cursor.I32();
    if (width < 1 || width > SPRITE_MAX_FRAME_SIDE || height < 1 || height > SPRITE_MAX_FRAME_SIDE)
        Mod_Error("Mod_LoadSpriteFrame: bad frame size");
    const uint8_t* texels = cursor.Take(static_cast<int64_t>(width) * height);
    auto* frame = static_cast<sprite_image_t*>(Hunk_Alloc(static_cast<int>(sizeof(sprite_image_t)), loadname));
    std::memset(frame, 0, sizeof(*frame));
    frame->width = width;
    frame->height = height;
    frame->up = static_cast<float>(origin_y);
    // Computed in 64 bits, since an origin near the 32-bit limit would overflow when the size is
    // subtracted or added.
    frame->down = static_cast<float>(static_cast<int64_t>(origin_y) - height);
    frame->left = static_cast<float>(origin_x);
    frame->right = static_cast<float>(static_cast<int64_t>(origin_x) + width);
    char identifier[MODEL_NAME_SIZE + 16];
    // The frame number keeps the identifiers of one sprite's images apart.
    Str_FormatBounded(identifier, sizeof(identifier), "%s_%i", loadmodel->name, frame_number);
    frame->texture_number = GL_LoadTexture(identifier, width, height, texels, 1, 1);
    return frame;
}

int R_ModelTableSize() { return MAX_MOD_KNOWN; }
int R_ListsModelLoadStates() { return 0; }
