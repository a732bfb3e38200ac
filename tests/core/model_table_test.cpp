// The model table through the file system: finding and claiming records, reuse when full, the
// dispatch on the file's magic, reloads after eviction and the "mcache" listing.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cmd.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "render/renderer.h"
#include "tests/core/model_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/mdl_file.h"
#include "tools/lib/spr_file.h"

namespace {

// A small alias model whose skin texels all hold one value.
std::vector<uint8_t> TinyModel(uint8_t texel) {
    mdl_model_t m;
    m.skin_width = 4;
    m.skin_height = 4;
    // The 16 texels must match the 4 by 4 skin size set above.
    m.skins.push_back({false, {std::vector<uint8_t>(16, texel)}, {}});
    m.texcoords = {{0, 0, 0}, {0, 4, 0}, {0, 0, 4}};
    // The corner numbers 0, 1 and 2 index both the texture coordinates and the frame's positions,
    // so each list needs three items.
    m.triangles = {{1, {0, 1, 2}}};
    mdl_frame_t f;
    f.name = "f";
    f.positions = {{0, 0, 0}, {10, 0, 0}, {0, 10, 5}};
    m.frames.push_back({false, {f}, {}});
    return MDL_Write(m);
}

// Goes through Mod_Extradata, so an evicted model is read from its file again first. The texel
// therefore tells which version of the file the cache holds.
uint8_t FirstTexel(model_rec_t* model) {
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    auto* skin = AliasAt<alias_skin_entry_t>(block, block->skin_ofs);
    return *AliasAt<uint8_t>(block, skin->data_ofs);
}

// Gives each test a temporary base directory of its own, with "zu1" as the game directory. Files
// may be added after the search path is set up, and the tests do so through Put.
class ModelTable : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        saved_basedir_ = host_params.basedir;
        // basedir is a bare pointer, so TearDown puts the saved one back before base_ is destroyed
        // with the fixture.
        host_params.basedir = base_.path().c_str();
        host_params.cachedir = nullptr;
        MakeDirs(base_ / "zu1");
        COM_SetupSearchPath();
    }
    void TearDown() override {
        COM_ShutdownSearchPath();
        host_params.basedir = saved_basedir_;
        ModelTest::TearDown();
    }
    // Writing a name again replaces the file, which is how the tests change a model behind a
    // loaded record.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        base_.Write("zu1/" + name, std::string(bytes.begin(), bytes.end()));
    }

    TempDir base_;
    const char* saved_basedir_ = nullptr;
};

TEST_F(ModelTable, FindsAndLoadsThroughTheSearchPath) {
    Put("progs/a.mdl", TinyModel(3));
    model_rec_t* model = Mod_FindAndLoad("progs/a.mdl", 1);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->kind, MODEL_ALIAS);
    EXPECT_EQ(model->load_state, MODEL_PRESENT);
    EXPECT_EQ(Mod_ForName("progs/a.mdl"), model);
    EXPECT_EQ(FirstTexel(model), 3);
    // Bigger than the stack buffer: read through the temporary hunk.
    std::vector<uint8_t> big = Compile(GOLDEN_MAP);
    // Should the map ever shrink to the stack buffer's size, this stops the test rather than
    // letting it pass without reading through the hunk.
    ASSERT_GT(big.size(), static_cast<size_t>(MOD_STACK_BUFFER_SIZE));
    Put("maps/golden.bsp", big);
    model_rec_t* world = Mod_FindAndLoad("maps/golden.bsp", 1);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->kind, MODEL_BRUSH);
    EXPECT_EQ(world->submodel_count, 3);
}

TEST_F(ModelTable, MagicPicksTheLoaderWhateverTheName) {
    Put("maps/x.bsp", TinyModel(1));
    spr_model_t sprite;
    sprite.frames.push_back({false, {SPR_CentredPicture(4, 4, std::vector<uint8_t>(16, 2))}, {}});
    Put("progs/y.mdl", SPR_Write(sprite));
    // The names and contents are crossed on purpose: alias bytes under a .bsp name and sprite
    // bytes under a .mdl name.
    EXPECT_EQ(Mod_FindAndLoad("maps/x.bsp", 1)->kind, MODEL_ALIAS);
    EXPECT_EQ(Mod_FindAndLoad("progs/y.mdl", 1)->kind, MODEL_SPRITE);
}

