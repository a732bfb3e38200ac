// Alias models and sprites: the pointer-free cache block walked through its offsets, the limits
// with their texts, the repairs of out-of-range values, and sprites on the hunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/host.h"
#include "core/model.h"
#include "core/vertex_normals.h"
#include "render/renderer.h"
#include "tests/core/model_fixture.h"
#include "tools/lib/mdl_file.h"
#include "tools/lib/spr_file.h"

namespace {

// Pixel i is (i * 7 + seed) mod 256, so seed 1 gives 1, 8, 15 and so on. Two pictures of one size
// whose seeds differ by less than 256 differ in every pixel, and a comparison with the wrong
// picture can't pass by chance.
std::vector<uint8_t> Picture(int w, int h, int seed) {
    std::vector<uint8_t> p(static_cast<size_t>(w * h));
    for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
    return p;
}

// Positions on the integer grid 0..255, with both ends on every axis in every frame: packing
// is exact.
mdl_frame_t Frame(const std::string& name, int vertices, int shift) {
    // The first two vertices supply the ends 0 and 255 on all three axes, so a caller needs at
    // least two vertices for exact packing. The others are spread by shift: vertex 2 with shift 0
    // lies at (74, 22, 10).
    mdl_frame_t f;
    f.name = name;
    for (int i = 0; i < vertices; i++) {
        if (i == 0)
            f.positions.push_back({0, 0, 255});
        else if (i == 1)
            f.positions.push_back({255, 255, 0});
        else
            f.positions.push_back({static_cast<float>((i * 37 + shift) % 256), static_cast<float>((i * 11 + shift) % 256),
                                   static_cast<float>((i * 5 + shift) % 256)});
        // The normal is copied straight from the table, with the remainder keeping the index in
        // 0..161, so looking up the nearest normal later has an exact match to find.
        int n = (i * 13 + shift) % 162;
        f.normals.push_back({vertex_normals[n][0], vertex_normals[n][1], vertex_normals[n][2]});
    }
    return f;
}

// The smallest model that loads, used as the base which the limit cases edit. With the defaults it
// has one skin of 8 x 4, four vertices, two triangles and one single frame.
mdl_model_t SimpleModel(int vertices = 4, int width = 8, int height = 4) {
    mdl_model_t m;
    m.skin_width = width;
    m.skin_height = height;
    m.skins.push_back({false, {Picture(width, height, 1)}, {}});
    // The remainders use width + 1 and height + 1, so a coordinate may equal the skin's size but
    // not pass it. The loader keeps that closed range as it is, and valid models come through
    // unrepaired.
    for (int i = 0; i < vertices; i++) m.texcoords.push_back({i % 2, (i * 3) % (width + 1), (i * 5) % (height + 1)});
    // A fan around vertex 0: four vertices give (0, 1, 2) and (0, 2, 3). Below three vertices the
    // maximum still yields one triangle, and the remainder keeps its indices inside the model.
    for (int i = 0; i + 2 < std::max(vertices, 3); i++) m.triangles.push_back({i % 2, {0, (i + 1) % vertices, (i + 2) % vertices}});
    m.frames.push_back({false, {Frame("still", vertices, 0)}, {}});
    m.size = 22;
    return m;
}

// Two skins (the second a group of 3), a single frame, a group of 4 and another single frame.
mdl_model_t RichModel() {
    // Six vertices are used throughout, since each frame added below must have as many as the base
    // model's first frame.
    mdl_model_t m = SimpleModel(6, 8, 4);
    m.skins.push_back({true, {Picture(8, 4, 2), Picture(8, 4, 3), Picture(8, 4, 4)}, {0.1f, 0.2f, 0.35f}});
    mdl_frame_entry_t group{true, {}, {0.1f, 0.2f, 0.3f, 0.4f}};
    // The shifts 10, 20, 30 and 40 give each member its own positions and normals, so an offset
    // that leads to the wrong member shows up as a vertex mismatch.
    for (int i = 0; i < 4; i++) group.frames.push_back(Frame("run" + std::to_string(i + 1), 6, 10 * (i + 1)));
    m.frames.push_back(group);
    m.frames.push_back({false, {Frame("last", 6, 99)}, {}});
    m.flags = 8;
    m.sync_kind = 1;
    m.eye_offset = {0, 0, 22};
    return m;
}

// Adds to the model fixture a load whose failure can be read as a string and survived, where a
// plain Load of a bad file ends the process and needs a death test.
class AliasModel : public ModelTest {
protected:
    // The host error text of a load in the peer scope, "" when it loaded.
    std::string PeerError(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The load has to look like one made inside a running host frame, with no connection up,
        // for the error to arrive as a host_abort_t that can be caught here. The connection state
        // is put back afterwards.
        host_frame_active = 1;
        int state = cl_conn.state;
        cl_conn.state = CONN_DISCONNECTED;
        TestEngine_BeginCapture();
        std::string error;
        {
            // The scope object lives only inside these braces, so it is gone before the capture
            // ends, whether the load returns or throws.
            mod_peer_scope_t scope;
            try {
                Load(name, bytes);
            } catch (const host_abort_t&) {
                // Only a mark that the load was given up. The text itself is taken from the
                // captured output below.
                error = "?";
            }
        }
        std::string out = TestEngine_EndCapture();
        cl_conn.state = state;
        host_frame_active = 0;
        // Success is judged by the missing exception alone, so anything a good load prints is
        // ignored.
        if (error.empty()) return "";
        size_t at = out.find("Host_Error: ");
        // Without the prefix the whole output is returned, and the failing comparison in the test
        // then shows what was printed instead.
        if (at == std::string::npos) return out;
        size_t end = out.find('\n', at);
        // 12 is the length of "Host_Error: ". The result stops before the first newline, so
        // expected texts are written without one.
        return out.substr(at + 12, end - at - 12);
    }
};

// Compares packed bytes directly with the source's float positions. This holds only for frames
// that span 0..255 on each axis, where the scale is 1 and the offset 0. Vertex order must be
// unchanged too.
void ExpectVerticesOf(void* block, int32_t offset, const mdl_frame_t& frame) {
    auto* v = AliasAt<packed_vertex_t>(block, offset);
    for (size_t i = 0; i < frame.positions.size(); i++) {
        for (int j = 0; j < 3; j++) EXPECT_EQ(v[i].v[j], frame.positions[i][j]) << "vertex " << i;
        EXPECT_EQ(v[i].normal_index, MDL_NearestNormal(frame.normals[i]));
    }
}

// Walks the block the way a renderer must: every part is found by adding an offset to the block's
// start, so the block stays valid if the cache moves it.
TEST_F(AliasModel, CacheBlockHoldsEveryValueThroughOffsets) {
    mdl_model_t source = RichModel();
    model_rec_t* model = Load("progs/rich.mdl", MDL_Write(source));
    ASSERT_EQ(model->kind, MODEL_ALIAS);
    EXPECT_EQ(model->flags, 8);
    EXPECT_EQ(model->sync_kind, 1);
    EXPECT_EQ(model->frame_count, 3);
    for (int j = 0; j < 3; j++) {
        // The bounds are a fixed box of 16 units each way and don't follow the vertices, which run
        // from 0 to 255 here.
        EXPECT_EQ(model->bounds_min[j], -16);
        EXPECT_EQ(model->bounds_max[j], 16);
    }
    void* block = Mod_Extradata(model);
    ASSERT_NE(block, nullptr);
    auto* cache = static_cast<alias_cache_hdr_t*>(block);

    auto* header = AliasAt<alias_file_hdr_t>(block, cache->header_ofs);
    // These four fields stay zero in the block. The flags and the sync kind are read from the
    // model record instead, as checked above.
    EXPECT_EQ(header->magic, 0);
    EXPECT_EQ(header->version, 0);
    EXPECT_EQ(header->sync_kind, 0);
    EXPECT_EQ(header->flags, 0);
    // The size is stored multiplied by 1/11, so the file's 22 becomes 2.
    EXPECT_FLOAT_EQ(header->size, 22.0f * (1.0f / 11.0f));
    EXPECT_EQ(header->skin_count, 2);
    EXPECT_EQ(header->skinwidth, 8);
    EXPECT_EQ(header->skin_rows, 4);
    EXPECT_EQ(header->vertex_count, 6);
    EXPECT_EQ(header->triangle_count, static_cast<int>(source.triangles.size()));
    EXPECT_EQ(header->frame_count, 3);
    // The positions cover 255 units in 255 steps, which makes the scale 1 and the offset 0.
    EXPECT_FLOAT_EQ(header->scale[0], 1.0f);
    EXPECT_FLOAT_EQ(header->scale_offset[1], 0.0f);
    EXPECT_FLOAT_EQ(header->eye_offset[2], 22.0f);

    auto* texcoords = AliasAt<alias_texcoord_t>(block, cache->texcoord_ofs);
    for (size_t i = 0; i < source.texcoords.size(); i++) {
        EXPECT_EQ(texcoords[i].seam_flag, source.texcoords[i].on_seam);
        // Coordinates are stored as 16.16 fixed point: vertex 1 has s = 3, kept as 3 << 16 =
        // 196608.
        EXPECT_EQ(texcoords[i].s, source.texcoords[i].s << 16);
        EXPECT_EQ(texcoords[i].t, source.texcoords[i].t << 16);
    }
    auto* triangles = AliasAt<alias_triangle_t>(block, cache->triangle_ofs);
    for (size_t i = 0; i < source.triangles.size(); i++) {
        EXPECT_EQ(triangles[i].front_facing, source.triangles[i].faces_front);
        for (int j = 0; j < 3; j++) EXPECT_EQ(triangles[i].vertex[j], source.triangles[i].vertex[j]);
    }

    auto* skins = AliasAt<alias_skin_entry_t>(block, cache->skin_ofs);
    EXPECT_EQ(skins[0].kind, 0);
    // 32 bytes are the 8 x 4 texels at one byte each, the size in force while r_pixbytes is 1.
    EXPECT_EQ(std::memcmp(AliasAt<uint8_t>(block, skins[0].data_ofs), source.skins[0].pictures[0].data(), 32), 0);
    EXPECT_EQ(skins[1].kind, 1);
    auto* skin_group = AliasAt<alias_skin_group_t>(block, skins[1].data_ofs);
    ASSERT_EQ(skin_group->count, 3);
    auto* skin_intervals = AliasAt<float>(block, skin_group->intervals_ofs);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(skin_intervals[i], source.skins[1].intervals[i]);
        // A group adds one level: the entry's offset leads to the group, whose members are entries
        // again with offsets of their own. Those too count from the start of the block, not of the
        // group.
        const alias_skin_entry_t& member = AliasSkinGroupEntries(skin_group)[i];
        EXPECT_EQ(member.kind, 0);
        EXPECT_EQ(std::memcmp(AliasAt<uint8_t>(block, member.data_ofs), source.skins[1].pictures[i].data(), 32), 0);
    }

