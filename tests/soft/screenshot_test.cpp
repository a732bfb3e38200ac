// PCX screenshots: the file's bytes, the first free name, and every way a screenshot can fail
// without leaving a file behind.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "core/cmd.h"
#include "core/console.h"
#include "soft/screen_update.h"
#include "soft/video.h"
#include "tests/support/screen_fixture.h"

namespace {
// Since 7 and 256 share no factor, 256 consecutive bytes are all different, so a palette written a
// few bytes off, or with two colour components swapped, fails the comparison. Bytes wrap: entry 36
// is 255 and entry 37 is 262 - 256 = 6.
std::vector<uint8_t> Palette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; i++) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// Runs the writer on an anonymous temporary file and reads the result back. The length comes from
// ftell, so the writer must leave the position at the end of its output and must not close the
// stream, which is closed here.
std::string WrittenBytes(const std::vector<uint8_t>& pixels, int width, int height, int row_bytes) {
    std::vector<uint8_t> palette = Palette();
    FILE* f = std::tmpfile();
    EXPECT_EQ(SCR_WritePCX(f, pixels.data(), width, height, row_bytes, palette.data()), PCX_WRITTEN);
    std::string bytes(static_cast<size_t>(std::ftell(f)), 0);
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

// Joins two bytes, low byte first: 0x40 0x01 gives 320. The casts matter where char is signed:
// 0xC8 would otherwise sign-extend and set all the higher bits.
int Short(const std::string& b, int at) {
    return static_cast<uint8_t>(b[static_cast<size_t>(at)]) | static_cast<uint8_t>(b[static_cast<size_t>(at) + 1]) << 8;
}

class ScreenshotTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::vector<uint8_t> palette = Palette();
        // The screenshot command takes no palette argument; the file it writes is later expected
        // to end with these 768 bytes.
        std::memcpy(vid_layer.saved_palette, palette.data(), 768);
        UseFrame(320, 200);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) SetPixel(x, y, Value(x, y));
    }
    // Horizontal neighbours differ by 60 modulo 256, so no two are equal and the encoder finds no
    // run longer than one. The value wraps: x = 4, y = 0 gives 240 and x = 5 gives 300 - 256 = 44,
    // so a row mixes values below and above 192.
    static uint8_t Value(int x, int y) { return static_cast<uint8_t>(x * 60 + y); }
    static std::string ShotName(int n) {
        // The path is relative to the fixture's base directory; the command's message carries the
        // bare file name without "mod/".
        char name[32];
        std::snprintf(name, sizeof(name), "mod/morvek%04d.pcx", n);
        return name;
    }
    std::string Shot(int n) { return base_ / ShotName(n); }
    // What the command printed.
    static std::string Run(const char* line, cmd_source_t origin = CMD_SOURCE_LOCAL) { return RunCommand(line, origin); }
    static bool Printed(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

TEST_F(ScreenshotTest, AFrameOfFourValuesGivesTheDocumentedBytes) {
    std::string b = WrittenBytes({0, 191, 192, 255}, 4, 1, 4);
    // 128 header bytes, 6 encoded pixel bytes, 1 palette marker and 768 palette bytes make 903.
    ASSERT_EQ(b.size(), 903u);
    EXPECT_EQ(b.substr(0, 4), std::string("\x0A\x05\x01\x08", 4)); // maker, version, RLE, 8 bits
    EXPECT_EQ(Short(b, 4), 0);    // x minimum
    EXPECT_EQ(Short(b, 6), 0);    // y minimum
    EXPECT_EQ(Short(b, 8), 3);    // x maximum
    EXPECT_EQ(Short(b, 10), 0);   // y maximum
    EXPECT_EQ(Short(b, 12), 4);   // horizontal resolution
    EXPECT_EQ(Short(b, 14), 1);   // vertical resolution
    EXPECT_EQ(b.substr(16, 49), std::string(49, '\0')); // 16-colour palette and the reserved byte
    EXPECT_EQ(b[65], 1);          // colour planes
    EXPECT_EQ(Short(b, 66), 4);   // bytes per line
    EXPECT_EQ(Short(b, 68), 2);   // palette kind
    EXPECT_EQ(b.substr(70, 58), std::string(58, '\0'));
    // A byte with both top bits set is a run count, so 192 and 255 can't stand alone and become C1
    // C0 and C1 FF, runs of one. 0 and 191 go out as they are. The explicit length 6 keeps the
    // leading zero byte from ending the string.
    EXPECT_EQ(b.substr(128, 6), std::string("\x00\xBF\xC1\xC0\xC1\xFF", 6));
    // The marker that announces the palette sits right after the pixels, at 128 + 6.
    EXPECT_EQ(b[134], 0x0C);
    std::vector<uint8_t> palette = Palette();
    EXPECT_EQ(b.substr(135), std::string(palette.begin(), palette.end()));
}

TEST_F(ScreenshotTest, OddWidthsKeepOneByteAPixelAndRowsFollowTheStride) {
    // Three pixels a row with a stride of 4: the 99s are padding and must not reach the file. 200
    // is 0xC8 and needs a count byte, so six pixels take seven bytes.
    std::vector<uint8_t> pixels = {1, 2, 3, 99, 4, 200, 6, 99};
    std::string b = WrittenBytes(pixels, 3, 2, 4);
    EXPECT_EQ(Short(b, 66), 3);
    EXPECT_EQ(b.substr(128, 7), std::string("\x01\x02\x03\x04\xC1\xC8\x06", 7));
}

TEST_F(ScreenshotTest, TakesTheFirstFreeNameAndNeverWritesOverOne) {
    for (int i = 0; i < 5; i++) base_.Write(ShotName(i), "taken");
    // Names 0 to 4 exist, so the search has to pass them all and stop at 5.
    EXPECT_TRUE(Printed(Run("screenshot"), "Wrote morvek0005.pcx\n"));
    for (int i = 0; i < 5; i++) EXPECT_EQ(ReadFileBytes(Shot(i)), "taken");
    std::string b = ReadFileBytes(Shot(5));
    // The frame's pixels row by row, values from 192 up as runs of one, then the palette.
    std::string expect;
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            if (Value(x, y) >= 192) expect += '\xC1';
            expect += static_cast<char>(Value(x, y));
        }
    }
    std::vector<uint8_t> palette = Palette();
    expect += '\x0C' + std::string(palette.begin(), palette.end());
    // An exact size rules out trailing bytes, and stopping here on a mismatch keeps substr below
    // from throwing on a file shorter than the header.
    ASSERT_EQ(b.size(), 128 + expect.size());
    EXPECT_EQ(b.substr(128), expect);
}

