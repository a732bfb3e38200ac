// Alias meshes: the greedy strip and fan builder over small fixtures, the cache file's bytes,
// and cache files that are used, refused and rebuilt, or cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "core/console.h"
#include "gl/mesh.h"
#include "gl/model_alias.h"
#include "tests/gl/gl_model_fixture.h"

namespace {

// The work tables as the loader leaves them, for the builder alone.
gl_alias_hdr_t WorkModel(const std::vector<std::array<int, 4>>& triangles, int vertices, int width = 8, int height = 4) {
    // The work tables are global and only the entries in use are written here, so a test that
    // wants other coordinates must change them after this call.
    gl_alias_hdr_t header{};
    header.skin_width = width;
    header.skin_height = height;
    header.vertex_count = vertices;
    header.triangle_count = static_cast<int32_t>(triangles.size());
    // On-seam flag, s, t: vertex 3 gets s 3 and t 6, so a coordinate read back tells which vertex
    // it came from.
    for (int i = 0; i < vertices; i++) gl_alias_work.texcoords[i] = {0, i, 2 * i};
    // The facing comes first, 1 for front and 0 for back, then the three corners.
    for (size_t i = 0; i < triangles.size(); i++)
        gl_alias_work.triangles[i] = {triangles[i][0], {triangles[i][1], triangles[i][2], triangles[i][3]}};
    return header;
}

// Reads a word as a count: positive opens a strip, negative a fan, and 0 ends the list. Each count
// is followed by an s, t pair for every vertex.
int32_t Word(int i) { return static_cast<int32_t>(gl_mesh.commands[i]); }
// The same words hold the coordinates as raw float bits, so they are copied out rather than
// converted.
float Coord(int i) {
    float f;
    std::memcpy(&f, &gl_mesh.commands[i], 4);
    return f;
}
// The vertex numbers in the order the commands use them, with no marks between one strip or fan
// and the next.
std::vector<int32_t> Order() { return {gl_mesh.order, gl_mesh.order + gl_mesh.order_count}; }

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // Unsigned, because a negative char would widen to eight hex digits and lose its low ones in
    // the small buffer.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof(two), "%02x", c);
        out += two;
    }
    return out;
}

TEST(GlMeshBuilder, OneTriangleIsAFanOfThreeWithCentredCoordinates) {
    gl_alias_hdr_t header = WorkModel({{1, 0, 1, 2}}, 3);
    // The default would be s 2, t 4, which lies below a skin 4 texels high.
    gl_alias_work.texcoords[2] = {0, 3, 1};
    GL_BuildCommandList(&header);
    // One count, three s, t pairs and the closing zero: 1 + 6 + 1.
    ASSERT_EQ(gl_mesh.command_count, 8);
    ASSERT_EQ(gl_mesh.order_count, 3);
    EXPECT_EQ(Word(0), -3);
    // Half a texel is added before dividing by the skin's size, so vertex 1 at s 1, t 2 becomes
    // 1.5 / 8 and 2.5 / 4.
    EXPECT_FLOAT_EQ(Coord(1), 0.5f / 8);
    EXPECT_FLOAT_EQ(Coord(2), 0.5f / 4);
    EXPECT_FLOAT_EQ(Coord(3), 1.5f / 8);
    EXPECT_FLOAT_EQ(Coord(4), 2.5f / 4);
    EXPECT_FLOAT_EQ(Coord(5), 3.5f / 8);
    EXPECT_FLOAT_EQ(Coord(6), 1.5f / 4);
    EXPECT_EQ(Word(7), 0);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2}));
    // N, M, the seven words after the count, the order; all little-endian.
    EXPECT_EQ(Hex(GL_MeshCacheBytes()),
              "08000000" "03000000" "fdffffff" "0000803d" "0000003e" "0000403e" "0000203f" "0000e03e" "0000c03e"
              "00000000" "00000000" "01000000" "02000000");
}

