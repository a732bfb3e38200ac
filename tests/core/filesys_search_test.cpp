// The search path: which file a name finds, in which order, and what "path" shows.
#include <filesystem>

#include "core/cmd.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "tools/lib/bytes.h"
#include "tests/core/filesys_fixture.h"

namespace {

// Checks which copy of a file a name finds once several directories and packs are mounted, and
// what the mount and the lookups print. The table rows carry the files to write, the command line
// and the expected contents; their test writes the files, turns the arguments into real paths,
// mounts and loads each name. The tests after it set up the search path by hand where they need
// their own base or cache directory. They also cover sizes at the 32-bit limit, open handles and
// streams, and the copies kept in a cache directory.
struct SearchCase {
    const char* title;
    std::vector<std::pair<std::string, std::string>> files; // path under the base directory, bytes
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> expect; // name, bytes or "<missing>"
};

class SearchPathTable : public FileSystemTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchPathTable, FindsTheRightCopy) {
    const SearchCase& c = GetParam();
    for (const auto& [path, bytes] : c.files) base_.Write(path, bytes);
    std::vector<std::string> args;
    for (std::string a : c.args) {
        // "@" stands for the base directory in paths given on the command line.
        if (a[0] == '@') a = base_.path() + a.substr(1);
        args.push_back(a);
    }
    Mount(args);
    for (const auto& [name, bytes] : c.expect) EXPECT_EQ(Load(name), bytes) << c.title << ": " << name;
}

const std::string kBoth = PackOf({{"both.txt", "pak0"}, {"zero.txt", "only0"}});

