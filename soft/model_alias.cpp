// The software renderer's alias model and sprite-frame loaders: an alias model becomes one
// cache block whose links are offsets from its start, skins and frames with their texels in the
// video mode's pixel size. Counts are checked against the bytes left before anything is allocated.
#include <climits>
#include <cstring>

#include "core/model_read.h"
#include "core/zone.h"
#include "render/renderer.h"

namespace {

// The alias block is built on the hunk from one base; links are offsets from it.
uint8_t* alias_base;
// One past the highest byte handed out so far. Mod_LoadAliasModel copies everything from
// alias_base up to here, including whatever gaps the hunk leaves between pieces.
uint8_t* alias_end;

// After the first block, each piece of the model has to come from here; a direct Hunk_Alloc would
// not move alias_end, and the piece could be left out of the final copy.
void* AliasAlloc(int64_t bytes) {
    if (bytes < 0 || bytes > INT_MAX / 2) Mod_Error("model %s is truncated", loadmodel->name);
    auto* block = static_cast<uint8_t*>(Hunk_Alloc(static_cast<int>(bytes), loadname));
    if (block + bytes > alias_end) alias_end = block + bytes;
    return block;
}

// Offsets stay right when the block is copied to the cache, where pointers into the hunk would go
// stale. The address must lie in the block being built.
int32_t AliasOffset(const void* at) { return static_cast<int32_t>(static_cast<const uint8_t*>(at) - alias_base); }

// Copies or converts count palette texels for the video mode's pixel size.
void StoreTexels(uint8_t* out, const uint8_t* in, int64_t count) {
    // out must have room for count * r_pixbytes bytes. Any size other than 1 is handled as 2, so
    // the callers check r_pixbytes first.
    if (r_pixbytes == 1) {
        std::memcpy(out, in, static_cast<size_t>(count));
        return;
    }
    for (int64_t i = 0; i < count; i++) {
        uint16_t colour = d_8to16_table[in[i]];
        // Copied as bytes because out carries no promise of 16-bit alignment.
        std::memcpy(out + 2 * i, &colour, 2);
    }
}

int64_t AliasSkinBytes(const alias_file_hdr_t* header) {
    // Widened before multiplying, since both factors come from the file: 65536 x 65536 would not
    // fit in 32 bits.
    return static_cast<int64_t>(header->skinwidth) * header->skin_rows;
}

void LoadAliasSkin(model_cursor_t& cursor, const alias_file_hdr_t* header, alias_skin_entry_t* entry) {
    int64_t size = AliasSkinBytes(header);
    const uint8_t* in = cursor.Take(size);
    if (r_pixbytes != 1 && r_pixbytes != 2) Mod_Error("Mod_LoadAliasSkin: driver set invalid r_pixbytes: %d\n", r_pixbytes);
    // Two more rows repeating the last: a coordinate on the bottom edge, moved by the seam, or a
    // step a drawer rounds past it still reads the skin's own texels.
    const int64_t row_bytes = static_cast<int64_t>(header->skinwidth) * r_pixbytes;
    auto* texels = static_cast<uint8_t*>(AliasAlloc(size * r_pixbytes + ALIAS_SKIN_PAD_ROWS * row_bytes));
    StoreTexels(texels, in, size);
    // The source is the last row after conversion, so this has to follow StoreTexels.
    for (int i = 0; i < ALIAS_SKIN_PAD_ROWS; i++)
        std::memcpy(texels + size * r_pixbytes + i * row_bytes, texels + size * r_pixbytes - row_bytes,
                    static_cast<size_t>(row_bytes));
    // Kind 0 means that data_ofs leads straight to texels; kind 1, set by the group loader, means
    // that it leads to an alias_skin_group_t.
    entry->kind = 0;
    entry->cache_ref = 0;
    entry->data_ofs = AliasOffset(texels);
}

void LoadAliasSkinGroup(model_cursor_t& cursor, const alias_file_hdr_t* header, alias_skin_entry_t* entry) {
    int32_t count = cursor.I32();
    if (count <= 0) Mod_Error("Mod_LoadAliasSkinGroup: count<=0");
    // Each member needs a 4-byte interval and one skin. Checking the whole group here stops an
    // absurd count before it reaches the hunk.
    cursor.Need(static_cast<int64_t>(count) * (4 + AliasSkinBytes(header)));
    auto* group = static_cast<alias_skin_group_t*>(
        AliasAlloc(static_cast<int64_t>(sizeof(alias_skin_group_t)) + count * static_cast<int64_t>(sizeof(alias_skin_entry_t))));
    group->count = count;
    auto* intervals = static_cast<float*>(AliasAlloc(count * static_cast<int64_t>(sizeof(float))));
    group->intervals_ofs = AliasOffset(intervals);
    for (int i = 0; i < count; i++) {
        intervals[i] = cursor.F32();
        // Written so that NaN is refused too.
        if (!(intervals[i] > 0)) Mod_Error("Mod_LoadAliasSkinGroup: interval<=0");
    }
    // The file holds all the intervals first and then all the skins, so the two loops cannot be
    // merged.
    for (int i = 0; i < count; i++) LoadAliasSkin(cursor, header, &AliasSkinGroupEntries(group)[i]);
    entry->kind = 1;
    entry->cache_ref = 0;
    entry->data_ofs = AliasOffset(group);
}

packed_vertex_t ReadPacked(model_cursor_t& cursor) {
    const uint8_t* in = cursor.Take(4);
    return packed_vertex_t{{in[0], in[1], in[2]}, in[3]};
}

// Widens box_min..box_max to hold every vertex: the unclipped draw path trusts the boxes.
void CoverVertices(packed_vertex_t* box_min, packed_vertex_t* box_max, const packed_vertex_t* vertices, int count) {
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < 3; j++) {
            if (vertices[i].v[j] < box_min->v[j]) box_min->v[j] = vertices[i].v[j];
            if (vertices[i].v[j] > box_max->v[j]) box_max->v[j] = vertices[i].v[j];
        }
    }
}