    alias_frame_entry_t* frames = AliasFrameEntries(cache);
    EXPECT_EQ(frames[0].kind, 0);
    EXPECT_STREQ(frames[0].name, "still");
    ExpectVerticesOf(block, frames[0].data_ofs, source.frames[0].frames[0]);
    EXPECT_EQ(frames[1].kind, 1);
    EXPECT_STREQ(frames[1].name, "run4"); // the group's last member
    auto* group = AliasAt<alias_frame_group_t>(block, frames[1].data_ofs);
    ASSERT_EQ(group->count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(AliasAt<float>(block, group->intervals_ofs)[i], 0.1f * (i + 1));
        const alias_group_frame_t& member = AliasGroupFrames(group)[i];
        ExpectVerticesOf(block, member.data_ofs, source.frames[1].frames[i]);
        for (int j = 0; j < 3; j++) {
            // The box of a group entry must enclose the boxes of all its members, so it can stand
            // for whichever member is being shown.
            EXPECT_LE(frames[1].box_min.v[j], member.box_min.v[j]);
            EXPECT_GE(frames[1].box_max.v[j], member.box_max.v[j]);
        }
    }
    EXPECT_STREQ(frames[2].name, "last");
    ExpectVerticesOf(block, frames[2].data_ofs, source.frames[2].frames[0]);
    // The hunk holds nothing of it.
    EXPECT_EQ(Hunk_GetLowUsed(), base_mark());
}

