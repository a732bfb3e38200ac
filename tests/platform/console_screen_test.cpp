// The text console's screen grid: how written bytes move the cursor and fill cells, scrolling,
// resizing, its limits, and a reader on another thread while text is written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"

namespace {

// Drives one process-wide text screen with byte strings and compares its cells, cursor and size
// with expected values. A test gives the screen a size with TextConsole_ScreenResize, writes
// through Feed and reads back through Screen, which fetches one line at a time and trims trailing
// spaces, so a blank cell and a written space look alike. The screen outlives a test body, so the
// fixture drops it afterwards. The last test shares it between a writing and a reading thread.
std::vector<std::string> Screen() {
    int columns = TextConsole_ScreenColumns();
    std::vector<std::string> lines;
    std::string line(static_cast<size_t>(columns), '?');
    for (int y = 0; y < TextConsole_ScreenLines(); y++) {
        EXPECT_EQ(TextConsole_ScreenRead(y, 1, line.data(), columns), columns);
        size_t end = line.find_last_not_of(' ');
        lines.push_back(end == std::string::npos ? "" : line.substr(0, end + 1));
    }
    return lines;
}

// Passes the length with the text, so a NUL byte inside it reaches the screen instead of ending
// it.
void Feed(const std::string& text) { TextConsole_ScreenFeed(text.data(), static_cast<int>(text.size())); }

class ConsoleScreen : public testing::Test {
protected:
    // SizesOutsideTheLimitsChangeNothing expects zero lines at its start, so no screen may be left
    // over from another test.
    void TearDown() override { TextConsole_ScreenDrop(); }
};

TEST_F(ConsoleScreen, BytesMoveTheCursorAsOnAConsole) {
    using Lines = std::vector<std::string>;
    struct Row {
        const char* what;
        std::string text;
        Lines screen;
        int x, y;
    } rows[] = {
        {"wraps at the last column", "abcdefghijKL", {"abcdefghij", "KL", "", ""}, 2, 1},
        {"full line then line feed", "abcdefghij\nx", {"abcdefghij", "", "x", ""}, 1, 2},
        {"line feed starts the next line", "ab\ncd", {"ab", "cd", "", ""}, 2, 1},
        {"carriage return overwrites", "abc\rX", {"Xbc", "", "", ""}, 1, 0},
        {"backspace moves left, never past 0", "abc\b\bX\b\b\b\bY", {"YXc", "", "", ""}, 1, 0},
        {"tab to the next multiple of 8", "a\tb", {"a       b", "", "", ""}, 9, 0},
        {"tab past the end wraps", "abcdefghi\tZ", {"abcdefghi", "Z", "", ""}, 1, 1},
        {"other control bytes are ignored", std::string("\x01\x1b\x7f\0a", 5), {"a", "", "", ""}, 1, 0},
        {"high bytes are characters", "\xe9\xa0", {"\xe9\xa0", "", "", ""}, 2, 0},
        {"scrolls below the last line", "1\n2\n3\n4\n5", {"2", "3", "4", "5"}, 1, 3},
        {"wrapping on the last line scrolls", "1\n2\n3\nabcdefghijk", {"2", "3", "abcdefghij", "k"}, 1, 3},
    };
    for (const auto& row : rows) {
        // Without the drop, the resize would carry the previous row's text over.
        TextConsole_ScreenDrop();
        ASSERT_TRUE(TextConsole_ScreenResize(10, 4));
        Feed(row.text);
        EXPECT_EQ(Screen(), row.screen) << row.what;
        int x, y;
        TextConsole_ScreenCursor(&x, &y);
        EXPECT_EQ(x, row.x) << row.what;
        EXPECT_EQ(y, row.y) << row.what;
    }
}

TEST_F(ConsoleScreen, ResizingKeepsTheNewestLines) {
    ASSERT_TRUE(TextConsole_ScreenResize(10, 6));
    Feed("one\ntwo\nthree\nfour4567");
    ASSERT_TRUE(TextConsole_ScreenResize(6, 2));
    EXPECT_EQ(Screen(), (std::vector<std::string>{"three", "four45"}));
    int x, y;
    TextConsole_ScreenCursor(&x, &y);
    EXPECT_EQ(x, 5) << "kept inside the narrower line";
    EXPECT_EQ(y, 1);
    ASSERT_TRUE(TextConsole_ScreenResize(8, 4));
    // Widening does not bring back the 67 that was cut off, and the new blank lines are added
    // below.
    EXPECT_EQ(Screen(), (std::vector<std::string>{"three", "four45", "", ""}));
    Feed("\nnext");
    EXPECT_EQ(Screen()[2], "next");

    // A short screen grown taller keeps everything where it was.
    TextConsole_ScreenDrop();
    ASSERT_TRUE(TextConsole_ScreenResize(8, 3));
    Feed("a\nb");
    ASSERT_TRUE(TextConsole_ScreenResize(8, 1000));
    EXPECT_EQ(TextConsole_ScreenLines(), 1000);
    EXPECT_EQ(Screen()[1], "b");
}

TEST_F(ConsoleScreen, SizesOutsideTheLimitsChangeNothing) {
    EXPECT_EQ(TextConsole_ScreenLines(), 0);
    Feed("ignored while no screen is kept\n");
    char out[8];
    EXPECT_EQ(TextConsole_ScreenRead(0, 1, out, sizeof(out)), 0);
    for (auto [columns, lines] : {std::pair{0, 25}, {80, 0}, {CONSOLE_SCREEN_MAX_COLUMNS + 1, 25},
                                  {80, CONSOLE_SCREEN_MAX_LINES + 1}, {-1, -1}}) {
        EXPECT_FALSE(TextConsole_ScreenResize(columns, lines)) << columns << " x " << lines;
    }
    EXPECT_EQ(TextConsole_ScreenLines(), 0);
    ASSERT_TRUE(TextConsole_ScreenResize(CONSOLE_SCREEN_MAX_COLUMNS, CONSOLE_SCREEN_MAX_LINES));
    // A refusal must also leave an existing screen at its size.
    EXPECT_FALSE(TextConsole_ScreenResize(80, 0));
    EXPECT_EQ(TextConsole_ScreenColumns(), CONSOLE_SCREEN_MAX_COLUMNS);
}

TEST_F(ConsoleScreen, ReadsAreBoundedByLinesAndLimit) {
    ASSERT_TRUE(TextConsole_ScreenResize(4, 3));
    // Twelve characters fill all 4 x 3 cells; the wrap after l scrolls once, leaving efgh, ijkl
    // and a blank line.
    Feed("abcdefghijkl");
    std::string out(20, '#');
    EXPECT_EQ(TextConsole_ScreenRead(1, 100, out.data(), 20), 8);
    EXPECT_EQ(out.substr(0, 9), "ijkl    #") << "the cursor's line is blank after the wrap";
    // The limit counts bytes, so it can stop a read part-way through a line.
    EXPECT_EQ(TextConsole_ScreenRead(0, 3, out.data(), 5), 5);
    EXPECT_EQ(TextConsole_ScreenRead(3, 1, out.data(), 20), 0);
    EXPECT_EQ(TextConsole_ScreenRead(-1, 2, out.data(), 20), 0);
    EXPECT_EQ(TextConsole_ScreenRead(0, -1, out.data(), 20), 0);
}

// Whole lines written while another thread reads: the reader sees each line whole or not at all.
TEST_F(ConsoleScreen, AReaderOnAnotherThreadSeesWholeLines) {
    ASSERT_TRUE(TextConsole_ScreenResize(80, 25));
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        std::string text(80 * 25, ' ');
        while (writing) {
            int64_t got = TextConsole_ScreenRead(0, 25, text.data(), static_cast<int64_t>(text.size()));
            for (int64_t y = 0; y * 80 < got; y++) {
                std::string line = text.substr(static_cast<size_t>(y * 80), 80);
                bool blank = line == std::string(80, ' ');
                bool whole = line.rfind("row ", 0) == 0 && line.substr(10) == std::string(70, '=');
                if (!blank && !whole) torn++;
            }
            reads++;
        }
    });
    for (int i = 0; i < 20000; i++) {
        char number[8];
        // 4 + 6 + 70 characters make exactly 80 columns. The cursor has therefore wrapped before
        // the line feed, which leaves a blank line between rows; the reader accepts those.
        std::snprintf(number, sizeof(number), "%05d ", i);
        // The row goes out in one call; split over several, a half-filled line could be read and
        // counted as torn.
        Feed("row " + std::string(number) + std::string(70, '=') + "\n");
    }
    writing = false;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace
