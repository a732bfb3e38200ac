// Loading into the heap's regions, short reads, writing, the path check and damaged packs.
#include <cstring>
#include <filesystem>

#include "core/sys/sys.h"
#include "tests/core/filesys_fixture.h"
#include "tools/lib/bytes.h"

namespace {

// Drives COM_LoadFile and its relatives against small packs and loose files that the fixture
// writes under a temporary base directory and then mounts. A load is judged by the returned bytes,
// the zero behind them and com_filesize, which turns -1 when the load fails. Fatal errors are
// caught with EXPECT_EXIT, which runs the statement in a child process, so the exit and changed
// globals do not reach later tests. The damage table patches one field of a good pack at a time
// and compares the message of the check.
std::string Bytes(const unsigned char* data, int length) {
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

class LoadFileTest : public FileSystemTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because it starts the engine and notes the hunk mark that
        // TearDown returns to; the pack must be on disk before Mount looks for it.
        FileSystemTest::SetUp();
        base_.Write("zu1/pak0.pak", PackOf({{"progs/player.mdl", "model-bytes"}}));
        Mount();
    }
};

TEST_F(LoadFileTest, EveryRegionHoldsTheBytesAndOneZero) {
    cache_handle_t cache{};
    // "model-bytes" has 11 bytes, so 12 hold it with its zero and 11 are one too few.
    unsigned char exact[12];
    unsigned char small[11];
    struct Row {
        int mode;
        unsigned char* buffer;
        int size;
    };
    for (Row row : {Row{COM_LOAD_ZONE, nullptr, 0}, Row{COM_LOAD_HUNK, nullptr, 0}, Row{COM_LOAD_TEMP_HUNK, nullptr, 0},
                    Row{COM_LOAD_CACHE, nullptr, 0}, Row{COM_LOAD_BUFFER, exact, 12}, Row{COM_LOAD_BUFFER, small, 11}}) {
        unsigned char* data = COM_LoadFile("progs/player.mdl", row.mode, &cache, row.buffer, row.size);
        ASSERT_NE(data, nullptr) << "mode " << row.mode;
        EXPECT_EQ(com_filesize, 11);
        EXPECT_EQ(Bytes(data, 11), "model-bytes") << "mode " << row.mode;
        EXPECT_EQ(data[11], 0) << "mode " << row.mode;
        // Zone blocks have to be freed by hand; hunk blocks go when TearDown returns to the low
        // mark, and the cache block is freed after the loop.
        if (row.mode == COM_LOAD_ZONE) Z_Free(data);
        if (row.mode == COM_LOAD_CACHE) {
            EXPECT_EQ(Cache_Lookup(&cache), data);
        }
        // Length + 1 bytes fit the exact buffer; one byte less goes to the temporary hunk.
        if (row.buffer == exact) {
            EXPECT_EQ(data, exact);
        }
        if (row.buffer == small) {
            EXPECT_NE(data, small);
        }
    }
    Cache_Free(&cache);
}

TEST_F(LoadFileTest, HunkBlockIsNamedAfterTheBaseName) {
    unsigned char* data = COM_LoadToHunk("progs/player.mdl");
    ASSERT_NE(data, nullptr);
    // The block's name lies in the HUNK_NAME_SIZE bytes directly before its data. The copy is one
    // byte longer and zeroed, so a name that fills the field still ends in a zero.
    char name[HUNK_NAME_SIZE + 1] = {};
    std::memcpy(name, data - HUNK_NAME_SIZE, HUNK_NAME_SIZE);
    EXPECT_STREQ(name, "player");
}

TEST_F(LoadFileTest, BadModeIsFatal) {
    EXPECT_EXIT(COM_LoadFile("progs/player.mdl", 5), ::testing::ExitedWithCode(1), "COM_LoadFile: bad usehunk");
}

TEST_F(LoadFileTest, MissingFileGivesNullAndMinusOne) {
    TestEngine_BeginCapture();
    EXPECT_EQ(COM_LoadFile("progs/none.mdl", COM_LOAD_ZONE), nullptr);
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(com_filesize, -1);
    EXPECT_NE(out.find("FindFile: can't find progs/none.mdl\n"), std::string::npos);
}