TEST_F(AliasModel, SkinsConvertToSixteenBitsWithTwoBytesAPixel) {
    // The high bit and the factor 3 make each entry distinct and unlike its index: 8 becomes
    // 0x8018. Texels copied without conversion can't match.
    for (int i = 0; i < 256; i++) d_8to16_table[i] = static_cast<uint16_t>(0x8000 | (i * 3));
    // The texel size matters during the load, when the skin is converted. It goes back to 1 right
    // after, because it is a global that other tests share.
    r_pixbytes = 2;
    mdl_model_t source = SimpleModel();
    model_rec_t* model = Load("progs/wide.mdl", MDL_Write(source));
    r_pixbytes = 1;
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    auto* skin = AliasAt<alias_skin_entry_t>(block, block->skin_ofs);
    auto* texels = AliasAt<uint16_t>(block, skin->data_ofs);
    for (int i = 0; i < 32; i++) EXPECT_EQ(texels[i], d_8to16_table[source.skins[0].pictures[0][i]]) << i;
}

// Values that can be brought into range are repaired and the model still loads, unlike the limit
// cases further down, which refuse the file.
TEST_F(AliasModel, RepairsOutOfRangeValues) {
    mdl_model_t source = SimpleModel(4, 8, 4);
    source.texcoords[1] = {0, -5, 99};
    source.texcoords[2] = {0, 0x7FFFFFFF, -1};
    std::vector<uint8_t> bytes = MDL_Write(source);
    // The first frame's vertices follow the skins, coordinates, triangles, kind, box and name.
    size_t first_vertex = MDL_HEADER_SIZE + 4 + 32 + 4 * 12 + source.triangles.size() * 16 + 4 + 8 + 16;
    bytes[first_vertex + 4 * 2 + 3] = 200; // a normal index past the table
    // A box that misses the vertices.
    bytes[first_vertex - 24] = 254;
    // The box's two corners are four bytes each and lie before the 16-byte name, so these are
    // their x bytes: the file claims 254 to 1.
    bytes[first_vertex - 20] = 1;
    model_rec_t* model = Load("progs/fix.mdl", bytes);
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    auto* tc = AliasAt<alias_texcoord_t>(block, block->texcoord_ofs);
    // Coordinates are clamped to 0..width and 0..height before the shift to fixed point: -5
    // becomes 0, 99 becomes 4, and the largest int becomes 8. Shifting first would overflow.
    EXPECT_EQ(tc[1].s, 0);
    EXPECT_EQ(tc[1].t, 4 << 16);
    EXPECT_EQ(tc[2].s, 8 << 16);
    EXPECT_EQ(tc[2].t, 0);
    alias_frame_entry_t* frame = AliasFrameEntries(block);
    auto* v = AliasAt<packed_vertex_t>(block, frame->data_ofs);
    // An index past the normal table is replaced by 0 and is not clamped to the last entry.
    EXPECT_EQ(v[2].normal_index, 0);
    // The box agrees with the vertices again, whose x values run from 0 to 255.
    EXPECT_EQ(frame->box_min.v[0], 0);
    EXPECT_EQ(frame->box_max.v[0], 255);
}