// The triangles share the edge between 2 and 3, so a strip and a fan both take two. The tie goes
// to the fan, whose hub is vertex 3: the order 3, 1, 2, 4 gives triangles 3 1 2 and 3 2 4, with
// their winding kept.
TEST(GlMeshBuilder, AFanFromTheThirdCornerBeatsTheEquallyLongStrip) {
    gl_alias_hdr_t header = WorkModel({{1, 1, 2, 3}, {1, 3, 2, 4}}, 5);
    GL_BuildCommandList(&header);
    EXPECT_EQ(Word(0), -4);
    EXPECT_EQ(Order(), (std::vector<int32_t>{3, 1, 2, 4}));
    EXPECT_EQ(gl_mesh.command_count, 1 + 8 + 1);
}

TEST(GlMeshBuilder, OnlyALongerStripBeatsAFanAndFacingsDoNotJoin) {
    // Three triangles round vertex 2 are a fan of three, tied with the strip 0..4: the fan.
    gl_alias_hdr_t header = WorkModel({{1, 0, 1, 2}, {1, 2, 1, 3}, {1, 2, 3, 4}}, 5);
    GL_BuildCommandList(&header);
    EXPECT_EQ(Word(0), -5);
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 0, 1, 3, 4}));
    // A fourth makes the strip 0..5 longer than any fan; a back-facing copy of the first
    // stands apart.
    header = WorkModel({{1, 0, 1, 2}, {1, 2, 1, 3}, {1, 2, 3, 4}, {1, 4, 3, 5}, {0, 0, 1, 2}}, 6);
    GL_BuildCommandList(&header);
    EXPECT_EQ(Word(0), 6);
    // The second count stands at 1 + 6 * 2 = 13, after the strip's own count and its six pairs.
    EXPECT_EQ(Word(13), -3);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 0, 1, 2}));
}

// Vertices 0 and 3 have the same coordinates and both lie on the seam; only the facing of their
// triangles differs. The first fan fills words 0 to 6 and the second count is word 7, so word 8 is
// the s of vertex 3. Half of the 16 texel skin is 8.
TEST(GlMeshBuilder, BackFacingSeamVerticesMoveByHalfTheSkin) {
    gl_alias_hdr_t header = WorkModel({{0, 0, 1, 2}, {1, 3, 4, 5}}, 6, 16, 4);
    for (int v : {0, 3}) gl_alias_work.texcoords[v] = {1, 2, 0};
    GL_BuildCommandList(&header);
    EXPECT_FLOAT_EQ(Coord(1), (2 + 8 + 0.5f) / 16); // back-facing, on the seam
    EXPECT_FLOAT_EQ(Coord(3), (1 + 0.5f) / 16);     // back-facing, off the seam
    EXPECT_FLOAT_EQ(Coord(8), (2 + 0.5f) / 16);     // front-facing, on the seam
}

TEST(GlMeshBuilder, AStripOf200TrianglesIsCutAt128) {
    std::vector<std::array<int, 4>> triangles;
    // Odd triangles swap their first two corners, so that all keep one winding along the strip: 0
    // 1 2, then 2 1 3, then 2 3 4.
    for (int i = 0; i < 200; i++) triangles.push_back(i % 2 ? std::array<int, 4>{1, i + 1, i, i + 2} : std::array<int, 4>{1, i, i + 1, i + 2});
    gl_alias_hdr_t header = WorkModel(triangles, 202);
    GL_BuildCommandList(&header);
    // A strip of n triangles has n + 2 vertices, so 128 triangles give 130 and the remaining 72
    // give 74.
    EXPECT_EQ(Word(0), 130);
    EXPECT_EQ(Word(1 + 2 * 130), 74);
    EXPECT_EQ(Word(gl_mesh.command_count - 1), 0);
    EXPECT_EQ(gl_mesh.command_count, 1 + 260 + 1 + 148 + 1);
    EXPECT_EQ(gl_mesh.order_count, 204);
    for (int i = 0; i < 130; i++) EXPECT_EQ(gl_mesh.order[i], i);
    // The second strip starts with triangle 128, whose corners are 128, 129 and 130, so vertices
    // 128 and 129 appear in both strips.
    EXPECT_EQ(gl_mesh.order[130], 128);
}

