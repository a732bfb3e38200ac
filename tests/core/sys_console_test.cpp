/*
 * Checks the text console from single bytes up to whole command lines, and the printing side with
 * its filter. Input bytes are translated to keys and queued, and key releases taken from the queue
 * build up a line that is returned once Enter arrives. The first tests drive the line editor, the
 * translator and the filter on their own with local state. The SysConsole tests use the
 * process-wide queue, mode flag and reply hook, so their fixture puts these into a known state
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "core/host.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "platform/console.h"
#include "tests/support/engine.h"

namespace {
// The editor takes a plain function for its echo, which can't carry a pointer to the test, so the
// echoed text is gathered in a global. SetUp empties it for each test.
std::string echoed;
void Collect(const char* text, int length) { echoed.append(text, static_cast<size_t>(length)); }

class LineEditor : public testing::Test {
protected:
    // An all-zero editor holds an empty line and doesn't echo, so echo has to be switched on after
    // the memset.
    void SetUp() override {
        std::memset(&editor_, 0, sizeof(editor_));
        editor_.echo = 1;
        echoed.clear();
    }
    // Feeds the characters; returns the last completed line ("" when none).
    std::string Type(const std::string& keys) {
        std::string result;
        // Going through unsigned char keeps bytes from 0x80 up positive when they are passed on as
        // keys.
        for (unsigned char c : keys) {
            if (const char* line = Sys_LineEditorKey(&editor_, c, Collect)) result = line;
        }
        return result;
    }
    sys_line_editor_t editor_;
};

// Enter is echoed as "\r\n" but ends the returned line with a single "\n". Characters typed in
// separate Type calls add up, since the editor keeps the partial line.
TEST_F(LineEditor, EnterCompletesTheLine) {
    EXPECT_EQ(Type("status"), "");
    EXPECT_EQ(echoed, "status");
    EXPECT_EQ(Type("\r"), "status\n");
    EXPECT_EQ(echoed, "status\r\n");
    EXPECT_EQ(Type("map e1m1\r"), "map e1m1\n"); // the next line starts empty
}

TEST_F(LineEditor, LengthWrapsAt256) {
    std::string keys;
    for (int i = 0; i < 300; i++) keys += static_cast<char>('a' + i % 26);
    std::string line = Type(keys + "\r");
    // The 257th character goes back to the start of the line, so the first 256 are lost.
    ASSERT_EQ(line.size(), 45u); // 300 - 256 characters and the line end
    EXPECT_EQ(line.substr(0, 44), keys.substr(256));
}

TEST_F(LineEditor, BackspaceRemovesTheLastCharacter) {
    // The echo "\b \b" steps back, blanks the character and steps back again, which removes it
    // from the screen as well.
    Type("sayx\b");
    EXPECT_EQ(echoed, "sayx\b \b");
    EXPECT_EQ(Type(" hi\r"), "say hi\n");
    echoed.clear();
    EXPECT_EQ(Type("\b\b"), ""); // nothing to remove, still echoed
    EXPECT_EQ(echoed, "\b \b\b \b");
}

TEST_F(LineEditor, BareEnterReturnsOnlyWhenAsked) {
    EXPECT_EQ(Type("\r"), "");
    EXPECT_EQ(echoed, "\r\n");
    // With this flag an empty line comes back as "\r", which sets it apart from typed lines, since
    // those end in "\n".
    editor_.return_on_bare_enter = 1;
    EXPECT_EQ(Type("\r"), "\r");
}

TEST_F(LineEditor, ControlAndHighBytesAreIgnored) {
    std::string keys = "a";
    for (int c = 1; c < 0x20; c++)
        if (c != '\r' && c != 0x08) keys += static_cast<char>(c);
    // The literal is split before the 'b' because a hex escape takes in every hex digit that
    // follows, and "\xFFb" would be one escape.
    keys += "\x80\xC3\xA9\xFF" "b\r";
    EXPECT_EQ(Type(keys), "ab\n");
    EXPECT_EQ(echoed, "ab\r\n");
}

TEST_F(LineEditor, NoEchoWhenOff) {
    editor_.echo = 0;
    // Editing works the same without echo: the two backspaces remove "it" and leave "qu".
    EXPECT_EQ(Type("quit\b\b\r"), "qu\n");
    EXPECT_EQ(echoed, "");
}

// Escape sequences are dropped only on a terminal. There the whole sequence goes, up to its final
// byte: in "\x1b[1;5Cc" the 'C' ends it and the 'c' is text.
TEST(ConsoleInput, TranslatesBytesToKeys) {
    struct {
        int terminal;
        std::string bytes;
        std::string keys;
    } cases[] = {
        {0, "quit\n", "quit\r"},
        {0, "a\r\nb\rc\n\n", "a\rb\rc\r\r"},  // "\r\n" is one Enter, "\n\n" two
        {0, "x\x7F", "x\x08"},               // Delete is Backspace
        {0, "\x1b[A", "\x1b[A"},             // pipes carry no key sequences
        {1, "ab\x1b[A\x1b[1;5Cc", "abc"},    // cursor keys vanish whole
        {1, "\x1bOPd\x1b[15~e", "de"},       // function keys too
        {1, "\x1bz", "z"},                   // Alt with a key: the key alone
        {1, "\n", "\r"},
    };
    for (const auto& c : cases) {
        // The state has to last through all bytes of one case, since a "\n" is judged by the "\r"
        // before it and an escape sequence spans several bytes. A new case starts clean.
        console_input_state_t state{};
        state.terminal = c.terminal;
        std::string keys;
        for (unsigned char b : c.bytes) {
            uint8_t key;
            // The key is read only when the call reports one; otherwise it may be unset.
            if (TextConsole_TranslateByte(&state, b, &key)) keys += static_cast<char>(key);
        }
        EXPECT_EQ(keys, c.keys) << c.terminal << " " << c.bytes;
    }
}

TEST(ConsoleOutput, FilterKeepsPrintableTabAndLineEnds) {
    std::string text;
    for (int c = 0; c < 256; c++) text += static_cast<char>(c);
    // The text contains a zero byte at index 0, so its length is passed instead of being found
    // from a terminator.
    Sys_FilterTerminalText(text.data(), static_cast<int>(text.size()));
    for (int c = 0; c < 256; c++) {
        // 0x80 to 0x9F are replaced because terminals can take them as control codes; 0x9B, for
        // one, starts a sequence like ESC [ does.
        bool kept = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x80) || c >= 0xA0;
        EXPECT_EQ(static_cast<uint8_t>(text[static_cast<size_t>(c)]), kept ? c : '.') << c;
    }
}

class SysConsole : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        saved_demorvek_ = cx_demorvek.number;
        cx_demorvek.number = 0;
        sys_dedicated = 1;
        Sys_ResetConsoleInput();
    }
    // Runs even when an ASSERT ends a test early, so a reply hook or an open pipe isn't left for
    // the next test.
    void TearDown() override {
        cx_demorvek.number = saved_demorvek_;
        sys_dedicated = 1;
        sys_remote_reply = nullptr;
        TextConsole_Close();
        Sys_ResetConsoleInput();
    }
    static std::string Print(const char* text) {
        TestEngine_BeginCapture();
        // The text goes in as an argument, so a percent sign in it isn't taken as a format.
        Sys_ConsolePrint("%s", text);
        return TestEngine_EndCapture();
    }
    float saved_demorvek_;
};

TEST_F(SysConsole, PrintFiltersEscapeSequences) {
    // Only the bytes 0x1B and 0x9B turn into dots, and the rest of each sequence stays as plain
    // text. The literal is split so that "31" isn't read as part of the hex escape.
    EXPECT_EQ(Print("Player \x1b[2J\x9b" "31m joined\n"), "Player .[2J.31m joined\n");
}

TEST_F(SysConsole, PrintCutsAtItsBuffer) {
    std::string big(3000, 'x');
    EXPECT_EQ(Print(big.c_str()).size(), static_cast<size_t>(SYS_PRINT_SIZE - 1));
}

TEST_F(SysConsole, PrintTranslatesThroughTheTableWhenSet) {
    uint8_t saved[256];
    std::memcpy(saved, demorvek_table, sizeof(saved));
    // Every entry first maps to itself, so the line end passes unchanged and only the two entries
    // set below differ. 0xC1 is 0x80 + 'A', and 0x10 is 16.
    for (int i = 0; i < 256; i++) demorvek_table[i] = static_cast<uint8_t>(i);
    demorvek_table[0x80 + 'A'] = 'A';
    demorvek_table[16] = '[';
    cx_demorvek.number = 1;
    // EXPECT rather than ASSERT matters here: the test must go on to put the shared table back.
    EXPECT_EQ(Print("\x10\xC1\n"), "[A\n");
    std::memcpy(demorvek_table, saved, sizeof(saved));
}

TEST_F(SysConsole, NothingPrintedWhenNotDedicated) {
    sys_dedicated = 0;
    EXPECT_EQ(Print("hidden\n"), "");
}

TEST_F(SysConsole, RemoteConsoleReplyCollectsOnAnyServer) {
    uint8_t data[128];
    // Static because a lambda that serves as a plain function pointer can't capture a local.
    static sizebuf reply;
    reply = sizebuf{0, 0, data, static_cast<int32_t>(sizeof(data)), 1};
    data[0] = 0; // the reply starts as an empty string
    sys_remote_reply = [] { return &reply; };
    sys_dedicated = 0; // a listen server answers too
    Print("one ");
    Print("two\n");
    EXPECT_EQ(reply.length, 9); // the text and one terminating zero
    EXPECT_STREQ(reinterpret_cast<char*>(data), "one two\n");
    // A text that would leave the reply 64 bytes or less below its capacity is not added.
    std::string big(128 - 9 - 64, 'z');
    // 9 + 55 = 64 would leave exactly 64 of the 128 bytes free, so the text is refused. One
    // character less gives 63 and is added.
    Print(big.c_str());
    EXPECT_EQ(reply.length, 9);
    Print(big.substr(1).c_str());
    EXPECT_EQ(reply.length, 9 + static_cast<int>(big.size()) - 1);
    sys_remote_reply = nullptr;
}

TEST_F(SysConsole, ReadLineUsesReleasesAndKeepsAPartialLine) {
    for (char c : std::string("sta")) {
        TextConsole_PushKey({static_cast<uint8_t>(c), 1}); // presses count for nothing
        TextConsole_PushKey({static_cast<uint8_t>(c), 0});
    }
    // No Enter has come yet, so there is no line, but "sta" is kept and the next keys continue it.
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
    for (char c : std::string("tus\r")) TextConsole_PushKey({static_cast<uint8_t>(c), 0});
    const char* line = Sys_ReadConsoleLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "status\n");
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
}

TEST_F(SysConsole, ReadLineIsAlwaysNullWhenNotDedicated) {
    sys_dedicated = 0;
    for (char c : std::string("quit\r")) TextConsole_PushKey({static_cast<uint8_t>(c), 0});
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
}

TEST_F(SysConsole, PipeLinesArriveOneByOneUntilTheEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_TRUE(TextConsole_OpenOn(fds[0], 1));
    EXPECT_FALSE(TextConsole_IsTerminal());
    const char input[] = "status\r\nsay hi\nqui";
    ASSERT_EQ(write(fds[1], input, sizeof(input) - 1), static_cast<ssize_t>(sizeof(input) - 1));
    // Closing the write end lets the reader see the end of the input after the last byte. The
    // "qui" before it has no Enter and is never returned as a line.
    close(fds[1]);
    std::string lines;
    while (const char* line = Sys_ReadConsoleLine()) lines += line;
    EXPECT_EQ(lines, "status\nsay hi\n");
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
    EXPECT_TRUE(TextConsole_InputEnded());
    close(fds[0]);
}
// A full queue leaves the input where it is: nothing read is dropped, and the next poll goes on.
TEST_F(SysConsole, PollTakesOnlyWhatTheQueueHolds) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_TRUE(TextConsole_OpenOn(fds[0], 1));
    // The fillers are presses while keys from the pipe arrive as releases, so the loop below can
    // tell them apart.
    for (int i = 0; i < CONSOLE_KEY_QUEUE_SIZE - 3; i++) ASSERT_TRUE(TextConsole_PushKey({'x', 1}));
    ASSERT_EQ(write(fds[1], "say abc\n", 8), 8);
    TextConsole_PollInput();
    EXPECT_FALSE(TextConsole_PushKey({'x', 1})); // full: three keys were taken, five wait in the pipe
    std::string keys;
    console_key_t key;
    while (TextConsole_NextKey(&key)) {
        if (!key.key_down) keys += static_cast<char>(key.character);
    }
    EXPECT_EQ(keys, "say");
    // The queue is empty again, so this poll takes the five bytes left in the pipe, and the line
    // end arrives as '\r'.
    TextConsole_PollInput();
    while (TextConsole_NextKey(&key)) keys += static_cast<char>(key.character);
    EXPECT_EQ(keys, "say abc\r");
    close(fds[1]);
    close(fds[0]);
}
} // namespace
