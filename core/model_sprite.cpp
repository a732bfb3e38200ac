// The sprite reader: the header and the frame groups. Each frame is read by the renderer's
// Mod_LoadSpriteFrame; every read goes through the checked cursor.
#include "core/model_read.h"

#include "core/zone.h"

namespace {

// Reads one group, starting just past the kind word that the caller has already consumed: a count,
// then all the intervals, then the member frames back to back. The returned record and its two
// arrays lie on the hunk.
sprite_group_t* LoadSpriteGroup(model_cursor_t& cursor, int group_number) {
    int32_t count = cursor.I32();
    if (count <= 0) Mod_Error("Mod_LoadSpriteGroup: count<=0");
    // Every member takes at least 21 bytes, so a count of 1000 needs 21000 bytes left. The product
    // is taken in 64 bits so a huge count cannot wrap to a small one, and the check comes before
    // the count sizes any allocation.
    cursor.Need(static_cast<int64_t>(count) * (4 + 16 + 1));
    auto* group = static_cast<sprite_group_t*>(Hunk_Alloc(static_cast<int>(sizeof(sprite_group_t)), loadname));
    group->count = count;
    group->intervals = static_cast<float*>(Hunk_Alloc(count * static_cast<int>(sizeof(float)), loadname));
    group->frames = static_cast<sprite_image_t**>(Hunk_Alloc(count * static_cast<int>(sizeof(sprite_image_t*)), loadname));
    for (int i = 0; i < count; i++) {
        group->intervals[i] = cursor.F32();
        // Put as "not above zero" so that a NaN is refused too; a plain <= 0 test would let it
        // through.
        if (!(group->intervals[i] > 0)) Mod_Error("Mod_LoadSpriteGroup: interval<=0");
    }
    // A second loop, because the file holds every interval ahead of the first frame. Member 2 of
    // group 3 is numbered 302.
    for (int i = 0; i < count; i++) group->frames[i] = Mod_LoadSpriteFrame(cursor, group_number * 100 + i);
    return group;
}

} // namespace

// Reads the header fields into locals in file order, checks them, and only then allocates, since
// the size of the record depends on the frame count.
void Mod_LoadSpriteModel(model_rec_t* model, const uint8_t* data, int length) {
    // Set before the first read, because the cursor names loadmodel when it refuses a short file.
    loadmodel = model;
    model_cursor_t cursor(data, length);
    cursor.Take(4); // magic
    int32_t version = cursor.I32();
    if (version != SPRITE_VERSION)
        Mod_Error("%s has wrong version number (%i should be %i)", model->name, version, SPRITE_VERSION);
    int32_t kind = cursor.I32();
    // The read still has to happen: it moves the cursor on to the width.
    cursor.F32(); // bound radius, unused
    int32_t width = cursor.I32();
    int32_t height = cursor.I32();
    int32_t frame_count = cursor.I32();
    float beam_span = cursor.F32();
    int32_t sync_kind = cursor.I32();
    // The drawing knows five orientations; a file naming another is refused here, not mid-frame.
    if (kind < 0 || kind > SPRITE_LAST_KIND) Mod_Error("Mod_LoadSpriteModel: %s has bad sprite type %i", model->name, kind);
    if (frame_count <= 0) Mod_Error("Mod_LoadSpriteModel: Invalid # of frames: %d\n", frame_count);
    // The least an entry takes: a kind and a group count.
    cursor.Need(static_cast<int64_t>(frame_count) * 8);

    // One allocation holds the header and, right behind it, one reference per frame.
    auto* header = static_cast<sprite_hdr_t*>(Hunk_Alloc(
        static_cast<int>(sizeof(sprite_hdr_t) + frame_count * sizeof(sprite_frame_ref_t)), loadname));
    model->cache.data = header;
    header->kind = kind;
    header->widest = width;
    header->tallest = height;
    header->frame_count = frame_count;
    header->beam_span = beam_span;
    header->cache_ref = nullptr;
    // The first byte past the header, where the references were given room above.
    header->frames = reinterpret_cast<sprite_frame_ref_t*>(header + 1);
    model->sync_kind = sync_kind;
    // Integer halves: a 33-wide sprite spans -16..16.
    model->bounds_min[0] = model->bounds_min[1] = static_cast<float>(-(width / 2));
    model->bounds_max[0] = model->bounds_max[1] = static_cast<float>(width / 2);
    model->bounds_min[2] = static_cast<float>(-(height / 2));
    model->bounds_max[2] = static_cast<float>(height / 2);
    model->frame_count = frame_count;
    model->flags = 0;

    // Entries vary in length and carry no offsets, so they must be read in order: each starts
    // where the last one left the cursor.
    for (int i = 0; i < frame_count; i++) {
        int32_t frame_kind = cursor.I32();
        // Any nonzero kind is stored as 1. The value tells what data points to: a single image for
        // 0, a group for 1.
        header->frames[i].kind = frame_kind == 0 ? 0 : 1;
        if (frame_kind == 0)
            header->frames[i].data = Mod_LoadSpriteFrame(cursor, i);
        else
            header->frames[i].data = LoadSpriteGroup(cursor, i);
    }
    model->kind = MODEL_SPRITE;
}

