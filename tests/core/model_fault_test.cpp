// Refused maps: the golden map with one fault a row, each with its exact fatal text; then the
// same faults as host errors in the peer scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "client/client.h"
#include "core/host.h"
#include "core/model.h"
#include "tests/core/model_fixture.h"

namespace {

// Compiles the map on the first call and hands out the same object afterwards. Being a
// function-local static, it is ready whenever Faults() asks for it while the parameter rows are
// built. Tests that change the map take a copy.
const bsp_file_t& Golden() {
    static const bsp_file_t file = [] {
        map_source_t source;
        std::string error;
        MAP_Parse(GOLDEN_MAP, "golden.box", &source, &error);
        map_compile_options_t options;
        map_palette_t palette = MAP_DefaultPalette();
        // The palette is captured by value, so the callback carries its own copy.
        options.textures = [palette](const std::string& name, bsp_miptex_rec* out) {
            return MAP_MakeTexture(name, palette, out);
        };
        bsp_file_t bsp;
        map_compile_stats_t stats;
        MAP_Compile(source, options, &bsp, &stats, &error);
        return bsp;
    }();
    return file;
}

// Gives -1 when the name is absent. The rows below use the result directly as a subscript, so the
// textures they name must stay in the golden map.
int TextureIndex(const bsp_file_t& f, const std::string& name) {
    for (size_t i = 0; i < f.textures.size(); i++)
        if (f.textures[i].name == name) return static_cast<int>(i);
    return -1;
}

// A face on an ordinary texture.
int PlainFace(const bsp_file_t& f) {
    // Special mappings are passed over because warped faces have a fixed extent, which stretching
    // the mapping would not push past the limit.
    for (size_t i = 0; i < f.faces.size(); i++)
        if (!(f.texmaps[f.faces[i].texmap].flags & TEXMAP_SPECIAL)) return static_cast<int>(i);
    return -1;
}

// The levels of the world's render tree below a node.
int TreeDepth(const bsp_file_t& f, int node) {
    // Children of zero or more are nodes and negative ones are leaves, so a node with two leaves
    // counts as one level. The recursion needs a tree without cycles, so measure before adding
    // one.
    int deepest = 0;
    for (int16_t child : f.nodes[node].children)
        if (child >= 0) deepest = std::max(deepest, TreeDepth(f, child));
    return deepest + 1;
}

// Puts a chain of nodes above the world's root, so the tree gets that many levels more; each
// chain node's back is the solid leaf.
void ChainAboveRoot(bsp_file_t& f, int count) {
    // With 100 nodes, root 0 and a count of 2, node 100 leads to 101, 101 leads to 0, and the head
    // becomes 100. The count must be at least 1, or the head would name a node that was never
    // added.
    const int root = f.submodels[0].head_nodes[0];
    const int first = static_cast<int>(f.nodes.size());
    for (int i = 0; i < count; i++) {
        // Taken by value, because push_back below can move the array. The copy also gives the new
        // node the root's plane and other fields.
        bsp_node_rec node = f.nodes[root];
        node.children[0] = static_cast<int16_t>(i + 1 < count ? first + i + 1 : root);
        node.children[1] = -1;
        // The copied face range is cleared so that the root's faces belong to the root alone.
        node.first_face = 0;
        node.face_count = 0;
        f.nodes.push_back(node);
    }
    f.submodels[0].head_nodes[0] = first;
}

using file_edit_t = std::function<void(bsp_file_t&)>;
using byte_edit_t = std::function<void(std::vector<uint8_t>&)>;

struct Fault {
    const char* what;
    // Applied to the file structure before it is encoded; may be null.
    file_edit_t edit;
    // Applied to the encoded bytes, for damage such as a wrong lump length that the structure
    // cannot express; may be null.
    byte_edit_t bytes;
    // The message without its prefix, since the same text is expected once as a fatal exit and
    // once after "Host_Error: ".
    std::string text;
};

// Works on a copy, so no row's damage reaches the shared golden map. The byte edit has to come
// last because it patches offsets that exist only after encoding.
std::vector<uint8_t> Mutated(const Fault& fault) {
    bsp_file_t file = Golden();
    if (fault.edit) fault.edit(file);
    std::vector<uint8_t> bytes = BSP_Write(file);
    if (fault.bytes) fault.bytes(bytes);
    return bytes;
}

// The directory follows a 4-byte version number and holds an offset and a length of 4 bytes each
// per lump. For lump 3 they sit at bytes 28 and 32.
void SetLump(std::vector<uint8_t>& bytes, int lump, int32_t offset, int32_t length) {
    mtools::Patch32(bytes, 4 + 8 * lump, offset);
    mtools::Patch32(bytes, 8 + 8 * lump, length);
}

const std::string T = "maps/t.bsp";
const std::string BAD = "Mod_LoadBrushModel: bad ";

// The loader stops at the first fault it meets, so a row should break one thing and leave the rest
// valid. Many rows use the nearest value outside the range: the element count itself, or -1. A
// child encodes leaf n as -1 - n, so -1 - leaves.size() is the first leaf that does not exist. The
// lump length 0x7FFFFFC0 is 64 short of 2^31, so a 32-bit sum with an offset past the header would
// overflow.
std::vector<Fault> Faults() {
    return {
        {"version", [](bsp_file_t& f) { f.version = 28; }, nullptr,
         "Mod_LoadBrushModel: maps/t.bsp has wrong version number (28 should be 29)"},
        {"funny lump", nullptr,
         [](std::vector<uint8_t>& b) { SetLump(b, LUMP_PLANES, BSP_LumpOffset(b, LUMP_PLANES), BSP_LumpLength(b, LUMP_PLANES) - 1); },
         "MOD_LoadBmodel: funny lump size in maps/t.bsp"},
        {"width 24", [](bsp_file_t& f) { f.textures[TextureIndex(f, "stone")].width = 24; }, nullptr,
         "Texture stone is not 16 aligned"},
        {"width 0", [](bsp_file_t& f) { f.textures[TextureIndex(f, "stone")].width = 0; }, nullptr,
         "Texture stone is not 16 aligned"},
        {"bad animating", [](bsp_file_t& f) { f.textures[TextureIndex(f, "+1x")].name = "+Kx"; }, nullptr,
         "Bad animating texture +Kx"},
        {"missing frame",
         [](bsp_file_t& f) {
             // Leaves frames 0 and 2 with a gap at 1. The order matters: renaming +1x first would
             // make two textures called +0x, and the second lookup could pick the wrong one.
             f.textures[TextureIndex(f, "+0x")].name = "+2x";
             f.textures[TextureIndex(f, "+1x")].name = "+0x";
         },
         nullptr, "Missing frame 1 of +2x"},
        {"texture index = count", [](bsp_file_t& f) { f.texmaps[0].miptex = static_cast<int32_t>(f.textures.size()); },
         nullptr, "miptex >= loadmodel->numtextures"},
        {"texture index -1", [](bsp_file_t& f) { f.texmaps[0].miptex = -1; }, nullptr,
         "miptex >= loadmodel->numtextures"},
        {"extent 272",
         [](bsp_file_t& f) {
             // Stretch one face's s range to exactly 0..272 through a texture mapping of its own.
             int face = PlainFace(f);
             // A copy, so that other faces using this mapping keep their extents.
             bsp_texmap_rec t = f.texmaps[f.faces[face].texmap];
             double lo = 1e9, hi = -1e9;
             for (int k = 0; k < f.faces[face].edge_count; k++) {
                 int e = f.surfedges[f.faces[face].first_edge + k];
                 const auto& p = f.vertices[e >= 0 ? f.edges[e].v[0] : f.edges[-e].v[1]];
                 double s = p[0] * double(t.vecs[0][0]) + p[1] * double(t.vecs[0][1]) + p[2] * double(t.vecs[0][2]) + t.vecs[0][3];
                 lo = std::min(lo, s);
                 hi = std::max(hi, s);
             }
             // Maps lo..hi onto 0..272, one step of 16 above the 256 allowed. With lo 32 and hi
             // 96, k is 4.25, and s = 96 becomes (96 - 32) * 4.25 = 272.
             float k = static_cast<float>(272.0 / (hi - lo));
             for (int j = 0; j < 3; j++) t.vecs[0][j] *= k;
             // The offset needs both the shift by lo and the scale; with the axes scaled above,
             // the new s is (s - lo) * k.
             t.vecs[0][3] = static_cast<float>((t.vecs[0][3] - lo) * k);
             // The size before push_back is the index the new mapping is about to get.
             f.faces[face].texmap = static_cast<int16_t>(f.texmaps.size());
             f.texmaps.push_back(t);
         },
         nullptr, "Bad surface extents"},
        {"extent beyond 16 bits",
         [](bsp_file_t& f) { f.vertices[f.edges[1].v[0]] = {1e7f, 1e7f, 1e7f}; }, nullptr, "Bad surface extents"},
        {"mark face = face_total", [](bsp_file_t& f) { f.markfaces[0] = static_cast<uint16_t>(f.faces.size()); }, nullptr,
         "Mod_ParseMarksurfaces: bad surface number"},
        // Lumps and indexes.
        {"truncated", nullptr, [](std::vector<uint8_t>& b) { b.resize(123); }, "Mod_LoadBrushModel: maps/t.bsp is truncated"},
        {"lump offset negative", nullptr, [](std::vector<uint8_t>& b) { SetLump(b, LUMP_VERTICES, -4, 12); },
         BAD + "lump 3 in " + T},
        {"lump length negative", nullptr, [](std::vector<uint8_t>& b) { SetLump(b, LUMP_EDGES, 124, -4); },
         BAD + "lump 12 in " + T},
        {"lump past the end", nullptr,
         [](std::vector<uint8_t>& b) { SetLump(b, LUMP_SUBMODELS, BSP_LumpOffset(b, LUMP_SUBMODELS), 0x7FFFFFC0); },
         BAD + "lump 14 in " + T},
        {"plane type 6", [](bsp_file_t& f) { f.planes[2].type = 6; }, nullptr, BAD + "plane 2 in " + T},
        {"face plane", [](bsp_file_t& f) { f.faces[3].plane = static_cast<int16_t>(f.planes.size()); }, nullptr,
         BAD + "face 3 in " + T},
        {"face texture mapping", [](bsp_file_t& f) { f.faces[4].texmap = -1; }, nullptr, BAD + "face 4 in " + T},
        {"face edge count 0", [](bsp_file_t& f) { f.faces[5].edge_count = 0; }, nullptr, BAD + "face 5 in " + T},
        {"face edge range",
         [](bsp_file_t& f) { f.faces[6].first_edge = static_cast<int32_t>(f.surfedges.size()) - 2; }, nullptr,
         BAD + "face 6 in " + T},
        {"surface edge = edge count", [](bsp_file_t& f) { f.surfedges[7] = static_cast<int32_t>(f.edges.size()); },
         nullptr, BAD + "surface edge 7 in " + T},
        {"surface edge INT_MIN", [](bsp_file_t& f) { f.surfedges[8] = INT_MIN; }, nullptr, BAD + "surface edge 8 in " + T},
        {"edge vertex", [](bsp_file_t& f) { f.edges[9].v[1] = static_cast<uint16_t>(f.vertices.size()); }, nullptr,
         BAD + "edge 9 in " + T},
        {"node plane", [](bsp_file_t& f) { f.nodes[1].plane = -1; }, nullptr, BAD + "node 1 in " + T},
        {"node child node", [](bsp_file_t& f) { f.nodes[2].children[0] = static_cast<int16_t>(f.nodes.size()); }, nullptr,
         BAD + "node 2 in " + T},
        {"node child leaf", [](bsp_file_t& f) { f.nodes[3].children[1] = static_cast<int16_t>(-1 - static_cast<int>(f.leaves.size())); },
         nullptr, BAD + "node 3 in " + T},
        {"node face range", [](bsp_file_t& f) { f.nodes[0].face_count = static_cast<uint16_t>(f.faces.size() + 1); }, nullptr,
         BAD + "node 0 in " + T},
        {"leaf mark faces", [](bsp_file_t& f) { f.leaves[1].markface_count = static_cast<uint16_t>(f.markfaces.size() + 1); },
         nullptr, BAD + "leaf 1 in " + T},
        {"leaf visibility offset", [](bsp_file_t& f) { f.leaves[2].vis_offset = static_cast<int32_t>(f.visibility.size()); },
         nullptr, BAD + "leaf 2 in " + T},
        {"leaf contents 0", [](bsp_file_t& f) { f.leaves[3].contents = 0; }, nullptr, BAD + "leaf 3 in " + T},
        {"clip node plane", [](bsp_file_t& f) { f.clipnodes[0].plane = static_cast<int32_t>(f.planes.size()); }, nullptr,
         BAD + "clip node 0 in " + T},
        {"clip node child", [](bsp_file_t& f) { f.clipnodes[1].children[0] = static_cast<int16_t>(f.clipnodes.size()); },
         nullptr, BAD + "clip node 1 in " + T},
        {"no submodels", [](bsp_file_t& f) { f.submodels.clear(); }, nullptr, BAD + "submodel count 0 in " + T},
        {"submodel render root", [](bsp_file_t& f) { f.submodels[1].head_nodes[0] = -1; }, nullptr, BAD + "submodel 1 in " + T},
        {"submodel clip root", [](bsp_file_t& f) { f.submodels[0].head_nodes[2] = static_cast<int32_t>(f.clipnodes.size()); },
         nullptr, BAD + "submodel 0 in " + T},
        {"submodel faces", [](bsp_file_t& f) { f.submodels[2].face_count = static_cast<int32_t>(f.faces.size()); }, nullptr,
         BAD + "submodel 2 in " + T},
        {"submodel vis leaves", [](bsp_file_t& f) { f.submodels[0].vis_leaves = static_cast<int32_t>(f.leaves.size()); },
         nullptr, BAD + "submodel 0 in " + T},
        {"node cycle", [](bsp_file_t& f) { f.nodes[5].children[0] = 0; }, nullptr, "Mod_LoadBrushModel: bad node tree in " + T},
        {"node tree deeper than the walkers go",
         [](bsp_file_t& f) { ChainAboveRoot(f, MOD_MAX_NODE_DEPTH + 1 - TreeDepth(f, f.submodels[0].head_nodes[0])); },
         nullptr, "Mod_LoadBrushModel: bad node tree in " + T},
        {"clip node cycle",
         [](bsp_file_t& f) {
             int root = f.submodels[0].head_nodes[1];
             // Sends a node back to the root, so a walk down that branch would never end. The node
             // three after the root must be part of the root's own tree for the loader to reach
             // the cycle.
             f.clipnodes[root + 3].children[1] = static_cast<int16_t>(root);
         },
         nullptr, "Mod_LoadBrushModel: bad node tree in " + T},
        // Textures.
        {"texture count past the lump", nullptr,
         [](std::vector<uint8_t>& b) { mtools::Patch32(b, BSP_LumpOffset(b, LUMP_TEXTURES), 100000); },
         BAD + "texture count 100000 in " + T},
        {"texture offset past the lump", nullptr,
         [](std::vector<uint8_t>& b) { mtools::Patch32(b, BSP_LumpOffset(b, LUMP_TEXTURES) + 4, BSP_LumpLength(b, LUMP_TEXTURES) - 8); },
         BAD + "texture 0 in " + T},
        {"texture taller than 4096", [](bsp_file_t& f) { f.textures[0].height = 8192; }, nullptr, BAD + "texture 0 in " + T},
        {"texels past the lump", [](bsp_file_t& f) { f.textures.back().texels.resize(100); }, nullptr,
         BAD + "texture " + std::to_string(Golden().textures.size() - 1) + " in " + T},
        {"mip offset inside the header", [](bsp_file_t& f) { f.textures[1].offsets[2] = 20; }, nullptr,
         BAD + "texture 1 in " + T},
        {"mip offset past the texels", [](bsp_file_t& f) { f.textures[1].offsets[3] = 40 + 64 * 64 * 85 / 64; }, nullptr,
         BAD + "texture 1 in " + T},
    };
}

class BrushFault : public ModelTest, public testing::WithParamInterface<Fault> {};

TEST_P(BrushFault, IsFatalWithItsText) {
    std::vector<uint8_t> bytes = Mutated(GetParam());
    // Load runs in a child process, which must exit with code 1, so the parent's engine state is
    // not touched by the failure.
    EXPECT_EXIT(Load(T, bytes), testing::ExitedWithCode(1), FatalLine(GetParam().text)) << GetParam().what;
}

TEST_P(BrushFault, InThePeerScopeIsAHostErrorAndLeavesNothingBehind) {
    std::vector<uint8_t> bytes = Mutated(GetParam());
    std::vector<uint8_t> good = BSP_Write(Golden());
    // Remembered so that the check after the failed load can show that its hunk memory was given
    // back.
    int mark = Hunk_GetLowUsed();
    // Sets up the state in which the error is expected as a thrown host_abort_t instead of an
    // exit: a host frame active and the client disconnected. Both are put back before the first
    // check.
    host_frame_active = 1;
    int state = cl_conn.state;
    cl_conn.state = CONN_DISCONNECTED;
    TestEngine_BeginCapture();
    bool aborted = false;
    {
        // Declared outside the try, so the scope is still open when the exception is caught and
        // closes at the end of the block. Mod_InPeerScope() must be false after that.
        mod_peer_scope_t scope;
        try {
            Load(T, bytes);
        } catch (const host_abort_t&) {
            // Only noted here, so that the capture is ended and the globals are restored even if
            // the test then fails.
            aborted = true;
        }
    }
    std::string out = TestEngine_EndCapture();
    host_frame_active = 0;
    cl_conn.state = state;
    EXPECT_TRUE(aborted);
    EXPECT_NE(out.find("Host_Error: " + GetParam().text), std::string::npos) << out;
    EXPECT_EQ(Hunk_GetLowUsed(), mark);
    const model_rec_t* record = FindRecord(T);
    ASSERT_NE(record, nullptr);
    // The record survives the failed load but must ask for a new one; otherwise the second Load
    // under the same name could hand back a half-built model.
    EXPECT_EQ(record->load_state, MODEL_NEEDS_LOAD);
    EXPECT_FALSE(Mod_InPeerScope());
    // A good load right after works.
    model_rec_t* world = Load(T, good);
    EXPECT_EQ(world->load_state, MODEL_PRESENT);
    EXPECT_EQ(world->submodel_count, 3);
}

INSTANTIATE_TEST_SUITE_P(Golden, BrushFault, testing::ValuesIn(Faults()), [](const testing::TestParamInfo<Fault>& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in these names, so "width 24"
    // becomes width_24. Two labels that differ only in punctuation would clash. The cast is needed
    // because isalnum is undefined for negative char values.
    for (const char* c = info.param.what; *c; c++) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

using BrushRepair = ModelTest;

TEST_F(BrushRepair, LightPastTheLumpLeavesTheFaceUnlit) {
    bsp_file_t file = Golden();
    int face = -1;
    // Keeps the last face that has light; a negative offset means it has none.
    for (size_t i = 0; i < file.faces.size(); i++)
        if (file.faces[i].light_offset >= 0) face = static_cast<int>(i);
    ASSERT_GE(face, 0);
    // The offset itself is still inside the lump, but only one byte is left from there, too few
    // for the face's samples.
    file.faces[face].light_offset = static_cast<int32_t>(file.lighting.size()) - 1;
    model_rec_t* world = Load(T, BSP_Write(file));
    EXPECT_EQ(world->faces[face].light_samples, nullptr);
    int lit = 0;
    // Counts the faces that still have samples, to show that the repair did not drop the light of
    // the whole map.
    for (int i = 0; i < world->face_total; i++) lit += world->faces[i].light_samples != nullptr;
    EXPECT_GT(lit, 0);
}

TEST_F(BrushRepair, ShortSkyLoadsWithAWarning) {
    bsp_file_t file = Golden();
    bsp_miptex_rec& sky = file.textures[TextureIndex(file, "sky1")];
    // Size and texels change together, so the texture is consistent in itself and its small size
    // is the only thing left to object to.
    sky.width = 64;
    sky.height = 64;
    sky.texels.assign(64 * 64 * 85 / 64, 3);
    TestEngine_BeginCapture();
    model_rec_t* world = Load(T, BSP_Write(file));
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(world->load_state, MODEL_PRESENT);
    EXPECT_NE(out.find("Sky texture sky1 is 64x64, smaller than 256x128: no sky"), std::string::npos) << out;
}

TEST_F(BrushRepair, SmallLiquidHoldsTheWarpWindowZeroPadded) {
    bsp_file_t file = Golden();
    bsp_miptex_rec& water = file.textures[TextureIndex(file, "*water1")];
    water.width = 16;
    water.height = 16;
    water.texels.assign(16 * 16 * 85 / 64, 9);
    model_rec_t* world = Load(T, BSP_Write(file));
    world_texture_t* t = world->textures[TextureIndex(file, "*water1")];
    ASSERT_EQ(t->width, 16u);
    const uint8_t* mip0 = TextureMip(t, 0);
    // The 340 bytes are all four mips, 256 + 64 + 16 + 4. Whatever follows up to WARP_TEXEL_BYTES
    // must be zero, so a reader of the full window stays within the texture's memory.
    for (int i = 0; i < 340; i++) ASSERT_EQ(mip0[i], 9) << i;
    for (int i = 340; i < WARP_TEXEL_BYTES; i++) ASSERT_EQ(mip0[i], 0) << i;
    // Mip 1 still starts right after the 16 * 16 bytes of mip 0: the padding goes behind the last
    // mip, not between them.
    EXPECT_EQ(TextureMip(t, 1) - mip0, 256);
}

TEST_F(BrushRepair, ATreeOfTheMostLevelsTheWalkersTakeLoads) {
    bsp_file_t file = Golden();
    const int levels = TreeDepth(file, file.submodels[0].head_nodes[0]);
    // Brings the tree to exactly the limit. The fault row for deep trees adds one level more and
    // must be refused, so together they fix where the limit lies.
    ChainAboveRoot(file, MOD_MAX_NODE_DEPTH - levels);
    // Confirms that the helper really added that many levels, so that a successful load means
    // something.
    ASSERT_EQ(TreeDepth(file, file.submodels[0].head_nodes[0]), MOD_MAX_NODE_DEPTH);
    model_rec_t* world = Load(T, BSP_Write(file));
    EXPECT_EQ(world->load_state, MODEL_PRESENT);
}

TEST_F(BrushRepair, NamesTooLongAreRefused) {
    // 5 + 55 + 4 characters make 64, which is refused; dropping the first leaves 63, which must be
    // accepted and stored whole.
    std::string name = "maps/" + std::string(55, 'n') + ".bsp"; // 64 characters
    EXPECT_EXIT(Mod_ForName(name.c_str()), testing::ExitedWithCode(1), FatalLine("Mod_ForName: name too long: " + name));
    std::string fits = name.substr(1);
    EXPECT_STREQ(Mod_ForName(fits.c_str())->name, fits.c_str());
}

} // namespace
