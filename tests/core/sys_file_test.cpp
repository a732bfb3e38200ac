/*
 * Exercises file access through small integer handles, using real files in a temporary directory.
 * Valid handles run from 1 to SYS_FILE_SLOTS - 1 and come from a table shared by the whole
 * process, so a test that opens files must close them again. The tests pin down how failures
 * differ: a failed open for reading returns -1, a failed open for writing or a full table ends the
 * program, and calls on a bad handle do nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sys/sys.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {
class SysFile : public testing::Test {
protected:
    void SetUp() override { TestEngine_Init(); }
    TempDir dir_;
};

TEST_F(SysFile, WrittenBytesReadBackWithLengthAndPosition) {
    std::string path = dir_ / "data.bin";
    int out = Sys_FileOpenForWrite(path.c_str());
    ASSERT_GE(out, 1);
    ASSERT_LT(out, SYS_FILE_SLOTS);
    EXPECT_EQ(Sys_FileWriteBytes(out, "0123456789", 10), 10);
    Sys_FileCloseHandle(out);

    int in;
    EXPECT_EQ(Sys_FileOpenForRead(path.c_str(), &in), 10);
    ASSERT_GE(in, 1);
    Sys_FileSetPosition(in, 6);
    // The zeroed buffer is larger than the four bytes read, so they end up as a terminated string.
    char buffer[8] = {};
    EXPECT_EQ(Sys_FileReadBytes(in, buffer, 8), 4); // only four are left
    EXPECT_STREQ(buffer, "6789");
    Sys_FileCloseHandle(in);
    EXPECT_EQ(Sys_FileExists(path.c_str()), 1);
}

TEST_F(SysFile, MissingFilesAndDirectoriesDoNotOpen) {
    MakeDirs(dir_ / "maps");
    // The empty name stands for the temporary directory itself. The handle starts at 7 to show
    // that a failed open really sets it to -1.
    for (std::string name : {"missing.bsp", "maps", ""}) {
        std::string path = name.empty() ? dir_.path() : dir_ / name;
        int handle = 7;
        EXPECT_EQ(Sys_FileOpenForRead(path.c_str(), &handle), -1) << name;
        EXPECT_EQ(handle, -1) << name;
        EXPECT_EQ(Sys_FileExists(path.c_str()), -1) << name;
    }
}

TEST_F(SysFile, FailedOpensTakeNoSlot) {
    dir_.Write("a.txt", "a");
    std::string missing = dir_ / "missing";
    std::vector<int> handles;
    // Twenty failures are more than the table holds, so a slot lost on each would run it out
    // before the loop below.
    for (int i = 0; i < 20; i++) {
        int handle;
        EXPECT_EQ(Sys_FileOpenForRead(missing.c_str(), &handle), -1);
    }
    // All nine slots are still free.
    for (int i = 0; i < SYS_FILE_SLOTS - 1; i++) {
        int handle;
        ASSERT_EQ(Sys_FileOpenForRead((dir_ / "a.txt").c_str(), &handle), 1);
        handles.push_back(handle);
    }
    for (int h : handles) Sys_FileCloseHandle(h);
}

TEST_F(SysFile, TenthOpenIsOutOfHandles) {
    std::string path = dir_.Write("a.txt", "a");
    EXPECT_EXIT(
        {
            int handle;
            for (int i = 0; i < SYS_FILE_SLOTS; i++) Sys_FileOpenForRead(path.c_str(), &handle);
        },
        testing::ExitedWithCode(1), "out of handles");
}

TEST_F(SysFile, WriteOpenFailureIsFatalWithTheReason) {
    std::string path = dir_ / "no/such/dir/file";
    EXPECT_EXIT(Sys_FileOpenForWrite(path.c_str()), testing::ExitedWithCode(1),
                "Error opening .*no/such/dir/file: No such file or directory");
}

TEST_F(SysFile, BadHandlesAreIgnored) {
    char buffer[4];
    int closed = Sys_FileOpenForWrite((dir_ / "closed").c_str());
    Sys_FileCloseHandle(closed);
    // These are values below and just above the valid range, one far outside it, and a handle that
    // is in range but whose slot has been freed.
    for (int handle : {-1, 0, closed, SYS_FILE_SLOTS, 1000}) {
        EXPECT_EQ(Sys_FileReadBytes(handle, buffer, 4), 0) << handle;
        EXPECT_EQ(Sys_FileWriteBytes(handle, "abcd", 4), 0) << handle;
        Sys_FileSetPosition(handle, 2);
        Sys_FileCloseHandle(handle);
    }
}

TEST_F(SysFile, MakeDirectoryCreatesOneLevel) {
    Sys_MakeDirectory((dir_ / "save").c_str());
    Sys_MakeDirectory((dir_ / "a/b").c_str()); // its parent is missing: nothing happens
    EXPECT_TRUE(dir_.Exists("save"));
    EXPECT_FALSE(dir_.Exists("a"));
}
} // namespace
