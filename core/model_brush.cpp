// The BSP version 29 loader: lumps into the model record, every file index checked before use.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/byte_reader.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "render/renderer.h"
#include "render/texture.h"

namespace {

// One entry of the header's lump table, in bytes from the start of the file. Both fields stay
// signed as read, so Mod_LoadBrushModel has to refuse negative values before LumpBytes casts them
// to size_t.
struct bsp_lump_t {
    int32_t offset;
    int32_t length;
};

// A view of the caller's buffer, not a copy. This view and mod_lumps are shared by every reader
// below and are overwritten by the next load, so whatever must outlive the load is copied to the
// hunk.
std::span<const uint8_t> mod_file;
bsp_lump_t mod_lumps[BSP_LUMP_COUNT];

// Indexed by hull, then 0 for the low corner and 1 for the high one, then axis. ReadClipNodeLump
// copies rows 1 to 3; the zero row matches what BuildHull0 writes itself.
constexpr float HULL_BOXES[MAX_MAP_HULLS][2][3] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{-16, -16, -24}, {16, 16, 32}},
    {{-32, -32, -24}, {32, 32, 64}},
    {{-16, -16, -6}, {16, 16, 30}},
};
// Copied into the usable field of hulls 1 to 3. Hull 3 gets 0 here, yet its nodes, box and roots
// are filled in and checked like the others.
constexpr int HULL_USABLE[MAX_MAP_HULLS] = {0, 1, 1, 0};

// Stops the load, so code after a failed check never runs and may use the checked value as an
// index. The number is the record's place in its lump, or the count itself when the count is what
// is wrong.
[[noreturn]] void BadRecord(const char* kind, int64_t number) {
    Mod_Error("Mod_LoadBrushModel: bad %s %i in %s", kind, static_cast<int>(number), loadmodel->name);
}

// The header check keeps every lump inside the file.
std::span<const uint8_t> LumpBytes(int lump) {
    return mod_file.subspan(static_cast<size_t>(mod_lumps[lump].offset), static_cast<size_t>(mod_lumps[lump].length));
}
byte_reader_t LumpReader(int lump) { return byte_reader_t(LumpBytes(lump)); }
int LumpLength(int lump) { return mod_lumps[lump].length; }

// A remainder is refused so that reading count records ends exactly at the end of the lump. With a
// 12-byte record, 36 bytes give 3 and 40 bytes stop the load; an empty lump gives 0 and the
// reader's loop is skipped.
int LumpCount(int lump, int record_size) {
    if (mod_lumps[lump].length % record_size) Mod_Error("MOD_LoadBmodel: funny lump size in %s", loadmodel->name);
    return mod_lumps[lump].length / record_size;
}

// The product is formed in 64 bits, so a large count cannot wrap before it is compared with the
// int that Hunk_Alloc takes. Callers count on zeroed memory: empty texture slots, cycle_next and
// the end of the entity text are never written explicitly.
void* HunkArray(int64_t count, int64_t size) {
    int64_t bytes = count * size;
    if (count < 0 || bytes > INT_MAX) Mod_Error("Mod_LoadBrushModel: %s is too large", loadmodel->name);
    return Hunk_Alloc(static_cast<int>(bytes), loadname);
}

// No constructor runs on the result, so T must be a plain record for which all-zero bytes are an
// acceptable starting state.
template <typename T>
T* HunkRecords(int64_t count) {
    return static_cast<T*>(HunkArray(count, static_cast<int64_t>(sizeof(T))));
}

// Case matters, and a name shorter than the prefix does not match because the comparison meets its
// terminator first.
bool NameStarts(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Runs before the edges, whose vertex numbers are checked against the count stored here.
void ReadVertexLump() {
    byte_reader_t in = LumpReader(LUMP_VERTICES);
    int count = LumpCount(LUMP_VERTICES, BSP_VERTEX_SIZE);
    auto* out = HunkRecords<world_vertex_t>(count);
    for (int i = 0; i < count; i++)
        for (float& v : out[i].position) v = in.F32();
    loadmodel->vertices = out;
    loadmodel->vertex_count = count;
}

void ReadEdgeLump() {
    byte_reader_t in = LumpReader(LUMP_EDGES);
    int count = LumpCount(LUMP_EDGES, BSP_EDGE_SIZE);
    // One record more than the lump holds. It is not part of edge_count, so no checked surface
    // edge can refer to it.
    auto* out = HunkRecords<world_edge_t>(static_cast<int64_t>(count) + 1);
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < 2; j++) {
            out[i].vertex[j] = in.U16();
            // This is the only check on vertex numbers: ComputeFaceExtents later indexes the
            // vertices through the edges without looking again.
            if (out[i].vertex[j] >= loadmodel->vertex_count) BadRecord("edge", i);
        }
    }
    loadmodel->edges = out;
    loadmodel->edge_count = count;
}

// The sign of a surface edge is its direction: a value of 0 or more starts at vertex[0] of that
// edge, a negative one at vertex[1] of the edge with the sign removed.
void ReadSurfEdgeLump() {
    byte_reader_t in = LumpReader(LUMP_SURFEDGES);
    int count = LumpCount(LUMP_SURFEDGES, BSP_SURFEDGE_SIZE);
    auto* out = HunkRecords<int32_t>(count);
    for (int i = 0; i < count; i++) {
        int32_t e = in.I32();
        // INT_MIN is tested first because negating it overflows. With 10 edges, the values -9 to 9
        // pass.
        if (e == INT_MIN || (e < 0 ? -e : e) >= loadmodel->edge_count) BadRecord("surface edge", i);
        out[i] = e;
    }
    loadmodel->surface_edges = out;
    loadmodel->surface_edge_count = count;
}