TEST(GlMeshBuilder, TheLoadersLargestModelFitsTheLists) {
    // 2048 triangles that share nothing: one fan each, the most words a list can take.
    std::vector<std::array<int, 4>> triangles;
    // The remainder keeps the corners inside the 1024 vertices, since three new ones for each
    // triangle would need 6144.
    for (int i = 0; i < GL_MESH_MAX_TRIANGLES; i++) triangles.push_back({1, (3 * i) % 1024, (3 * i + 1) % 1024, (3 * i + 2) % 1024});
    gl_alias_hdr_t header = WorkModel(triangles, 1024);
    GL_BuildCommandList(&header);
    // A triangle on its own costs seven words, so the list needs at most 2048 * 7 + 1 = 14337 of
    // them and 6144 order entries.
    EXPECT_LE(gl_mesh.command_count, GL_MESH_MAX_COMMANDS);
    EXPECT_LE(gl_mesh.order_count, GL_MESH_MAX_ORDER);
}

TEST(GlMeshBuilder, TheDeveloperLineCountsTrianglesVerticesAndWords) {
    TestEngine_Init();
    gl_alias_hdr_t header = WorkModel({{1, 1, 2, 3}, {1, 3, 2, 4}}, 5);
    float saved = developer.number;
    // The line is printed only for developers; the variable is global, so its old value goes back
    // after the capture.
    developer.number = 1;
    TestEngine_BeginCapture();
    GL_BuildCommandList(&header);
    std::string out = TestEngine_EndCapture();
    developer.number = saved;
    // The vertex figure is the length of the order list, 4, not the header's 5 vertices; the 10
    // words are 1 + 8 + 1.
    EXPECT_NE(out.find("  2 tri   4 vert  10 cmd\n"), std::string::npos) << out;
}