TEST_F(ModelTable, MissingAndUnsafeNames) {
    Put("progs/a.mdl", TinyModel(3));
    EXPECT_EQ(Mod_FindAndLoad("progs/none.mdl", 0), nullptr);
    // Joined plainly to the game directory, this name and the next would reach the file written
    // above. A null result therefore shows that the name was refused, not that the file was
    // absent.
    EXPECT_EQ(Mod_FindAndLoad("../zu1/progs/a.mdl", 0), nullptr);
    EXPECT_EQ(Mod_FindAndLoad("/progs/a.mdl", 0), nullptr);
    // EXPECT_EXIT runs the call in a child process, so the fatal exit doesn't end the test
    // program. FatalLine escapes the dots and backslashes so that they match literally.
    EXPECT_EXIT(Mod_FindAndLoad("progs/none.mdl", 1), testing::ExitedWithCode(1),
                FatalLine("Mod_NumForName: progs/none.mdl not found"));
    EXPECT_EXIT(Mod_FindAndLoad("progs\\..\\a.mdl", 1), testing::ExitedWithCode(1),
                FatalLine("Mod_NumForName: progs\\..\\a.mdl not found"));
    EXPECT_EXIT(Mod_ForName(""), testing::ExitedWithCode(1), FatalLine("Mod_ForName: NULL name"));
}

TEST_F(ModelTable, AliasModelsReloadOnlyAfterEviction) {
    Put("progs/a.mdl", TinyModel(3));
    model_rec_t* model = Mod_FindAndLoad("progs/a.mdl", 1);
    // A changed file shows only when the model is read again.
    Put("progs/a.mdl", TinyModel(7));
    // The file now holds 7, but the cached block from the first load still answers with 3.
    EXPECT_EQ(FirstTexel(model), 3);
    EXPECT_EQ(Mod_FindAndLoad("progs/a.mdl", 1), model);
    EXPECT_EQ(FirstTexel(model), 3);
    Mod_ResetCache();
    EXPECT_EQ(Mod_FindAndLoad("progs/a.mdl", 1), model); // live block: present again without a read
    EXPECT_EQ(FirstTexel(model), 3);
    Cache_Flush();
    EXPECT_EQ(model->cache.data, nullptr);
    EXPECT_EQ(FirstTexel(model), 7); // Mod_Extradata reloaded it
    // The second flush covers the other way back in: above, Mod_Extradata did the reload, and here
    // Mod_FindAndLoad has to notice the empty cache and pick up the 9.
    Cache_Flush();
    Put("progs/a.mdl", TinyModel(9));
    EXPECT_EQ(Mod_FindAndLoad("progs/a.mdl", 1), model);
    EXPECT_EQ(FirstTexel(model), 9);
}

TEST_F(ModelTable, ReloadAfterEvictionIsByteEqual) {
    std::vector<uint8_t> bytes = TinyModel(5);
    Put("progs/a.mdl", bytes);
    model_rec_t* model = Mod_FindAndLoad("progs/a.mdl", 1);
    auto* block = static_cast<uint8_t*>(Mod_Extradata(model));
    auto* header = reinterpret_cast<alias_cache_hdr_t*>(block);
    // The block ends with the frame's vertices.
    int end = AliasFrameEntries(header)[0].data_ofs + 3 * static_cast<int>(sizeof(packed_vertex_t));
    // The bytes are copied out before the flush, which drops the block. The new block may lie at
    // another address, so an address stored inside it could break the equality.
    std::vector<uint8_t> before(block, block + end);
    Cache_Flush();
    auto* again = static_cast<uint8_t*>(Mod_Extradata(model));
    EXPECT_EQ(std::vector<uint8_t>(again, again + end), before);
}

TEST_F(ModelTable, TouchKeepsAPresentAliasModelRecentlyUsed) {
    Put("progs/a.mdl", TinyModel(3));
    model_rec_t* model = Mod_FindAndLoad("progs/a.mdl", 1);
    Mod_TouchCached("progs/a.mdl");
    EXPECT_NE(model->cache.data, nullptr);
    Mod_TouchCached("progs/b.mdl"); // claims a record, loads nothing
    // FindRecord only looks. Mod_ForName would claim a missing record itself and so hide a failure
    // of the touch.
    const model_rec_t* other = FindRecord("progs/b.mdl");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->load_state, MODEL_NEEDS_LOAD);
}

