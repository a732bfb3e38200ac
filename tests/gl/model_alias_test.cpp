// The OpenGL alias and sprite-frame loaders without a context: the limits and their texts as
// host errors in a peer scope, the skin slots and the background fill, the cache block's head
// and poses, sprite frame texture names, and reloads that upload and mesh nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "core/model_read.h"
#include "gl/mesh.h"
#include "gl/model_alias.h"
#include "tests/gl/gl_model_fixture.h"
#include "tools/lib/spr_file.h"

namespace {

// Builds small models and sprites in memory, writes them out as file bytes, damages some of them
// and hands them to the loaders. PeerError loads bytes as a server's data and returns the host
// error's text, or an empty string when the load succeeds. After a refusal the hunk must stand at
// mark_ again, since a load cut short by an error may leave nothing behind. Accepted models are
// fetched again through Mod_ForName and Mod_Extradata, and their block is compared with the source
// bytes, the builder's lists in gl_mesh and the texture table.
void Patch32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
}

// Copies a frame under a new name and leaves its first two vertices alone. The others get a new x
// of (11 * i + shift) mod 256, so vertex 3 with shift 10 lands on 43, and frames with different
// shifts can be told apart.
mdl_frame_t NamedFrame(const mdl_frame_t& like, const std::string& name, int shift) {
    mdl_frame_t f = like;
    f.name = name;
    for (size_t i = 2; i < f.positions.size(); i++) f.positions[i][0] = static_cast<float>((i * 11 + static_cast<size_t>(shift)) % 256);
    return f;
}

bool HasTexture(const std::string& identifier) {
    for (const gl_texture_slot_t& slot : gl_textures.slots)
        if (slot.identifier == identifier) return true;
    return false;
}
// Gives 0 for a name that is not in the table, so a caller comparing two lookups must also make
// sure that one of them is not 0.
uint32_t TextureNumber(const std::string& identifier) {
    for (const gl_texture_slot_t& slot : gl_textures.slots)
        if (slot.identifier == identifier) return slot.number;
    return 0;
}

// One row of the limit table. The edit changes the model before it is written and bytes changes
// the written file; either may be null. The text is the whole host error, including a final
// newline where the loader's message has one.
struct GlLimit {
    const char* what;
    std::function<void(mdl_model_t&)> edit;
    std::function<void(std::vector<uint8_t>&)> bytes;
    std::string text; // "" when it loads
};

