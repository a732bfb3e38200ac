/*
 * Turns the triangles, texture coordinates and poses in gl_alias_work into the strip and fan list
 * in gl_mesh, then copies that list and the reordered poses onto the hunk behind the model's head.
 * GL_MakeAliasMesh drives this: it tries the cache file first, and without a usable one builds the
 * list and offers it for writing. Both routes leave their result in gl_mesh, which the next model
 * overwrites, so it has to be copied out within the same load. The work tables and the head's
 * counts must be filled before the call.
 */
#include "gl/mesh.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/byte_reader.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "gl/model_alias.h"

gl_alias_work_t gl_alias_work;
gl_mesh_list_t gl_mesh;

namespace {

// Triangles of finished primitives are USED. TENTATIVE covers the try being measured, so that it
// cannot take the same triangle twice, and is undone before the next try.
enum : int32_t { MARK_FREE = 0, MARK_USED = 1, MARK_TENTATIVE = 2 };

// One strip or fan being measured, or the best found for the current start triangle.
struct mesh_try_t {
    int32_t length = 0; // triangles
    // A primitive of n triangles has n + 2 vertices: three for the first triangle and one for each
    // that follows.
    int32_t vertices[GL_MESH_MAX_STRIP + 2];
    int32_t triangles[GL_MESH_MAX_STRIP];
};

struct mesh_builder_t {
    int32_t marks[GL_MESH_MAX_TRIANGLES];
    mesh_try_t current;
    mesh_try_t best;
    int32_t triangle_count;
};
mesh_builder_t B;

// The third corner of a triangle that follows the edge (m1, m2), or -1; -2 when the first such
// triangle is already taken.
struct next_corner_t {
    int32_t triangle;
    int32_t corner;
};

// Searches only above start. GL_BuildCommandList takes start triangles in rising order, so the
// lower ones are all used by then. Either negative result ends the caller's strip or fan.
next_corner_t FindNext(int32_t start, int32_t m1, int32_t m2) {
    const gl_mesh_triangle_t* tris = gl_alias_work.triangles;
    for (int32_t j = start + 1; j < B.triangle_count; j++) {
        // A primitive stays on one side of the skin, because the seam shift in GL_BuildCommandList
        // is decided once for all its vertices.
        if (tris[j].front_facing != tris[start].front_facing) continue;
        for (int k = 0; k < 3; k++) {
            // The edge must run in the given direction, which keeps the winding consistent. For
            // edge (2, 1), the triangle (3, 2, 1) matches at k = 1 and gives corner 3.
            if (tris[j].vertex[k] != m1 || tris[j].vertex[(k + 1) % 3] != m2) continue;
            if (B.marks[j] != MARK_FREE) return {-2, 0};
            return {j, tris[j].vertex[(k + 2) % 3]};
        }
    }
    return {-1, 0};
}

// A strip (fan false) or fan from triangle t with its corners taken from index s on.
int32_t Measure(int32_t t, int s, bool fan) {
    // The result stays in B.current for the caller to copy, and the next try overwrites it.
    const gl_mesh_triangle_t& first = gl_alias_work.triangles[t];
    mesh_try_t& m = B.current;
    B.marks[t] = MARK_TENTATIVE;
    for (int i = 0; i < 3; i++) m.vertices[i] = first.vertex[(s + i) % 3];
    m.triangles[0] = t;
    m.length = 1;
    // The open edge is the one the next triangle must share. A fan keeps its first vertex as m1
    // throughout; a strip starts on its last two vertices, reversed.
    int32_t m1 = fan ? m.vertices[0] : m.vertices[2];
    int32_t m2 = fan ? m.vertices[2] : m.vertices[1];
    while (m.length < GL_MESH_MAX_STRIP) {
        next_corner_t next = FindNext(t, m1, m2);
        if (next.triangle < 0) break;
        m.vertices[m.length + 2] = next.corner;
        // A strip replaces the two ends in turn to follow its alternating winding. From triangle
        // (0, 1, 2) the edge is (2, 1); corner 3 makes it (2, 3), and corner 4 then makes it (4,
        // 3).
        if (fan || (m.length & 1))
            m2 = next.corner;
        else
            m1 = next.corner;
        m.triangles[m.length++] = next.triangle;
        B.marks[next.triangle] = MARK_TENTATIVE;
    }
    // Frees what this try took so the next one starts from the same marks. Triangle t itself stays
    // tentative, which does no harm: each try begins with it, and the winner marks it used.
    for (int32_t j = t + 1; j < B.triangle_count; j++)
        if (B.marks[j] == MARK_TENTATIVE) B.marks[j] = MARK_FREE;
    return m.length;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void Append(uint32_t word) { gl_mesh.commands[gl_mesh.command_count++] = word; }

// Offset of a hunk allocation from the head it belongs to.
int32_t OffsetFrom(const void* head, const void* at) {
    return static_cast<int32_t>(static_cast<const uint8_t*>(at) - static_cast<const uint8_t*>(head));
}

// The cache file of this name, when the search path has one that holds a sound list.
bool ReadCacheFile(const char* name, int vertex_count) {
    // A null stream means there is no such file. The size limit comes before the buffer is
    // allocated, so an oversized file is never read into memory.
    FILE* stream = nullptr;
    int length = COM_FindFile(name, nullptr, &stream);
    if (!stream) return false;
    constexpr int64_t kLargest = 8 + 4LL * GL_MESH_MAX_COMMANDS + 4LL * GL_MESH_MAX_ORDER;
    bool ok = false;
    if (length >= 0 && length <= kLargest) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        ok = std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
             GL_ReadMeshCache(bytes.data(), length, vertex_count);
    }
    std::fclose(stream);
    return ok;
}

} // namespace

