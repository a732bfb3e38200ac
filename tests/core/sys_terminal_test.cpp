// The dedicated console on a real terminal (a pseudo-terminal the test owns), and the ways out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "core/sys/sys.h"
#include "platform/console.h"
#include "platform/events.h"
#include "tests/support/engine.h"

namespace {
// The test holds both ends of a pseudo-terminal: what it writes to master_ arrives as typed input
// on slave_, the end handed to the console.
class Terminal : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        sys_dedicated = 1;
        // An Enter ends whatever partial line an earlier test left.
        TextConsole_ClearKeys();
        TextConsole_PushKey({'\r', 0});
        while (Sys_ReadConsoleLine()) {
        }
    }
    void TearDown() override {
        // The console closes first, because restoring the settings needs slave_ still open.
        TextConsole_Close();
        TextConsole_ClearKeys();
        close(slave_);
        close(master_);
    }
    tcflag_t LocalFlags() {
        termios now{};
        tcgetattr(slave_, &now);
        return now.c_lflag;
    }
    void Type(const std::string& text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    int master_ = -1, slave_ = -1;
    termios before_{};
};

TEST_F(Terminal, RawWhileOpenAndRestoredOnClose) {
    // The terminal must start in line mode, or the cleared flags below would prove nothing.
    ASSERT_TRUE(before_.c_lflag & ICANON);
    ASSERT_TRUE(TextConsole_OpenOn(slave_, slave_));
    EXPECT_TRUE(TextConsole_IsTerminal());
    tcflag_t raw = LocalFlags();
    EXPECT_FALSE(raw & ICANON);
    EXPECT_FALSE(raw & ECHO);
    EXPECT_TRUE(raw & ISIG); // Ctrl+C still interrupts
    TextConsole_Close();
    EXPECT_EQ(LocalFlags(), before_.c_lflag);
    TextConsole_Close(); // twice is harmless
    EXPECT_EQ(LocalFlags(), before_.c_lflag);
}

TEST_F(Terminal, TypedKeysMakeLinesWithoutWaitingForEnterOfTheTerminal) {
    ASSERT_TRUE(TextConsole_OpenOn(slave_, slave_));
    // DEL erases the x, the escape sequence of the up arrow adds nothing, and the newline ends the
    // line, leaving "status".
    Type("sx\x7ftatus\x1b[A\n");
    const char* line = nullptr;
    // The bounded loop turns a line that never arrives into a failed assertion instead of a hang.
    for (int i = 0; i < 200 && !line; i++) {
        line = Sys_ReadConsoleLine();
        if (!line) TextConsole_WaitForInput(10);
    }
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "status\n");
}

TEST_F(Terminal, FatalSignalRestoresTheTerminal) {
    // The abort happens in a child process, but the terminal settings belong to the device, so the
    // parent sees through slave_ what the child left behind.
    EXPECT_DEATH(
        {
            TextConsole_OpenOn(slave_, slave_);
            std::abort();
        },
        "");
    EXPECT_TRUE(LocalFlags() & ICANON);
    EXPECT_TRUE(LocalFlags() & ECHO);
}

TEST_F(Terminal, FatalErrorWaitsForEnterThenRestores) {
    // Console output goes to descriptor 2 because the expected text is matched against the child's
    // standard error. Enter is typed before the error, so it is already waiting when the prompt
    // appears.
    EXPECT_EXIT(
        {
            alarm(20); // a wait that ignores Enter would run into this
            TextConsole_OpenOn(slave_, 2);
            Type("\n");
            Sys_FatalError("boom %d", 7);
        },
        testing::ExitedWithCode(1),
        "Morvek Error: boom 7\n\n\\*+\nERROR: boom 7\nPress Enter to exit\n\\*+\n");
    EXPECT_TRUE(LocalFlags() & ICANON);
}

TEST_F(Terminal, FatalErrorDoesNotWaitOnAPipe) {
    // A pipe is no terminal. If the error path waited for Enter here, the alarm would kill the
    // child by signal and the exit code 1 would not be seen.
    EXPECT_EXIT(
        {
            alarm(5);
            int fds[2];
            if (pipe(fds) != 0) std::exit(2);
            TextConsole_OpenOn(fds[0], 2); // the writing end stays open: no end of input either
            Sys_FatalError("no operator");
        },
        testing::ExitedWithCode(1), "ERROR: no operator");
}

TEST(SysExit, QuitRequestEndsThroughTheCleanExit) {
    TestEngine_Init();
    // Exit code 3 is reached only if Sys_PumpMessages returns instead of acting on the request the
    // signal left.
    EXPECT_EXIT(
        {
            Events_InstallSignalHandlers();
            raise(SIGTERM);
            Sys_PumpMessages();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SysExit, NoEventsNoExit) {
    Events_SetQuitRequested(false);
    Sys_PumpMessages(); // SDL is not started: nothing to do
    EXPECT_FALSE(Events_QuitRequested());
}

TEST(SysExit, FatalErrorNotDedicatedWritesItsLine) {
    TestEngine_Init();
    // The statement runs in a child process, so clearing sys_dedicated does not reach other tests.
    EXPECT_EXIT(
        {
            sys_dedicated = 0;
            Sys_FatalError("Couldn't load %s", "gfx/palette.lmp");
        },
        testing::ExitedWithCode(1), "Morvek Error: Couldn't load gfx/palette.lmp\n");
}
} // namespace