// Frame characters: '0'-'9' the normal animation, 'A'-'J' (either case) the alternate.
constexpr int ANIMATION_MAX_FRAMES = 10;

// Looks only at the second character of the name: '3' gives normal frame 3, 'b' or 'B' gives
// alternate frame 1. On false the outputs are left unset, so the caller must not read them.
bool ParseAnimationFrame(const world_texture_t* texture, int* frame, bool* alternate) {
    int c = texture->name[1];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= '0' && c <= '9') {
        *alternate = false;
        *frame = c - '0';
        return true;
    }
    if (c >= 'A' && c <= 'J') {
        *alternate = true;
        *frame = c - 'A';
        return true;
    }
    return false;
}

// Links the frames into a ring, each one covering 2 units of the cycle. With 3 frames the cycle
// length is 6, frame 1 runs from 2 to 4, and frame 2 leads back to frame 0. A length of 0 does
// nothing.
void ChainList(world_texture_t** list, int length, world_texture_t* other, const char* name) {
    for (int j = 0; j < length; j++) {
        world_texture_t* texture = list[j];
        // The length comes from the highest frame number, so a gap shows up as a null entry:
        // frames 0 and 2 alone give length 3 with entry 1 empty, which stops the load.
        if (!texture) Mod_Error("Missing frame %i of %s", j, name);
        texture->cycle_length = length * 2;
        texture->cycle_start = j * 2;
        texture->cycle_end = (j + 1) * 2;
        // A single frame points to itself. The link is therefore never null after chaining, and
        // ChainAnimations uses that as its mark for a texture already done.
        texture->cycle_next = list[(j + 1) % length];
        if (other) texture->cycle_alternate = other;
    }
}

// The '+' textures of one base name, gathered in one pass. A texture that is not chained yet
// gathers itself and the later ones of its name, the last of each frame number winning; so for
// the gathering that starts at index i, frame f is the name's last texture of frame f when that
// lies at or after i, else none.
struct animation_group_t {
    // The first index is 0 for normal frames and 1 for alternate ones, which is the parsed bool
    // used directly.
    world_texture_t* last[2][ANIMATION_MAX_FRAMES] = {};
    // Has a meaning only where the matching entry of last is not null, since 0 is also a real
    // texture index.
    int last_index[2][ANIMATION_MAX_FRAMES] = {};
    const world_texture_t* first_bad = nullptr;
};

// Must wait until the whole texture lump is read, because the frames of one animation may lie
// anywhere in it. The first pass collects frames per base name, the second links each group at its
// first unchained member.
void ChainAnimations() {
    int count = loadmodel->numtextures;
    world_texture_t** textures = loadmodel->textures;
    // Names compare from their third character, as far as the 16-byte field or its terminator.
    auto base_of = [](const world_texture_t* t) {
        // "+0slime" and "+bslime" both give "slime", so the normal and alternate frames of one
        // animation land in the same group.
        return std::string(t->name + 2, strnlen(t->name + 2, TEXTURE_NAME_SIZE - 2));
    };
    // A slot is null when the file marks that texture as missing.
    auto animated = [](const world_texture_t* t) { return t && t->name[0] == '+'; };

    std::unordered_map<std::string, animation_group_t> groups;
    for (int i = 0; i < count; i++) {
        world_texture_t* texture = textures[i];
        if (!animated(texture)) continue;
        animation_group_t& group = groups[base_of(texture)];
        int frame;
        bool alternate;
        if (!ParseAnimationFrame(texture, &frame, &alternate)) {
            // Only noted here; the second pass raises the error when it reaches the group, so
            // groups fail in the order in which their textures stand in the map.
            if (!group.first_bad) group.first_bad = texture;
            continue;
        }
        group.last[alternate][frame] = texture;
        group.last_index[alternate][frame] = i;
    }

    for (int i = 0; i < count; i++) {
        world_texture_t* texture = textures[i];
        // A set link means that the gathering of an earlier texture already took this one in.
        if (!animated(texture) || texture->cycle_next) continue;
        const animation_group_t& group = groups[base_of(texture)];
        // The whole group is scanned at its first member, so its first bad name stops the load.
        if (group.first_bad) Mod_Error("Bad animating texture %s", group.first_bad->name);
        world_texture_t* lists[2][ANIMATION_MAX_FRAMES] = {};
        int lengths[2] = {};
        for (int kind = 0; kind < 2; kind++) {
            for (int f = 0; f < ANIMATION_MAX_FRAMES; f++) {
                if (!group.last[kind][f] || group.last_index[kind][f] < i) continue;
                lists[kind][f] = group.last[kind][f];
                // Frames are visited in rising order, so this ends as the highest frame number
                // present plus one. Gaps below it are left for ChainList to find.
                lengths[kind] = f + 1;
            }
        }
        // Each list gets the other's frame 0 as its alternate, or null when the other list is
        // empty. If the other list has frames but lacks frame 0, that list's own ChainList call
        // stops the load.
        ChainList(lists[0], lengths[0], lengths[1] ? lists[1][0] : nullptr, texture->name);
        ChainList(lists[1], lengths[1], lengths[0] ? lists[0][0] : nullptr, texture->name);
    }
}

