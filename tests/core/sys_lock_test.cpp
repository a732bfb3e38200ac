/*
 * Tests the lock file that marks a game directory as in use, taken with flock on lock.dat. The
 * fixture points com_gamedir at a temporary directory, so Sys_OpenLockFile works there. A lock
 * that can't be taken gives a warning and the program goes on without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "core/filesys.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {
class SysLock : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        std::memcpy(saved_gamedir_, com_gamedir, sizeof(com_gamedir));
        std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", dir_.path().c_str());
        // A short delay keeps the retries on a held lock from slowing the tests; TearDown sets
        // 1000 again.
        Sys_SetLockRetryDelay(5);
        saved_demorvek_ = cx_demorvek.number;
        cx_demorvek.number = 0;
        sys_dedicated = 1;
    }
    void TearDown() override {
        // Some tests end while still holding the lock, so it is released here.
        Sys_CloseLockFile();
        Sys_SetLockRetryDelay(1000);
        std::memcpy(com_gamedir, saved_gamedir_, sizeof(com_gamedir));
        cx_demorvek.number = saved_demorvek_;
    }
    // Whether another holder could take the lock now.
    bool OthersCanLock() {
        // flock locks belong to the open file, not the process, so a second open here competes
        // just as another program would. O_CREAT can create lock.dat, so tests check that the file
        // exists before they call this. Closing the descriptor gives up a lock taken here.
        int fd = open((dir_ / "lock.dat").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) return false;
        bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }
    TempDir dir_;
    char saved_gamedir_[sizeof(com_gamedir)];
    float saved_demorvek_;
};

TEST_F(SysLock, HeldUntilClosedAndTheFileStays) {
    TestEngine_BeginCapture();
    Sys_OpenLockFile();
    EXPECT_EQ(TestEngine_EndCapture(), "");
    EXPECT_TRUE(Sys_HoldsLockFile());
    EXPECT_FALSE(OthersCanLock());
    Sys_CloseLockFile();
    EXPECT_FALSE(Sys_HoldsLockFile());
    EXPECT_TRUE(dir_.Exists("lock.dat"));
    EXPECT_TRUE(OthersCanLock());
}

TEST_F(SysLock, LockHeldElsewhereWarnsAfterItsTriesAndIsLeftAlone) {
    int other = open((dir_ / "lock.dat").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    TestEngine_BeginCapture();
    Sys_OpenLockFile();
    EXPECT_EQ(TestEngine_EndCapture(), "Warning: could not open lock; using crowbar\n");
    EXPECT_FALSE(Sys_HoldsLockFile());
    Sys_CloseLockFile(); // must not remove or release the other holder's lock
    EXPECT_TRUE(dir_.Exists("lock.dat"));
    EXPECT_FALSE(OthersCanLock());

    // This was the only descriptor for that open file, so closing it frees the lock. The next call
    // succeeds, which shows that the failed attempt left nothing behind that blocks a new one.
    close(other);
    Sys_OpenLockFile();
    EXPECT_TRUE(Sys_HoldsLockFile());
}

TEST_F(SysLock, MissingGameDirectoryWarns) {
    // The lock file can be created but not its directory, so the open itself fails and gives the
    // same warning as a held lock.
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", (dir_ / "gone").c_str());
    TestEngine_BeginCapture();
    Sys_OpenLockFile();
    EXPECT_EQ(TestEngine_EndCapture(), "Warning: could not open lock; using crowbar\n");
    EXPECT_FALSE(Sys_HoldsLockFile());
}
} // namespace