std::vector<GlLimit> GlLimitCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For header values that disagree with the data behind them, which can only be made in the
    // finished file. The captures are copies, because the rows outlive this function.
    auto patch = [](int offset, int32_t value) { return [offset, value](std::vector<uint8_t>& b) { Patch32(b, static_cast<size_t>(offset), value); }; };
    // Turns the first frame into a group of count copies with rising intervals of 0.1, 0.2 and so
    // on, so that the number of poses is the only thing that can be refused.
    auto poses = [](int count) {
        return [count](mdl_model_t& m) {
            mdl_frame_entry_t group{true, {}, {}};
            for (int i = 0; i < count; i++) {
                group.frames.push_back(m.frames[0].frames[0]);
                group.intervals.push_back(0.1f * static_cast<float>(i + 1));
            }
            m.frames[0] = group;
        };
    };
    auto skins = [](int count) {
        return [count](mdl_model_t& m) { m.skins.assign(static_cast<size_t>(count), m.skins[0]); };
    };
    auto triangles = [](int count) {
        return [count](mdl_model_t& m) { m.triangles.assign(static_cast<size_t>(count), m.triangles[0]); };
    };
    const std::string N = "progs/limit.mdl";
    // Most limits come as a pair, the largest value that loads and the first that does not. Single
    // frames count as one pose each, so 257 of them break the pose limit too. NaN compares false
    // with everything, so a plain "interval <= 0" would let it through; those rows hold the loader
    // to refusing it. The huge skin width is a multiple of 4, so it passes that check and is
    // caught by the file's length.
    return {
        {"1024 vertices", [](mdl_model_t& m) { m = GlTestModel(1024); }, nullptr, ""},
        {"1025 vertices", [](mdl_model_t& m) { m = GlTestModel(1025); }, nullptr, "model " + N + " has too many vertices"},
        {"2048 triangles", triangles(2048), nullptr, ""},
        {"2049 triangles", triangles(2049), nullptr, "model " + N + " has too many triangles"},
        {"256 poses", poses(256), nullptr, ""},
        {"257 poses", poses(257), nullptr, "model " + N + " has too many poses"},
        {"257 frames", [](mdl_model_t& m) { m.frames.assign(257, m.frames[0]); }, nullptr, "model " + N + " has too many poses"},
        {"no skins", nullptr, patch(MDL_OFS_SKIN_COUNT, 0), "Mod_LoadAliasModel: Invalid # of skins: 0\n"},
        {"32 skins", skins(32), nullptr, ""},
        {"33 skins", skins(33), nullptr, "Mod_LoadAliasModel: Invalid # of skins: 33\n"},
        {"skin height 480", [](mdl_model_t& m) { m = GlTestModel(4, 4, 480); }, nullptr, ""},
        {"skin height 481", [](mdl_model_t& m) { m = GlTestModel(4, 4, 481); }, nullptr, "model " + N + " has a skin taller than 480"},
        {"bad index", [](mdl_model_t& m) { m.triangles[0].vertex[2] = 4; }, nullptr, "model " + N + " has a bad triangle"},
        {"negative index", [](mdl_model_t& m) { m.triangles[0].vertex[0] = -1; }, nullptr, "model " + N + " has a bad triangle"},
        {"frame group of 0", [](mdl_model_t& m) { m.frames[0] = {true, {}, {}}; }, nullptr, "Mod_LoadAliasGroup: count<=0"},
        {"frame interval 0", [](mdl_model_t& m) { m.frames[0] = {true, {m.frames[0].frames[0], m.frames[0].frames[0]}, {0, 0.2f}}; },
         nullptr, "Mod_LoadAliasGroup: interval<=0"},
        {"frame interval NaN", [nan](mdl_model_t& m) { m.frames[0] = {true, {m.frames[0].frames[0]}, {nan}}; }, nullptr,
         "Mod_LoadAliasGroup: interval<=0"},
        {"skin group of 0", [](mdl_model_t& m) { m.skins[0] = {true, {}, {}}; }, nullptr, "Mod_LoadAliasSkinGroup: count<=0"},
        {"skin interval NaN", [nan](mdl_model_t& m) { m.skins[0] = {true, {m.skins[0].pictures[0]}, {nan}}; }, nullptr,
         "Mod_LoadAliasSkinGroup: interval<=0"},
        {"version 5", nullptr, patch(MDL_OFS_VERSION, 5), N + " has wrong version number (5 should be 6)"},
        {"skin width 6", [](mdl_model_t& m) { m = GlTestModel(4, 6, 4); }, nullptr, "Mod_LoadAliasModel: skinwidth not multiple of 4"},
        {"no frames", nullptr, patch(MDL_OFS_FRAME_COUNT, 0), "Mod_LoadAliasModel: Invalid # of frames: 0\n"},
        {"huge triangle count", nullptr, patch(MDL_OFS_TRIANGLE_COUNT, 0x7FFFFFFF), "model " + N + " has too many triangles"},
        {"huge skin", nullptr, patch(MDL_OFS_SKIN_WIDTH, 0x7FFFFFFC), "model " + N + " is truncated"},
        {"a skin at the upload limit", [](mdl_model_t& m) { m = GlTestModel(4, 1024, 480); }, nullptr, ""},
    };
}

class GlAliasLimits : public GlModelTest, public testing::WithParamInterface<GlLimit> {};