// The lump holds a count, a table of offsets from the lump's start, then a header and texels for
// each texture. An empty lump leaves textures null, which ReadTexMapLump takes as the sign to use
// r_notexture_mip throughout.
void ReadTextureLump() {
    int length = LumpLength(LUMP_TEXTURES);
    if (length == 0) {
        loadmodel->textures = nullptr;
        loadmodel->numtextures = 0;
        return;
    }
    std::span<const uint8_t> lump = LumpBytes(LUMP_TEXTURES);
    byte_reader_t table(lump);
    // A lump of 1 to 3 bytes cannot hold the count; -1 sends it into the refusal below without
    // reading.
    int32_t count = length >= 4 ? table.I32() : -1;
    // The offset table must fit before any of it is read: 10 textures need 44 bytes. The sum is in
    // 64 bits, so a huge count cannot wrap.
    if (count < 0 || 4 + 4 * static_cast<int64_t>(count) > length) BadRecord("texture count", count);
    loadmodel->numtextures = count;
    loadmodel->textures = HunkRecords<world_texture_t*>(count);

    for (int i = 0; i < count; i++) {
        int32_t offset = table.I32();
        // A missing texture keeps its number and a null slot, so the numbers used by the texmaps
        // do not shift.
        if (offset == -1) continue;
        if (offset < 0 || static_cast<int64_t>(offset) + BSP_MIPTEX_HEADER_SIZE > length) BadRecord("texture", i);
        byte_reader_t in(lump, static_cast<size_t>(offset));
        // One byte longer than the field, so the name is terminated for the messages and prefix
        // tests even when the file fills all of it.
        char name[TEXTURE_NAME_SIZE + 1] = {};
        std::memcpy(name, in.Take(TEXTURE_NAME_SIZE).data(), TEXTURE_NAME_SIZE);
        uint32_t width = in.U32();
        uint32_t height = in.U32();
        // The span drawers divide by the sizes: zero is refused with the rest.
        if (width == 0 || height == 0 || (width & 15) || (height & 15)) Mod_Error("Texture %s is not 16 aligned", name);
        if (width > TEXTURE_MAX_SIDE || height > TEXTURE_MAX_SIDE) BadRecord("texture", i);
        // The full size and three halvings take 1 + 1/4 + 1/16 + 1/64 = 85/64 of the base size.
        // For 64 x 64 that is 4096 / 64 * 85 = 5440 bytes. Sides that are multiples of 16 make the
        // division exact.
        int64_t texel_bytes = static_cast<int64_t>(width) * height / 64 * 85;
        if (offset + BSP_MIPTEX_HEADER_SIZE + texel_bytes > length) BadRecord("texture", i);
        int64_t mip_start[MIP_LEVELS];
        for (int m = 0; m < MIP_LEVELS; m++) {
            int64_t level_bytes = static_cast<int64_t>(width >> m) * (height >> m);
            int64_t file_offset = in.U32();
            // Each level must lie wholly inside the texel block, wherever the file puts it. In a
            // 64 x 64 texture the 8 x 8 level has 64 bytes, so it may start at most 5376 bytes
            // past the header.
            if (file_offset < BSP_MIPTEX_HEADER_SIZE || file_offset > BSP_MIPTEX_HEADER_SIZE + texel_bytes - level_bytes)
                BadRecord("texture", i);
            mip_start[m] = file_offset - BSP_MIPTEX_HEADER_SIZE;
        }
        // The warp drawer reads a fixed 64 x 64 window of mip 0 from every liquid.
        int64_t stored = texel_bytes;
        // A 16 x 16 liquid has only 340 bytes of texels, so the block is enlarged until the whole
        // window lies inside the allocation. Only the file's own bytes are copied in; the rest
        // stays as the hunk gave it.
        if (name[0] == '*' && mip_start[0] + WARP_TEXEL_BYTES > stored) stored = mip_start[0] + WARP_TEXEL_BYTES;

        // Record and texels share one allocation, with the texels directly behind the record.
        auto* texture = static_cast<world_texture_t*>(HunkArray(1, static_cast<int64_t>(sizeof(world_texture_t)) + stored));
        loadmodel->textures[i] = texture;
        std::memcpy(texture->name, name, sizeof(texture->name));
        texture->width = width;
        texture->height = height;
        // The stored offsets count from the start of the record, not from the first texel, hence
        // the added record size.
        for (int m = 0; m < MIP_LEVELS; m++) texture->mip_offset[m] = static_cast<int32_t>(mip_start[m] + sizeof(world_texture_t));
        // The texels follow the header, inside the lump (checked above).
        std::memcpy(reinterpret_cast<uint8_t*>(texture + 1), in.Take(static_cast<size_t>(texel_bytes)).data(),
                    static_cast<size_t>(texel_bytes));

        if (NameStarts(name, "sky")) {
            // The sky set-up reads 256 x 128 texels.
            if (width >= 256 && height >= 128)
                R_InitSkyTexture(texture);
            else
                Console_Print("Sky texture %s is %ux%u, smaller than 256x128: no sky\n", name, width, height);
        } else {
            R_UploadWorldTexture(texture);
        }
    }
    ChainAnimations();
}

// Must run before ReadFaceLump, which points faces into this copy and checks them against
// lighting_size. With an empty lump the pointer is null and no face gets samples.
void ReadLightingLump() {
    int length = LumpLength(LUMP_LIGHTING);
    loadmodel->lighting_size = length;
    if (!length) {
        loadmodel->lighting_data = nullptr;
        return;
    }
    loadmodel->lighting_data = static_cast<uint8_t*>(HunkArray(length, 1));
    std::memcpy(loadmodel->lighting_data, LumpBytes(LUMP_LIGHTING).data(), static_cast<size_t>(length));
}

// Must run before ReadLeafLump. The size is stored even when it is 0, so a leaf that names a row
// in an empty lump is refused.
void ReadVisibilityLump() {
    int length = LumpLength(LUMP_VISIBILITY);
    loadmodel->visibility_size = length;
    if (!length) {
        loadmodel->visibility_data = nullptr;
        return;
    }
    loadmodel->visibility_data = static_cast<uint8_t*>(HunkArray(length, 1));
    std::memcpy(loadmodel->visibility_data, LumpBytes(LUMP_VISIBILITY).data(), static_cast<size_t>(length));
}