// The name loses a leading "progs/" and the last extension, then goes under glmorvek/ with ".ms2".
// A dot in a folder's name is not an extension, a path shorter than the prefix must not be
// mistaken for it, and a name that is empty or too long gives no file rather than a shortened one.
TEST(GlMeshCacheName, ProgsIsStrippedOnlyWhenPresent) {
    struct {
        const char* model;
        const char* cache; // null: no file
    } cases[] = {
        {"progs/player.mdl", "glmorvek/player.ms2"},
        {"progs/sub/dir.v2.mdl", "glmorvek/sub/dir.v2.ms2"},
        {"models/orb.mdl", "glmorvek/models/orb.ms2"},
        {"orb", "glmorvek/orb.ms2"},
        {"pro", "glmorvek/pro.ms2"},
        {"progs/.mdl", nullptr},
        {"progs/x.y/z", "glmorvek/x.y/z.ms2"},
        {"progs/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mdl", "glmorvek/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.ms2"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mdl", nullptr},
    };
    for (const auto& c : cases) {
        char out[GL_MESH_CACHE_NAME_SIZE];
        bool named = GL_MeshCacheName(c.model, out, sizeof(out));
        EXPECT_EQ(named, c.cache != nullptr) << c.model;
        // When no name was made the contents of out mean nothing, and a null expected name must
        // not be compared.
        if (named && c.cache) {
            EXPECT_STREQ(out, c.cache);
        }
    }
}

// Runs the whole loader over a game folder on disk. The "meshing" line in the printed text tells
// whether the list was built or taken from a cache file, so most checks here look for it together
// with the state of the file.
class GlMeshCache : public GlModelTest {
protected:
    std::vector<uint8_t> Model() { return MDL_Write(GlTestModel(6)); }
    // The cache file of a fresh build of the test model.
    std::string GoodCache() {
        LoadPrinting("progs/cached.mdl", Model());
        std::string bytes = base_.Read("zu1/glmorvek/cached.ms2");
        // Forgets the loaded model, so that the next load goes through the cache file again.
        Mod_ClearModels();
        return bytes;
    }
};

// Words are counted after the two leading counts N and M, so word 0 is the first command and word
// N the first order entry. Bytes are written low first, whatever the host's own order.
void PutWord(std::string& bytes, size_t word, int32_t value) {
    for (int i = 0; i < 4; i++) bytes[8 + 4 * word + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
}

TEST_F(GlMeshCache, TheFirstLoadMeshesAndWritesTheSecondReads) {
    EXPECT_NE(LoadPrinting("progs/cached.mdl", Model()).find("meshing progs/cached.mdl...\n"), std::string::npos);
    ASSERT_TRUE(base_.Exists("zu1/glmorvek/cached.ms2"));
    // The file is written under a temporary name first, which must not outlast a good write.
    EXPECT_FALSE(base_.Exists("zu1/glmorvek/cached.ms2.tmp"));
    std::string first = base_.Read("zu1/glmorvek/cached.ms2");
    // Without this the second load could be answered from the model already in memory, and the
    // file would prove nothing.
    Mod_ClearModels();
    EXPECT_EQ(LoadPrinting("progs/cached.mdl", Model()).find("meshing"), std::string::npos);
    EXPECT_EQ(base_.Read("zu1/glmorvek/cached.ms2"), first);
}

TEST_F(GlMeshCache, BadCacheFilesAreRebuiltAsIfMissing) {
    const std::string good = GoodCache();
    ASSERT_GE(good.size(), 12u);
    int32_t n = 0;
    std::memcpy(&n, good.data(), 4);
    // Edits a copy, so each row has one kind of damage and good stays as the file to compare with.
    auto with = [&](std::function<void(std::string&)> edit) {
        std::string b = good;
        edit(b);
        return b;
    };
    // Size, counts and indices are each broken in turn. With six vertices index 6 is the first bad
    // one; a strip or fan needs at least three vertices; INT_MIN has no positive counterpart in an
    // int. The last row lowers M and drops a word, so the size agrees again and only the sum of
    // the counts gives it away.
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"7 bytes", good.substr(0, 7)},
        {"N 0", with([](std::string& b) { b[0] = b[1] = b[2] = b[3] = 0; })},
        {"N a million", with([](std::string& b) { std::memcpy(&b[0], "\x40\x42\x0f\x00", 4); })},
        {"M a million", with([](std::string& b) { std::memcpy(&b[4], "\x40\x42\x0f\x00", 4); })},
        {"a byte short", good.substr(0, good.size() - 1)},
        {"a byte long", good + "x"},
        {"last word not 0", with([&](std::string& b) { PutWord(b, static_cast<size_t>(n - 1), 7); })},
        {"a count past the end", with([&](std::string& b) { PutWord(b, 0, 1000); })},
        {"count INT_MIN", with([](std::string& b) { PutWord(b, 0, INT_MIN); })},
        {"count 1", with([](std::string& b) { PutWord(b, 0, 1); })},
        {"count 2", with([](std::string& b) { PutWord(b, 0, -2); })},
        {"index = vertex count", with([&](std::string& b) { PutWord(b, static_cast<size_t>(n), 6); })},
        {"index -1", with([&](std::string& b) { PutWord(b, static_cast<size_t>(n), -1); })},
        {"counts not totalling M", with([](std::string& b) { b[4] = static_cast<char>(b[4] - 1); b.resize(b.size() - 4); })},
    };
    for (const auto& c : cases) {
        base_.Write("zu1/glmorvek/cached.ms2", c.bytes);
        std::string error;
        std::string out = LoadPrinting("progs/cached.mdl", Model(), &error);
        EXPECT_EQ(error, "") << c.what;
        EXPECT_NE(out.find("meshing progs/cached.mdl...\n"), std::string::npos) << c.what;
        // The rebuilt file has to replace the bad one byte for byte, not merely be ignored.
        EXPECT_EQ(base_.Read("zu1/glmorvek/cached.ms2"), good) << c.what;
        Mod_ClearModels();
    }
}

