// The format writers: golden bytes built from the layouts, round trips and refused input.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/lib/art.h"
#include "tools/lib/pack.h"
#include "tools/lib/picture.h"
#include "tools/lib/wad.h"
#include "tools/lib/wav.h"

namespace {

using tool::Bytes;

// Layout builders that spell out each field.
struct Golden {
    // Each builder appends here and returns the object, so the order of a chain of calls is the
    // order in the file.
    Bytes bytes;
    // Copies exactly four characters, so shorter tags carry their own blanks, as in "fmt " and
    // "cue ".
    Golden& Tag(const char* t) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(t[i]));
        return *this;
    }
    // Shifts the low byte out first, whatever the host's byte order: 28 becomes 1c 00 00 00.
    Golden& L32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Golden& L16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // A literal passed here ends at its first zero byte, so zeros have to come from a sized string
    // or from the number builders.
    Golden& Raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Pads with zeros up to the field's width. The subtraction is unsigned, so s must not be
    // longer than field.
    Golden& Name(std::string_view s, size_t field) {
        Raw(s);
        bytes.insert(bytes.end(), field - s.size(), 0);
        return *this;
    }
};

TEST(PackWriter, TwoEntriesGolden) {
    Golden g;
    // The directory follows the data: 12 header bytes and 8 of data put it at 20. The data is not
    // padded, so the second entry starts at 12 + 3 = 15. A directory entry is 56 + 4 + 4 = 64
    // bytes.
    g.Tag("PACK").L32(12 + 3 + 5).L32(2 * 64); // magic, directory offset, directory length
    g.Raw("abc").Raw("hello");                 // the entries' data
    g.Name("a.txt", 56).L32(12).L32(3);        // entry 0: name, offset, length
    g.Name("maps/b.bsp", 56).L32(15).L32(5);   // entry 1
    Bytes built = tool::BuildPack({{"a.txt", tool::ToBytes("abc")}, {"maps/b.bsp", tool::ToBytes("hello")}});
    EXPECT_EQ(built, g.bytes);
    std::vector<tool::PackEntry> back = tool::ReadPack(built);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "maps/b.bsp");
    EXPECT_EQ(tool::ToString(back[1].data), "hello");
}

// The name field has 56 bytes and the last must stay zero, so 55 characters is the longest name.
// Empty and repeated names are refused as well.
TEST(PackWriter, RefusesNamesItCannotStore) {
    EXPECT_NO_THROW(tool::BuildPack({{std::string(55, 'n'), {}}}));
    EXPECT_THROW(tool::BuildPack({{std::string(56, 'n'), {}}}), std::invalid_argument);
    EXPECT_THROW(tool::BuildPack({{"", {}}}), std::invalid_argument);
    EXPECT_THROW(tool::BuildPack({{"x", {}}, {"x", {}}}), std::invalid_argument);
}

TEST(WadWriter, TwoLumpsGolden) {
    tool::Picture pic(2, 1);
    pic.texels = {7, 9};
    // A sized string, because "\0" as a literal would append nothing.
    const std::string zero(1, '\0');
    Golden g;
    g.Tag("WAD2").L32(2).L32(28);        // magic, lump count, directory offset
    // The picture takes 8 + 2 = 10 bytes from 12 to 22. Two padding bytes bring the raw lump to
    // 24, and its 4 bytes put the directory at 28. The padding is not counted in the lump's size
    // of 10.
    g.L32(2).L32(1).Raw("\x07\x09");     // picture at 12: width, height, texels
    g.Raw(zero).Raw(zero);               // the next lump starts 4-aligned
    g.Raw("rawd");                       // raw lump at 24
    g.L32(12).L32(10).L32(10).Raw("B").Raw(zero).L16(0).Name("Pic", 16); // offset, disk, memory, type, compression, pad, name
    g.L32(24).L32(4).L32(4).Raw("D").Raw(zero).L16(0).Name("conchars", 16);
    Bytes built = tool::BuildWad({tool::PictureLump("Pic", pic), {"conchars", tool::WAD_TYPE_RAW, tool::ToBytes("rawd")}});
    EXPECT_EQ(built, g.bytes);
}

TEST(WadWriter, RoundTripAndUnalignedData) {
    // The second name fills all 16 bytes of its field, leaving no closing zero, and must still
    // come back whole. The data sizes of 1, 2 and 17 bytes are no multiples of 4, so alignment
    // needs padding.
    std::vector<tool::WadLump> lumps = {{"one", tool::WAD_TYPE_RAW, tool::ToBytes("1")},
                                        {"sixteen_letters_", tool::WAD_TYPE_RAW, tool::ToBytes("16")},
                                        tool::PictureLump("pic", tool::Picture(3, 3, 5))};
    for (bool unaligned : {false, true}) {
        Bytes built = tool::BuildWad(lumps, unaligned);
        std::vector<tool::WadLump> back = tool::ReadWad(built);
        ASSERT_EQ(back.size(), lumps.size());
        for (size_t i = 0; i < lumps.size(); i++) {
            EXPECT_EQ(back[i].name, lumps[i].name);
            EXPECT_EQ(back[i].type, lumps[i].type);
            EXPECT_EQ(back[i].data, lumps[i].data);
        }
        // The directory offset is the third header word, after the magic and the count.
        int32_t directory = tool::GetLE32(&built[8]);
        bool any_unaligned = false;
        // Entries are 32 bytes and begin with the lump's offset. With the flag at least one offset
        // must be off a multiple of 4, without it none.
        for (size_t i = 0; i < lumps.size(); i++) any_unaligned |= tool::GetLE32(&built[directory + 32 * i]) % 4 != 0;
        EXPECT_EQ(any_unaligned, unaligned);
    }
    EXPECT_THROW(tool::BuildWad({{std::string(17, 'x'), tool::WAD_TYPE_RAW, {}}}), std::invalid_argument);
}

