/*
 * Converts BSP files between their bytes and the records of bsp_file_t. Writing goes in two steps:
 * BSP_EncodeLumps turns the records into separate lumps, and BSP_WriteLumps lays those out behind
 * a header of offsets and lengths, so a caller can replace a lump in between. BSP_Read goes the
 * other way and checks the lump bounds and record sizes before it decodes. Field order and widths
 * are written out by hand on both sides, so a change to a record has to be made in the encoder,
 * the decoder and the table of sizes together.
 */
#include "tools/lib/bsp_file.h"

#include <cstring>

namespace mtools {

void Put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

// Takes a wide value so that signed and unsigned fields can share it, and keeps the low 16 bits:
// -1 and 65535 both give FF FF. The reader decides the sign by using Get16 or GetU16.
void Put16(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
}

// Copies the bit pattern, so a float survives writing and reading unchanged, without rounding.
void PutFloat(std::vector<uint8_t>& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(out, static_cast<int32_t>(u));
}

// Writes exactly size bytes: a short name is filled up with zeros, a longer one is cut and then
// has no zero at its end.
void PutName(std::vector<uint8_t>& out, const std::string& name, size_t size) {
    for (size_t i = 0; i < size; i++) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// Overwrites four bytes that must already exist; used for offsets that become known after their
// place has been written.
void Patch32(std::vector<uint8_t>& out, size_t at, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

// The bytes are combined as unsigned values, since shifting a high byte into the sign bit of an
// int is best avoided.
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

float GetFloat(const uint8_t* p) {
    uint32_t u = static_cast<uint32_t>(Get32(p));
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

} // namespace mtools

using namespace mtools;

namespace {

// For fields that can be negative, such as node children and bounds.
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
// For counts and indices that may go above 32767, such as first_face and the edge vertices.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One miptex at the end of the lump, 4-aligned; returns where it starts.
int32_t AppendMiptex(std::vector<uint8_t>& out, const bsp_miptex_rec& t) {
    while (out.size() % 4) out.push_back(0);
    // Taken after the padding. The buffer holds the texture lump alone, so this is an offset from
    // the start of the lump, as the table needs.
    auto start = static_cast<int32_t>(out.size());
    PutName(out, t.name, 16);
    Put32(out, static_cast<int32_t>(t.width));
    Put32(out, static_cast<int32_t>(t.height));
    // The header is 16 bytes of name, 8 of size and 16 of offsets, so the first level starts 40
    // bytes after the miptex does.
    int64_t offset = 40;
    for (int m = 0; m < 4; m++) {
        // An offset of 0 or more is written as given; a negative one is replaced by the computed
        // place. For 64 x 32 the computed places are 40, 2088, 2600 and 2728.
        int64_t value = t.offsets[m] >= 0 ? t.offsets[m] : offset;
        Put32(out, static_cast<int32_t>(value));
        offset += static_cast<int64_t>(t.width >> m) * (t.height >> m);
    }
    // The texels go in as one run, so they must already hold the four levels in order, largest
    // first, to agree with the computed offsets.
    out.insert(out.end(), t.texels.begin(), t.texels.end());
    return start;
}

std::vector<uint8_t> EncodeTextures(const bsp_file_t& file) {
    std::vector<uint8_t> out;
    // Keeps a lump of no bytes apart from a lump with a count of 0, which takes 4 bytes; BSP_Read
    // sets the flag for the former.
    if (file.texture_lump_empty) return out;
    Put32(out, static_cast<int32_t>(file.textures.size()));
    size_t table = out.size();
    // Reserves the table first, because a miptex's offset is not known until the ones before it
    // have been appended.
    for (size_t i = 0; i < file.textures.size(); i++) Put32(out, 0);
    for (size_t i = 0; i < file.textures.size(); i++) {
        const bsp_miptex_rec& t = file.textures[i];
        // An absent texture keeps its slot with offset -1, so the numbers that texmaps use do not
        // shift.
        Patch32(out, table + 4 * i, t.present ? AppendMiptex(out, t) : -1);
    }
    return out;
}

} // namespace

// Builds a lump in which the slots point at one stored miptex, so the lump grows by 4 bytes per
// extra slot instead of by a whole texture. BSP_Read turns it into separate, equal records.
std::vector<uint8_t> BSP_SharedTextureLump(const bsp_miptex_rec& texture, int slots) {
    std::vector<uint8_t> out;
    Put32(out, slots);
    for (int i = 0; i < slots; i++) Put32(out, 0);
    int32_t at = AppendMiptex(out, texture);
    for (int i = 0; i < slots; i++) Patch32(out, 4 + 4 * static_cast<size_t>(i), at);
    return out;
}

// The numbers are the lump positions in the file header. Values are narrowed without a check, so
// they must fit their fields.
bsp_lumps_t BSP_EncodeLumps(const bsp_file_t& f) {
    bsp_lumps_t lumps;
    auto& ent = lumps[0];
    ent.assign(f.entities.begin(), f.entities.end());
    // The text is stored with a closing zero, which BSP_Read strips again; an empty text stays a
    // lump of length 0.
    if (!f.entities.empty()) ent.push_back(0);
    for (const auto& p : f.planes) {
        for (float n : p.normal) PutFloat(lumps[1], n);
        PutFloat(lumps[1], p.dist);
        Put32(lumps[1], p.type);
    }
    lumps[2] = EncodeTextures(f);
    for (const auto& v : f.vertices)
        for (float c : v) PutFloat(lumps[3], c);
    lumps[4] = f.visibility;
    // A node takes 24 bytes: 4 for the plane, 4 for the children, 12 for the bounds and 4 for the
    // faces.
    for (const auto& n : f.nodes) {
        Put32(lumps[5], n.plane);
        for (int16_t c : n.children) Put16(lumps[5], c);
        for (int16_t c : n.mins) Put16(lumps[5], c);
        for (int16_t c : n.maxs) Put16(lumps[5], c);
        Put16(lumps[5], n.first_face);
        Put16(lumps[5], n.face_count);
    }
    for (const auto& t : f.texmaps) {
        for (const auto& row : t.vecs)
            for (float c : row) PutFloat(lumps[6], c);
        Put32(lumps[6], t.miptex);
        Put32(lumps[6], t.flags);
    }
    // A face takes 20 bytes, with the four style bytes at offset 12 and the light offset at 16.
    for (const auto& face : f.faces) {
        Put16(lumps[7], face.plane);
        Put16(lumps[7], face.side);
        Put32(lumps[7], face.first_edge);
        Put16(lumps[7], face.edge_count);
        Put16(lumps[7], face.texmap);
        for (uint8_t s : face.styles) Put8(lumps[7], s);
        Put32(lumps[7], face.light_offset);
    }
    lumps[8] = f.lighting;
    for (const auto& c : f.clipnodes) {
        Put32(lumps[9], c.plane);
        for (int16_t child : c.children) Put16(lumps[9], child);
    }
    // A leaf takes 28 bytes, the last four being the ambient levels.
    for (const auto& l : f.leaves) {
        Put32(lumps[10], l.contents);
        Put32(lumps[10], l.vis_offset);
        for (int16_t c : l.mins) Put16(lumps[10], c);
        for (int16_t c : l.maxs) Put16(lumps[10], c);
        Put16(lumps[10], l.first_markface);
        Put16(lumps[10], l.markface_count);
        for (uint8_t a : l.ambient) Put8(lumps[10], a);
    }
    for (uint16_t m : f.markfaces) Put16(lumps[11], m);
    for (const auto& e : f.edges) {
        Put16(lumps[12], e.v[0]);
        Put16(lumps[12], e.v[1]);
    }
    for (int32_t s : f.surfedges) Put32(lumps[13], s);
    // A submodel takes 64 bytes: nine floats, four head nodes and three counts or indices.
    for (const auto& m : f.submodels) {
        for (float c : m.mins) PutFloat(lumps[14], c);
        for (float c : m.maxs) PutFloat(lumps[14], c);
        for (float c : m.origin) PutFloat(lumps[14], c);
        for (int32_t h : m.head_nodes) Put32(lumps[14], h);
        Put32(lumps[14], m.vis_leaves);
        Put32(lumps[14], m.first_face);
        Put32(lumps[14], m.face_count);
    }
    return lumps;
}

std::vector<uint8_t> BSP_WriteLumps(int32_t version, const bsp_lumps_t& lumps) {
    std::vector<uint8_t> out;
    Put32(out, version);
    // Reserves an offset and a length per lump; with the version in front, the header is 4 + 8 *
    // 15 = 124 bytes.
    for (int i = 0; i < BSP_TOOL_LUMPS; i++) {
        Put32(out, 0);
        Put32(out, 0);
    }
    for (int i = 0; i < BSP_TOOL_LUMPS; i++) {
        while (out.size() % 4) out.push_back(0);
        // Recorded after the padding, while the length below leaves the padding out: a 5-byte lump
        // at 124 ends at 129, and the next one starts at 132.
        Patch32(out, 4 + 8 * i, static_cast<int32_t>(out.size()));
        Patch32(out, 8 + 8 * i, static_cast<int32_t>(lumps[i].size()));
        out.insert(out.end(), lumps[i].begin(), lumps[i].end());
    }
    return out;
}

std::vector<uint8_t> BSP_Write(const bsp_file_t& file) { return BSP_WriteLumps(file.version, BSP_EncodeLumps(file)); }

// Reads straight from the header without a bounds check, so the bytes must hold a full header;
// BSP_Read tests that before it calls this.
int32_t BSP_LumpOffset(const std::vector<uint8_t>& bytes, int lump) { return Get32(bytes.data() + 4 + 8 * lump); }
int32_t BSP_LumpLength(const std::vector<uint8_t>& bytes, int lump) { return Get32(bytes.data() + 8 + 8 * lump); }

// On failure it returns false with the reason in *error, and *file may hold the parts decoded so
// far. On success *error is left as it was.
bool BSP_Read(const std::vector<uint8_t>& bytes, bsp_file_t* file, std::string* error) {
    *file = bsp_file_t{};
    if (bytes.size() < 124) {
        *error = "file shorter than its header";
        return false;
    }
    file->version = Get32(bytes.data());
    const uint8_t* lump[BSP_TOOL_LUMPS];
    int32_t length[BSP_TOOL_LUMPS];
    for (int i = 0; i < BSP_TOOL_LUMPS; i++) {
        // Widened to 64 bits so that offset plus length cannot overflow in the test below.
        int64_t offset = BSP_LumpOffset(bytes, i);
        length[i] = BSP_LumpLength(bytes, i);
        if (offset < 0 || length[i] < 0 || offset + length[i] > static_cast<int64_t>(bytes.size())) {
            *error = "lump " + std::to_string(i) + " lies outside the file";
            return false;
        }
        lump[i] = bytes.data() + offset;
    }
    // Bytes per record in lump order; 1 stands for lumps without fixed records: entities,
    // textures, visibility and lighting.
    static const int sizes[BSP_TOOL_LUMPS] = {1, 20, 1, 12, 1, 24, 40, 20, 1, 8, 28, 2, 4, 4, 64};
    for (int i = 0; i < BSP_TOOL_LUMPS; i++) {
        // The decoding loops below step by these sizes and stop at the lump's end, so a partial
        // record would make them read beyond it.
        if (length[i] % sizes[i]) {
            *error = "lump " + std::to_string(i) + " has a partial record";
            return false;
        }
    }
    file->entities.assign(reinterpret_cast<const char*>(lump[0]), static_cast<size_t>(length[0]));
    while (!file->entities.empty() && file->entities.back() == 0) file->entities.pop_back();
    for (const uint8_t* p = lump[1]; p < lump[1] + length[1]; p += 20)
        file->planes.push_back({{GetFloat(p), GetFloat(p + 4), GetFloat(p + 8)}, GetFloat(p + 12), Get32(p + 16)});
    if (length[2] == 0) {
        file->texture_lump_empty = true;
    } else {
        const uint8_t* t = lump[2];
        // A lump too short for its count gets -1 and so ends in the same error as a negative
        // count.
        int32_t count = length[2] >= 4 ? Get32(t) : -1;
        if (count < 0 || 4 + 4 * static_cast<int64_t>(count) > length[2]) {
            *error = "bad texture count";
            return false;
        }
        for (int i = 0; i < count; i++) {
            bsp_miptex_rec rec;
            int32_t offset = Get32(t + 4 + 4 * i);
            // Tested before the range check, which would refuse it as negative; the empty record
            // keeps later texture numbers in place.
            if (offset == -1) {
                rec.present = false;
                file->textures.push_back(rec);
                continue;
            }
            if (offset < 0 || offset + 40 > length[2]) {
                *error = "bad texture offset";
                return false;
            }
            const uint8_t* m = t + offset;
            // A name that fills its 16 bytes has no closing zero, so the length is limited as
            // well.
            size_t name_length = 0;
            while (name_length < 16 && m[name_length]) name_length++;
            rec.name.assign(reinterpret_cast<const char*>(m), name_length);
            rec.width = static_cast<uint32_t>(Get32(m + 16));
            rec.height = static_cast<uint32_t>(Get32(m + 20));
            // Four levels, each a quarter of the one before, add up to 85/64 of the first: 64 x 32
            // gives 2048 / 64 * 85 = 2720, which is 2048 + 512 + 128 + 32.
            int64_t texels = static_cast<int64_t>(rec.width) * rec.height / 64 * 85;
            if (rec.width > 4096 || rec.height > 4096 || offset + 40 + texels > length[2]) {
                *error = "bad texture size";
                return false;
            }
            // Takes the texels as one run right behind the 40-byte header; the four stored level
            // offsets are not consulted.
            rec.texels.assign(m + 40, m + 40 + texels);
            file->textures.push_back(rec);
        }
    }
    for (const uint8_t* p = lump[3]; p < lump[3] + length[3]; p += 12)
        file->vertices.push_back({GetFloat(p), GetFloat(p + 4), GetFloat(p + 8)});
    file->visibility.assign(lump[4], lump[4] + length[4]);
    for (const uint8_t* p = lump[5]; p < lump[5] + length[5]; p += 24) {
        bsp_node_rec n;
        n.plane = Get32(p);
        n.children[0] = Get16(p + 4);
        n.children[1] = Get16(p + 6);
        for (int j = 0; j < 3; j++) {
            n.mins[j] = Get16(p + 8 + 2 * j);
            // The three 16-bit minimums fill bytes 8 to 13, so the maximums start at 14; leaves
            // use the same layout.
            n.maxs[j] = Get16(p + 14 + 2 * j);
        }
        n.first_face = GetU16(p + 20);
        n.face_count = GetU16(p + 22);
        file->nodes.push_back(n);
    }
    for (const uint8_t* p = lump[6]; p < lump[6] + length[6]; p += 40) {
        bsp_texmap_rec t;
        for (int j = 0; j < 2; j++)
            for (int k = 0; k < 4; k++) t.vecs[j][k] = GetFloat(p + 16 * j + 4 * k);
        t.miptex = Get32(p + 32);
        t.flags = Get32(p + 36);
        file->texmaps.push_back(t);
    }
    for (const uint8_t* p = lump[7]; p < lump[7] + length[7]; p += 20) {
        bsp_face_rec f;
        f.plane = Get16(p);
        f.side = Get16(p + 2);
        f.first_edge = Get32(p + 4);
        f.edge_count = Get16(p + 8);
        f.texmap = Get16(p + 10);
        std::memcpy(f.styles, p + 12, 4);
        f.light_offset = Get32(p + 16);
        file->faces.push_back(f);
    }
    file->lighting.assign(lump[8], lump[8] + length[8]);
    for (const uint8_t* p = lump[9]; p < lump[9] + length[9]; p += 8)
        file->clipnodes.push_back({Get32(p), {Get16(p + 4), Get16(p + 6)}});
    for (const uint8_t* p = lump[10]; p < lump[10] + length[10]; p += 28) {
        bsp_leaf_rec l;
        l.contents = Get32(p);
        l.vis_offset = Get32(p + 4);
        for (int j = 0; j < 3; j++) {
            l.mins[j] = Get16(p + 8 + 2 * j);
            l.maxs[j] = Get16(p + 14 + 2 * j);
        }
        l.first_markface = GetU16(p + 20);
        l.markface_count = GetU16(p + 22);
        std::memcpy(l.ambient, p + 24, 4);
        file->leaves.push_back(l);
    }
    for (const uint8_t* p = lump[11]; p < lump[11] + length[11]; p += 2) file->markfaces.push_back(GetU16(p));
    for (const uint8_t* p = lump[12]; p < lump[12] + length[12]; p += 4) file->edges.push_back({{GetU16(p), GetU16(p + 2)}});
    for (const uint8_t* p = lump[13]; p < lump[13] + length[13]; p += 4) file->surfedges.push_back(Get32(p));
    // The three vectors lie 12 bytes apart, at 0, 12 and 24, followed by the head nodes at 36 and
    // the last three integers from 52.
    for (const uint8_t* p = lump[14]; p < lump[14] + length[14]; p += 64) {
        bsp_submodel_rec m;
        for (int j = 0; j < 3; j++) {
            m.mins[j] = GetFloat(p + 4 * j);
            m.maxs[j] = GetFloat(p + 12 + 4 * j);
            m.origin[j] = GetFloat(p + 24 + 4 * j);
        }
        for (int j = 0; j < 4; j++) m.head_nodes[j] = Get32(p + 36 + 4 * j);
        m.vis_leaves = Get32(p + 52);
        m.first_face = Get32(p + 56);
        m.face_count = Get32(p + 60);
        file->submodels.push_back(m);
    }
    return true;
}