void ReadEntityLump() {
    int length = LumpLength(LUMP_ENTITIES);
    if (!length) {
        loadmodel->entity_text = nullptr;
        return;
    }
    // One byte more: the text is terminated even when the file's is not.
    loadmodel->entity_text = static_cast<char*>(HunkArray(static_cast<int64_t>(length) + 1, 1));
    // Copies the lump's bytes only; the terminator is the spare last byte, still zero from the
    // allocation.
    std::memcpy(loadmodel->entity_text, LumpBytes(LUMP_ENTITIES).data(), static_cast<size_t>(length));
}

void ReadPlaneLump() {
    byte_reader_t in = LumpReader(LUMP_PLANES);
    int count = LumpCount(LUMP_PLANES, BSP_PLANE_SIZE);
    // Room for twice the planes in the lump. Only the first half is filled, and plane_count covers
    // that half alone, so plane numbers are checked against the filled part.
    auto* out = HunkRecords<world_plane_t>(static_cast<int64_t>(count) * 2);
    for (int i = 0; i < count; i++) {
        int bits = 0;
        for (int j = 0; j < 3; j++) {
            out[i].normal[j] = in.F32();
            // One bit per axis with a negative component: a normal of (-0.6, 0, -0.8) gives 1 + 4
            // = 5. Zero sets no bit.
            if (out[i].normal[j] < 0) bits |= 1 << j;
        }
        out[i].distance = in.F32();
        int32_t type = in.I32();
        if (type < 0 || type > 5) BadRecord("plane", i);
        out[i].axis = static_cast<uint8_t>(type);
        out[i].negative_bits = static_cast<uint8_t>(bits);
    }
    loadmodel->planes = out;
    loadmodel->plane_count = count;
}

// Needs the texture table, because each record ends up with a texture pointer in place of the
// file's number.
void ReadTexMapLump() {
    byte_reader_t in = LumpReader(LUMP_TEXMAPS);
    int count = LumpCount(LUMP_TEXMAPS, BSP_TEXMAP_SIZE);
    auto* out = HunkRecords<world_texmap_t>(count);
    for (int i = 0; i < count; i++) {
        for (auto& axis : out[i].axes)
            for (float& v : axis) v = in.F32();
        // The average length of the two texture axes, taken from their direction parts, chooses
        // the bias: 1.0 gives 1, 0.5 gives 2, 0.4 gives 3 and 0.25 gives 4.
        float length = (VectorNorm(out[i].axes[0]) + VectorNorm(out[i].axes[1])) / 2;
        double mean = length;
        out[i].mip_bias = mean < 0.32 ? 4.0f : mean < 0.49 ? 3.0f : mean < 0.99 ? 2.0f : 1.0f;

        int32_t miptex = in.I32();
        out[i].flags = in.I32();
        world_texture_t* texture = nullptr;
        // Without a texture table the number is not checked at all, since every record then gets
        // the placeholder.
        if (loadmodel->textures) {
            if (miptex < 0 || miptex >= loadmodel->numtextures) Mod_Error("miptex >= loadmodel->numtextures");
            texture = loadmodel->textures[miptex];
        }
        if (!texture) {
            texture = r_notexture_mip;
            // Clearing the flags also drops TEXMAP_SPECIAL, so faces that use the placeholder are
            // held to the size limit in ComputeFaceExtents.
            out[i].flags = 0;
        }
        out[i].texture = texture;
    }
    loadmodel->texmaps = out;
    loadmodel->texmap_count = count;
}

// Projects each corner of the face onto both texture axes and rounds the range outward to
// multiples of 16. Values from -3 to 20 give tex_min -16 and extent 48. The face's texmap and its
// edge range must be set and checked beforehand.
void ComputeFaceExtents(world_face_t* face) {
    double mins[2] = {FLT_MAX, FLT_MAX};
    double maxs[2] = {-FLT_MAX, -FLT_MAX};
    const world_texmap_t* texmap = face->texmap;
    for (int i = 0; i < face->surface_edge_count; i++) {
        // The sign chooses which end of the edge is this corner, so each corner is taken once
        // while going round the face.
        int32_t e = loadmodel->surface_edges[face->surface_edge_start + i];
        const world_vertex_t* vertex = e >= 0 ? &loadmodel->vertices[loadmodel->edges[e].vertex[0]]
                                              : &loadmodel->vertices[loadmodel->edges[-e].vertex[1]];
        for (int j = 0; j < 2; j++) {
            // In double: float can fall an ulp under a multiple of 16 and refuse a valid map.
            double value = static_cast<double>(vertex->position[0]) * texmap->axes[j][0] +
                           static_cast<double>(vertex->position[1]) * texmap->axes[j][1] +
                           static_cast<double>(vertex->position[2]) * texmap->axes[j][2] + texmap->axes[j][3];
            if (value < mins[j]) mins[j] = value;
            if (value > maxs[j]) maxs[j] = value;
        }
    }
    for (int j = 0; j < 2; j++) {
        double low = std::floor(mins[j] / 16);
        double high = std::ceil(maxs[j] / 16);
        double tex_min = low * 16;
        double extent = (high - low) * 16;
        // Written as a negated "all in range" so that a NaN, which fails every comparison, is
        // refused too. Passing it makes the int16_t casts below exact.
        if (!(tex_min >= INT16_MIN && tex_min <= INT16_MAX && extent >= 0 && extent <= INT16_MAX))
            Mod_Error("Bad surface extents");
        face->tex_min[j] = static_cast<int16_t>(tex_min);
        face->tex_extent[j] = static_cast<int16_t>(extent);
        // Texmaps flagged special may exceed the renderer's limit, but still have to fit the
        // 16-bit fields.
        if (!(texmap->flags & TEXMAP_SPECIAL) && face->tex_extent[j] > R_MaxFaceExtent()) Mod_Error("Bad surface extents");
    }
}

