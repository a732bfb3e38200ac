/*
 * Loads compiled maps through the model loader and compares the resulting world record with what
 * the map source and file layout imply. The tests compile the golden map, some after changing its
 * textures, pass the bytes to Load under a map name and then walk the record's texture, mapping,
 * face and edge arrays. Submodels are looked up as separate records by their starred names. Loads
 * that are expected to be fatal run in a child process, so the test itself goes on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "core/model.h"
#include "tests/core/model_fixture.h"

namespace {

using BrushModel = ModelTest;

// Returns the first match in table order, or null if there is none. Empty slots in the table are
// skipped.
world_texture_t* TextureNamed(model_rec_t* model, const char* name) {
    for (int i = 0; i < model->numtextures; i++)
        if (model->textures[i] && std::strcmp(model->textures[i]->name, name) == 0) return model->textures[i];
    return nullptr;
}

TEST_F(BrushModel, GoldenMapHasWorldAndSubmodels) {
    std::vector<uint8_t> bytes = Compile(GOLDEN_MAP);
    model_rec_t* world = Load("maps/golden.bsp", bytes);
    ASSERT_EQ(world->kind, MODEL_BRUSH);
    EXPECT_EQ(world->load_state, MODEL_PRESENT);
    EXPECT_EQ(world->submodel_count, 3);
    EXPECT_EQ(world->frame_count, 2);
    // Submodel 0 is the world itself, so a count of 3 yields records for *1 and *2 and none for
    // *3.
    ASSERT_NE(FindRecord("*1"), nullptr);
    ASSERT_NE(FindRecord("*2"), nullptr);
    EXPECT_EQ(FindRecord("*3"), nullptr);
    const model_rec_t* door = FindRecord("*1");
    // Submodels share the map's arrays; only the record is their own.
    EXPECT_EQ(door->faces, world->faces);
    EXPECT_EQ(door->nodes, world->nodes);
    EXPECT_EQ(door->face_start, world->submodel_table[1].face_start);
    EXPECT_EQ(door->hulls[0].root_node, world->submodel_table[1].hull_roots[0]);
    EXPECT_EQ(door->leaf_count, 0);
    EXPECT_FLOAT_EQ(door->bounds_min[0], 399);
    EXPECT_FLOAT_EQ(door->bounds_max[2], 97);
    EXPECT_EQ(world->leaf_count, world->submodel_table[0].vis_leaves);
    EXPECT_NE(world->entity_text, nullptr);
    EXPECT_NE(std::strstr(world->entity_text, "\"model_path\" \"*2\""), nullptr);
    // Hulls 1 to 3 run over the same clip node array, so they end at the same last index, even
    // hull 3, which is marked unusable.
    for (int h = 1; h < 4; h++) EXPECT_EQ(world->hulls[h].last_node, world->hull_node_count - 1);
    EXPECT_EQ(world->hulls[1].usable, 1);
    EXPECT_EQ(world->hulls[3].usable, 0);
    EXPECT_FLOAT_EQ(world->hulls[2].hull_max[2], 64);
}

TEST_F(BrushModel, AnimationChainsFollowTheFrameCharacters) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    world_texture_t* f0 = TextureNamed(world, "+0x");
    world_texture_t* f1 = TextureNamed(world, "+1x");
    world_texture_t* fa = TextureNamed(world, "+ax");
    // Stops here if a name is absent, since the pointers are dereferenced below.
    ASSERT_TRUE(f0 && f1 && fa);
    // Each frame takes 2 units of the cycle: the two numbered frames give length 4 and the single
    // lettered frame gives 2. Frame 1 therefore covers 2 up to 4.
    EXPECT_EQ(f0->cycle_length, 4);
    EXPECT_EQ(f1->cycle_length, 4);
    EXPECT_EQ(fa->cycle_length, 2);
    EXPECT_EQ(f0->cycle_next, f1);
    EXPECT_EQ(f1->cycle_next, f0);
    // A chain of one frame points to itself rather than to null, so following next never runs off
    // the end.
    EXPECT_EQ(fa->cycle_next, fa);
    // Alternates lead to the first frame of the other chain, whichever frame they start from.
    EXPECT_EQ(f0->cycle_alternate, fa);
    EXPECT_EQ(f1->cycle_alternate, fa);
    EXPECT_EQ(fa->cycle_alternate, f0);
    EXPECT_EQ(f1->cycle_start, 2);
    EXPECT_EQ(f1->cycle_end, 4);
    world_texture_t* stone = TextureNamed(world, "stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->cycle_length, 0);
    EXPECT_EQ(stone->cycle_next, nullptr);
}

// Animation chains over textures added behind the golden map's own: each row names the added
// textures and, per texture, "next alternate length start" (indexes into the row, '-' for none),
// or the fault the load stops with. Every unchained '+' texture gathers itself and the later ones
// of its base name, the last of each frame number winning; duplicates left unchained start a
// gathering of their own when their turn comes.
struct ChainCase {
    const char* title;
    std::vector<std::string> names;
    // Left empty in rows that expect a fault, as no model exists to compare.
    std::vector<std::string> chains;
    // An empty text means the load must succeed.
    std::string fault;
};

class AnimationChains : public ModelTest, public testing::WithParamInterface<ChainCase> {
protected:
    // Appends the textures behind the golden map's own, so existing texture indexes stay valid,
    // and reports through first where the row begins. The check inside is EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    static std::vector<uint8_t> MapWith(const std::vector<std::string>& names, size_t* first) {
        bsp_file_t file = CompileFile(GOLDEN_MAP);
        *first = file.textures.size();
        for (const std::string& name : names) {
            bsp_miptex_rec texture;
            EXPECT_TRUE(MAP_MakeTexture(name, MAP_DefaultPalette(), &texture)) << name;
            file.textures.push_back(texture);
        }
        return BSP_Write(file);
    }
};

TEST_P(AnimationChains, LinkAsGathered) {
    const ChainCase& c = GetParam();
    size_t first = 0;
    std::vector<uint8_t> bytes = MapWith(c.names, &first);
    if (!c.fault.empty()) {
        EXPECT_EXIT(Load("maps/t.bsp", bytes), testing::ExitedWithCode(1), FatalLine(c.fault)) << c.title;
        return;
    }
    model_rec_t* world = Load("maps/t.bsp", bytes);
    // Turns a link into its position in the row. A link to a texture outside the row becomes "?",
    // which matches no expected string.
    auto index_of = [&](const world_texture_t* t) -> std::string {
        if (!t) return "-";
        for (size_t i = 0; i < c.names.size(); i++)
            if (world->textures[first + i] == t) return std::to_string(i);
        return "?";
    };
    for (size_t i = 0; i < c.names.size(); i++) {
        const world_texture_t* t = world->textures[first + i];
        std::string got = index_of(t->cycle_next) + " " + index_of(t->cycle_alternate) + " " +
                          std::to_string(t->cycle_length) + " " + std::to_string(t->cycle_start);
        EXPECT_EQ(got, c.chains[i]) << c.title << ": texture " << i << " " << c.names[i];
    }
}

// In the first row texture 0 gathers all three; texture 2 then replaces it as frame 0, leaving the
// chain 2, 1, 2 with length 4 and texture 0 unlinked. In the third row texture 2 wins frame 1, so
// texture 1 stays unchained and later gathers only itself and texture 2, neither of which is frame
// 0. That is the fault it reports.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnimationChains,
    testing::Values(
        ChainCase{"a repeated frame: the last copy chains, the first stays out",
                  {"+0a", "+1a", "+0a"}, {"- - 0 0", "2 - 4 2", "1 - 4 0"}, ""},
        ChainCase{"two bases interleaved, with alternates in either case",
                  {"+0c", "+Ad", "+ac", "+1c", "+0d"},
                  {"3 2 4 0", "1 4 2 0", "2 0 2 0", "0 2 4 2", "4 1 2 0"}, ""},
        ChainCase{"a duplicate's own gathering misses the frame before it",
                  {"+0b", "+1b", "+1b"}, {}, "Missing frame 0 of +1b"},
        ChainCase{"a bad frame character later in the group stops at the group's first",
                  {"+0e", "+1e", "+Ze"}, {}, "Bad animating texture +Ze"},
        ChainCase{"an earlier group's hole comes before a later group's bad character",
                  {"+1f", "+Zg"}, {}, "Missing frame 0 of +1f"},
        ChainCase{"a bad character first comes first", {"+Zg", "+1f"}, {}, "Bad animating texture +Zg"}),
    [](const testing::TestParamInfo<ChainCase>& info) { return "row" + std::to_string(info.index); });

// Every slot of the texture table names the same miptex: the load stays linear in the slots, and
// only the last copy chains (to itself), as with any repeated frame.
TEST_F(BrushModel, SixtyThousandSlotsOfOneAnimatedTexture) {
    bsp_miptex_rec lava;
    ASSERT_TRUE(MAP_MakeTexture("+0lava", MAP_DefaultPalette(), &lava));
    lava.width = lava.height = 16;
    // Four mips of a 16x16 texture take 256 + 64 + 16 + 4 = 340 bytes, which is 16 * 16 * 85 / 64.
    lava.texels.assign(16 * 16 * 85 / 64, 7);
    bsp_lumps_t lumps = BSP_EncodeLumps(CompileFile(GOLDEN_MAP));
    // Replaces the encoded lump, because the file structure would write a separate copy of the
    // texture for each slot.
    lumps[LUMP_TEXTURES] = BSP_SharedTextureLump(lava, 60000);
    model_rec_t* world = Load("maps/t.bsp", BSP_WriteLumps(BSP_TOOL_VERSION, lumps));
    ASSERT_EQ(world->numtextures, 60000);
    world_texture_t* last = world->textures[59999];
    EXPECT_EQ(last->cycle_next, last);
    EXPECT_EQ(last->cycle_length, 2);
    EXPECT_EQ(world->textures[0]->cycle_next, nullptr);
    EXPECT_EQ(world->textures[59998]->cycle_next, nullptr);
}

TEST_F(BrushModel, MipBiasFollowsMeanVectorLength) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    int found = 0;
    for (int i = 0; i < world->texmap_count; i++) {
        const world_texmap_t& t = world->texmaps[i];
        // The bias depends on the mean length of the two texture axes, so the same mean is worked
        // out here to sort the mappings.
        float length = (std::sqrt(t.axes[0][0] * t.axes[0][0] + t.axes[0][1] * t.axes[0][1] + t.axes[0][2] * t.axes[0][2]) +
                        std::sqrt(t.axes[1][0] * t.axes[1][0] + t.axes[1][1] * t.axes[1][1] + t.axes[1][2] * t.axes[1][2])) / 2;
        if (std::fabs(length - 0.3f) < 1e-6f) {
            EXPECT_EQ(t.mip_bias, 4);
            found |= 1;
        } else if (std::fabs(length - 0.5f) < 1e-6f) {
            EXPECT_EQ(t.mip_bias, 2);
            found |= 2;
        } else if (std::fabs(length - 0.99f) < 1e-6f) {
            EXPECT_EQ(t.mip_bias, 1);
            found |= 4;
        } else if (length == 1.0f) {
            EXPECT_EQ(t.mip_bias, 1);
        }
    }
    // Each bit stands for one of the lengths 0.3, 0.5 and 0.99. Without this check a map lacking
    // one of them would pass with its bias untested.
    EXPECT_EQ(found, 7);
}

TEST_F(BrushModel, FaceExtentsAndWarpedFaces) {
    model_rec_t* world = Load("maps/golden.bsp", Compile(GOLDEN_MAP));
    int warped = 0, sky = 0, exact = 0;
    for (int i = 0; i < world->face_total; i++) {
        const world_face_t& f = world->faces[i];
        const char* name = f.texmap->texture->name;
        if (name[0] == '*') {
            warped++;
            EXPECT_EQ(f.flags & (FACE_WARPED | FACE_TILED), FACE_WARPED | FACE_TILED);
            // Warped faces get a fixed range from -8192 to 8192 in place of one measured from
            // their vertices.
            EXPECT_EQ(f.tex_extent[0], 16384);
            EXPECT_EQ(f.tex_extent[1], 16384);
            EXPECT_EQ(f.tex_min[0], -8192);
            EXPECT_EQ(f.tex_min[1], -8192);
            EXPECT_EQ(f.light_samples, nullptr);
        } else if (std::strncmp(name, "sky", 3) == 0) {
            sky++;
            EXPECT_EQ(f.flags & (FACE_SKY | FACE_TILED), FACE_SKY | FACE_TILED);
        } else {
            EXPECT_LE(f.tex_extent[0], 256);
            EXPECT_LE(f.tex_extent[1], 256);
            EXPECT_EQ(f.tex_min[0] % 16, 0);
            EXPECT_EQ(f.tex_min[1] % 16, 0);
        }
        // Faces whose vertices reach exactly to multiples of 16 keep exactly that extent.
        if (!(f.texmap->flags & TEXMAP_SPECIAL)) {
            // Starts the range inside out, so the first vertex sets both ends.
            double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
            for (int k = 0; k < f.surface_edge_count; k++) {
                // The sign of a surface edge gives its direction: 5 starts at vertex[0] of edge 5,
                // while -5 starts at vertex[1] of the same edge.
                int e = world->surface_edges[f.surface_edge_start + k];
                const float* p = world->vertices[e >= 0 ? world->edges[e].vertex[0] : world->edges[-e].vertex[1]].position;
                for (int j = 0; j < 2; j++) {
                    double v = double(p[0]) * f.texmap->axes[j][0] + double(p[1]) * f.texmap->axes[j][1] +
                               double(p[2]) * f.texmap->axes[j][2] + f.texmap->axes[j][3];
                    lo[j] = std::min(lo[j], v);
                    hi[j] = std::max(hi[j], v);
                }
            }
            // Extents are kept in steps of 16, and an end already on a step must not gain another.
            // A range of -48 to 16 has to give minimum -48 and extent 64, not 80.
            if (std::fmod(lo[0], 16) == 0 && std::fmod(hi[0], 16) == 0 && hi[0] > lo[0]) {
                EXPECT_EQ(f.tex_min[0], lo[0]);
                EXPECT_EQ(f.tex_extent[0], hi[0] - lo[0]);
                exact++;
            }
        }
    }
    // The counters prove that each branch met at least one face; otherwise the loop could pass
    // without checking anything.
    EXPECT_GT(warped, 0);
    EXPECT_GT(sky, 0);
    EXPECT_GT(exact, 0);
}

} // namespace
