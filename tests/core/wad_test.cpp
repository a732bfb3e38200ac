// The WAD2 picture library: lookups by name, damaged files, alignment.
#include <cstring>

#include "core/wad.h"
#include "tests/core/filesys_fixture.h"
#include "tools/lib/wad.h"

namespace {

// The factor 7 makes neighbouring rows differ, so a wrong row length or offset shows up. Pixel (5,
// 3) is 5 + 3 * 7 = 26.
tool::Picture Checker(int w, int h) {
    tool::Picture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.at(x, y) = static_cast<uint8_t>((x + y * 7) & 0xFF);
    return p;
}

class WadTest : public FileSystemTest {
protected:
    // Writes the built file under the game directory, mounts it and loads it by name, so a test
    // can call the lookups straight afterwards.
    void LoadWad(const std::vector<tool::WadLump>& lumps, bool unaligned = false) {
        base_.Write("zu1/gfx.wad", tool::ToString(tool::BuildWad(lumps, unaligned)));
        Mount();
        W_LoadWadFile("gfx.wad");
    }
};

TEST_F(WadTest, NamesAreFoundInAnyCase) {
    tool::Bytes chars(16384, 7);
    LoadWad({{"CONCHARS", tool::WAD_TYPE_RAW, chars}, tool::PictureLump("Disc", Checker(24, 24))});
    wad_lumpinfo_t* info = W_GetLumpinfo("conchars");
    // All sixteen bytes are compared: the stored name is lower case and the rest of the field is
    // zero.
    EXPECT_EQ(std::memcmp(info->name, "conchars\0\0\0\0\0\0\0\0", WAD_NAME_SIZE), 0);
    EXPECT_EQ(info->disksize, 16384);
    // Equal pointers show that both spellings reach the same lump, not two copies.
    EXPECT_EQ(W_GetLumpData("CONCHARS"), W_GetLumpData("conchars"));
    EXPECT_EQ(static_cast<uint8_t*>(W_GetLumpData("ConChars"))[16383], 7);
    auto* disc = static_cast<pic_header_t*>(W_GetLumpData("disc"));
    EXPECT_EQ(disc->width, 24);
    EXPECT_EQ(disc->height, 24);
    // Texels are stored row by row, so column 5 of row 3 is at 24 * 3 + 5 = 77.
    EXPECT_EQ(disc->data[24 * 3 + 5], Checker(24, 24).at(5, 3));
    EXPECT_EXIT(W_GetLumpinfo("nothing"), ::testing::ExitedWithCode(1), "W_GetLumpinfo: nothing not found");
}

TEST_F(WadTest, SixteenCharacterNamesMatchOnAllSixteen) {
    // The names differ only in the last of sixteen characters, which leaves no room for a
    // terminator in the field.
    LoadWad({{"abcdefghijklmnoA", tool::WAD_TYPE_RAW, tool::ToBytes("first")},
             {"abcdefghijklmnoB", tool::WAD_TYPE_RAW, tool::ToBytes("second")}});
    EXPECT_EQ(std::memcmp(W_GetLumpData("abcdefghijklmnob"), "second", 6), 0);
    EXPECT_EQ(std::memcmp(W_GetLumpData("ABCDEFGHIJKLMNOA"), "first", 5), 0);
    // A 17th character would otherwise be cut off and match the first lump.
    EXPECT_EXIT(W_GetLumpinfo("abcdefghijklmnoaX"), ::testing::ExitedWithCode(1),
                "W_GetLumpinfo: abcdefghijklmnoaX not found");
}

TEST_F(WadTest, UnalignedLumpsReadRight) {
    // The three-byte lump ahead of the pictures and the unaligned build give the loader picture
    // headers it cannot simply read where the file has them.
    LoadWad({{"raw", tool::WAD_TYPE_RAW, tool::ToBytes("abc")}, tool::PictureLump("pic", Checker(5, 3)),
             tool::PictureLump("pic2", Checker(9, 2))},
            true);
    for (const char* name : {"pic", "pic2"}) {
        auto* pic = static_cast<pic_header_t*>(W_GetLumpData(name));
        // Picture headers are readable in place (no misaligned access under the sanitizers).
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pic) % 4, 0u) << name;
        tool::Picture expect = std::strcmp(name, "pic") == 0 ? Checker(5, 3) : Checker(9, 2);
        EXPECT_EQ(pic->width, expect.width);
        EXPECT_EQ(pic->height, expect.height);
        EXPECT_EQ(std::memcmp(pic->data, expect.texels.data(), expect.texels.size()), 0) << name;
    }
    EXPECT_EQ(std::memcmp(W_GetLumpData("raw"), "abc", 3), 0);
}

TEST_F(WadTest, LoadErrorsAreFatal) {
    // With 24 bytes the file is longer than a header, so only its id is at fault. The test writes
    // no gfx.wad, which gives the other error.
    base_.Write("zu1/other.wad", "WAD3" + std::string(20, '\0'));
    Mount();
    EXPECT_EXIT(W_LoadWadFile("gfx.wad"), ::testing::ExitedWithCode(1), "W_LoadWadFile: couldn't load gfx.wad");
    EXPECT_EXIT(W_LoadWadFile("other.wad"), ::testing::ExitedWithCode(1), "Wad file other.wad doesn't have WAD2 id");
}