// Needs the planes, texmaps, surface edges and lighting already loaded, because every face is
// turned into pointers and ranges over them.
void ReadFaceLump() {
    byte_reader_t in = LumpReader(LUMP_FACES);
    int count = LumpCount(LUMP_FACES, BSP_FACE_SIZE);
    auto* out = HunkRecords<world_face_t>(count);
    // Set first: the warp split names a bad face by its number.
    loadmodel->faces = out;
    for (int i = 0; i < count; i++) {
        world_face_t* face = &out[i];
        int plane = in.I16();
        int side = in.I16();
        int32_t first_edge = in.I32();
        int edge_count = in.I16();
        int texmap = in.I16();
        std::span<const uint8_t> styles = in.Take(MAX_FACE_STYLES);
        int32_t light_offset = in.I32();
        // At least one edge is required so that ComputeFaceExtents sees a corner. The 16-bit
        // fields are signed, so a plane, texmap or edge count above 32767 arrives negative and is
        // refused.
        if (plane < 0 || plane >= loadmodel->plane_count || texmap < 0 || texmap >= loadmodel->texmap_count ||
            edge_count < 1 || first_edge < 0 ||
            static_cast<int64_t>(first_edge) + edge_count > loadmodel->surface_edge_count)
            BadRecord("face", i);
        face->surface_edge_start = first_edge;
        face->surface_edge_count = edge_count;
        // A plain assignment that resets the flags; the sky and warp flags are added to it further
        // down and must stay after it.
        face->flags = side ? FACE_PLANE_BACK : 0;
        face->plane = loadmodel->planes + plane;
        face->texmap = loadmodel->texmaps + texmap;
        std::memcpy(face->light_styles, styles.data(), MAX_FACE_STYLES);

        // Comes before the light check, which sizes its block from the extents computed here.
        ComputeFaceExtents(face);

        face->light_samples = nullptr;
        // An offset of -1 means the face has no light samples. A bad offset does not stop the load
        // like other bad indices: the face is left without samples and a developer message is
        // printed.
        if (light_offset != -1) {
            // Styles count up to the first 255, which ends the list.
            int styles = 0;
            while (styles < MAX_FACE_STYLES && face->light_styles[styles] != 255) styles++;
            // One sample per 16 units with both ends included, repeated for each style. Extents of
            // 48 and 32 with 2 styles need 4 * 3 * 2 = 24 bytes.
            int64_t block = static_cast<int64_t>(face->tex_extent[0] / 16 + 1) * (face->tex_extent[1] / 16 + 1) * styles;
            if (light_offset >= 0 && loadmodel->lighting_data &&
                static_cast<int64_t>(light_offset) + block <= loadmodel->lighting_size)
                face->light_samples = loadmodel->lighting_data + light_offset;
            else
                Console_DevPrint("Mod_LoadBrushModel: face %i of %s has light samples past the lighting lump\n", i,
                                 loadmodel->name);
        }

        const char* name = face->texmap->texture ? face->texmap->texture->name : "";
        if (NameStarts(name, "sky")) {
            face->flags |= FACE_SKY | FACE_TILED;
        } else if (name[0] == '*') {
            face->flags |= FACE_WARPED | FACE_TILED;
            // Liquid faces trade their computed extents for fixed ones. This has to follow the
            // light check, which needs the real size.
            for (int j = 0; j < 2; j++) {
                face->tex_extent[j] = WARP_TEX_EXTENT;
                face->tex_min[j] = WARP_TEX_MIN;
            }
        }
        face->lightmap_block = -1;
        // Comes last, so the split is handed a face whose flags, extents and texmap are final.
        if (face->flags & (FACE_SKY | FACE_WARPED)) R_SplitWarpFace(face);
    }
    loadmodel->faces = out;
    loadmodel->face_total = count;
}

// Turns face numbers into pointers, so it must follow ReadFaceLump. Leaves then refer to slices of
// this array.
void ParseMarksurfaces() {
    byte_reader_t in = LumpReader(LUMP_MARKFACES);
    int count = LumpCount(LUMP_MARKFACES, BSP_MARKFACE_SIZE);
    auto* out = HunkRecords<world_face_t*>(count);
    for (int i = 0; i < count; i++) {
        uint16_t index = in.U16();
        if (index >= loadmodel->face_total) Mod_Error("Mod_ParseMarksurfaces: bad surface number");
        out[i] = loadmodel->faces + index;
    }
    loadmodel->markfaces = out;
    loadmodel->markface_count = count;
}

