#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/sys/sys.h"
#include "tests/core/sys_fixture.h"
#include "tests/support/engine.h"

namespace {
constexpr uint64_t MB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MB;

// Keeps the process's argument vector and restores it afterwards.
class SysArgs : public testing::Test {
protected:
    void SetUp() override { TestEngine_Init(); }
    void SetArgs(std::vector<std::string> args) { args_.Set(std::move(args)); }
    ScopedArgs args_;
};

TEST(SysHeap, DefaultSizeFromTheMemoryStatus) {
    struct {
        uint64_t available, total;
        int32_t size;
    } cases[] = {
        {4 * MB, 64 * MB, 32 * MB},   // half the total, capped
        {40 * MB, 64 * MB, 32 * MB},  // free memory, capped
        {4 * MB, 8 * MB, 0x880000},   // the floor
        {20 * MB, 24 * GiB, 32 * MB}, // half of 24 GiB passes 2^32 before the cap
        {10 * MB, 12 * MB, 10 * MB},  // free memory between floor and cap
        {0, 0, 0x880000},             // no memory status at all
        {64 * GiB, 128 * GiB, 32 * MB},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sys_DefaultHeapSize(c.available, c.total), c.size) << c.available << " " << c.total;
    }
}

TEST(SysHeap, TextToInt64ReadsLikeStrToIntWithoutWrapping) {
    struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"65536", 65536},
        {"-1", -1},
        {"0x1A", 26},
        {"-0x1A", -26},
        {"'A", 65},
        {"12abc", 12},
        {"", 0},
        {"4294967296", 4294967296ll}, // would wrap to 0 in 32 bits
        {"2097152", 2097152},
    };
    for (const auto& c : cases) EXPECT_EQ(Sys_TextToInt64(c.text), c.value) << c.text;
    // Far too many digits saturate instead of overflowing.
    EXPECT_GT(Sys_TextToInt64("99999999999999999999999999999999"), int64_t{1} << 40);
    EXPECT_LT(Sys_TextToInt64("-0xFFFFFFFFFFFFFFFFFFFFFFFF"), -(int64_t{1} << 40));
}

TEST_F(SysArgs, HeapsizeGivesKilobytes) {
    SetArgs({"morvek-test", "-heapsize", "65536"});
    EXPECT_EQ(Sys_ChooseHeapSize(4 * MB, 64 * MB), 64 * MB);
    SetArgs({"morvek-test", "-heapsize", "2097151"});
    EXPECT_EQ(Sys_ChooseHeapSize(4 * MB, 64 * MB), 2097151 * 1024);
    // Without a value the option is not given.
    SetArgs({"morvek-test", "-heapsize"});
    EXPECT_EQ(Sys_ChooseHeapSize(4 * MB, 64 * MB), 32 * MB);
}

TEST_F(SysArgs, HeapsizeOutOfRangeIsFatal) {
    for (const char* value : {"0", "-1", "2097152", "4294967296", "junk"}) {
        SetArgs({"morvek-test", "-heapsize", value});
        std::string expected = std::string("Bad -heapsize value: ") + value + " \\(1 to 2097151 KB\\)";
        EXPECT_EXIT(Sys_ChooseHeapSize(4 * MB, 64 * MB), testing::ExitedWithCode(1), expected) << value;
    }
}

TEST(SysArgVector, KeepsFiftyEntriesAndWholeWords) {
    std::vector<std::string> words = {"/usr/games/winmorvek"};
    for (int i = 1; i < 60; i++) words.push_back("w" + std::to_string(i));
    words[1] = "caf\xC3\xA9";   // UTF-8 stays one word
    words[2] = "two words"; // quoted by the shell
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    char* vector[SYS_MAX_ARGS + 1] = {};
    int count = Sys_BuildArgs(static_cast<int>(argv.size()), argv.data(), vector);
    ASSERT_EQ(count, SYS_MAX_ARGS);
    EXPECT_STREQ(vector[0], "/usr/games/winmorvek");
    EXPECT_STREQ(vector[1], "caf\xC3\xA9");
    EXPECT_STREQ(vector[2], "two words");
    EXPECT_STREQ(vector[49], "w49");
    EXPECT_EQ(vector[50], nullptr);
}

TEST(SysHeap, TouchReadsNothingOfASmallHeap) {
    // With an unsigned bound a heap under 64 KB would be read gigabytes past its end: a crash,
    // or an ASan report for the edge case.
    std::vector<uint8_t> small(100, 1);
    Sys_TouchHeapPages(small.data(), static_cast<int>(small.size()));
    Sys_TouchHeapPages(small.data(), 0);
    std::vector<uint8_t> edge(65536 + 8, 1);
    Sys_TouchHeapPages(edge.data(), static_cast<int>(edge.size())); // reads offsets 0..7 and 65536..65543
}
} // namespace