// One frame: its box, its name and its vertices.
void ReadAliasFrame(model_cursor_t& cursor, const alias_file_hdr_t* header, packed_vertex_t* box_min,
                    packed_vertex_t* box_max, int32_t* data_ofs, char* name) {
    *box_min = ReadPacked(cursor);
    *box_max = ReadPacked(cursor);
    // The fourth byte of a box corner is not used as a normal, so whatever the file held there is
    // dropped.
    box_min->normal_index = 0;
    box_max->normal_index = 0;
    const uint8_t* name_bytes = cursor.Take(16);
    std::memset(name, 0, 16);
    // Only 15 of the 16 bytes are copied, so the last one stays 0 and the name is terminated even
    // if the file's is not.
    std::memcpy(name, name_bytes, 15);
    int count = header->vertex_count;
    const uint8_t* in = cursor.Take(static_cast<int64_t>(count) * 4);
    auto* vertices = static_cast<packed_vertex_t*>(AliasAlloc(static_cast<int64_t>(count) * sizeof(packed_vertex_t)));
    for (int i = 0; i < count; i++, in += 4) {
        vertices[i] = packed_vertex_t{{in[0], in[1], in[2]}, in[3]};
        // An index past the normal table falls back to normal 0, so later lookups by this index
        // stay in range.
        if (vertices[i].normal_index >= ALIAS_NORMAL_COUNT) vertices[i].normal_index = 0;
    }
    CoverVertices(box_min, box_max, vertices, count);
    *data_ofs = AliasOffset(vertices);
}

void LoadAliasGroup(model_cursor_t& cursor, const alias_file_hdr_t* header, alias_frame_entry_t* entry) {
    int32_t count = cursor.I32();
    if (count <= 0) Mod_Error("Mod_LoadAliasGroup: count<=0");
    entry->box_min = ReadPacked(cursor);
    entry->box_max = ReadPacked(cursor);
    entry->box_min.normal_index = 0;
    entry->box_max.normal_index = 0;
    // Two packed box corners take 8 bytes, the name 16 and each vertex 4: with 100 vertices a
    // frame is 424 bytes, or 428 with its interval.
    int64_t frame_bytes = 8 + 16 + static_cast<int64_t>(header->vertex_count) * 4;
    cursor.Need(static_cast<int64_t>(count) * (4 + frame_bytes));
    auto* group = static_cast<alias_frame_group_t*>(
        AliasAlloc(static_cast<int64_t>(sizeof(alias_frame_group_t)) + count * static_cast<int64_t>(sizeof(alias_group_frame_t))));
    group->count = count;
    auto* intervals = static_cast<float*>(AliasAlloc(count * static_cast<int64_t>(sizeof(float))));
    group->intervals_ofs = AliasOffset(intervals);
    for (int i = 0; i < count; i++) {
        intervals[i] = cursor.F32();
        if (!(intervals[i] > 0)) Mod_Error("Mod_LoadAliasGroup: interval<=0");
    }
    for (int i = 0; i < count; i++) {
        alias_group_frame_t* member = &AliasGroupFrames(group)[i];
        // Each member's name goes over the entry's: the entry keeps the last one.
        ReadAliasFrame(cursor, header, &member->box_min, &member->box_max, &member->data_ofs, entry->name);
        // A box corner is passed as a single vertex. ReadAliasFrame has already widened the
        // member's box over its vertices, so covering both corners makes the group's box hold
        // every vertex of every member.
        CoverVertices(&entry->box_min, &entry->box_max, &member->box_min, 1);
        CoverVertices(&entry->box_min, &entry->box_max, &member->box_max, 1);
    }
    entry->kind = 1;
    entry->data_ofs = AliasOffset(group);
}

} // namespace

