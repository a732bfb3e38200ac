// The built sample game: every map and model the engine and the sample program load by name,
// loaded from its pack with must-exist, and what each one promises.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "tests/core/model_fixture.h"

namespace {

// Loads the built sample game through the engine's own search path and checks its models, sprite
// and maps against fixed numbers and names. SetUp sets the base directory before building the
// search path, and TearDown shuts the path down before putting the old directory back. Models are
// loaded with must-exist set, so a missing file is fatal instead of a null result. Alias and
// sprite data is then reached through Mod_Extradata, while maps are examined through their faces,
// entity text and visibility rows.
class SampleGame : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        saved_basedir_ = host_params.basedir;
        host_params.basedir = MORVEK_SAMPLE_DIR;
        host_params.cachedir = nullptr;
        COM_SetupSearchPath();
    }
    void TearDown() override {
        COM_ShutdownSearchPath();
        host_params.basedir = saved_basedir_;
        ModelTest::TearDown();
    }
    const char* saved_basedir_ = nullptr;
};

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

TEST_F(SampleGame, ModelsLoadAndKeepTheLimitsOfBothPrograms) {
    const char* names[] = {"progs/player.mdl", "progs/v_blaster.mdl", "progs/v_launcher.mdl", "progs/orb.mdl",
                           "progs/bolt.mdl",   "progs/bolt2.mdl",     "progs/bolt3.mdl",      "progs/beam.mdl",
                           "progs/flame.mdl",  "progs/flame2.mdl",    "progs/walker.mdl"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        model_rec_t* model = Mod_FindAndLoad(name, 1);
        ASSERT_EQ(model->kind, MODEL_ALIAS);
        // Places inside an alias model are stored as offsets from the start of its cache block, so
        // AliasAt needs the block and not the header. The block can be evicted, so these pointers
        // are fetched afresh for each model.
        auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
        auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
        EXPECT_LE(header->skin_rows, 480);
        // A skin width of 296 passes, while 294 leaves a remainder of 2 and fails.
        EXPECT_EQ(header->skinwidth % 4, 0);
        EXPECT_GE(header->vertex_count, 1);
        EXPECT_LE(header->vertex_count, 1024);
        EXPECT_LE(header->triangle_count, 2048);
        EXPECT_LE(header->skin_count, 32);
        int frames = 0;
        alias_frame_entry_t* entries = AliasFrameEntries(block);
        for (int i = 0; i < header->frame_count; i++) {
            // Kind 0 is a single frame. Any other entry is a group, and its members are added one
            // by one: two single frames and a group of 4 are 3 entries but count as 6 towards the
            // limit of 256.
            if (entries[i].kind == 0) {
                frames++;
                continue;
            }
            auto* group = AliasAt<alias_frame_group_t>(block, entries[i].data_ofs);
            frames += group->count;
            for (int k = 0; k < group->count; k++) EXPECT_GT(AliasAt<float>(block, group->intervals_ofs)[k], 0);
        }
        EXPECT_LE(frames, 256);
    }
}

TEST_F(SampleGame, PlayerSkinCarriesTheColourRows) {
    model_rec_t* player = Mod_FindAndLoad("progs/player.mdl", 1);
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(player));
    auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
    auto* skin = AliasAt<alias_skin_entry_t>(block, block->skin_ofs);
    // Only the first skin entry is examined.
    const uint8_t* texels = AliasAt<uint8_t>(block, skin->data_ofs);
    int shirt = 0, pants = 0;
    for (int i = 0; i < header->skinwidth * header->skin_rows; i++) {
        // Each comparison adds 0 or 1. Both ranges hold 16 colour indices, ends included, so 16
        // and 31 count as shirt while 15 and 32 do not.
        shirt += texels[i] >= 16 && texels[i] <= 31;
        pants += texels[i] >= 96 && texels[i] <= 111;
    }
    EXPECT_GT(shirt, 200);
    EXPECT_GT(pants, 200);
    EXPECT_FLOAT_EQ(header->eye_offset[2], 22);
}