TEST(PictureWriter, LmpRoundTrip) {
    tool::Picture p(3, 2);
    p.texels = {1, 2, 3, 4, 5, 255};
    Bytes lmp = tool::BuildLmp(p);
    EXPECT_EQ(lmp, (Golden{}.L32(3).L32(2).Raw("\x01\x02\x03\x04\x05\xff").bytes));
    tool::Picture back = tool::ReadLmp(lmp);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.texels, p.texels);
    // The header still promises 3 * 2 = 6 texels but only 5 are left.
    lmp.pop_back();
    EXPECT_THROW(tool::ReadLmp(lmp), std::runtime_error);
}

TEST(WavWriter, LoopedSoundGolden) {
    tool::Sound s;
    s.rate = 11025;
    s.bits = 16;
    s.samples = {1, -2, 3};
    s.loop_start = 1;
    s.loop_length = 2;
    Golden body;
    // The body is built first because the RIFF size counts what follows it: 4 for the tag, then
    // chunks of 24, 14, 36 and 40 bytes, 118 in all.
    body.Tag("WAVE");
    // One channel of 16 bits is 2 bytes a frame, hence 11025 * 2 = 22050 bytes a second.
    body.Tag("fmt ").L32(16).L16(1).L16(1).L32(11025).L32(22050).L16(2).L16(16); // PCM, mono, rate, bytes/s, align, bits
    // -2 is stored in two's complement as 0xFFFE.
    body.Tag("data").L32(6).L16(1).L16(0xFFFE).L16(3);                               // three samples
    body.Tag("cue ").L32(28).L32(1).L32(1).L32(1).Tag("data").L32(0).L32(0).L32(1);    // one point, sample offset 1
    body.Tag("LIST").L32(32).Tag("adtl").Tag("ltxt").L32(20).L32(1).L32(2).Tag("mark").L16(0).L16(0).L16(0).L16(0);
    Golden file;
    file.Tag("RIFF").L32(static_cast<uint32_t>(body.bytes.size()));
    file.bytes.insert(file.bytes.end(), body.bytes.begin(), body.bytes.end());
    Bytes built = tool::BuildWav(s);
    EXPECT_EQ(built, file.bytes);

    // The reader's view: the loop start 32 bytes into "cue ", "mark" at bytes 28-31 of "LIST",
    // the loop length at 24.
    size_t cue = 12 + 24 + 8 + 6;
    // The data chunk ends at byte 50, so the cue chunk starts there. Its last word, at 32, is the
    // sample offset of the loop start.
    EXPECT_EQ(std::string(built.begin() + cue, built.begin() + cue + 4), "cue ");
    EXPECT_EQ(tool::GetLE32(&built[cue + 32]), 1);
    size_t list = cue + 8 + 28;
    EXPECT_EQ(std::string(built.begin() + list + 28, built.begin() + list + 32), "mark");
    EXPECT_EQ(tool::GetLE32(&built[list + 24]), 2);
}

TEST(WavWriter, EightBitSamplesArePaddedToEven) {
    tool::Sound s;
    s.bits = 8;
    s.samples = {0, 32767, -32768};
    Bytes built = tool::BuildWav(s);
    // RIFF header 12, fmt chunk 24, data header 8, 3 samples and one pad byte.
    ASSERT_EQ(built.size(), 12u + 24 + 8 + 4);
    // Eight-bit samples are unsigned around 128, so silence is 128 and the two extremes become 255
    // and 0.
    EXPECT_EQ(built[44], 128);
    EXPECT_EQ(built[45], 255);
    EXPECT_EQ(built[46], 0);
    // The chunk's length leaves the pad byte out.
    EXPECT_EQ(tool::GetLE32(&built[40]), 3);
}

TEST(FontReader, ReadsCellsAndRefusesBadOnes) {
    // A diagonal: row i has ink in column i only, so a mirrored or shifted bit order would show.
    std::string cell = "@ 65 'A'\n#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n......#.\n.......#\n";
    tool::Font font = tool::ParseFont("# comment\n\n" + cell);
    // The leftmost column is the highest bit, from 0x80 in row 0 to 0x01 in row 7.
    for (int i = 0; i < 8; i++) EXPECT_EQ(font.rows['A'][i], 0x80 >> i);
    // A code without a cell stays blank.
    EXPECT_EQ(font.rows['B'][0], 0);
    EXPECT_THROW(tool::ParseFont("@ 65\n#......\n"), std::runtime_error);
    // Keeps the eight good rows, so the code is the only thing wrong.
    EXPECT_THROW(tool::ParseFont("@ 300\n" + cell.substr(cell.find('\n') + 1)), std::runtime_error);
    EXPECT_THROW(tool::ParseFont("x 65\n"), std::runtime_error);
    std::string bad = cell;
    // The heading and its line feed take 9 characters, so index 10 is the second column of the
    // first row.
    bad[10] = 'x';
    EXPECT_THROW(tool::ParseFont(bad), std::runtime_error);
}

} // namespace