TEST_F(GlMeshCache, ACacheFileInAPackIsUsed) {
    const std::string good = GoodCache();
    // The loose file goes, so the pack is the only place the list can come from.
    std::remove((base_ / "zu1/glmorvek/cached.ms2").c_str());
    base_.Write("zu1/pak0.pak", PackOf({{"glmorvek/cached.ms2", good}}));
    // Packs are picked up when the search path is set up, so the new one needs a fresh mount.
    COM_ShutdownSearchPath();
    Mount();
    EXPECT_EQ(LoadPrinting("progs/cached.mdl", Model()).find("meshing"), std::string::npos);
    EXPECT_FALSE(base_.Exists("zu1/glmorvek/cached.ms2"));
}

TEST_F(GlMeshCache, AReadOnlyCacheFolderIsPassedOverSilently) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    MakeDirs(base_ / "zu1/glmorvek");
    chmod((base_ / "zu1/glmorvek").c_str(), 0555);
    std::string error;
    std::string out = LoadPrinting("progs/cached.mdl", Model(), &error);
    // Permissions go back before the checks, so the folder can be removed whatever they find.
    chmod((base_ / "zu1/glmorvek").c_str(), 0755);
    EXPECT_EQ(error, "");
    // Leaves out the first letter to match both "Error" and "error".
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    EXPECT_FALSE(base_.Exists("zu1/glmorvek/cached.ms2"));
    EXPECT_FALSE(base_.Exists("zu1/glmorvek/cached.ms2.tmp"));
}

TEST_F(GlMeshCache, ACacheNameInTheWayIsPassedOverSilently) {
    // A folder where the file would go: works for root too.
    MakeDirs(base_ / "zu1/glmorvek/cached.ms2");
    std::string error;
    LoadPrinting("progs/cached.mdl", Model(), &error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(base_.Exists("zu1/glmorvek/cached.ms2.tmp"));
}

TEST_F(GlMeshCache, ThePlayerModelsListIsTheCheckedInOne) {
    std::string player = ReadFileBytes(std::string(MORVEK_SAMPLE_DIR) + "/zu1/progs/player.mdl");
    if (player.empty()) {
        // The sample game keeps its models in the pack.
        COM_ShutdownSearchPath();
        host_params.basedir = MORVEK_SAMPLE_DIR;
        COM_SetupSearchPath();
        // A zone block belongs to the caller, so it is copied into player and then freed.
        unsigned char* data = COM_LoadFile("progs/player.mdl", COM_LOAD_ZONE);
        ASSERT_NE(data, nullptr);
        player.assign(reinterpret_cast<char*>(data), static_cast<size_t>(com_filesize));
        Z_Free(data);
        // Back to the test's own game folder, where the cache file is to be written and read.
        COM_ShutdownSearchPath();
        Mount();
    }
    std::string error;
    std::string out = LoadPrinting("progs/player.mdl", std::vector<uint8_t>(player.begin(), player.end()), &error);
    ASSERT_EQ(error, "");
    EXPECT_NE(out.find("meshing progs/player.mdl"), std::string::npos);
    // Compares the whole file with a stored one, so a change in the builder's choices, its tie
    // rule or the file layout shows here even when the new list would draw the same model.
    EXPECT_EQ(base_.Read("zu1/glmorvek/player.ms2"), ReadFileBytes(std::string(MORVEK_SOURCE_DIR) + "/tests/gl/golden/player.ms2"));
}

} // namespace
