// The map and model writers, pinned byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "core/vertex_normals.h"
#include "tools/lib/bsp_file.h"
#include "tools/lib/mdl_file.h"
#include "tools/lib/spr_file.h"

namespace {

int32_t I32(const std::vector<uint8_t>& b, size_t at) { return mtools::Get32(b.data() + at); }
float F32(const std::vector<uint8_t>& b, size_t at) { return mtools::GetFloat(b.data() + at); }
int I16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

TEST(BspWriter, HeaderAndRecordsFieldByField) {
    bsp_file_t f;
    f.entities = "{\n}\n";
    f.planes.push_back({{0, 0, 1}, 64, 2});
    f.nodes.push_back({3, {1, -2}, {-8, -9, -10}, {11, 12, 13}, 4, 5});
    f.leaves.push_back({-2, -1, {1, 2, 3}, {4, 5, 6}, 7, 8, {9, 10, 11, 12}});
    f.faces.push_back({1, 1, 6, 4, 2, {0, 1, 255, 255}, 100});
    f.submodels.push_back({{-1, -2, -3}, {4, 5, 6}, {0, 0, 0}, {0, 1, -2, 3}, 9, 0, 1});
    bsp_miptex_rec t;
    t.name = "stone";
    t.width = 16;
    t.height = 16;
    t.texels.assign(16 * 16 * 85 / 64, 7);
    f.textures.push_back(t);
    std::vector<uint8_t> b = BSP_Write(f);

    EXPECT_EQ(I32(b, 0), 29); // version
    // Lumps one after another from byte 124, 4-aligned.
    EXPECT_EQ(BSP_LumpOffset(b, 0), 124);
    EXPECT_EQ(BSP_LumpLength(b, 0), 5); // "{\n}\n" and its NUL
    EXPECT_EQ(BSP_LumpOffset(b, 1), 132);
    size_t p = BSP_LumpOffset(b, 1);
    EXPECT_EQ(F32(b, p + 8), 1.0f); // normal z
    EXPECT_EQ(F32(b, p + 12), 64.0f); // distance
    EXPECT_EQ(I32(b, p + 16), 2);     // type
    size_t tex = BSP_LumpOffset(b, 2);
    EXPECT_EQ(I32(b, tex), 1);        // texture count
    EXPECT_EQ(I32(b, tex + 4), 8);    // offset of texture 0 in the lump
    EXPECT_EQ(std::memcmp(b.data() + tex + 8, "stone\0\0\0\0\0\0\0\0\0\0\0", 16), 0); // name, NUL-padded
    EXPECT_EQ(I32(b, tex + 24), 16);  // width
    EXPECT_EQ(I32(b, tex + 28), 16);  // height
    EXPECT_EQ(I32(b, tex + 32), 40);  // mip 0 after the 40-byte header
    EXPECT_EQ(I32(b, tex + 36), 296); // mip 1 after 256 texels
    EXPECT_EQ(I32(b, tex + 40), 360);
    EXPECT_EQ(I32(b, tex + 44), 376);
    EXPECT_EQ(BSP_LumpLength(b, 2), 8 + 40 + 340);
    size_t node = BSP_LumpOffset(b, 5);
    EXPECT_EQ(I32(b, node), 3);          // plane
    EXPECT_EQ(I16(b, node + 4), 1);      // front child
    EXPECT_EQ(I16(b, node + 6), -2);     // back child: leaf 1
    EXPECT_EQ(I16(b, node + 8), -8);     // mins
    EXPECT_EQ(I16(b, node + 18), 13);    // maxs z
    EXPECT_EQ(I16(b, node + 20), 4);     // first face
    EXPECT_EQ(I16(b, node + 22), 5);     // face count
    size_t face = BSP_LumpOffset(b, 7);
    EXPECT_EQ(I16(b, face), 1);          // plane
    EXPECT_EQ(I16(b, face + 2), 1);      // side
    EXPECT_EQ(I32(b, face + 4), 6);      // first surface edge
    EXPECT_EQ(I16(b, face + 8), 4);      // edge count
    EXPECT_EQ(I16(b, face + 10), 2);     // texture mapping
    EXPECT_EQ(b[face + 13], 1);          // style 1
    EXPECT_EQ(b[face + 14], 255);        // no third style
    EXPECT_EQ(I32(b, face + 16), 100);   // light offset
    size_t leaf = BSP_LumpOffset(b, 10);
    EXPECT_EQ(I32(b, leaf), -2);         // contents
    EXPECT_EQ(I32(b, leaf + 4), -1);     // no visibility row
    EXPECT_EQ(I16(b, leaf + 8), 1);      // mins x
    EXPECT_EQ(I16(b, leaf + 20), 7);     // first mark face
    EXPECT_EQ(I16(b, leaf + 22), 8);     // mark face count
    EXPECT_EQ(b[leaf + 27], 12);         // last ambient level
    size_t sub = BSP_LumpOffset(b, 14);
    EXPECT_EQ(F32(b, sub), -1.0f);       // mins x
    EXPECT_EQ(F32(b, sub + 20), 6.0f);   // maxs z
    EXPECT_EQ(I32(b, sub + 40), 1);      // head node of hull 1
    EXPECT_EQ(I32(b, sub + 44), -2);     // hull 2 is one leaf of contents -2
    EXPECT_EQ(I32(b, sub + 52), 9);      // visible leaves
    EXPECT_EQ(I32(b, sub + 60), 1);      // face count

    bsp_file_t back;
    std::string error;
    ASSERT_TRUE(BSP_Read(b, &back, &error)) << error;
    EXPECT_EQ(BSP_Write(back), b);
}

TEST(MdlWriter, HeaderPackingAndNormals) {
    mdl_model_t m;
    m.skin_width = 4;
    m.skin_height = 2;
    m.skins.push_back({false, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}});
    m.texcoords = {{1, 2, 1}, {0, 3, 0}, {0, 0, 2}};
    m.triangles = {{1, {0, 1, 2}}};
    mdl_frame_t f;
    f.name = "one";
    f.positions = {{-10, 0, 0}, {41, 10, 5}, {0, 20, 10}};
    f.normals = {{vertex_normals[5][0], vertex_normals[5][1], vertex_normals[5][2]}, {0, 0, 1}, {-1, 0, 0}};
    m.frames.push_back({false, {f}, {}});
    m.flags = 8;
    m.size = 4;
    std::vector<uint8_t> b = MDL_Write(m);
    EXPECT_EQ(std::memcmp(b.data(), "ZUPO", 4), 0);
    EXPECT_EQ(I32(b, 4), 6);                  // version
    EXPECT_FLOAT_EQ(F32(b, 8), 51.0f / 255);  // scale x: the frames' span over 255 steps
    EXPECT_FLOAT_EQ(F32(b, 20), -10.0f);      // scale origin x
    EXPECT_EQ(I32(b, MDL_OFS_SKIN_COUNT), 1);
    EXPECT_EQ(I32(b, MDL_OFS_SKIN_WIDTH), 4);
    EXPECT_EQ(I32(b, MDL_OFS_SKIN_HEIGHT), 2);
    EXPECT_EQ(I32(b, MDL_OFS_VERTEX_COUNT), 3);
    EXPECT_EQ(I32(b, MDL_OFS_TRIANGLE_COUNT), 1);
    EXPECT_EQ(I32(b, MDL_OFS_FRAME_COUNT), 1);
    EXPECT_EQ(I32(b, 76), 8);                 // flags
    EXPECT_FLOAT_EQ(F32(b, 80), 4);           // size
    size_t p = MDL_HEADER_SIZE;
    EXPECT_EQ(I32(b, p), 0);                  // single skin
    EXPECT_EQ(b[p + 4 + 7], 8);               // its last texel
    p += 4 + 8;
    EXPECT_EQ(I32(b, p), 1);                  // on seam
    EXPECT_EQ(I32(b, p + 4), 2);              // s
    p += 3 * 12;
    EXPECT_EQ(I32(b, p + 12), 2);             // third vertex of the triangle
    p += 16;
    EXPECT_EQ(I32(b, p), 0);                  // single frame
    EXPECT_EQ(b[p + 4], 0);                   // box min x
    EXPECT_EQ(b[p + 8], 255);                 // box max x
    EXPECT_EQ(std::memcmp(b.data() + p + 12, "one", 4), 0);
    size_t v = p + 28;
    EXPECT_EQ(b[v], 0);                       // first vertex x at the minimum
    EXPECT_EQ(b[v + 3], 5);                   // its normal, exactly table entry 5
    EXPECT_EQ(b[v + 4], 255);                 // second vertex x at the maximum
    EXPECT_EQ(b[v + 7], MDL_NearestNormal({0, 0, 1}));
    EXPECT_EQ(vertex_normals[b[v + 11]][0], -1.0f); // (-1, 0, 0) is in the table
    EXPECT_EQ(b.size(), v + 12);
}