TEST_F(FileSystemTest, ShortReadFreesTheBlockAndGivesNull) {
    // The pack is truncated after it was mounted: its directory promised more bytes.
    std::string pack = PackOf({{"a.bin", std::string(64, 'x')}, {"b.bin", std::string(4000, 'y')}});
    const std::string path = base_.Write("zu1/pak0.pak", pack);
    Mount();
    // Keeps the 12-byte header, the 64 bytes of a.bin and 100 of the 4000 bytes of b.bin. The
    // directory behind the data is cut off too, so the entries now come from what the mount read.
    std::filesystem::resize_file(path, 12 + 64 + 100);

    // Too small for 4001 bytes, so the buffer mode falls back to the temporary hunk here.
    unsigned char buffer[8];
    cache_handle_t cache{};
    for (int mode : {COM_LOAD_ZONE, COM_LOAD_HUNK, COM_LOAD_TEMP_HUNK, COM_LOAD_CACHE, COM_LOAD_BUFFER}) {
        int low = Hunk_GetLowUsed();
        TestEngine_BeginCapture();
        unsigned char* data = COM_LoadFile("b.bin", mode, &cache, buffer, sizeof(buffer));
        std::string out = TestEngine_EndCapture();
        EXPECT_EQ(data, nullptr) << "mode " << mode;
        EXPECT_EQ(com_filesize, -1);
        EXPECT_NE(out.find("COM_LoadFile: short read on b.bin\n"), std::string::npos) << out;
        EXPECT_EQ(Hunk_GetLowUsed(), low) << "mode " << mode;
        EXPECT_EQ(cache.data, nullptr);
    }
    Z_CheckHeap();
    // a.bin lies before the cut, so the mounted pack still serves it after the failed reads.
    EXPECT_EQ(Load("a.bin"), std::string(64, 'x'));
}

TEST_F(FileSystemTest, RequiredFilesMustBeLongEnough) {
    // One byte below the 768 that the message asks for; a required file that is too short ends the
    // program just as a missing one does.
    base_.Write("zu1/gfx/palette.lmp", std::string(767, '\1'));
    base_.Write("zu1/gfx/colormap.lmp", std::string(16384, '\2'));
    Mount();
    EXPECT_NE(COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE), nullptr);
    EXPECT_EXIT(COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE), ::testing::ExitedWithCode(1),
                "Couldn't load gfx/palette.lmp: 767 bytes, 768 needed");
    EXPECT_EXIT(COM_LoadRequiredFile("gfx/none.lmp", PALETTE_FILE_SIZE), ::testing::ExitedWithCode(1),
                "Couldn't load gfx/none.lmp");
}

TEST_F(FileSystemTest, WritesLandInTheGameDirectory) {
    // This also creates the directory mod, which COM_WriteFile needs: a missing game directory is
    // fatal, as WriteFailuresAreFatal shows.
    base_.Write("mod/pak0.pak", PackOf({{"x", "y"}}));
    Mount({"-game", "mod"});
    TestEngine_BeginCapture();
    EXPECT_TRUE(COM_WriteFile("config.cfg", "bind x y\n", 9));
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(base_.Read("mod/config.cfg"), "bind x y\n");
    EXPECT_NE(out.find("COM_WriteFile: " + base_.path() + "/mod/config.cfg\n"), std::string::npos);
}

TEST_F(FileSystemTest, WriteFailuresAreFatal) {
    Mount();
    // The game directory does not exist, so the file cannot be created.
    EXPECT_EXIT(COM_WriteFile("a.cfg", "x", 1), ::testing::ExitedWithCode(1), "Error opening .*/zu1/a.cfg");
    // A full device: the buffered bytes fail at the close.
    if (std::filesystem::exists("/dev/full")) {
        auto write_to_full = [] {
            std::strcpy(com_gamedir, "/dev");
            COM_WriteFile("full", "x", 1);
        };
        EXPECT_EXIT(write_to_full(), ::testing::ExitedWithCode(1), "Error writing /dev/full: No space");
    }
}

TEST_F(FileSystemTest, MakeDirsAndDuplicate) {
    base_.Write("src.bin", std::string(10000, 'q'));
    COM_DuplicateFile((base_ / "src.bin").c_str(), (base_ / "a/b/c/dst.bin").c_str());
    EXPECT_EQ(base_.Read("a/b/c/dst.bin"), std::string(10000, 'q'));
}