TEST_F(ScreenshotTest, ADirectoryThatTakesNoFilesPrintsTheFailureAndLeavesNothing) {
    // Neither "missing" nor "dir" exists, so the file can't be opened. The last check also proves
    // that the command doesn't create the directories itself.
    Str_CopyBounded(com_gamedir, (base_ / "missing/dir").c_str(), sizeof(com_gamedir));
    std::string out = Run("screenshot");
    EXPECT_TRUE(Printed(out, "SCR_ScreenShot_f: Couldn't create a PCX file\n")) << out;
    EXPECT_FALSE(Printed(out, "Wrote"));
    EXPECT_FALSE(std::filesystem::exists(base_ / "missing"));
}

TEST_F(ScreenshotTest, AReadOnlyGameDirectoryPrintsTheFailure) {
    // The superuser writes into read-only directories: only others can see the refusal.
    if (geteuid() == 0) GTEST_SKIP() << "running as root";
    // Without write permission no entry can be created, while read and search permission still let
    // the command look for existing names.
    std::filesystem::permissions(base_ / "mod", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string out = Run("screenshot");
    // Write permission comes back before the checks, so entries in the directory can be removed
    // again whatever they find.
    std::filesystem::permissions(base_ / "mod", std::filesystem::perms::owner_all);
    EXPECT_TRUE(Printed(out, "SCR_ScreenShot_f: Couldn't create a PCX file\n")) << out;
    EXPECT_FALSE(std::filesystem::exists(Shot(0)));
}

TEST_F(ScreenshotTest, AWriteThatFailsHalfwayRemovesThePartialFile) {
    // EXPECT_EXIT runs this in a child process, so the ignored signal, the lowered limit and the
    // exit never touch the test runner. Ignoring SIGXFSZ is essential: its default action kills
    // the process, whereas an ignored signal lets the write return an error the command can
    // handle.
    auto shot_with_a_small_file_limit = [this]() {
        // The file may not grow past 1000 bytes: the write fails after the header.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string out = Run("screenshot");
        bool gone = !std::filesystem::exists(Shot(0));
        // The exit status is the child's verdict: 0 when the file is gone, the failure was printed
        // and no success was claimed, 3 otherwise.
        std::exit(gone && Printed(out, "SCR_ScreenShot_f: Couldn't create a PCX file\n") && !Printed(out, "Wrote") ? 0 : 3);
    };
    EXPECT_EXIT(shot_with_a_small_file_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ScreenshotTest, ARemoteScreenshotIsRefused) {
    // The same line succeeds from the local console, so the origin alone causes the refusal.
    // Shot(0) is the name a screenshot would have taken here.
    EXPECT_TRUE(Printed(Run("screenshot", CMD_SOURCE_REMOTE), "screenshot can only be used from the local console\n"));
    EXPECT_FALSE(std::filesystem::exists(Shot(0)));
}
} // namespace