// The search path is a list read from its head. A mount puts higher pack numbers above lower ones
// and stops at the first number that is missing, so pak2 without pak1 is not found. With -path the
// last element ends on top, and the list ends at the next option, here -nosound. The expansion
// directories do not follow the command line in this way: -wendel stands first there and is still
// searched first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchPathTable,
    ::testing::Values(
        SearchCase{"higher pack first, then lower, then loose",
                   {{"zu1/pak0.pak", PackOf({{"both.txt", "pak0"}, {"zero.txt", "only0"}, {"progs.dat", "p0"}})},
                    {"zu1/pak1.pak", PackOf({{"both.txt", "pak1"}})},
                    {"zu1/progs.dat", "loose progs"},
                    {"zu1/loose.txt", "loose"}},
                   {},
                   {{"both.txt", "pak1"}, {"zero.txt", "only0"}, {"progs.dat", "p0"}, {"loose.txt", "loose"}}},
        SearchCase{"a gap in the numbering stops the mount",
                   {{"zu1/pak0.pak", PackOf({{"a.txt", "a"}})}, {"zu1/pak2.pak", PackOf({{"b.txt", "b"}})}},
                   {},
                   {{"a.txt", "a"}, {"b.txt", "<missing>"}}},
        SearchCase{"-game overrides the base game",
                   {{"zu1/pak0.pak", PackOf({{"maps/start.bsp", "base"}, {"base.txt", "base only"}})},
                    {"mod/pak0.pak", PackOf({{"maps/start.bsp", "mod"}})}},
                   {"-game", "mod"},
                   {{"maps/start.bsp", "mod"}, {"base.txt", "base only"}}},
        SearchCase{"-path: only the given elements, the last one first (pack last)",
                   {{"zu1/zu1.txt", "zu1"}, {"dir/x.txt", "dir"}, {"x.pak", PackOf({{"x.txt", "pack"}})}},
                   {"-path", "@/dir", "@/x.pak"},
                   {{"x.txt", "pack"}, {"zu1.txt", "<missing>"}}},
        SearchCase{"-path: only the given elements, the last one first (directory last)",
                   {{"dir/x.txt", "dir"}, {"x.pak", PackOf({{"x.txt", "pack"}})}},
                   {"-path", "@/x.pak", "@/dir", "-nosound"},
                   {{"x.txt", "dir"}}},
        SearchCase{"-proghack skips the head for progs.dat only",
                   {{"zu1/progs.dat", "base progs"}, {"mod/progs.dat", "mod progs"}, {"mod/other.txt", "mod"}},
                   {"-game", "mod", "-proghack"},
                   {{"progs.dat", "base progs"}, {"other.txt", "mod"}}},
        SearchCase{"expansion directories: -wendel above -harlune above the base game",
                   {{"zu1/x.txt", "base"}, {"harlune/x.txt", "harlune"}, {"wendel/x.txt", "wendel"},
                    {"harlune/h.txt", "h"}},
                   {"-wendel", "-harlune"},
                   {{"x.txt", "wendel"}, {"h.txt", "h"}}},
        SearchCase{"names match in exact case only",
                   {{"zu1/pak0.pak", PackOf({{"a.txt", "pack"}})}, {"zu1/b.txt", "loose"}},
                   {},
                   {{"A.TXT", "<missing>"}, {"B.TXT", "<missing>"}, {"a.txt", "pack"}, {"b.txt", "loose"}}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(FileSystemTest, PathCommandListsTheSearchPathFromTheHead) {
    base_.Write("zu1/pak0.pak", PackOf({{"a", "1"}, {"b", "2"}}));
    base_.Write("zu1/pak1.pak", PackOf({{"c", "3"}}));
    base_.Write("mod/x.txt", "x");
    Mount({"-game", "mod"});
    // Started after Mount, whose own prints would otherwise spoil the exact comparison.
    TestEngine_BeginCapture();
    COM_PrintSearchPath();
    std::string out = TestEngine_EndCapture();
    const std::string& b = base_.path();
    // mod holds no pack and so takes one line; in zu1 the packs stand above their directory, the
    // higher number first.
    EXPECT_EQ(out, "Current search path:\n" + b + "/mod\n" + b + "/zu1/pak1.pak (1 files)\n" + b +
                       "/zu1/pak0.pak (2 files)\n" + b + "/zu1\n");
    EXPECT_EQ(std::string(com_gamedir), b + "/mod");
}

TEST_F(FileSystemTest, MountPrintsEachPackAndFindsPrintWhereTheyFound) {
    base_.Write("zu1/pak0.pak", PackOf({{"gfx.wad", "w"}}));
    base_.Write("zu1/loose.txt", "l");
    // Started before Mount here, because the "Added packfile" line is printed while mounting.
    TestEngine_BeginCapture();
    Mount();
    Load("gfx.wad");
    Load("loose.txt");
    Load("nothing.txt");
    std::string out = TestEngine_EndCapture();
    const std::string zu1 = base_.path() + "/zu1";
    EXPECT_NE(out.find("Added packfile " + zu1 + "/pak0.pak (1 files)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PackFile: " + zu1 + "/pak0.pak : gfx.wad\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FindFile: " + zu1 + "/loose.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FindFile: can't find nothing.txt\n"), std::string::npos) << out;
}

TEST_F(FileSystemTest, BaseDirectoryLosesOneTrailingSlash) {
    base_.Write("zu1/a.txt", "a");
    SetArgs({"-basedir", base_.path() + "/"});
    // The -basedir argument must win over this value, which leads nowhere. Mount would overwrite
    // it, so the test sets up the search path itself.
    host_params.basedir = "/nonexistent";
    COM_SetupSearchPath();
    EXPECT_EQ(std::string(com_gamedir), base_.path() + "/zu1");
    EXPECT_EQ(Load("a.txt"), "a");
}

TEST_F(FileSystemTest, LongBaseDirectoriesAreNotCut) {
    // Longer than the 128-character fields such paths once had to fit.
    std::string deep = "d";
    while (deep.size() < 300) deep += "/deeper_directory_name";
    base_.Write(deep + "/zu1/pak0.pak", PackOf({{"a.txt", "deep"}}));
    SetArgs({"-basedir", base_ / deep});
    COM_SetupSearchPath();
    EXPECT_EQ(std::string(com_gamedir), base_ / deep + "/zu1");
    EXPECT_EQ(Load("a.txt"), "deep");
}

TEST_F(FileSystemTest, ADirectoryIsNoFile) {
    // Linux lets a directory be opened for reading, so a successful open does not prove that the
    // name is a file.
    std::filesystem::create_directories(base_ / "zu1/maps/start.bsp");
    Mount();
    int handle = 0;
    EXPECT_EQ(COM_OpenFileHandle("maps/start.bsp", &handle), -1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(com_filesize, -1);
}

TEST_F(FileSystemTest, FilesTooLargeForTheirLengthAreMissing) {
    base_.Write("zu1/big.bin", "");
    base_.Write("zu1/fits.bin", "");
    // Sparse files: no disk space is used.
    std::filesystem::resize_file(base_ / "zu1/big.bin", 0x7FFFFFFF);
    std::filesystem::resize_file(base_ / "zu1/fits.bin", 0x7FFFFFFE);
    Mount();
    TestEngine_BeginCapture();
    int handle = 0;
    EXPECT_EQ(COM_OpenFileHandle("big.bin", &handle), -1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(COM_OpenFileHandle("fits.bin", &handle), 0x7FFFFFFE);
    std::string out = TestEngine_EndCapture();
    COM_CloseFileHandle(handle);
    EXPECT_NE(out.find(base_.path() + "/zu1/big.bin is too large\n"), std::string::npos) << out;
}

// A pack entry claiming the largest 32-bit length: with its terminator it no longer fits a
// length, so it counts as missing like a loose file of that size, through every loader.
TEST_F(FileSystemTest, PackEntriesTooLargeForTheirLengthAreMissing) {
    tool::Bytes pack;
    tool::PutTag(pack, "PACK");
    tool::PutLE32(pack, PACK_HEADER_SIZE);
    tool::PutLE32(pack, 2 * PACK_DISK_ENTRY_SIZE);
    tool::PutName(pack, "maps/big.bsp", PACK_DISK_NAME_SIZE);
    // Both entries start at 0 and overlap the header, which does not matter because their contents
    // are not read.
    tool::PutLE32(pack, 0);
    tool::PutLE32(pack, 0x7FFFFFFF);
    tool::PutName(pack, "maps/fits.bsp", PACK_DISK_NAME_SIZE);
    tool::PutLE32(pack, 0);
    tool::PutLE32(pack, 0x7FFFFFFE);
    const std::string path = base_.Write("zu1/pak0.pak", tool::ToString(pack));
    // Makes the file end exactly where maps/big.bsp does, at 0 + 2147483647. The entry lies within
    // the file, so the refusal has to come from its length.
    std::filesystem::resize_file(path, 0x7FFFFFFF); // sparse
    Mount();

    TestEngine_BeginCapture();
    int handle = 0;
    EXPECT_EQ(COM_OpenFileHandle("maps/big.bsp", &handle), -1);
    EXPECT_EQ(handle, -1);
    unsigned char small[1024];
    EXPECT_EQ(COM_LoadToBuffer("maps/big.bsp", small, sizeof(small)), nullptr);
    EXPECT_EQ(Mod_FindAndLoad("maps/big.bsp", 0), nullptr);
    Cmd_RunString("exec maps/big.bsp", CMD_SOURCE_LOCAL);
    EXPECT_EQ(COM_OpenFileHandle("maps/fits.bsp", &handle), 0x7FFFFFFE);
    std::string out = TestEngine_EndCapture();
    EXPECT_NE(out.find(path + " : maps/big.bsp is too large\n"), std::string::npos) << out;
    EXPECT_NE(out.find("couldn't exec maps/big.bsp\n"), std::string::npos) << out;
}

TEST_F(FileSystemTest, StreamsAndHandlesStartAtTheEntry) {
    base_.Write("zu1/pak0.pak", PackOf({{"first", "AAAA"}, {"second", "BBBB"}}));
    Mount();
    FILE* stream = nullptr;
    // "second" starts at 12 + 4 = 16 in the pack, so the stream has to be placed there before it
    // is handed out.
    ASSERT_EQ(COM_OpenFileStream("second", &stream), 4);
    ASSERT_NE(stream, nullptr);
    char bytes[5] = {};
    ASSERT_EQ(std::fread(bytes, 1, 4, stream), 4u);
    EXPECT_STREQ(bytes, "BBBB");
    std::fclose(stream);

    int handle = -1;
    ASSERT_EQ(COM_OpenFileHandle("first", &handle), 4);
    ASSERT_EQ(Sys_FileReadBytes(handle, bytes, 4), 4);
    EXPECT_STREQ(bytes, "AAAA");
    // A pack's own handle stays open for the run.
    COM_CloseFileHandle(handle);
    EXPECT_EQ(COM_OpenFileHandle("second", &handle), 4);
    ASSERT_EQ(Sys_FileReadBytes(handle, bytes, 4), 4);
    EXPECT_STREQ(bytes, "BBBB");
}

TEST_F(FileSystemTest, FindFileWantsExactlyOneOutput) {
    Mount();
    int handle;
    FILE* stream;
    // No file named a exists, yet the message is about the outputs: they are checked before the
    // search can report it missing.
    EXPECT_EXIT(COM_FindFile("a", &handle, &stream), ::testing::ExitedWithCode(1),
                "COM_FindFile: both handle and file set");
    EXPECT_EXIT(COM_FindFile("a", nullptr, nullptr), ::testing::ExitedWithCode(1),
                "COM_FindFile: neither handle or file set");
}

TEST_F(FileSystemTest, MissingPathPackIsFatal) {
    // A missing numbered pack quietly ends the numbering, but a pack named after -path has to
    // exist.
    EXPECT_EXIT(Mount({"-path", base_ / "nothere.pak"}), ::testing::ExitedWithCode(1),
                "Couldn't load packfile: .*nothere.pak");
}

TEST_F(FileSystemTest, CacheDirectoryKeepsTheFirstCopy) {
    base_.Write("zu1/maps/a.txt", "first");
    SetArgs({"-cachedir", base_ / "cache"});
    host_params.basedir = base_.path().c_str();
    COM_SetupSearchPath();
    EXPECT_EQ(Load("maps/a.txt"), "first");
    // The cache path repeats the absolute source path below the cache directory.
    const std::string copy = base_ / "cache" + base_.path() + "/zu1/maps/a.txt";
    EXPECT_EQ(ReadFileBytes(copy), "first");
    base_.Write("zu1/maps/a.txt", "changed");
    // The source has changed since, but the copy made by the first load is what comes back.
    EXPECT_EQ(Load("maps/a.txt"), "first");
}

TEST_F(FileSystemTest, CacheDirectoryOptionFollowedByAnOptionMeansNone) {
    base_.Write("zu1/a.txt", "a");
    SetArgs({"-cachedir", "-nosound"});
    host_params.basedir = base_.path().c_str();
    host_params.cachedir = nullptr;
    COM_SetupSearchPath();
    EXPECT_STREQ(com_cachedir, "");
    EXPECT_EQ(Load("a.txt"), "a");
    // Looked up relative to the working directory: an argument that begins with a dash must not
    // become a directory name.
    EXPECT_FALSE(std::filesystem::exists("-nosound"));
}

} // namespace