sprite_image_t* Mod_LoadSpriteFrame(model_cursor_t& cursor, int) {
    int32_t origin_x = cursor.I32();
    int32_t origin_y = cursor.I32();
    int32_t width = cursor.I32();
    int32_t height = cursor.I32();
    if (width < 1 || width > SPRITE_MAX_FRAME_SIDE || height < 1 || height > SPRITE_MAX_FRAME_SIDE)
        Mod_Error("Mod_LoadSpriteFrame: bad frame size");
    int64_t size = static_cast<int64_t>(width) * height;
    const uint8_t* in = cursor.Take(size);
    if (r_pixbytes != 1 && r_pixbytes != 2) Mod_Error("Mod_LoadSpriteFrame: driver set invalid r_pixbytes: %d\n", r_pixbytes);
    // The image record and its texels share one allocation, with the texels directly behind the
    // record.
    int64_t bytes = static_cast<int64_t>(sizeof(sprite_image_t)) + size * r_pixbytes;
    if (bytes > INT_MAX) Mod_Error("Mod_LoadSpriteFrame: bad frame size");
    auto* frame = static_cast<sprite_image_t*>(Hunk_Alloc(static_cast<int>(bytes), loadname));
    frame->width = width;
    frame->height = height;
    frame->cache_ref = nullptr;
    // The edges are relative to the sprite's origin: origin_y 16 with height 32 gives up 16 and
    // down -16. The subtraction and the addition below run in 64 bits because the origin is
    // unchecked file data.
    frame->up = static_cast<float>(origin_y);
    frame->down = static_cast<float>(static_cast<int64_t>(origin_y) - height);
    frame->left = static_cast<float>(origin_x);
    frame->right = static_cast<float>(static_cast<int64_t>(origin_x) + width);
    frame->texels = reinterpret_cast<uint8_t*>(frame + 1);
    StoreTexels(frame->texels, in, size);
    return frame;
}