TEST_P(GlAliasLimits, LoadsOrRefusesWithItsTextAndLeavesTheHunkAsItWas) {
    mdl_model_t model = GlTestModel();
    // The edit works on the model and the patch on its bytes, so the model has to be written
    // between the two.
    if (GetParam().edit) GetParam().edit(model);
    std::vector<uint8_t> bytes = MDL_Write(model);
    if (GetParam().bytes) GetParam().bytes(bytes);
    std::string text = GetParam().text;
    if (!text.empty() && text.back() == '\n') text.pop_back(); // the host error's line, without its end
    EXPECT_EQ(PeerError("progs/limit.mdl", bytes), text);
    // Holds for loads that succeed as well: the finished model lives in the cache, not on the
    // hunk.
    EXPECT_EQ(Hunk_GetLowUsed(), mark_);
    if (!GetParam().text.empty()) {
        // Nothing half-loaded: a good model loads after it.
        EXPECT_EQ(PeerError("progs/good.mdl", MDL_Write(GlTestModel())), "");
    }
}

// Test names may hold only letters, digits and underscores, so "skin width 6" becomes
// skin_width_6. Two rows whose texts differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(GlAlias, GlAliasLimits, testing::ValuesIn(GlLimitCases()), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; c++) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// Outside a peer scope the same error ends the program. The load runs in a child process, which
// must exit with code 1 and print the text, so the state here is untouched.
TEST_F(GlModelTest, LocalDataOverTheLimitsIsFatal) {
    EXPECT_EXIT(Load("progs/big.mdl", MDL_Write(GlTestModel(1025))), testing::ExitedWithCode(1),
                "model progs/big.mdl has too many vertices");
}

TEST_F(GlModelTest, EveryTruncationIsRefusedAsTruncated) {
    mdl_model_t model = GlTestModel(6);
    // A skin group and a frame group join the single skin and frame, so the cuts fall inside each
    // of these kinds of block.
    model.skins.push_back({true, {GlTestPicture(8, 4, 2), GlTestPicture(8, 4, 3)}, {0.1f, 0.2f}});
    model.frames.push_back({true, {NamedFrame(model.frames[0].frames[0], "a", 1), NamedFrame(model.frames[0].frames[0], "b", 2)}, {0.1f, 0.2f}});
    std::vector<uint8_t> bytes = MDL_Write(model);
    // Starts at 4 to keep the ident, by which the loader tells the kind of model; every later
    // length must fail with the same text.
    for (size_t length = 4; length < bytes.size(); length++) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        ASSERT_EQ(PeerError("progs/cut.mdl", cut), "model progs/cut.mdl is truncated") << length;
        ASSERT_EQ(Hunk_GetLowUsed(), mark_);
    }
    // The uncut file loads, so the cuts alone caused the refusals.
    EXPECT_EQ(PeerError("progs/cut.mdl", bytes), "");
}

// A skin has four texture slots and image j of a group goes to slot j mod 4. A single skin fills
// all four, a group of three starts again with its first image, and in a group of six the last two
// replace the first two.
TEST_F(GlModelTest, SkinGroupsFillTheFourSlotsInTurn) {
    mdl_model_t model = GlTestModel();
    model.skins.push_back({true, {GlTestPicture(8, 4, 10), GlTestPicture(8, 4, 11), GlTestPicture(8, 4, 12)}, {0.1f, 0.2f, 0.3f}});
    mdl_skin_entry_t six{true, {}, {}};
    for (int j = 0; j < 6; j++) {
        six.pictures.push_back(GlTestPicture(8, 4, 20 + j));
        six.intervals.push_back(0.1f * static_cast<float>(j + 1));
    }
    model.skins.push_back(six);
    ASSERT_EQ(PeerError("progs/skins.mdl", MDL_Write(model)), "");
    auto* header = static_cast<gl_alias_hdr_t*>(Mod_Extradata(Mod_ForName("progs/skins.mdl")));
    const int32_t single = static_cast<int32_t>(TextureNumber("progs/skins.mdl_0"));
    // A missing texture would also be 0, and the comparisons below would then agree by accident.
    EXPECT_NE(single, 0);
    for (int slot = 0; slot < 4; slot++) EXPECT_EQ(header->texture_numbers[0][slot], single);
    // Images of a group are named model_skin_image, whereas a single skin is just model_skin.
    auto of = [](int skin, int image) { return static_cast<int32_t>(TextureNumber("progs/skins.mdl_" + std::to_string(skin) + "_" + std::to_string(image))); };
    EXPECT_EQ(std::vector<int32_t>(header->texture_numbers[1], header->texture_numbers[1] + 4), (std::vector<int32_t>{of(1, 0), of(1, 1), of(1, 2), of(1, 0)}));
    // Images 4 and 5 went to slots 0 and 1 after images 0 and 1, while 2 and 3 kept their places.
    EXPECT_EQ(std::vector<int32_t>(header->texture_numbers[2], header->texture_numbers[2] + 4), (std::vector<int32_t>{of(2, 4), of(2, 5), of(2, 2), of(2, 3)}));
    // The kept texels are each skin's first image.
    std::vector<uint8_t> first = GlTestPicture(8, 4, 20);
    // The loader fills the background before it keeps the texels, so the expected picture needs
    // the same treatment.
    Mod_FillSkinBackground(first.data(), 8, 4);
    EXPECT_EQ(std::memcmp(GL_AliasSkinTexels(header, 2), first.data(), 32), 0);
}