// Needs the markfaces and the visibility data, since each leaf points into both.
void ReadLeafLump() {
    byte_reader_t in = LumpReader(LUMP_LEAVES);
    int count = LumpCount(LUMP_LEAVES, BSP_LEAF_SIZE);
    auto* out = HunkRecords<world_leaf_t>(count);
    for (int i = 0; i < count; i++) {
        world_leaf_t* leaf = &out[i];
        int32_t contents = in.I32();
        int32_t vis_offset = in.I32();
        int16_t box[6];
        for (int16_t& v : box) v = in.I16();
        uint16_t first = in.U16();
        uint16_t marks = in.U16();
        std::span<const uint8_t> ambient = in.Take(AMBIENT_CHANNELS);
        // Walkers tell leaves from nodes by negative contents.
        if (contents > CONT_EMPTY || contents < CONT_CURRENT_LAST) BadRecord("leaf", i);
        // Both operands are 16-bit and are added as int, so the sum cannot wrap.
        if (first + marks > loadmodel->markface_count) BadRecord("leaf", i);
        if (vis_offset != -1 && (vis_offset < 0 || vis_offset >= loadmodel->visibility_size)) BadRecord("leaf", i);
        leaf->contents = contents;
        for (int j = 0; j < 6; j++) leaf->box[j] = box[j];
        leaf->first_markface = loadmodel->markfaces + first;
        leaf->markface_count = marks;
        // A leaf without a visibility row is told apart by a null pointer; row 0 is a valid
        // offset.
        leaf->pvs_row = vis_offset == -1 ? nullptr : loadmodel->visibility_data + vis_offset;
        leaf->fragments = nullptr;
        std::memcpy(leaf->ambient_level, ambient.data(), AMBIENT_CHANNELS);
        // Every kind of contents other than empty marks the leaf's faces, solid included. The flag
        // is only ever added, so a face listed by both an empty and a non-empty leaf ends up
        // marked whatever their order.
        if (contents != CONT_EMPTY)
            for (int j = 0; j < marks; j++) leaf->first_markface[j]->flags |= FACE_UNDERWATER;
    }
    loadmodel->leaves = out;
    loadmodel->leaf_count = count;
    // Keeps the size of the whole array: leaf_count is later replaced by each submodel's count of
    // visible leaves.
    loadmodel->leaf_total = count;
}

// Depth-first walk with visit colours over a tree given by a child function (a negative result
// is no node). Shared subtrees are fine; a cycle is refused.
template <typename ChildOf>
void CheckTree(std::vector<uint8_t>& colours, int root, ChildOf child_of) {
    // Colour 0 is unvisited, 1 is on the current path, 2 is finished. A root finished in an
    // earlier call returns at once, so calls may share one colour array. The root must already be
    // known to lie inside that array.
    if (root < 0 || colours[root] == 2) return;
    // Each entry holds a node and the next side to look at. The explicit stack keeps a very deep
    // tree from exhausting the call stack.
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(root, 0);
    colours[root] = 1;
    while (!stack.empty()) {
        // The reference dies when a child is pushed, since the vector may move, so the side is
        // advanced before that and top is not touched afterwards.
        auto& top = stack.back();
        if (top.second < 2) {
            int child = child_of(top.first, top.second++);
            if (child < 0 || colours[child] == 2) continue;
            // A child still on the current path is its own ancestor: with 0 leading to 1 and 1
            // back to 0, the second step arrives here.
            if (colours[child] == 1) Mod_Error("Mod_LoadBrushModel: bad node tree in %s", loadmodel->name);
            colours[child] = 1;
            stack.emplace_back(child, 0);
        } else {
            colours[top.first] = 2;
            stack.pop_back();
        }
    }
}

// Recovers the number of a child from its pointer. Leaves give -1, which the tree walks take as
// the end of a branch.
int NodeChildIndex(int node, int side) {
    world_node_common_t* child = loadmodel->nodes[node].children[side];
    if (IsLeaf(child)) return -1;
    return static_cast<int>(AsNode(child) - loadmodel->nodes);
}

// Negative children of clip nodes are contents values, so they end the walk without any
// translation.
int ClipChildIndex(int node, int side) { return loadmodel->hull_nodes[node].children[side]; }

// Walks down from node 0 with its own stack. A node with several parents keeps the first one that
// reaches it, while a shared leaf keeps the last one written.
void LinkNodeParents() {
    if (!loadmodel->node_count) return;
    // The tree was checked for cycles; each node is visited once.
    std::vector<uint8_t> seen(static_cast<size_t>(loadmodel->node_count));
    std::vector<world_node_t*> stack{loadmodel->nodes};
    loadmodel->nodes[0].parent = nullptr;
    seen[0] = 1;
    while (!stack.empty()) {
        world_node_t* node = stack.back();
        stack.pop_back();
        for (auto* child : node->children) {
            if (IsLeaf(child)) {
                child->parent = node;
                continue;
            }
            int index = static_cast<int>(AsNode(child) - loadmodel->nodes);
            if (seen[index]) continue;
            seen[index] = 1;
            child->parent = node;
            stack.push_back(AsNode(child));
        }
    }
}

// Needs planes, faces and leaves loaded first. Children become pointers straight away, even to
// later nodes, because the whole array is already allocated.
void ReadNodeLump() {
    byte_reader_t in = LumpReader(LUMP_NODES);
    int count = LumpCount(LUMP_NODES, BSP_NODE_SIZE);
    auto* out = HunkRecords<world_node_t>(count);
    for (int i = 0; i < count; i++) {
        world_node_t* node = &out[i];
        int32_t plane = in.I32();
        int children[2];
        for (int& child : children) child = in.I16();
        int16_t box[6];
        for (int16_t& v : box) v = in.I16();
        uint16_t first_face = in.U16();
        uint16_t face_count = in.U16();
        if (plane < 0 || plane >= loadmodel->plane_count || first_face + face_count > loadmodel->face_total)
            BadRecord("node", i);
        // Leaves are required to have negative contents, so 0 marks this record as an inner node.
        node->contents = 0;
        node->plane = loadmodel->planes + plane;
        for (int j = 0; j < 2; j++) {
            int child = children[j];
            if (child >= 0) {
                if (child >= count) BadRecord("node", i);
                node->children[j] = out + child;
            } else {
                // Leaf numbers are stored as -1 minus the index: -1 is leaf 0 and -5 is leaf 4.
                if (-1 - child >= loadmodel->leaf_count) BadRecord("node", i);
                node->children[j] = loadmodel->leaves + (-1 - child);
            }
        }
        for (int j = 0; j < 6; j++) node->box[j] = box[j];
        node->face_start = first_face;
        node->face_count = face_count;
    }
    loadmodel->nodes = out;
    loadmodel->node_count = count;
}