TEST_F(ModelTable, FullTableWithoutUnreferencedRecordsIsFatal) {
    // SetUp left the table empty, so name number i gets record i. None has been released by
    // Mod_ResetCache, so no record may be taken over.
    for (int i = 0; i < R_ModelTableSize(); i++) Mod_ForName(("progs/m" + std::to_string(i)).c_str());
    EXPECT_EQ(mod_numknown, R_ModelTableSize());
    // A name already in the table is still found when the table is full; only a new name needs a
    // free record.
    EXPECT_EQ(Mod_ForName("progs/m17"), &mod_known[17]);
    EXPECT_EXIT(Mod_ForName("progs/one_more"), testing::ExitedWithCode(1), FatalLine("mod_numknown == MAX_MOD_KNOWN"));
}

TEST_F(ModelTable, FullTableReusesTheLastUnreferencedNonAliasRecord) {
    std::vector<uint8_t> alias = TinyModel(1);
    for (int i = 0; i < R_ModelTableSize(); i++) {
        model_rec_t* m = Mod_ForName(("progs/m" + std::to_string(i)).c_str());
        // Records 0, 50, 100 and so on become alias models and the rest stay unloaded. The
        // expectation below needs the last index not to be a multiple of 50, or the last record
        // would be an alias one.
        if (i % 50 == 0) Mod_LoadFromBytes(m, alias.data(), static_cast<int>(alias.size()));
    }
    // Without this the records still count as referenced and the next new name would be fatal.
    Mod_ResetCache();
    model_rec_t* reused = Mod_ForName("progs/new");
    // Record 0 is free to take as well, but it is an alias model, and those are passed over while
    // another kind of record is available.
    EXPECT_EQ(reused, &mod_known[R_ModelTableSize() - 1]);
    EXPECT_EQ(reused->load_state, MODEL_NEEDS_LOAD);
    EXPECT_EQ(mod_numknown, R_ModelTableSize());
}

TEST_F(ModelTable, FullTableOfAliasModelsReusesTheFirstAndFreesItsBlock) {
    std::vector<uint8_t> alias = TinyModel(1);
    for (int i = 0; i < R_ModelTableSize(); i++)
        Mod_LoadFromBytes(Mod_ForName(("progs/m" + std::to_string(i)).c_str()), alias.data(), static_cast<int>(alias.size()));
    Mod_ResetCache();
    // The block must survive the reset, otherwise the null check after the reuse would prove
    // nothing.
    ASSERT_NE(mod_known[0].cache.data, nullptr);
    model_rec_t* reused = Mod_ForName("progs/new");
    EXPECT_EQ(reused, &mod_known[0]);
    EXPECT_EQ(reused->cache.data, nullptr);
    // Only the block of the reused record is freed; its neighbour's stays cached.
    EXPECT_NE(mod_known[1].cache.data, nullptr);
}

TEST_F(ModelTable, CacheListingMarksUnusedAndUnloadedRecords) {
    Put("progs/a.mdl", TinyModel(3));
    Put("progs/b.mdl", TinyModel(4));
    Mod_FindAndLoad("progs/a.mdl", 1);
    Mod_FindAndLoad("progs/b.mdl", 1);
    Mod_ResetCache();            // a level change
    Mod_FindAndLoad("progs/b.mdl", 1); // used again
    Mod_ForName("progs/c.mdl");  // claimed, not loaded
    TestEngine_BeginCapture();
    Cmd_RunString("mcache", CMD_SOURCE_LOCAL);
    std::string out = TestEngine_EndCapture();
    // Searching backwards from position 0 can match only at the very start, so the heading must be
    // the first output.
    EXPECT_EQ(out.rfind("Cached models:\n", 0), 0u) << out;
    EXPECT_NE(out.find(" : progs/a.mdl (!R)\n"), std::string::npos) << out;
    // The newline follows the name directly, so a mark on this record would fail the search. b was
    // asked for again after the reset, while a was not and carries (!R).
    EXPECT_NE(out.find(" : progs/b.mdl\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" : progs/c.mdl (!P)\n"), std::string::npos) << out;
}

} // namespace