TEST_F(GlModelTest, AFrameGroupKeepsItsFirstIntervalAndAddsItsPoses) {
    mdl_model_t model = GlTestModel(6);
    const mdl_frame_t& base = model.frames[0].frames[0];
    // Four different intervals, of which the loaded frame keeps only the first.
    mdl_frame_entry_t group{true, {}, {0.1f, 0.2f, 0.3f, 0.4f}};
    for (int i = 0; i < 4; i++) group.frames.push_back(NamedFrame(base, "run" + std::to_string(i), 10 * (i + 1)));
    model.frames.push_back(group);
    model.frames.push_back({false, {NamedFrame(base, "last", 99)}, {}});
    model.flags = 8;
    model.sync_kind = 1;
    model.eye_offset = {1, 2, 22};
    std::vector<uint8_t> bytes = MDL_Write(model);
    // Where the first frame's vertices start: the header, one skin's kind and its 32 texels, six
    // seam vertices of 12 bytes, the triangles of 16, then the frame's kind, its two 4 byte bounds
    // and its 16 byte name.
    const size_t first_vertex = MDL_HEADER_SIZE + 4 + 32 + 6 * 12 + model.triangles.size() * 16 + 4 + 8 + 16;
    // Byte 3 of vertex 3 is its normal index. The table ends at 161, so the loader has to store 0
    // in place of 200.
    bytes[first_vertex + 4 * 3 + 3] = 200; // a normal past the fixed table
    ASSERT_EQ(PeerError("progs/frames.mdl", bytes), "");
    model_rec_t* record = Mod_ForName("progs/frames.mdl");
    EXPECT_EQ(record->kind, MODEL_ALIAS);
    EXPECT_EQ(record->flags, 8);
    EXPECT_EQ(record->sync_kind, 1);
    EXPECT_EQ(record->frame_count, 3);
    EXPECT_EQ(record->bounds_min[2], -16);
    EXPECT_EQ(record->bounds_max[0], 16);
    auto* header = static_cast<gl_alias_hdr_t*>(Mod_Extradata(record));
    EXPECT_EQ(header->ident, 0);
    EXPECT_EQ(header->version, 0);
    // One pose for the first frame, four for the group and one for the last, so their first poses
    // are 0, 1 and 5.
    EXPECT_EQ(header->pose_count, 6);
    EXPECT_EQ(header->eye_position[2], 22);
    EXPECT_FLOAT_EQ(header->size, 22.0f / 11);
    EXPECT_EQ(header->frames[0].first_pose, 0);
    EXPECT_STREQ(header->frames[0].name, "still");
    EXPECT_EQ(header->frames[1].first_pose, 1);
    EXPECT_EQ(header->frames[1].pose_count, 4);
    EXPECT_FLOAT_EQ(header->frames[1].interval, 0.1f);
    EXPECT_EQ(header->frames[2].first_pose, 5);
    EXPECT_STREQ(header->frames[2].name, "last");
    // Each pose is its frame's vertices in the order the command list uses them.
    const packed_vertex_t* poses = GL_AliasPoses(header);
    const int32_t count = header->pose_vertex_count;
    // gl_mesh still holds the lists of this model, the last one built, which is what allows the
    // comparison below.
    ASSERT_EQ(count, gl_mesh.order_count);
    for (int32_t j = 0; j < count; j++) {
        // Goes through the order list back to the file's vertex. The loop covers the first pose
        // only; the next one would start count entries later.
        const uint8_t* in = &bytes[first_vertex + 4 * static_cast<size_t>(gl_mesh.order[j])];
        EXPECT_EQ(std::memcmp(poses[j].v, in, 3), 0) << j;
        EXPECT_EQ(poses[j].normal_index, in[3] < 162 ? in[3] : 0) << j;
    }
    EXPECT_EQ(std::memcmp(GL_AliasCommands(header), gl_mesh.commands, static_cast<size_t>(gl_mesh.command_count) * 4), 0);
}