// Hulls 1 to 3 share this one node array and the model's planes; they differ in box, usable value
// and root.
void ReadClipNodeLump() {
    byte_reader_t in = LumpReader(LUMP_CLIPNODES);
    int count = LumpCount(LUMP_CLIPNODES, BSP_CLIPNODE_SIZE);
    auto* out = HunkRecords<hull_node_t>(count);
    for (int i = 0; i < count; i++) {
        out[i].plane_index = in.I32();
        if (out[i].plane_index < 0 || out[i].plane_index >= loadmodel->plane_count) BadRecord("clip node", i);
        for (int j = 0; j < 2; j++) {
            out[i].children[j] = in.I16();
            // Only the upper bound is checked, because negative children are contents values and
            // not indices.
            if (out[i].children[j] >= count) BadRecord("clip node", i);
        }
    }
    loadmodel->hull_nodes = out;
    loadmodel->hull_node_count = count;
    for (int h = 1; h < MAX_MAP_HULLS; h++) {
        collision_hull_t* hull = &loadmodel->hulls[h];
        hull->nodes = out;
        hull->planes = loadmodel->planes;
        // A starting value only: Mod_LoadBrushModel sets the real root for each submodel.
        hull->root_node = 0;
        hull->last_node = count - 1;
        for (int j = 0; j < 3; j++) {
            hull->hull_min[j] = HULL_BOXES[h][0][j];
            hull->hull_max[j] = HULL_BOXES[h][1][j];
        }
        hull->usable = HULL_USABLE[h];
    }
}

void ReadSubmodelLump() {
    byte_reader_t in = LumpReader(LUMP_SUBMODELS);
    int count = LumpCount(LUMP_SUBMODELS, BSP_SUBMODEL_SIZE);
    // Entry 0 describes the model being loaded itself, so there has to be at least one.
    if (count < 1) BadRecord("submodel count", count);
    auto* out = HunkRecords<world_submodel_t>(count);
    // One leaf fewer than the map has, capped at MOD_MAX_VIS_LEAVES. Without leaves this is -1,
    // and then no vis_leaves value passes.
    int max_vis_leaves = loadmodel->leaf_count - 1 < MOD_MAX_VIS_LEAVES ? loadmodel->leaf_count - 1 : MOD_MAX_VIS_LEAVES;
    for (int i = 0; i < count; i++) {
        world_submodel_t* sub = &out[i];
        // The box is widened by a unit each way.
        for (float& v : sub->bounds_min) v = in.F32() - 1;
        for (float& v : sub->bounds_max) v = in.F32() + 1;
        for (float& v : sub->origin) v = in.F32();
        for (int32_t& root : sub->hull_roots) root = in.I32();
        sub->vis_leaves = in.I32();
        sub->face_start = in.I32();
        sub->face_count = in.I32();
        // The first root must be a real node, so a map without nodes is refused here. The other
        // roots may be negative, meaning plain contents with no nodes at all, and have only an
        // upper bound.
        bool bad = sub->hull_roots[0] < 0 || sub->hull_roots[0] >= loadmodel->node_count;
        for (int j = 1; j < MAX_MAP_HULLS; j++)
            if (sub->hull_roots[j] >= loadmodel->hull_node_count) bad = true;
        if (sub->face_start < 0 || sub->face_count < 0 ||
            static_cast<int64_t>(sub->face_start) + sub->face_count > loadmodel->face_total)
            bad = true;
        if (sub->vis_leaves < 0 || sub->vis_leaves > max_vis_leaves) bad = true;
        if (bad) BadRecord("submodel", i);
    }
    loadmodel->submodel_table = out;
    loadmodel->submodel_count = count;
}

// Every root is checked, not only node 0, as a submodel's tree need not be reachable from there.
// Clip nodes have their own numbering and so their own colours.
void CheckTrees() {
    std::vector<uint8_t> colours(static_cast<size_t>(loadmodel->node_count));
    if (loadmodel->node_count) CheckTree(colours, 0, NodeChildIndex);
    for (int i = 0; i < loadmodel->submodel_count; i++)
        CheckTree(colours, loadmodel->submodel_table[i].hull_roots[0], NodeChildIndex);

    std::vector<uint8_t> clip_colours(static_cast<size_t>(loadmodel->hull_node_count));
    for (int i = 0; i < loadmodel->submodel_count; i++)
        for (int h = 1; h < MAX_MAP_HULLS; h++)
            CheckTree(clip_colours, loadmodel->submodel_table[i].hull_roots[h], ClipChildIndex);
}

// The walkers recurse once per level of the tree: a deeper tree is refused. The tree was checked
// for cycles, so the longest path from each root is found with each node measured once.
void CheckTreeDepth() {
    const int count = loadmodel->node_count;
    // A height of 0 means not yet measured; a node with two leaves has height 1.
    std::vector<int> height(static_cast<size_t>(count), 0);
    std::vector<int> stack;
    auto measure = [&](int root) {
        if (root < 0 || root >= count || height[root]) return;
        stack.push_back(root);
        while (!stack.empty()) {
            const int node = stack.back();
            if (height[node]) {
                stack.pop_back(); // measured through another parent meanwhile
                continue;
            }
            int tallest = 0;
            bool pending = false;
            for (int side = 0; side < 2; side++) {
                const int child = NodeChildIndex(node, side);
                if (child < 0) continue;
                if (!height[child]) {
                    // The parent stays on the stack below its unmeasured children and is looked at
                    // again once they are done.
                    stack.push_back(child);
                    pending = true;
                } else if (height[child] > tallest) {
                    tallest = height[child];
                }
            }
            if (pending) continue;
            stack.pop_back();
            // Beside a leaf, a child of height 3 makes this node 4. A height equal to
            // MOD_MAX_NODE_DEPTH still passes.
            height[node] = tallest + 1;
            if (height[node] > MOD_MAX_NODE_DEPTH) Mod_Error("Mod_LoadBrushModel: bad node tree in %s", loadmodel->name);
        }
    };
    measure(0);
    for (int i = 0; i < loadmodel->submodel_count; i++) measure(loadmodel->submodel_table[i].hull_roots[0]);
}