TEST(SprWriter, HeaderAndGroups) {
    spr_model_t s;
    s.kind = 3;
    s.beam_length = 2;
    s.frames.push_back({false, {SPR_CentredPicture(3, 2, {1, 2, 3, 4, 5, 6})}, {}});
    s.frames.push_back({true, {SPR_CentredPicture(1, 1, {9}), SPR_CentredPicture(2, 1, {7, 8})}, {0.5f, 1.0f}});
    std::vector<uint8_t> b = SPR_Write(s);
    EXPECT_EQ(std::memcmp(b.data(), "ZUSP", 4), 0);
    EXPECT_EQ(I32(b, 4), 1);   // version
    EXPECT_EQ(I32(b, 8), 3);   // kind
    EXPECT_EQ(I32(b, 16), 3);  // widest
    EXPECT_EQ(I32(b, 20), 2);  // tallest
    EXPECT_EQ(I32(b, 24), 2);  // frame count
    EXPECT_EQ(F32(b, 28), 2);  // beam length
    size_t p = SPR_HEADER_SIZE;
    EXPECT_EQ(I32(b, p), 0);       // single
    EXPECT_EQ(I32(b, p + 4), -1);  // origin x: -(3 / 2)
    EXPECT_EQ(I32(b, p + 8), 1);   // origin y: 2 / 2
    EXPECT_EQ(I32(b, p + 12), 3);  // width
    EXPECT_EQ(b[p + 20 + 5], 6);   // last texel
    p += 4 + 16 + 6;
    EXPECT_EQ(I32(b, p), 1);       // group
    EXPECT_EQ(I32(b, p + 4), 2);   // of two
    EXPECT_EQ(F32(b, p + 12), 1);  // second interval
    EXPECT_EQ(b.size(), p + 16 + (16 + 1) + (16 + 2));
}

} // namespace