// Gives the background fill a colour table in which 9 is the only entry that is not zero, so the
// tests know which colour is laid down where no neighbour offers one. The table is global and is
// cleared again afterwards.
class GlSkinFill : public GlModelTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and the table is changed only after it.
        GlModelTest::SetUp();
        std::memset(gl_video.table_8to24, 0, sizeof(gl_video.table_8to24));
        gl_video.table_8to24[9 * 4] = 255; // the fill colour: 9
    }
    void TearDown() override {
        std::memset(gl_video.table_8to24, 0, sizeof(gl_video.table_8to24));
        GlModelTest::TearDown();
    }
};

TEST_F(GlSkinFill, TheBackgroundTakesTheColoursAroundIt) {
    // 1: background; 5: a figure; 7 a second region of the background's colour, apart.
    const std::vector<uint8_t> before = {
        1, 1, 1, 1, 1, 1, 1, 1,
        1, 1, 5, 5, 5, 1, 1, 1,
        1, 1, 5, 5, 5, 1, 1, 1,
        1, 1, 1, 1, 1, 1, 1, 1,
        2, 2, 2, 2, 2, 2, 2, 2,
        2, 2, 1, 1, 2, 2, 2, 2,
        2, 2, 1, 1, 2, 2, 2, 2,
        2, 2, 2, 2, 2, 2, 2, 2,
    };
    std::vector<uint8_t> skin = before;
    Mod_FillSkinBackground(skin.data(), 8, 8);
    // Each background texel takes the last of its left, right, upper and lower neighbours that
    // is neither background nor queued: texels filled before it count, so colours run on.
    const std::vector<uint8_t> after = {
        9, 9, 5, 5, 5, 5, 5, 5,
        9, 9, 5, 5, 5, 5, 5, 5,
        9, 9, 5, 5, 5, 5, 5, 5,
        2, 2, 2, 2, 2, 2, 2, 2,
        2, 2, 2, 2, 2, 2, 2, 2,
        2, 2, 1, 1, 2, 2, 2, 2,
        2, 2, 1, 1, 2, 2, 2, 2,
        2, 2, 2, 2, 2, 2, 2, 2,
    };
    // Row 3, column 2 has 5 above and 2 below; the lower neighbour is looked at last, so it
    // becomes 2. Row 1, column 1 has 5 on its right but takes the 9 above it, which was filled
    // earlier. The lower patch of 1 does not touch the corner's region and stays.
    EXPECT_EQ(skin, after);
}

// The top left texel names the background. Were it already the fill colour, finished texels could
// not be told from those still waiting; a corner of 255 is passed over as well.
TEST_F(GlSkinFill, ATopLeftOf255OrOfTheFillColourIsLeftAlone) {
    for (uint8_t corner : {uint8_t{255}, uint8_t{9}}) {
        std::vector<uint8_t> skin = GlTestPicture(8, 8, 3);
        skin[0] = corner;
        std::vector<uint8_t> before = skin;
        Mod_FillSkinBackground(skin.data(), 8, 8);
        EXPECT_EQ(skin, before) << int(corner);
    }
}