// Rewrites the drawing nodes as hull nodes, so hull 0 has the same form as the clip hulls. A child
// is a node number when 0 or more, or the leaf's contents when negative.
void BuildHull0() {
    int count = loadmodel->node_count;
    auto* out = HunkRecords<hull_node_t>(count);
    for (int i = 0; i < count; i++) {
        world_node_t* node = &loadmodel->nodes[i];
        out[i].plane_index = static_cast<int32_t>(node->plane - loadmodel->planes);
        for (int j = 0; j < 2; j++) {
            world_node_common_t* child = node->children[j];
            // The cast loses nothing: node children came from 16-bit fields, and leaf contents
            // were limited to a small negative range.
            out[i].children[j] = static_cast<int16_t>(IsLeaf(child) ? child->contents : AsNode(child) - loadmodel->nodes);
        }
    }
    collision_hull_t* hull = &loadmodel->hulls[0];
    hull->nodes = out;
    hull->planes = loadmodel->planes;
    hull->root_node = 0;
    hull->last_node = count - 1;
    // Hull 0 is for a point, so its box has no size.
    for (int j = 0; j < 3; j++) hull->hull_min[j] = hull->hull_max[j] = 0;
}

} // namespace

// Loads the file into the record, then spreads its submodels over records of their own. The data
// has to stay valid until the readers are done. loadmodel is set first because the readers and
// their error messages go through it.
void Mod_LoadBrushModel(model_rec_t* model, const uint8_t* data, int length) {
    loadmodel = model;
    model->kind = MODEL_BRUSH;
    // Also catches a negative length before it is cast to size_t.
    if (length < BSP_HEADER_SIZE) Mod_Error("Mod_LoadBrushModel: %s is truncated", model->name);
    byte_reader_t header(data, static_cast<size_t>(length));
    int32_t version = header.I32();
    if (version != BSP_FILE_VERSION)
        Mod_Error("Mod_LoadBrushModel: %s has wrong version number (%i should be %i)", model->name, version,
                  BSP_FILE_VERSION);
    mod_file = header.bytes;
    for (int i = 0; i < BSP_LUMP_COUNT; i++) {
        mod_lumps[i].offset = header.I32();
        mod_lumps[i].length = header.I32();
        if (mod_lumps[i].offset < 0 || mod_lumps[i].length < 0 ||
            static_cast<int64_t>(mod_lumps[i].offset) + mod_lumps[i].length > length)
            Mod_Error("Mod_LoadBrushModel: bad lump %i in %s", i, model->name);
    }

    // The order matters: each reader checks its indices against counts that earlier readers have
    // stored. Moving one up would check it against values not yet set.
    ReadVertexLump();
    ReadEdgeLump();
    ReadSurfEdgeLump();
    ReadTextureLump();
    ReadLightingLump();
    ReadPlaneLump();
    ReadTexMapLump();
    ReadFaceLump();
    ParseMarksurfaces();
    ReadVisibilityLump();
    ReadLeafLump();
    ReadNodeLump();
    ReadClipNodeLump();
    ReadEntityLump();
    ReadSubmodelLump();
    // Runs after the submodels, which supply the roots. Cycles must be ruled out before
    // CheckTreeDepth, whose measuring would never finish on one.
    CheckTrees();
    CheckTreeDepth();
    LinkNodeParents();
    BuildHull0();

    model->frame_count = 2;
    model->flags = 0;

    model_rec_t* current = model;
    int submodels = model->submodel_count;
    world_submodel_t* table = model->submodel_table;
    std::vector<model_rec_t*> claimed;
    try {
        // Each pass writes one submodel's roots, faces and bounds into the current record, then
        // copies that record as the start of the next. With 3 submodels, the model itself holds
        // entry 0, "*1" entry 1 and "*2" entry 2, all sharing the same arrays.
        for (int i = 0; i < submodels; i++) {
            world_submodel_t* sub = &table[i];
            current->hulls[0].root_node = sub->hull_roots[0];
            for (int h = 1; h < MAX_MAP_HULLS; h++) {
                current->hulls[h].root_node = sub->hull_roots[h];
                current->hulls[h].last_node = current->hull_node_count - 1;
            }
            current->face_start = sub->face_start;
            current->face_count = sub->face_count;
            VectorCopy(sub->bounds_min, current->bounds_min);
            VectorCopy(sub->bounds_max, current->bounds_max);
            current->radius = Mod_BoundsRadius(current->bounds_min, current->bounds_max);
            current->leaf_count = sub->vis_leaves;
            if (i < submodels - 1) {
                char name[16];
                std::snprintf(name, sizeof(name), "*%i", i + 1);
                model_rec_t* next = Mod_ForName(name);
                if (next != current) *next = *current;
                // The copy above also replaced the name, so it is put back afterwards.
                Str_CopyBounded(next->name, name, sizeof(next->name));
                // The next pass fills this record. After a normal finish loadmodel is left on the
                // last submodel's record; after an abort it is put back to the model.
                loadmodel = current = next;
                // Remembered only once the record holds copied pointers, so the handler below
                // resets exactly the records that were filled.
                claimed.push_back(next);
            }
        }
    } catch (const host_abort_t&) {
        // Submodel records already filled would point into the freed level data.
        for (model_rec_t* sub : claimed) sub->load_state = MODEL_UNREFERENCED;
        loadmodel = model;
        throw;
    }
}