// For example "progs/player.mdl" gives "glmorvek/player.ms2". A dot counts as the start of an
// extension only after the last slash, so a dot in a directory name is kept. A name with nothing
// left, or one too long with its final zero, returns false and leaves out untouched.
bool GL_MeshCacheName(const char* model_name, char* out, int out_size) {
    std::string rest = model_name;
    if (rest.compare(0, 6, "progs/") == 0) rest.erase(0, 6);
    size_t slash = rest.rfind('/');
    size_t dot = rest.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) rest.resize(dot);
    std::string name = "glmorvek/" + rest + ".ms2";
    if (rest.empty() || name.size() + 1 > static_cast<size_t>(out_size)) return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// Greedy: each free triangle in turn starts six tries, a fan and a strip from each of its three
// corners, and the longest becomes a primitive. A lone triangle still gives a try of length 1, so
// every triangle ends up in exactly one primitive.
void GL_BuildCommandList(const gl_alias_hdr_t* header) {
    B.triangle_count = header->triangle_count;
    std::memset(B.marks, 0, sizeof(B.marks));
    gl_mesh.command_count = 0;
    gl_mesh.order_count = 0;
    const int width = header->skin_width;
    const int height = header->skin_height;

    for (int32_t t = 0; t < B.triangle_count; t++) {
        if (B.marks[t] != MARK_FREE) continue;
        bool best_is_fan = true;
        B.best.length = 0;
        for (bool fan : {true, false}) {
            for (int s = 0; s < 3; s++) {
                // Only a strictly longer try replaces the best: fans win ties.
                if (Measure(t, s, fan) > B.best.length) {
                    B.best = B.current;
                    best_is_fan = fan;
                }
            }
        }
        // Only now are the winner's triangles taken for good, which keeps later starts and tries
        // away from them.
        for (int32_t i = 0; i < B.best.length; i++) B.marks[B.best.triangles[i]] = MARK_USED;

        int32_t vertices = B.best.length + 2;
        // The sign carries the kind: a fan of two triangles is written as -4, a strip of two as 4.
        Append(static_cast<uint32_t>(best_is_fan ? -vertices : vertices));
        bool back = !gl_alias_work.triangles[B.best.triangles[0]].front_facing;
        for (int32_t i = 0; i < vertices; i++) {
            int32_t v = B.best.vertices[i];
            gl_mesh.order[gl_mesh.order_count++] = v;
            const gl_mesh_texcoord_t& tc = gl_alias_work.texcoords[v];
            float s = static_cast<float>(tc.s);
            // Back-side triangles use the right half of the skin, but a seam vertex stores its
            // front position. With a width of 64, s = 10 becomes 42, and the half-texel offset
            // then gives 42.5 / 64.
            if (back && tc.on_seam) s += static_cast<float>(width / 2);
            Append(FloatBits((s + 0.5f) / static_cast<float>(width)));
            Append(FloatBits((static_cast<float>(tc.t) + 0.5f) / static_cast<float>(height)));
        }
    }
    Append(0);
    Console_DevPrint("%3i tri %3i vert %3i cmd\n", B.triangle_count, gl_mesh.order_count, gl_mesh.command_count);
}