TEST_F(GlSkinFill, ABackgroundOfTheTallestSkinIsFilledWhole) {
    // The queue's front never passes the skin's diagonal, so the ring of 4096 holds it.
    std::vector<uint8_t> skin(480 * 480, 1);
    Mod_FillSkinBackground(skin.data(), 480, 480);
    // There is no second colour to pick up, so all 230400 texels must come out as 9, far more than
    // the ring holds at once.
    EXPECT_EQ(std::count(skin.begin(), skin.end(), uint8_t{9}), 480 * 480);
}

// A single frame's texture is named after its index, and a group's member after index * 100 +
// member, so member 2 of frame 1 is "_102".
TEST_F(GlModelTest, SpriteFramesAreTexturesNamedByGroupAndMember) {
    spr_model_t sprite;
    sprite.frames.push_back({false, {SPR_CentredPicture(4, 4, GlTestPicture(4, 4, 1))}, {}});
    spr_frame_entry_t group{true, {}, {0.1f, 0.2f, 0.3f}};
    for (int i = 0; i < 3; i++) group.pictures.push_back(SPR_CentredPicture(8, 4, GlTestPicture(8, 4, 2 + i)));
    sprite.frames.push_back(group);
    ASSERT_EQ(PeerError("progs/s.spr", SPR_Write(sprite)), "");
    EXPECT_TRUE(HasTexture("progs/s.spr_0"));
    EXPECT_TRUE(HasTexture("progs/s.spr_100"));
    EXPECT_TRUE(HasTexture("progs/s.spr_102"));
    auto* header = static_cast<sprite_hdr_t*>(Mod_Extradata(Mod_ForName("progs/s.spr")));
    // For a group the frame's data points to a sprite_group_t, not to an image, so the cast
    // depends on frame 1 having been written as a group.
    auto* frames = static_cast<sprite_group_t*>(header->frames[1].data);
    sprite_image_t* member = frames->frames[2];
    EXPECT_EQ(member->texture_number, static_cast<int32_t>(TextureNumber("progs/s.spr_102")));
    // The picture lives in the texture, so no texels are kept with the frame.
    EXPECT_EQ(member->texels, nullptr);
    EXPECT_EQ(member->width, 8);
    // The origin is the middle of the 8 by 4 picture, which puts the edges at 2, -2, -4 and 4.
    EXPECT_EQ(member->up, 2);
    EXPECT_EQ(member->down, -2);
    EXPECT_EQ(member->left, -4);
    EXPECT_EQ(member->right, 4);
}

// The size is refused at upload, when the loader has already begun its work, so the hunk check
// shows that this late error unwinds too.
TEST_F(GlModelTest, ASpriteFrameTooBigToUploadIsAHostError) {
    spr_model_t sprite;
    sprite.frames.push_back({false, {SPR_CentredPicture(1024, 1024, std::vector<uint8_t>(1024 * 1024, 4))}, {}});
    EXPECT_EQ(PeerError("progs/big.spr", SPR_Write(sprite)), "GL_LoadTexture: too big");
    EXPECT_EQ(Hunk_GetLowUsed(), mark_);
}

TEST_F(GlModelTest, AServersSkinTooBigToUploadIsAHostError) {
    // Only a raised gl_max_size lets a skin past the upload's texel limit.
    gl_max_size.number = 2048;
    std::string error = PeerError("progs/wide.mdl", MDL_Write(GlTestModel(4, 2048, 480)));
    // Put back right after the load, before any check, because later loads read the same variable.
    gl_max_size.number = 1024;
    EXPECT_EQ(error, "GL_LoadTexture: too big");
    EXPECT_EQ(Hunk_GetLowUsed(), mark_);
    EXPECT_EQ(PeerError("progs/good.mdl", MDL_Write(GlTestModel())), "");
}