// One file and its expected outcome. The edit changes the model before it is written, while bytes
// patches the finished file, for values that should disagree with the data that follows. Either
// may be null.
struct AliasLimit {
    const char* what;
    std::function<void(mdl_model_t&)> edit;
    std::function<void(std::vector<uint8_t>&)> bytes;
    std::string text; // "" when it loads
};

std::vector<AliasLimit> AliasLimitCases() {
    // Offset and value are captured by copy, since the returned function runs long after this call
    // has ended.
    auto patch = [](int offset, int32_t value) {
        return [offset, value](std::vector<uint8_t>& b) { mtools::Patch32(b, offset, value); };
    };
    const std::string N = "progs/limit.mdl";
    // Limits come in pairs where possible, the last value accepted and the first refused, such as
    // 2000 and 2001 vertices. The huge width 0x7FFFFFFC is a multiple of 4, so it gets past that
    // check and must be caught by the size of the file.
    return {
        {"2000 vertices", [](mdl_model_t& m) { m = SimpleModel(2000); }, nullptr, ""},
        {"2001 vertices", [](mdl_model_t& m) { m = SimpleModel(2001); }, nullptr, "model " + N + " has too many vertices"},
        {"no vertices", nullptr, patch(MDL_OFS_VERTEX_COUNT, 0), "model " + N + " has no vertices"},
        {"no triangles", nullptr, patch(MDL_OFS_TRIANGLE_COUNT, 0), "model " + N + " has no triangles"},
        {"skin height 480", [](mdl_model_t& m) { m = SimpleModel(4, 4, 480); }, nullptr, ""},
        {"skin height 481", [](mdl_model_t& m) { m = SimpleModel(4, 4, 481); }, nullptr,
         "model " + N + " has a skin taller than 480"},
        {"skinwidth 6", [](mdl_model_t& m) { m = SimpleModel(4, 6, 4); }, nullptr,
         "Mod_LoadAliasModel: skinwidth not multiple of 4"},
        {"skinwidth 0", nullptr, patch(MDL_OFS_SKIN_WIDTH, 0), "model " + N + " has a bad skin size"},
        {"skin height -4", nullptr, patch(MDL_OFS_SKIN_HEIGHT, -4), "model " + N + " has a bad skin size"},
        {"no skins", nullptr, patch(MDL_OFS_SKIN_COUNT, 0), "Mod_LoadAliasModel: Invalid # of skins: 0\n"},
        {"no frames", nullptr, patch(MDL_OFS_FRAME_COUNT, 0), "Mod_LoadAliasModel: Invalid # of frames: 0\n"},
        {"version 5", nullptr, patch(MDL_OFS_VERSION, 5), N + " has wrong version number (5 should be 6)"},
        {"skin interval 0", [](mdl_model_t& m) { m.skins[0] = {true, {Picture(8, 4, 0), Picture(8, 4, 1)}, {0.1f, 0}}; },
         nullptr, "Mod_LoadAliasSkinGroup: interval<=0"},
        {"skin group of 0", [](mdl_model_t& m) { m.skins[0] = {true, {}, {}}; }, nullptr, "Mod_LoadAliasSkinGroup: count<=0"},
        {"frame interval 0", [](mdl_model_t& m) { m.frames[0] = {true, {Frame("a", 4, 0), Frame("b", 4, 1)}, {0, 0.2f}}; },
         nullptr, "Mod_LoadAliasGroup: interval<=0"},
        {"frame group of 0", [](mdl_model_t& m) { m.frames[0] = {true, {}, {}}; }, nullptr, "Mod_LoadAliasGroup: count<=0"},
        {"bad triangle", [](mdl_model_t& m) { m.triangles[0].vertex[2] = 4; }, nullptr, "model " + N + " has a bad triangle"},
        {"negative triangle vertex", [](mdl_model_t& m) { m.triangles[0].vertex[0] = -1; }, nullptr,
         "model " + N + " has a bad triangle"},
        {"huge skin count", nullptr, patch(MDL_OFS_SKIN_COUNT, 0x7FFFFFFF), "model " + N + " is truncated"},
        {"huge skin", nullptr, patch(MDL_OFS_SKIN_WIDTH, 0x7FFFFFFC), "model " + N + " is truncated"},
        {"huge triangle count", nullptr, patch(MDL_OFS_TRIANGLE_COUNT, 0x7FFFFFFF), "model " + N + " is truncated"},
    };
}