// Writes into gl_mesh while it is still checking and sets the counts only on success. After a
// false return the arrays may be partly overwritten, so the list must be rebuilt before use.
bool GL_ReadMeshCache(const uint8_t* data, int64_t length, int vertex_count) {
    if (length < 8) return false;
    byte_reader_t in(data, static_cast<size_t>(length));
    int32_t n = in.I32();
    int32_t m = in.I32();
    if (n < 1 || n > GL_MESH_MAX_COMMANDS || m < 0 || m > GL_MESH_MAX_ORDER) return false;
    // The 64-bit sum must equal the file length exactly, so neither missing nor trailing bytes are
    // accepted.
    if (length != 8 + 4LL * n + 4LL * m) return false;
    // The counts must walk to a final 0 and name exactly M vertices.
    int64_t vertices = 0;
    int32_t at = 0;
    for (;;) {
        int32_t count = static_cast<int32_t>(in.U32());
        gl_mesh.commands[at++] = static_cast<uint32_t>(count);
        if (count == 0) break;
        if (count == INT_MIN || (count > -3 && count < 3)) return false;
        int64_t k = count < 0 ? -static_cast<int64_t>(count) : count;
        // Keeps at below n whenever the loop comes round, so the next count is always inside the
        // array. For one triangle n is 8: after the count at is 1, and 1 + 6 = 7 leaves just the
        // final 0.
        if (at + 2 * k >= n) return false; // the pairs and a final 0 must fit
        for (int64_t i = 0; i < 2 * k; i++) gl_mesh.commands[at++] = in.U32();
        vertices += k;
    }
    if (at != n || vertices != m) return false;
    for (int32_t i = 0; i < m; i++) {
        gl_mesh.order[i] = in.I32();
        // GL_MakeAliasMesh uses these entries to index the poses without another check.
        if (gl_mesh.order[i] < 0 || gl_mesh.order[i] >= vertex_count) return false;
    }
    if (in.failed) return false;
    gl_mesh.command_count = n;
    gl_mesh.order_count = m;
    return true;
}

// Low byte first, in the layout GL_ReadMeshCache expects: both counts, the command words, then the
// vertex order.
std::string GL_MeshCacheBytes() {
    std::string bytes;
    auto put = [&bytes](uint32_t word) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    };
    put(static_cast<uint32_t>(gl_mesh.command_count));
    put(static_cast<uint32_t>(gl_mesh.order_count));
    for (int32_t i = 0; i < gl_mesh.command_count; i++) put(gl_mesh.commands[i]);
    for (int32_t i = 0; i < gl_mesh.order_count; i++) put(static_cast<uint32_t>(gl_mesh.order[i]));
    return bytes;
}

// Needs header->pose_count and the pose pointers set, and the loaded file still in memory, because
// the poses point into it.
void GL_MakeAliasMesh(model_rec_t* model, gl_alias_hdr_t* header) {
    char cache_name[GL_MESH_CACHE_NAME_SIZE];
    bool named = GL_MeshCacheName(model->name, cache_name, sizeof(cache_name));
    if (!named || !ReadCacheFile(cache_name, header->vertex_count)) {
        Console_Print("meshing %s...\n", model->name);
        GL_BuildCommandList(header);
        // A cache that cannot be written is skipped without a word: the list is rebuilt next time.
        if (named) {
            std::string bytes = GL_MeshCacheBytes();
            COM_TryWriteFile(cache_name, bytes.data(), static_cast<int>(bytes.size()));
        }
    }

    // From here on a pose has one entry per order entry, not per file vertex, so a vertex used by
    // three primitives is stored three times.
    header->pose_vertex_count = gl_mesh.order_count;
    auto* commands = static_cast<uint8_t*>(Hunk_Alloc(gl_mesh.command_count * 4, loadname));
    std::memcpy(commands, gl_mesh.commands, static_cast<size_t>(gl_mesh.command_count) * 4);
    // Stored as an offset because the whole block is later copied into the cache, where a pointer
    // into the hunk would be wrong.
    header->command_list = OffsetFrom(header, commands);

    int64_t pose_vertices = static_cast<int64_t>(header->pose_count) * gl_mesh.order_count;
    auto* poses = static_cast<packed_vertex_t*>(
        Hunk_Alloc(static_cast<int>(pose_vertices * static_cast<int64_t>(sizeof(packed_vertex_t))), loadname));
    header->pose_data = OffsetFrom(header, poses);
    for (int32_t p = 0; p < header->pose_count; p++) {
        const packed_vertex_t* pose = gl_alias_work.poses[p];
        // Copying in list order lets a reader walk the commands and a pose side by side without an
        // index.
        for (int32_t j = 0; j < gl_mesh.order_count; j++) {
            *poses = pose[gl_mesh.order[j]];
            // A normal past the fixed table lights as the first, as the software loader repairs it.
            if (poses->normal_index >= ALIAS_NORMAL_COUNT) poses->normal_index = 0;
            poses++;
        }
    }
}