TEST_F(GlModelTest, AnEvictedModelReloadsWithoutMeshingOrUploading) {
    std::vector<uint8_t> bytes = MDL_Write(GlTestModel(6));
    // A reload reads the model from the game folder again, so the file has to exist on disk.
    base_.Write("zu1/progs/back.mdl", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(Mod_FindAndLoad("progs/back.mdl", 1), nullptr);
    // Both figures are kept: the slot count would show a texture added under a new name, and the
    // upload count one sent again under its old name.
    const size_t textures = gl_textures.slots.size();
    const int64_t uploads = gl_textures.uploads;
    model_rec_t* model = Mod_ForName("progs/back.mdl");
    // A flush drops the block; a level change marks the record unreferenced as well.
    Cache_Free(&model->cache);
    Mod_ResetCache();
    TestEngine_BeginCapture();
    void* data = Mod_Extradata(Mod_FindAndLoad("progs/back.mdl", 1));
    std::string out = TestEngine_EndCapture();
    EXPECT_NE(data, nullptr);
    // The block is built anew, but its command list comes from the cache file that the first load
    // wrote.
    EXPECT_EQ(out.find("meshing"), std::string::npos) << out;
    EXPECT_EQ(gl_textures.slots.size(), textures);
    EXPECT_EQ(gl_textures.uploads, uploads);
    // A record still holding its block after a level change is used as it is.
    Mod_ResetCache();
    // The same pointer as before means that the block was neither freed nor loaded again.
    EXPECT_EQ(Mod_Extradata(Mod_FindAndLoad("progs/back.mdl", 1)), data);
}

TEST_F(GlModelTest, TheTableHoldsFiveHundredAndTwelveNamesAndListsNoStates) {
    // Mod_ForName only enters the name and reads no file, so the table can be filled with models
    // that do not exist.
    for (int i = 0; i < MAX_MOD_KNOWN; i++) Mod_ForName(("progs/m" + std::to_string(i)).c_str());
    EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
    EXPECT_EQ(R_ModelTableSize(), MAX_MOD_KNOWN);
    TestEngine_BeginCapture();
    Mod_PrintCache();
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(out.find("(!"), std::string::npos);
    // Names count from 0, so m511 is the last of 512 and shows that the listing reaches the end of
    // the table.
    EXPECT_NE(out.find(" : progs/m511\n"), std::string::npos);
}

TEST_F(GlModelTest, TheSampleGamesModelsLoad) {
    COM_ShutdownSearchPath();
    host_params.basedir = MORVEK_SAMPLE_DIR;
    COM_SetupSearchPath();
    // The mesh cache files go to the test's own directory, not into the build's sample.
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", (base_ / "zu1").c_str());
    for (const char* name : {"progs/player.mdl", "progs/v_blaster.mdl", "progs/orb.mdl", "progs/bolt.mdl", "progs/bolt2.mdl",
                             "progs/bolt3.mdl", "progs/beam.mdl", "progs/flame.mdl", "progs/flame2.mdl", "progs/spark.spr",
                             "progs/walker.mdl", "progs/v_launcher.mdl"}) {
        // Turns a load error into a host_abort_t for as long as the scope lives. Without it one
        // bad model would end the whole test program instead of failing its own name.
        mod_peer_scope_t scope;
        host_frame_active = 1;
        try {
            model_rec_t* model = Mod_FindAndLoad(name, 1);
            EXPECT_NE(Mod_Extradata(model), nullptr) << name;
        } catch (const host_abort_t&) {
            ADD_FAILURE() << name;
        }
        // Reached after a caught error too, so the flag does not stay set for the next model.
        host_frame_active = 0;
    }
    auto* player = static_cast<gl_alias_hdr_t*>(Mod_Extradata(Mod_ForName("progs/player.mdl")));
    EXPECT_LE(player->vertex_count, 256);
    EXPECT_LE(player->triangle_count, 120);
    // A vertex is listed again in each further strip or fan that uses it, so the order list is not
    // shorter than the vertex list.
    EXPECT_GE(player->pose_vertex_count, player->vertex_count);
    EXPECT_EQ(player->skin_width % 4, 0);
    // Leaves the sample game and mounts the test's own folder again, as the fixture had it.
    COM_ShutdownSearchPath();
    Mount();
}

} // namespace