class AliasLimits : public AliasModel, public testing::WithParamInterface<AliasLimit> {};

TEST_P(AliasLimits, LoadOrRefuseWithTheText) {
    mdl_model_t model = SimpleModel();
    // The order matters: byte patches use offsets into the written file, so the model has to be
    // final by then.
    if (GetParam().edit) GetParam().edit(model);
    std::vector<uint8_t> bytes = MDL_Write(model);
    if (GetParam().bytes) GetParam().bytes(bytes);
    if (GetParam().text.empty()) {
        model_rec_t* loaded = Load("progs/limit.mdl", bytes);
        EXPECT_EQ(loaded->kind, MODEL_ALIAS);
        EXPECT_NE(Mod_Extradata(loaded), nullptr);
        return;
    }
    // Outside a peer scope a bad model is fatal. The load runs in a child process that exits with
    // code 1, and the test program carries on.
    EXPECT_EXIT(Load("progs/limit.mdl", bytes), testing::ExitedWithCode(1), FatalLine(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Alias, AliasLimits, testing::ValuesIn(AliasLimitCases()), [](const auto& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so "skin height -4" becomes
    // "skin_height__4". Two cases must not differ in punctuation alone. The cast keeps isalnum
    // defined for negative chars.
    for (const char* c = info.param.what; *c; c++) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST_F(AliasModel, EveryTruncationIsRefusedAsTruncated) {
    std::vector<uint8_t> bytes = MDL_Write(RichModel());
    // Starts at 4 so that the word identifying the format is whole and the alias loader is the one
    // that sees the cut. The last cut lacks a single byte.
    for (size_t length = 4; length < bytes.size(); length++) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        ASSERT_EQ(PeerError("progs/cut.mdl", cut), "model progs/cut.mdl is truncated") << length;
        // A refused load must give back whatever it took from the hunk, or repeated failures would
        // use it up.
        ASSERT_EQ(Hunk_GetLowUsed(), base_mark());
    }
    // The full file loads under the same name, which shows that the earlier refusals left nothing
    // behind that blocks a later load.
    EXPECT_EQ(PeerError("progs/cut.mdl", bytes), "");
    EXPECT_EXIT(Load("progs/short.mdl", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)),
                testing::ExitedWithCode(1), FatalLine("model progs/short.mdl is truncated"));
}

// Declared ahead because the next test uses it before its definition.
spr_model_t SimpleSprite(int width, int height);

TEST_F(AliasModel, EverySpriteTruncationIsRefusedAsTruncated) {
    std::vector<uint8_t> bytes = SPR_Write(SimpleSprite(5, 3));
    // The sprite holds a single frame and a group, so the cuts fall inside headers, intervals and
    // texels of both forms.
    for (size_t length = 4; length < bytes.size(); length++) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        ASSERT_EQ(PeerError("progs/cut.spr", cut), "model progs/cut.spr is truncated") << length;
        ASSERT_EQ(Hunk_GetLowUsed(), base_mark());
    }
    EXPECT_EQ(PeerError("progs/cut.spr", bytes), "");
}

// The arguments size only the single frame. The group's three pictures keep their sizes, and the
// last, 4 x 6, differs from the others, so a loader that assumed one size for a group would fail.
spr_model_t SimpleSprite(int width, int height) {
    spr_model_t s;
    s.kind = 2;
    s.beam_length = 3.5f;
    s.sync_kind = 1;
    s.frames.push_back({false, {SPR_CentredPicture(width, height, Picture(width, height, 5))}, {}});
    s.frames.push_back({true,
                        {SPR_CentredPicture(8, 8, Picture(8, 8, 1)), SPR_CentredPicture(8, 8, Picture(8, 8, 2)),
                         SPR_CentredPicture(4, 6, Picture(4, 6, 3))},
                        {0.1f, 0.2f, 0.3f}});
    return s;
}

using SpriteModel = AliasModel;

// Sprites differ from alias models in where they live: the header, images and groups are on the
// hunk and linked by real pointers, not by offsets.
TEST_F(SpriteModel, FramesAndGroupsOnTheHunk) {
    spr_model_t source = SimpleSprite(33, 20);
    model_rec_t* model = Load("progs/s.spr", SPR_Write(source));
    ASSERT_EQ(model->kind, MODEL_SPRITE);
    EXPECT_EQ(model->frame_count, 2);
    EXPECT_EQ(model->sync_kind, 1);
    EXPECT_EQ(model->flags, 0);
    // Half the width, rounded down, bounds x and y, and half the height bounds z: 33 / 2 = 16 and
    // 20 / 2 = 10.
    EXPECT_EQ(model->bounds_min[0], -16);
    EXPECT_EQ(model->bounds_max[0], 16);
    EXPECT_EQ(model->bounds_min[1], -16);
    EXPECT_EQ(model->bounds_min[2], -10);
    EXPECT_EQ(model->bounds_max[2], 10);
    // A sprite's data word is its hunk header: Mod_Extradata hands it back, the cache untouched.
    auto* header = static_cast<sprite_hdr_t*>(Mod_Extradata(model));
    ASSERT_EQ(header, model->cache.data);
    EXPECT_EQ(header->kind, 2);
    EXPECT_EQ(header->widest, 33);
    EXPECT_EQ(header->tallest, 20);
    EXPECT_FLOAT_EQ(header->beam_span, 3.5f);
    ASSERT_EQ(header->frames[0].kind, 0);
    auto* image = static_cast<sprite_image_t*>(header->frames[0].data);
    EXPECT_EQ(image->width, 33);
    EXPECT_EQ(image->height, 20);
    EXPECT_FLOAT_EQ(image->up, 10);
    EXPECT_FLOAT_EQ(image->down, -10);
    // The right edge is the left edge plus the width, -16 + 33 = 17, so an odd width is not
    // symmetric about the origin. Likewise down is 10 - 20 = -10.
    EXPECT_FLOAT_EQ(image->left, -16);
    EXPECT_FLOAT_EQ(image->right, 17);
    EXPECT_EQ(std::memcmp(image->texels, source.frames[0].pictures[0].texels.data(), 33 * 20), 0);
    ASSERT_EQ(header->frames[1].kind, 1);
    auto* group = static_cast<sprite_group_t*>(header->frames[1].data);
    ASSERT_EQ(group->count, 3);
    EXPECT_FLOAT_EQ(group->intervals[2], 0.3f);
    EXPECT_EQ(group->frames[2]->width, 4);
    EXPECT_EQ(std::memcmp(group->frames[2]->texels, source.frames[1].pictures[2].texels.data(), 24), 0);
    // A level change clears the data word: it lay on the released hunk.
    Mod_ResetCache();
    EXPECT_EQ(model->cache.data, nullptr);
    // The record itself stays, marked so that the sprite's data has to be loaded again before use.
    EXPECT_EQ(model->load_state, MODEL_UNREFERENCED);
}

// Origins at the ends of the 32-bit range: the edges are computed without overflow.
TEST_F(SpriteModel, OriginsAtTheEndsOfTheRange) {
    spr_model_t source = SimpleSprite(3, 2);
    // Drops the group, leaving the one picture whose origin is changed.
    source.frames.resize(1);
    spr_picture_t& picture = source.frames[0].pictures[0];
    picture.origin_x = INT32_MAX;
    picture.origin_y = INT32_MIN;
    model_rec_t* model = Load("progs/far.spr", SPR_Write(source));
    auto* image = static_cast<sprite_image_t*>(static_cast<sprite_hdr_t*>(Mod_Extradata(model))->frames[0].data);
    EXPECT_FLOAT_EQ(image->up, static_cast<float>(INT32_MIN));
    // The height is subtracted in 64 bits. In 32 bits INT32_MIN - 2 would wrap to a large positive
    // number and put the bottom edge above the top. The right edge below has the same problem at
    // the other end.
    EXPECT_FLOAT_EQ(image->down, static_cast<float>(int64_t{INT32_MIN} - 2));
    EXPECT_FLOAT_EQ(image->left, static_cast<float>(INT32_MAX));
    EXPECT_FLOAT_EQ(image->right, static_cast<float>(int64_t{INT32_MAX} + 3));
}

TEST_F(SpriteModel, RefusedSprites) {
    struct Case {
        const char* what;
        std::function<void(spr_model_t&)> edit;
        std::string text;
    };
    // NaN has its own case because "interval <= 0" is false for it, so the check must be written
    // to refuse it as well. In the last case the final picture keeps 3 of its 24 texels, and the
    // file ends early.
    const Case cases[] = {
        {"version 2", [](spr_model_t& s) { s.version = 2; }, "progs/bad.spr has wrong version number (2 should be 1)"},
        {"no frames", [](spr_model_t& s) { s.frames.clear(); }, "Mod_LoadSpriteModel: Invalid # of frames: 0"},
        {"frame width 0", [](spr_model_t& s) { s.frames[0].pictures[0].width = 0; }, "Mod_LoadSpriteFrame: bad frame size"},
        {"frame height 8193", [](spr_model_t& s) { s.frames[0].pictures[0].height = 8193; }, "Mod_LoadSpriteFrame: bad frame size"},
        {"group of 0", [](spr_model_t& s) { s.frames[1] = {true, {}, {}}; }, "Mod_LoadSpriteGroup: count<=0"},
        {"interval 0", [](spr_model_t& s) { s.frames[1].intervals[1] = 0; }, "Mod_LoadSpriteGroup: interval<=0"},
        {"interval NaN", [](spr_model_t& s) { s.frames[1].intervals[2] = std::nanf(""); }, "Mod_LoadSpriteGroup: interval<=0"},
        {"texels missing", [](spr_model_t& s) { s.frames[1].pictures[2].texels.resize(3); }, "model progs/bad.spr is truncated"},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh sprite, so one edit can't hide behind another.
        spr_model_t s = SimpleSprite(16, 16);
        c.edit(s);
        EXPECT_EQ(PeerError("progs/bad.spr", SPR_Write(s)), c.text) << c.what;
    }
    // Texel sizes 1 and 2 load, 3 does not. The error is stored first and compared only after the
    // global is back at 1.
    r_pixbytes = 3;
    std::string error = PeerError("progs/bad.spr", SPR_Write(SimpleSprite(16, 16)));
    r_pixbytes = 1;
    EXPECT_EQ(error, "Mod_LoadSpriteFrame: driver set invalid r_pixbytes: 3");
    // Set again for the fatal form of the same error: the child process has to see the bad size,
    // and the parent restores it afterwards.
    r_pixbytes = 3;
    EXPECT_EXIT(Load("progs/bad.spr", SPR_Write(SimpleSprite(16, 16))), testing::ExitedWithCode(1),
                FatalLine("Mod_LoadSpriteFrame: driver set invalid r_pixbytes: 3\n"));
    r_pixbytes = 1;
}

} // namespace