// Names from outside: refused ones are missing for reads and never written.
TEST_F(FileSystemTest, UnsafeNamesAreRefused) {
    base_.Write("zu1/maps/start.bsp", "bsp");
    // Sits beside zu1, so "../secret.txt" would reach it from there; "a/../../secret.txt" goes one
    // level down and two up and names the same file.
    base_.Write("secret.txt", "secret");
    std::filesystem::create_directories(base_ / "zu1");
    Mount();
    for (const char* name : {"", "../secret.txt", "a/../../secret.txt", "/etc/passwd", "\\x", "c:x", "a\tb", "..",
                             "maps/..", "x\x01y"}) {
        EXPECT_FALSE(COM_PathIsSafe(name)) << name;
        TestEngine_BeginCapture();
        int handle = 0;
        EXPECT_EQ(COM_OpenFileHandle(name, &handle), -1) << name;
        EXPECT_FALSE(COM_WriteFile(name, "x", 1)) << name;
        std::string out = TestEngine_EndCapture();
        // Once for the read, once for the write; control bytes may reach the terminal as '.',
        // so only the start of each line is compared.
        size_t first = out.find("Refusing unsafe path ");
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_NE(out.find("Refusing unsafe path ", first + 1), std::string::npos) << out;
    }
    EXPECT_EQ(base_.Read("secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::exists(base_ / "zu1/c:x"));
    for (const char* name : {"maps/start.bsp", "progs.dat", "sound/misc/menu1.wav", "a.b.c"}) {
        EXPECT_TRUE(COM_PathIsSafe(name)) << name;
    }
    EXPECT_EQ(Load("maps/start.bsp"), "bsp");
}

// Damaged packs: one field of a sound pack patched per row.
struct DamageCase {
    const char* title;
    size_t at;        // byte to patch; the directory starts at 12 + 4 + 4
    // Written as 32 little-endian bits; ignored when at is 0.
    int32_t value;
    const char* text; // after the pack's path
};

class PackDamage : public FileSystemTest, public ::testing::WithParamInterface<DamageCase> {};

std::string DamagedPack(const DamageCase& c) {
    tool::Bytes pack = tool::BuildPack({{"a.txt", tool::ToBytes("aaaa")}, {"b.txt", tool::ToBytes("bbbb")}});
    // Offset 0 stands for the magic, where one changed letter is enough. Elsewhere the cast keeps
    // the bit pattern of a negative value: -64 is stored as 0xFFFFFFC0.
    if (c.at == 0) {
        pack[0] = 'K';
    } else {
        tool::SetLE32(pack, c.at, static_cast<uint32_t>(c.value));
    }
    return tool::ToString(pack);
}

// The pack has 20 + 2 * 64 = 148 bytes. A directory length of 2049 * 64 = 131136 lies outside it
// as well, yet the message names the file count, so the count is checked before the bounds.
TEST_P(PackDamage, CheckNamesTheFault) {
    const DamageCase& c = GetParam();
    std::string bytes = DamagedPack(c);
    std::string error = COM_CheckPackFile(
        "zu1/pak0.pak", std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // For b.txt at offset 16 with length 0x7FFFFFFF the end is 2147483663, more than a 32-bit int
    // holds, so the check must not add the two in that type.
    EXPECT_EQ(error, std::string("zu1/pak0.pak") + c.text) << c.title;
}

// Pack layout: header 12 bytes, data 8 bytes (a.txt at 12, b.txt at 16), directory at 20:
// entry 0 at 20 (offset at 76, length at 80), entry 1 at 84 (offset at 140, length at 144).
INSTANTIATE_TEST_SUITE_P(
    Rows, PackDamage,
    ::testing::Values(DamageCase{"magic", 0, 0, " is not a packfile"},
                      DamageCase{"2049 entries", 8, 2049 * 64, " has 2049 files"},
                      DamageCase{"negative directory length", 8, -64, " is damaged: directory outside the file"},
                      DamageCase{"directory past the end", 4, 100, " is damaged: directory outside the file"},
                      DamageCase{"negative directory offset", 4, -1, " is damaged: directory outside the file"},
                      DamageCase{"entry past the end", 140, 1000, " is damaged: entry b.txt outside the file"},
                      DamageCase{"entry length -1", 80, -1, " is damaged: entry a.txt outside the file"},
                      DamageCase{"entry length past the end", 144, 0x7FFFFFFF,
                                 " is damaged: entry b.txt outside the file"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return "row" + std::to_string(info.index); });

TEST_F(PackDamage, TheMountMakesItFatal) {
    // Moves the directory to offset 100; with its 128 bytes it would end at 228 in a pack of 148.
    // The test is a plain TEST_F, so there is no parameter and GetParam must not be called.
    base_.Write("zu1/pak0.pak", DamagedPack({"", 4, 100, ""}));
    EXPECT_EXIT(Mount(), ::testing::ExitedWithCode(1), "pak0.pak is damaged: directory outside the file");
}

TEST_F(FileSystemTest, LargestDirectoryMounts) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < PACK_MAX_FILES; i++) files.push_back({"f" + std::to_string(i), std::to_string(i)});
    base_.Write("zu1/pak0.pak", PackOf(files));
    Mount();
    // The last entry of the largest directory: 2048 files are f0 to f2047, and the damage table
    // refuses 2049.
    EXPECT_EQ(Load("f2047"), "2047");
    EXPECT_EQ(com_searchpaths->pack->entry_count, PACK_MAX_FILES);
}

} // namespace