// Builds the model on the hunk as scratch space, copies the finished block to the cache and
// releases the hunk. The cursor reads strictly forward through header, skins, texture coordinates,
// triangles and frames, so these stages must keep their order.
void Mod_LoadAliasModel(model_rec_t* model, const uint8_t* data, int length) {
    loadmodel = model;
    model_cursor_t cursor(data, length);
    int mark = Hunk_GetLowUsed();

    const alias_file_hdr_t file =
        Mod_ReadAliasHeader(cursor, {ALIAS_MAX_VERTICES, INT32_MAX, INT32_MAX, INT32_MAX});

    // The first block holds, in this order, the cache header, the frame entries, the header copy,
    // the texture coordinates and the triangles. Skins, groups and frame vertices follow as
    // separate pieces.
    int64_t head_bytes = static_cast<int64_t>(sizeof(alias_cache_hdr_t)) +
                         static_cast<int64_t>(file.frame_count) * sizeof(alias_frame_entry_t);
    int64_t block_bytes = head_bytes + static_cast<int64_t>(sizeof(alias_file_hdr_t)) +
                          static_cast<int64_t>(file.vertex_count) * sizeof(alias_texcoord_t) +
                          static_cast<int64_t>(file.triangle_count) * sizeof(alias_triangle_t);
    if (block_bytes > INT_MAX / 2) Mod_Error("model %s is too large", model->name);
    auto* first = static_cast<uint8_t*>(Hunk_Alloc(static_cast<int>(block_bytes), loadname));
    // Both bounds must be set before the first AliasAlloc or AliasOffset call, as these work from
    // them.
    alias_base = first;
    alias_end = first + block_bytes;
    auto* cache_header = reinterpret_cast<alias_cache_hdr_t*>(first);
    auto* header = reinterpret_cast<alias_file_hdr_t*>(first + head_bytes);
    auto* texcoords = reinterpret_cast<alias_texcoord_t*>(header + 1);
    auto* triangles = reinterpret_cast<alias_triangle_t*>(texcoords + file.vertex_count);

    model->flags = file.flags;
    // Magic, version, sync kind and flags stay 0 in the copy.
    header->bound_radius = file.bound_radius;
    header->skin_count = file.skin_count;
    header->skinwidth = file.skinwidth;
    header->skin_rows = file.skin_rows;
    header->vertex_count = file.vertex_count;
    header->triangle_count = file.triangle_count;
    header->frame_count = file.frame_count;
    header->size = file.size * (1.0f / 11.0f);
    for (int j = 0; j < 3; j++) {
        header->scale[j] = file.scale[j];
        header->scale_offset[j] = file.scale_offset[j];
        header->eye_offset[j] = file.eye_offset[j];
    }
    model->sync_kind = file.sync_kind;
    model->frame_count = file.frame_count;
    cache_header->header_ofs = AliasOffset(header);

    auto* skins = static_cast<alias_skin_entry_t*>(
        AliasAlloc(static_cast<int64_t>(file.skin_count) * sizeof(alias_skin_entry_t)));
    cache_header->skin_ofs = AliasOffset(skins);
    // Any kind other than 0 is read as a group; the frame loop below does the same.
    for (int i = 0; i < file.skin_count; i++) {
        int32_t kind = cursor.I32();
        if (kind == 0)
            LoadAliasSkin(cursor, header, &skins[i]);
        else
            LoadAliasSkinGroup(cursor, header, &skins[i]);
    }

    cache_header->texcoord_ofs = AliasOffset(texcoords);
    for (int i = 0; i < file.vertex_count; i++) {
        texcoords[i].seam_flag = cursor.I32();
        int32_t s = cursor.I32();
        int32_t t = cursor.I32();
        // Kept inside the skin so the drawers never read past it.
        s = s < 0 ? 0 : s > file.skinwidth ? file.skinwidth : s;
        // The upper limits are inclusive, so t may equal skin_rows, one row past the last. The
        // padding rows added by LoadAliasSkin are there for that case.
        t = t < 0 ? 0 : t > file.skin_rows ? file.skin_rows : t;
        // Stored as 16.16 fixed point, so 5 becomes 0x50000. The shift is done unsigned so that a
        // large value wraps instead of overflowing a signed integer.
        texcoords[i].s = static_cast<int32_t>(static_cast<uint32_t>(s) << 16);
        texcoords[i].t = static_cast<int32_t>(static_cast<uint32_t>(t) << 16);
    }

    cache_header->triangle_ofs = AliasOffset(triangles);
    for (int i = 0; i < file.triangle_count; i++) {
        triangles[i].front_facing = cursor.I32();
        for (int j = 0; j < 3; j++) {
            triangles[i].vertex[j] = cursor.I32();
            // Drawing uses these numbers as vertex indexes, so one outside the vertex list rejects
            // the whole model.
            if (triangles[i].vertex[j] < 0 || triangles[i].vertex[j] >= file.vertex_count)
                Mod_Error("model %s has a bad triangle", model->name);
        }
    }

    alias_frame_entry_t* entries = AliasFrameEntries(cache_header);
    for (int i = 0; i < file.frame_count; i++) {
        int32_t kind = cursor.I32();
        if (kind == 0) {
            entries[i].kind = 0;
            ReadAliasFrame(cursor, header, &entries[i].box_min, &entries[i].box_max, &entries[i].data_ofs,
                           entries[i].name);
        } else {
            LoadAliasGroup(cursor, header, &entries[i]);
        }
    }

    model->kind = MODEL_ALIAS;
    for (int j = 0; j < 3; j++) {
        // The bounds are a fixed box of 16 units each way, whatever the vertices span.
        model->bounds_min[j] = -16;
        model->bounds_max[j] = 16;
    }

    int total = static_cast<int>(alias_end - alias_base);
    // The copy is made only if the cache gave memory; the hunk is released either way, and from
    // then on alias_base and alias_end must not be used until the next load sets them.
    if (Cache_Alloc(&model->cache, total, loadname)) std::memcpy(model->cache.data, alias_base, static_cast<size_t>(total));
    Hunk_FreeToLowMark(mark);
}

