// The pack tool as a user runs it.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/pack.h"

namespace {

std::string Tool(const std::string& name) { return std::string(MORVEK_BIN_DIR) + "/../tools/" + name; }

ProgramResult Mkpak(const std::vector<std::string>& args) {
    ProgramRun run;
    run.program = Tool("mkpak");
    run.args = args;
    return RunProgram(run);
}

TEST(Mkpak, PacksADirectoryTreeAndListsIt) {
    TempDir dir;
    // The files are written out of name order, and one is empty. The pack must hold them sorted,
    // named relative to the packed directory, with the empty one kept as an entry of size 0.
    dir.Write("game/maps/start.bsp", "bsp");
    dir.Write("game/progs.dat", "progs!");
    dir.Write("game/gfx/a.lmp", "");
    ASSERT_EQ(Mkpak({dir / "pak0.pak", dir / "game"}).exit_code, 0);

    // Read back through the library, so the pack's contents are checked apart from the tool's own
    // listing.
    std::vector<tool::PackEntry> entries = tool::ReadPack(tool::ToBytes(dir.Read("pak0.pak")));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "gfx/a.lmp");
    EXPECT_EQ(entries[1].name, "maps/start.bsp");
    EXPECT_EQ(entries[2].name, "progs.dat");
    EXPECT_EQ(tool::ToString(entries[2].data), "progs!");

    ProgramResult list = Mkpak({"-l", dir / "pak0.pak"});
    EXPECT_EQ(list.exit_code, 0);
    // Sizes are right-aligned in nine columns, with two spaces before the name.
    EXPECT_EQ(list.out, "        0  gfx/a.lmp\n        3  maps/start.bsp\n        6  progs.dat\n");
}

TEST(Mkpak, ManifestNamesTheEntries) {
    TempDir dir;
    std::string a = dir.Write("built/x.bin", "xx");
    std::string b = dir.Write("built/y.bin", "yyy");
    // A manifest line is the entry name, a tab and the source file, and blank lines are skipped.
    // The sound entry is listed first but still sorts after gfx.wad. Nothing here creates the out
    // directory, so the tool has to.
    dir.Write("list.txt", "sound/y.wav\t" + b + "\n\ngfx.wad\t" + a + "\n");
    ASSERT_EQ(Mkpak({"-m", dir / "list.txt", dir / "out/pak0.pak"}).exit_code, 0);
    std::vector<tool::PackEntry> entries = tool::ReadPack(tool::ToBytes(dir.Read("out/pak0.pak")));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "gfx.wad");
    EXPECT_EQ(entries[1].name, "sound/y.wav");
    EXPECT_EQ(tool::ToString(entries[1].data), "yyy");
}

TEST(Mkpak, ReportsBadInput) {
    TempDir dir;
    // One character over the limit of 55, counted from inside the game directory.
    dir.Write("game/" + std::string(56, 'n'), "x");
    ProgramResult too_long = Mkpak({dir / "p.pak", dir / "game"});
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_NE(too_long.err.find("mkpak: pack entry name must be 1 to 55 characters"), std::string::npos) << too_long.err;
    // A refused run leaves no pack behind.
    EXPECT_FALSE(dir.Exists("p.pak"));

    // Just the tag and an offset of 0x7fffffff, far past the end of these eight bytes.
    dir.Write("bad.pak", "PACK\xff\xff\xff\x7f");
    ProgramResult damaged = Mkpak({"-l", dir / "bad.pak"});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.err.find("mkpak:"), std::string::npos);

    // Wrong usage exits with 2, while failed work exits with 1.
    EXPECT_EQ(Mkpak({}).exit_code, 2);
}

} // namespace