// The frame numbers the game program plays: the player's stand 0, run 1-6, jump 7 and die 8-10;
// both view weapons idle 0 and shot 1-3.
TEST_F(SampleGame, ModelsHoldTheFramesTheProgramPlays) {
    struct Case {
        const char* model;
        std::vector<std::string> frames;
    };
    // Position in the list is the frame number, so "jump" has to be entry 7 of the player. Adding
    // or moving a frame shifts the numbers of those after it.
    const Case cases[] = {
        {"progs/player.mdl", {"stand", "run1", "run2", "run3", "run4", "run5", "run6", "jump", "die1", "die2", "die3"}},
        {"progs/v_blaster.mdl", {"idle", "shot1", "shot2", "shot3"}},
        {"progs/v_launcher.mdl", {"idle", "shot1", "shot2", "shot3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(Mod_FindAndLoad(c.model, 1)));
        auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
        // This has to stop the test on a mismatch, because the loop below indexes the entries by
        // the expected list's length.
        ASSERT_EQ(header->frame_count, static_cast<int>(c.frames.size()));
        alias_frame_entry_t* entries = AliasFrameEntries(block);
        for (size_t i = 0; i < c.frames.size(); i++) {
            EXPECT_EQ(entries[i].kind, 0);
            EXPECT_STREQ(entries[i].name, c.frames[i].c_str());
        }
    }
}

TEST_F(SampleGame, BeamsAreSegmentsThirtyUnitsAlongX) {
    for (const char* name : {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl", "progs/beam.mdl"}) {
        SCOPED_TRACE(name);
        auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(Mod_FindAndLoad(name, 1)));
        auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
        alias_frame_entry_t* frame = AliasFrameEntries(block);
        // Box corners are packed and become model units as value * scale + offset. With a scale of
        // 0.125 and an offset of 0, a packed 240 gives 30. Only the first frame is measured.
        float x0 = frame->box_min.v[0] * header->scale[0] + header->scale_offset[0];
        float x1 = frame->box_max.v[0] * header->scale[0] + header->scale_offset[0];
        EXPECT_NEAR(x0, 0, 0.2);
        EXPECT_NEAR(x1, 30, 0.2);
    }
    EXPECT_EQ(Mod_FindAndLoad("progs/orb.mdl", 1)->flags & 16, 16); // leaves a trail
}

TEST_F(SampleGame, SparkIsAFourFrameGroupWithTransparentTexels) {
    model_rec_t* spark = Mod_FindAndLoad("progs/spark.spr", 1);
    ASSERT_EQ(spark->kind, MODEL_SPRITE);
    auto* header = static_cast<sprite_hdr_t*>(Mod_Extradata(spark));
    ASSERT_EQ(header->frame_count, 1);
    // The sprite has one entry, and that entry is a group holding the four images. The kind must
    // be confirmed before the cast below, since data is an untyped pointer whose meaning depends
    // on it.
    ASSERT_EQ(header->frames[0].kind, 1);
    auto* group = static_cast<sprite_group_t*>(header->frames[0].data);
    ASSERT_EQ(group->count, 4);
    int clear = 0, drawn = 0;
    for (int f = 0; f < 4; f++) {
        EXPECT_GT(group->intervals[f], 0);
        sprite_image_t* image = group->frames[f];
        // Index 255 counts as clear and any other value as drawn. Both totals must end above zero,
        // so neither a blank picture nor a solid rectangle passes.
        for (int i = 0; i < image->width * image->height; i++) (image->texels[i] == 255 ? clear : drawn)++;
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(drawn, 0);
}

// These are face counts, except that flicker goes up once for each matching style slot, so one
// face may add more than 1.
struct MapFeatures {
    int flicker = 0, negative = 0, wide = 0, unlit = 0, water = 0, lava = 0, sky = 0;
};

MapFeatures FeaturesOf(const model_rec_t* world) {
    MapFeatures f;
    for (int i = 0; i < world->face_total; i++) {
        const world_face_t& face = world->faces[i];
        const char* name = face.texmap->texture->name;
        f.water += std::strncmp(name, "*water", 6) == 0;
        f.lava += std::strncmp(name, "*lava", 5) == 0;
        f.sky += std::strncmp(name, "sky", 3) == 0;
        // Special faces are counted by texture name above but take no part in the light and extent
        // counts below.
        if (face.texmap->flags & TEXMAP_SPECIAL) continue;
        for (uint8_t style : face.light_styles) f.flicker += style == 1;
        f.negative += face.tex_min[0] < 0 && face.tex_min[1] < 0;
        // Both axes must exceed 16, so a face of 32 by 16 is not wide. The negative count likewise
        // needs both minimums below zero.
        f.wide += face.tex_extent[0] > 16 && face.tex_extent[1] > 16;
        f.unlit += face.light_samples == nullptr;
    }
    return f;
}

TEST_F(SampleGame, MapsHoldWhatTheGameNeeds) {
    for (const char* name : {"maps/start.bsp", "maps/arena.bsp", "maps/pillars.bsp"}) {
        SCOPED_TRACE(name);
        bool pillars = std::strcmp(name, "maps/pillars.bsp") == 0;
        model_rec_t* world = Mod_FindAndLoad(name, 1);
        ASSERT_EQ(world->kind, MODEL_BRUSH);
        // Submodel 0 is the world itself; the others have table records named by number, so a map
        // with 4 submodels needs "*1", "*2" and "*3".
        for (int i = 1; i < world->submodel_count; i++) EXPECT_NE(FindRecord("*" + std::to_string(i)), nullptr);
        MapFeatures f = FeaturesOf(world);
        EXPECT_GT(f.negative, 0);
        EXPECT_GT(f.wide, 0);
        EXPECT_GT(f.water, 0);
        EXPECT_GT(f.sky, 0);
        std::string entities = world->entity_text;
        // The quotes are part of the search text, so a longer class name that merely contains this
        // one isn't counted.
        EXPECT_GE(Count(entities, "\"spawn_class\" \"player_start\""), 1);
        EXPECT_EQ(Count(entities, "\"spawn_class\" \"intermission\""), 1);
        if (!pillars) {
            EXPECT_GT(f.flicker, 0);
            EXPECT_GT(f.lava, 0);
            EXPECT_GE(Count(entities, "\"spawn_class\" \"platform\""), 1);
        }
        if (std::strcmp(name, "maps/start.bsp") == 0) {
            EXPECT_GT(f.unlit, 0);
            EXPECT_EQ(Count(entities, "\"spawn_class\" \"door\""), 1);
            EXPECT_EQ(Count(entities, "\"spawn_class\" \"exit\""), 1);
            EXPECT_EQ(world->submodel_count, 4);
            // The west room and the lava room are out of each other's sight.
            const float west[3] = {-608, -544, 64}, lava_room[3] = {0, 600, 100};
            int a = static_cast<int>(Mod_PointInLeaf(west, world) - world->leaves);
            int b = static_cast<int>(Mod_PointInLeaf(lava_room, world) - world->leaves);
            // The row test below uses b - 1, so leaf 0 must be ruled out first. For b = 17 it
            // reads bit 0 of byte 2.
            ASSERT_GT(a, 0);
            ASSERT_GT(b, 0);
            const uint8_t* row = Mod_LeafVisibility(&world->leaves[a], world);
            EXPECT_FALSE(row[(b - 1) >> 3] & (1 << ((b - 1) & 7)));
        } else {
            EXPECT_GE(Count(entities, "\"spawn_class\" \"deathmatch_start\""), 4);
        }
        // Releases this map's records as a level change would, before the next map is loaded.
        // Nothing read from world is used after this.
        Mod_ResetCache();
    }
}

} // namespace