// One field of a sound WAD patched per row. Layout of the base file: header 12, lump "pic"
// (8 + 4 x 2) at 12, lump "raw" (4 bytes) at 28, directory at 32: entry 0 at 32 (offset, disk
// size, memory size, type at 44, name at 48), entry 1 at 64 (offset at 64, size at 68).
struct WadDamage {
    const char* title;
    // Byte offset into the result of BaseWad, where value is stored as a little-endian 32-bit
    // number.
    size_t at;
    int32_t value;
    // The exact message expected, including its newline.
    const char* text;
};

class WadDamageRows : public ::testing::TestWithParam<WadDamage> {};

// The directory at 32 holds two entries of 32 bytes, so the file is 96 bytes long. The rows depend
// on this size and on the order of the lumps.
tool::Bytes BaseWad() {
    return tool::BuildWad({tool::PictureLump("pic", Checker(4, 2)), {"raw", tool::WAD_TYPE_RAW, tool::ToBytes("rrrr")}});
}

TEST_P(WadDamageRows, CheckNamesTheFault) {
    const WadDamage& c = GetParam();
    tool::Bytes wad = BaseWad();
    // Guards the offsets in the rows: if the builder laid the file out differently, they would
    // patch other fields.
    ASSERT_EQ(tool::GetLE32(&wad[8]), 32);
    tool::SetLE32(wad, c.at, static_cast<uint32_t>(c.value));
    // The check returns its message instead of exiting, so the rows need no child process.
    EXPECT_EQ(W_CheckWadFile("gfx.wad", wad), c.text) << c.title;
}

// Limits follow from the 96-byte file. A directory at 40 would end at 40 + 64 = 104; lump raw at
// 93 would end at 97, one byte too far. Height 3 needs 8 + 4 * 3 = 20 bytes where the lump has 16,
// and a size of 4 cannot hold the 8-byte picture header. Rows are named by index because test
// names cannot contain the spaces of the titles.
INSTANTIATE_TEST_SUITE_P(
    Rows, WadDamageRows,
    ::testing::Values(WadDamage{"count -1", 4, -1, "Wad file gfx.wad is damaged\n"},
                      WadDamage{"directory past the end", 8, 40, "Wad file gfx.wad is damaged\n"},
                      WadDamage{"negative directory", 8, -4, "Wad file gfx.wad is damaged\n"},
                      WadDamage{"lump past the end", 64, 93, "Wad file gfx.wad is damaged: lump raw\n"},
                      WadDamage{"negative lump size", 36, -1, "Wad file gfx.wad is damaged: lump pic\n"},
                      WadDamage{"width x height over the lump", 16, 3, "Wad file gfx.wad is damaged: lump pic\n"},
                      WadDamage{"width 4097", 12, 4097, "Wad file gfx.wad is damaged: lump pic\n"},
                      WadDamage{"negative height", 16, -2, "Wad file gfx.wad is damaged: lump pic\n"},
                      WadDamage{"picture lump shorter than its header", 36, 4,
                                "Wad file gfx.wad is damaged: lump pic\n"}),
    [](const ::testing::TestParamInfo<WadDamage>& info) { return "row" + std::to_string(info.index); });

TEST(WadCheck, SoundFilesPassAndShortOnesDoNot) {
    // An empty message means the file passed.
    EXPECT_EQ(W_CheckWadFile("gfx.wad", BaseWad()), "");
    EXPECT_EQ(W_CheckWadFile("gfx.wad", tool::ToBytes("WAD")), "Wad file gfx.wad doesn't have WAD2 id\n");
    // The id is right, but the data ends before the twelve-byte header is complete.
    EXPECT_EQ(W_CheckWadFile("gfx.wad", tool::ToBytes("WAD2\1\0\0\0")), "Wad file gfx.wad is damaged\n");
    // A raw lump is not read as a picture, whatever its first bytes say.
    tool::Bytes raw = tool::BuildWad({{"conchars", tool::WAD_TYPE_RAW, tool::Bytes(8, 0xFF)}});
    // Read as a picture header, the eight 0xFF bytes would give a width and height of -1.
    EXPECT_EQ(W_CheckWadFile("gfx.wad", raw), "");
}

TEST_F(WadTest, DamagedFileIsFatalAtLoad) {
    tool::Bytes wad = BaseWad();
    // Offset 12 is the picture's width. The load must stop with the same fault that the check
    // reports in the rows above.
    tool::SetLE32(wad, 12, 4097);
    base_.Write("zu1/gfx.wad", tool::ToString(wad));
    Mount();
    EXPECT_EXIT(W_LoadWadFile("gfx.wad"), ::testing::ExitedWithCode(1), "Wad file gfx.wad is damaged: lump pic");
}

TEST(WadNames, LowerCaseNameFillsSixteenBytes) {
    char out[WAD_NAME_SIZE];
    // The filler exposes any byte the function leaves unwritten, since the padding must be zero.
    std::memset(out, 'z', sizeof(out));
    W_LowerCaseName("Num_0", out);
    EXPECT_EQ(std::memcmp(out, "num_0\0\0\0\0\0\0\0\0\0\0\0", WAD_NAME_SIZE), 0);
    // Twenty letters are cut to sixteen, and the result then has no terminator.
    W_LowerCaseName("ABCDEFGHIJKLMNOPQRST", out);
    EXPECT_EQ(std::memcmp(out, "abcdefghijklmnop", WAD_NAME_SIZE), 0);
}

} // namespace