// The caller must have set loadmodel, which names the model in every refusal. On return the cursor
// stands just past the header, as the size checks at the end do not move it.
alias_file_hdr_t Mod_ReadAliasHeader(model_cursor_t& cursor, const alias_header_limits_t& limits) {
    const model_rec_t* model = loadmodel;
    cursor.Take(4); // magic
    int32_t version = cursor.I32();
    if (version != ALIAS_VERSION)
        Mod_Error("%s has wrong version number (%i should be %i)", model->name, version, ALIAS_VERSION);

    alias_file_hdr_t file{};
    for (float& v : file.scale) v = cursor.F32();
    for (float& v : file.scale_offset) v = cursor.F32();
    file.bound_radius = cursor.F32();
    for (float& v : file.eye_offset) v = cursor.F32();
    file.skin_count = cursor.I32();
    file.skinwidth = cursor.I32();
    file.skin_rows = cursor.I32();
    file.vertex_count = cursor.I32();
    file.triangle_count = cursor.I32();
    file.frame_count = cursor.I32();
    file.sync_kind = cursor.I32();
    file.flags = cursor.I32();
    file.size = cursor.F32();

    // A file with several faults gets the message of the first test it fails, so moving a test
    // changes what is reported.
    if (file.skin_rows > ALIAS_MAX_SKIN_HEIGHT)
        Mod_Error("model %s has a skin taller than %d", model->name, ALIAS_MAX_SKIN_HEIGHT);
    if (file.skinwidth <= 0 || file.skin_rows <= 0) Mod_Error("model %s has a bad skin size", model->name);
    if (file.vertex_count <= 0) Mod_Error("model %s has no vertices", model->name);
    if (file.vertex_count > limits.max_vertices) Mod_Error("model %s has too many vertices", model->name);
    if (file.triangle_count <= 0) Mod_Error("model %s has no triangles", model->name);
    // The low two bits are zero only for multiples of 4: 32 passes, 30 leaves 2 and is refused.
    if (file.skinwidth & 3) Mod_Error("Mod_LoadAliasModel: skinwidth not multiple of 4");
    if (file.skin_count <= 0 || file.skin_count > limits.max_skins)
        Mod_Error("Mod_LoadAliasModel: Invalid # of skins: %d\n", file.skin_count);
    if (file.frame_count <= 0) Mod_Error("Mod_LoadAliasModel: Invalid # of frames: %d\n", file.frame_count);
    if (file.triangle_count > limits.max_triangles) Mod_Error("model %s has too many triangles", model->name);
    if (file.frame_count > limits.max_frames) Mod_Error("model %s has too many poses", model->name);

    // Nothing here caps the width, so the product needs 64 bits.
    const int64_t skin_bytes = static_cast<int64_t>(file.skinwidth) * file.skin_rows;
    cursor.Need(skin_bytes);
    // The least each entry can take: a skin is a kind and its texels or a group count, a frame a
    // kind and at least a group's count and box.
    const int64_t least_skin = 4 + (skin_bytes < 4 ? skin_bytes : 4);
    // With 2 skins of 64x64, 100 vertices, 150 triangles and 10 frames this asks for 16 + 1200 +
    // 2400 + 160 = 3776 bytes. It counts only 8 bytes a skin, which is why one skin's full texels
    // were asked for separately above.
    cursor.Need(static_cast<int64_t>(file.skin_count) * least_skin + 12LL * file.vertex_count +
                16LL * file.triangle_count + 16LL * file.frame_count);
    return file;
}
