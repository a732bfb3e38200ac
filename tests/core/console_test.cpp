// Console text: wrapping, filters, chat stamps, re-wrapping, notify lines, drawing, the log
// file and the console commands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "net/net.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/core/cmd_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Adds text to the console and reads lines back from its buffer, and checks drawing, sound and
// refreshes through hooks that record into the globals below. ConsoleText gives each test a blank
// 38-column console, a fixed clock and known settings; ConsoleFiles adds a temporary game
// directory for the dump and the log. The engine's state is global and outlives a test, so
// whatever a test changes beyond what SetUp resets has to be put back by the test or by TearDown.
struct DrawnChar {
    int x, y, code;
    bool operator==(const DrawnChar&) const = default;
};

std::vector<DrawnChar> drawn;
std::vector<int> backgrounds;
std::vector<std::string> sounds;
int refreshes;
std::string setup_output;

void RecordChar(int x, int y, int code) { drawn.push_back({x, y, code}); }
void RecordBack(int lines) { backgrounds.push_back(lines); }
void RecordSound(const char* name) { sounds.emplace_back(name); }
// Adds a line of its own, so a test that lets a refresh happen finds "inside refresh" after the
// text it printed.
void RecordRefresh() {
    refreshes++;
    // A print from inside the refresh must not refresh again.
    Console_Print("inside refresh\n");
}

// The characters drawn on one row, in drawing order.
std::string Row(int y) {
    // x is ignored, so an index into the result is a column only where the row is drawn left to
    // right without gaps.
    std::string out;
    for (const auto& c : drawn) {
        if (c.y == y) out += static_cast<char>(c.code);
    }
    return out;
}

class ConsoleText : public ConsoleLanguage {
protected:
    void SetUp() override {
        ConsoleLanguage::SetUp();
        // Console_Setup runs once per process, in whichever test comes first, and its output is
        // kept for the test that checks it.
        static bool ready = false;
        if (!ready) {
            ready = true;
            TestEngine_BeginCapture();
            Console_Setup();
            setup_output = TestEngine_EndCapture();
        }
        // The screen's hooks stay connected; only what is drawn, played and refreshed is recorded.
        console_io.draw_char = RecordChar;
        console_io.draw_back = RecordBack;
        console_io.local_sound = RecordSound;
        console_io.refresh_screen = RecordRefresh;
        drawn.clear();
        backgrounds.clear();
        sounds.clear();
        refreshes = 0;
        Reset(320);
        // Clears the match clock too, so a test that wants a stamp has to set the clock itself.
        cl = client_level_t{};
        cl_conn.playing_back = 0;
        cl_conn.connection = nullptr;
        key_dest = KEYDEST_GAME;
        // A fixed time makes the age of notify lines exact.
        host_elapsed_time = 50;
        Cvar_Set("cx_confilter", "0");
        Cvar_Set("cx_timestamp", "0");
        Cvar_Set("cx_removecr", "1");
        Cvar_Set("con_notifylines", "4");
        Cvar_Set("con_notifytime", "3");
    }
    void TearDown() override {
        // In this state Console_Print adds nothing to the console text, so prints made between
        // tests leave the buffer alone.
        cl_conn.state = CONN_DEDICATED;
        cl_conn.signon = 0;
    }

    // A fresh, blank console for a video width.
    static void Reset(int width) {
        vid.width = width;
        // No real width is -1 and no old lines are counted, so the previous test's layout cannot
        // pass for the current one.
        console_state.line_width = -1;
        console_state.total_lines = 0;
        Console_FitWidth();
        Console_ResetState();
    }

    // Line `back` lines before the current one, trailing blanks removed.
    static std::string Line(int back = 0) {
        const console_state_t& c = console_state;
        uint32_t slot = static_cast<uint32_t>(c.current_line - back) % static_cast<uint32_t>(c.total_lines);
        // Lines are fixed-width cells with no terminator, so the length has to be given.
        std::string text(c.text + slot * static_cast<uint32_t>(c.line_width), static_cast<size_t>(c.line_width));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    static std::string Coloured(const std::string& plain) {
        std::string out;
        // The colour is the high bit of the character. Blanks get it too and become 0xA0, which
        // Line does not trim.
        for (char c : plain) out += static_cast<char>(c | 0x80);
        return out;
    }
};

TEST_F(ConsoleText, SetUpPrintsBothLinesAndKeepsTheDefaultWidth) {
    EXPECT_NE(setup_output.find("Console initialized.\n"), std::string::npos) << setup_output;
    EXPECT_NE(setup_output.find("Console initialized\n"), std::string::npos) << setup_output;
    Reset(0);
    // 320 pixels are 40 characters of 8, less 2 for the margins: 38. A width of 0 falls back to
    // the same figure. The 65536 bytes of text then hold 1724 whole lines.
    EXPECT_EQ(console_state.line_width, 38);
    EXPECT_EQ(console_state.total_lines, 1724);
    Reset(320);
    EXPECT_EQ(console_state.line_width, 38);
    EXPECT_EQ(console_state.current_line, 1723);
}

TEST_F(ConsoleText, WrapsLongWordsAndMovesShortOnes) {
    Console_AddText((std::string(1000, 'x') + "\n").c_str());
    // Lines of 38 until the rest is shorter than a line: then it moves to a line of its own.
    EXPECT_EQ(Line(0), std::string(37, 'x'));
    EXPECT_EQ(Line(1), std::string(13, 'x'));
    for (int back = 2; back <= 26; back++) EXPECT_EQ(Line(back), std::string(38, 'x')) << back;
    EXPECT_EQ(Line(27), "");

    // The letters and the blank take 36 columns; "hello" would end at 41, so the whole word moves
    // to the next line.
    Console_AddText((std::string(35, 'a') + " hello\n").c_str());
    EXPECT_EQ(Line(1), std::string(35, 'a'));
    EXPECT_EQ(Line(0), "hello");
}

TEST_F(ConsoleText, PickupFilterOverwritesItsLines) {
    for (const char* filter : {"0", "1"}) {
        Reset(320);
        Cvar_Set("cx_confilter", filter);
        for (int i = 1; i <= 5; i++) {
            // The line comes in two calls, so the filter has to know it by its first part and
            // still cover the rest.
            Console_AddText("You got the ");
            Console_AddText(("Shells " + std::to_string(i) + "\n").c_str());
        }
        if (filter[0] == '1') {
            EXPECT_EQ(Line(0), "You got the Shells 5");
            EXPECT_EQ(Line(1), "");
            // The next text overwrites it too.
            Console_AddText("after\n");
            EXPECT_EQ(Line(0), "after");
            EXPECT_EQ(Line(1), "");
        } else {
            for (int i = 1; i <= 5; i++) EXPECT_EQ(Line(5 - i), "You got the Shells " + std::to_string(i));
        }
    }
}

TEST_F(ConsoleText, CarriageReturns) {
    Console_AddText("abc\rX\n");
    // With cx_removecr at 1 the return does not move the position; it is kept as a visible
    // character, 13 with the high bit set.
    EXPECT_EQ(Line(0), "abc\x8dX");
    Reset(320);
    Cvar_Set("cx_removecr", "0");
    Console_AddText("abc\rX\n");
    // The return discards the whole line, leaving "X" and not "Xbc", and no extra line is started.
    EXPECT_EQ(Line(0), "X");
    EXPECT_EQ(Line(1), "");
}

TEST_F(ConsoleText, ChatLinesAreColouredAndPlayTheTalkSound) {
    // The literal is split because the B would otherwise be read as another hex digit of the
    // escape.
    Console_AddText("\x01" "Bob: hi\n");
    Console_AddText("\x02" "note\n");
    EXPECT_EQ(Line(1), Coloured("Bob: hi"));
    EXPECT_EQ(Line(0), Coloured("note"));
    // Both leading bytes colour the line, but only the first kind plays the sound, so two lines
    // give one entry.
    EXPECT_EQ(sounds, (std::vector<std::string>{"misc/talk.wav"}));
}

TEST_F(ConsoleText, ChatStampsFromTheMatchClock) {
    static KSocket own_kind{};
    own_kind.client_kind = CLIENT_KIND_CALYRIX;
    // The stamp for 5:04: each digit is its character code less 30, so '5' (53) becomes 23, '0'
    // (48) becomes 18 and '4' (52) becomes 22. A blank separates it from the text.
    const std::string stamp1 = {23, static_cast<char>(186), 18, 22, 32};
    // The same stamp without its minutes: "04" and the blank.
    const std::string stamp2 = {18, 22, 32};
    struct Case {
        const char* name;
        const char* timestamp;
        const char* text;
        bool paused, demo, own_peer;
        std::string expected_start;
    } cases[] = {
        {"minutes and seconds", "1", "\x01" "Bob: go\n", false, false, false, stamp1 + Coloured("Bob")},
        {"seconds only", "2", "\x01" "Bob: go\n", false, false, false, stamp2 + Coloured("Bob")},
        {"time already in text", "1", "\x01" "Bob: 5:03 left\n", false, false, false, Coloured("Bob")},
        {"other time in text", "1", "\x01" "Bob: 3:00 left\n", false, false, false, stamp1 + Coloured("Bob")},
        {"off", "0", "\x01" "Bob: go\n", false, false, false, Coloured("Bob")},
        {"demo playing", "1", "\x01" "Bob: go\n", false, true, false, Coloured("Bob")},
        {"own kind plain line", "1", "\x01" "Bob: go\n", false, false, true, Coloured("Bob")},
        {"own kind team line", "1", "\x01" "(Bob): go\n", false, false, true, stamp1 + Coloured("(Bob)")},
        // Paused 10 s after the start: 5:04 - 0:10.
        {"paused", "1", "\x01" "Bob: go\n", true, false, false, std::string{22, static_cast<char>(186), 23, 22, 32}},
    };
    for (const auto& c : cases) {
        Reset(320);
        Cvar_Set("cx_timestamp", c.timestamp);
        cl.match_minutes = 5;
        cl.match_seconds = 4;
        cl.match_clock_start = 100;
        cl.time = 100.5; // 303.5 s left, rounded up to 5:04
        // With a pause at 110 the clock stands 10 s after its start, at 4:54. Had it followed
        // cl.time to 200 it would read 3:24.
        cl.match_pause_start = c.paused ? 110 : 0;
        if (c.paused) cl.time = 200;
        cl_conn.playing_back = c.demo;
        // With a peer of this kind a plain line gets no stamp, while a line whose name is in
        // brackets does.
        cl_conn.connection = c.own_peer ? &own_kind : nullptr;
        Console_AddText(c.text);
        // Only the start is compared, since the rest of the line is the same chat text in coloured
        // form.
        EXPECT_EQ(Line(0).substr(0, c.expected_start.size()), c.expected_start) << c.name;
    }
}

TEST_F(ConsoleText, StampTimeScanStopsAtTheEnd) {
    Cvar_Set("cx_timestamp", "1");
    // SetUp cleared cl, so the seconds, the start and the current time are all 0 and the clock
    // reads 1:00.
    cl.match_minutes = 1;
    for (const char* ending : {"\x01" "ab5:", "\x01" "ab5:0", "\x01" ":"}) {
        size_t length = std::strlen(ending);
        // The block ends right at the terminator, so a scan that went past it would leave the
        // allocation, where a memory checker can notice. A literal may have readable bytes behind
        // it.
        std::unique_ptr<char[]> exact(new char[length + 1]);
        std::memcpy(exact.get(), ending, length + 1);
        Reset(320);
        Console_AddText(exact.get());
        // One minute left and no time in the text: "1", 216 and "00", lowered, and a blank.
        EXPECT_EQ(Line(0).substr(0, 5), (std::string{19, static_cast<char>(186), 18, 18, 32})) << ending;
    }
}

TEST_F(ConsoleText, RewrapKeepsTheNewestLinesLast) {
    for (int i = 0; i < 10; i++) Console_AddText(("line " + std::to_string(i) + "\n").c_str());
    vid.width = 640;
    Console_FitWidth();
    // 640 / 8 - 2 = 78 columns, which gives 840 lines, the newest being number 839.
    EXPECT_EQ(console_state.line_width, 78);
    EXPECT_EQ(console_state.total_lines, 65536 / 78);
    EXPECT_EQ(console_state.current_line, console_state.total_lines - 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(Line(9 - i), "line " + std::to_string(i));
    EXPECT_EQ(Line(10), "");

    // Narrower again: lines are cut.
    Console_AddText((std::string(70, 'w') + "\n").c_str());
    vid.width = 320;
    Console_FitWidth();
    EXPECT_EQ(Line(0), std::string(38, 'w'));
    // The 32 letters beyond column 38 are dropped and not wrapped onto a second line, so the older
    // text is directly above.
    EXPECT_EQ(Line(1), "line 9");
}

TEST_F(ConsoleText, NotifyLinesExpireAndChatInputFollows) {
    host_elapsed_time = 10;
    Console_AddText("first\n");
    host_elapsed_time = 12;
    Console_AddText("second\n");
    host_elapsed_time = 13.5;
    scr_copy_top = 0;
    Console_DrawNotifyLines();
    // The first is 3.5 s old: gone.
    EXPECT_EQ(Row(0).substr(0, 6), "second");
    // The expired line leaves no gap: "second" moves up to the top row, and 8 pixels are the
    // height of that single row.
    EXPECT_TRUE(Row(8).empty());
    EXPECT_EQ(scr_copy_top, 1);
    EXPECT_EQ(console_state.notify_height, 8);

    drawn.clear();
    Cvar_Set("con_notifylines", "0");
    Console_DrawNotifyLines();
    EXPECT_TRUE(drawn.empty());

    Cvar_Set("con_notifylines", "4");
    key_dest = KEYDEST_CHAT;
    chat_to_team = 1;
    Str_CopyBounded(chat_text, "hello", sizeof(chat_text));
    drawn.clear();
    Console_DrawNotifyLines();
    ASSERT_FALSE(drawn.empty());
    // The prompt "(say team):" is 11 characters and the text 5. It is drawn on the row below the
    // one notify line still showing.
    EXPECT_EQ(Row(8).substr(0, 11 + 5), "(say team):hello");
    // The last six characters drawn are the five letters and the cursor, so this index is the 'h'.
    EXPECT_EQ(drawn[drawn.size() - 6].x, 12 * 8); // the text starts at column 12
    // The cursor has two glyphs, and either may be showing at this moment.
    EXPECT_TRUE(drawn.back().code == 10 || drawn.back().code == 11);
    EXPECT_EQ(console_state.notify_height, 16);
    // SetUp does not reset the chat line, so it is emptied here for the tests that follow.
    chat_to_team = 0;
    chat_text[0] = 0;
}

TEST_F(ConsoleText, DrawDownShowsTheNewestLines) {
    for (int i = 0; i < 20; i++) Console_AddText(("row " + std::to_string(i) + "\n").c_str());
    Console_DrawDown(100, false);
    EXPECT_EQ(backgrounds, (std::vector<int>{100}));
    EXPECT_EQ(console_state.visible_lines, 100);
    // (100 - 16) / 8 = 10 rows from y = 100 mod 8 = 4; the last is the current line.
    EXPECT_EQ(Row(4).substr(0, 6), "row 10");
    EXPECT_EQ(Row(4 + 8 * 9).substr(0, 6), "row 19");
    // Blanks are drawn as well: ten rows of the full 38 columns.
    EXPECT_EQ(drawn.size(), 10u * 38);
    // The first column is one character in from the left edge, at x = 8.
    EXPECT_EQ(drawn[0], (DrawnChar{8, 4, 'r'}));

    drawn.clear();
    console_state.backscroll = 3;
    Console_DrawDown(100, false);
    // Scrolling back 3 lines puts row 19 - 3 = 16 on the bottom row.
    EXPECT_EQ(Row(4 + 8 * 9).substr(0, 6), "row 16");
    drawn.clear();
    Console_DrawDown(0, true);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(ConsoleText, InputLineIsDrawnFromACopy) {
    struct Case {
        int video_width;
        int cursor;
        int first_drawn; // index of the edit text drawn first
    } cases[] = {{320, 5, 0}, {320, 50, 13}, {2416, 250, 0}, {2416, 255, 0}};
    for (const auto& c : cases) {
        Reset(c.video_width);
        drawn.clear();
        key_dest = KEYDEST_CONSOLE;
        char* edit = console_lines[console_edit_slot];
        // Fills the slot to its last byte with no terminator, so the draw cannot rely on one to
        // find the end of the text.
        std::memset(edit, 'q', KEY_LINE_SIZE);
        edit[0] = ']';
        console_cursor = c.cursor;
        // The line after the edit slot must stay as it is.
        char* next = console_lines[(console_edit_slot + 1) % KEY_CONSOLE_LINES];
        // Taken with an explicit length, so bytes after a terminator are compared too.
        std::string next_before(next, KEY_LINE_SIZE);

        Console_DrawDown(200, true);
        // Drawing ends the stored text at the cursor, but the cursor glyph goes only into the
        // copy: the slot holds 0 there and not 10 or 11.
        EXPECT_EQ(edit[c.cursor], 0) << c.cursor;
        EXPECT_EQ(edit[c.cursor - 1], 'q');
        EXPECT_EQ(std::string(next, KEY_LINE_SIZE), next_before);
        // The input line sits 16 pixels above the bottom of the console.
        std::string row = Row(200 - 16);
        ASSERT_EQ(row.size(), static_cast<size_t>(console_state.line_width)) << c.video_width;
        int cursor_at = c.cursor - c.first_drawn;
        EXPECT_TRUE(row[static_cast<size_t>(cursor_at)] == 10 || row[static_cast<size_t>(cursor_at)] == 11);
        if (c.first_drawn == 0) {
            EXPECT_EQ(row[0], ']');
        }
        // The old letters after the cursor must show as blanks. With the cursor in the last column
        // there is nothing after it to check.
        if (static_cast<size_t>(cursor_at + 1) < row.size()) {
            EXPECT_EQ(row[static_cast<size_t>(cursor_at) + 1], ' ');
        }
    }
    // The edit line, its cursor and the width are shared with other tests, so an empty prompt is
    // put back.
    console_lines[console_edit_slot][0] = ']';
    console_lines[console_edit_slot][1] = 0;
    console_cursor = 1;
    key_dest = KEYDEST_GAME;
    Reset(0);
}

TEST_F(ConsoleText, PrintAddsTextAndRefreshesWhileNotSignedOn) {
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.signon = 0;
    TestEngine_BeginCapture();
    Console_Print("shown %d\n", 1);
    std::string out = TestEngine_EndCapture();
    // The captured output has both prints, yet one refresh is counted: the print made inside the
    // refresh did not start another.
    EXPECT_EQ(out, "shown 1\ninside refresh\n");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(Line(1), "shown 1");
    EXPECT_EQ(Line(0), "inside refresh");

    TestEngine_BeginCapture();
    // signon is still 0 here, so it is this call and not the connection state that keeps the
    // refresh away.
    Console_PrintNoRedraw("quiet\n");
    cl_conn.signon = SIGNON_STAGES;
    Console_Print("signed on\n");
    TestEngine_EndCapture();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(scr_disabled_for_loading, 0);

    // A dedicated server keeps no console text.
    cl_conn.state = CONN_DEDICATED;
    TestEngine_BeginCapture();
    Console_Print("dedicated\n");
    TestEngine_EndCapture();
    EXPECT_EQ(Line(0), "signed on");
}

TEST_F(ConsoleText, CommandsMoveTheKeys) {
    cl_conn.state = CONN_CONNECTED;
    // A time other than 0, so that its clearing by the toggle can be seen.
    console_state.notify_times[0] = 5;
    RunText("toggleconsole\n");
    EXPECT_EQ(key_dest, KEYDEST_CONSOLE);
    EXPECT_EQ(console_state.notify_times[0], 0);
    Str_CopyBounded(console_lines[console_edit_slot], "]typed", KEY_LINE_SIZE);
    console_cursor = 6;
    RunText("toggleconsole\n");
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    // Closing the console throws away the half-typed line and leaves the prompt with the cursor
    // just after it.
    EXPECT_STREQ(console_lines[console_edit_slot], "]");
    EXPECT_EQ(console_cursor, 1);

    cl_conn.state = CONN_DISCONNECTED;
    key_dest = KEYDEST_CONSOLE;
    RunText("toggleconsole\n"); // opens the main menu instead
    RunText("messagemode2\n");
    EXPECT_EQ(key_dest, KEYDEST_CHAT);
    EXPECT_EQ(chat_to_team, 1);
    RunText("messagemode\n");
    EXPECT_EQ(chat_to_team, 0);
    key_dest = KEYDEST_GAME;

    Console_AddText("something\n");
    RunText("clear\n");
    EXPECT_EQ(Line(0), "");

    // While disconnected, the print would call the refresh hook and add "inside refresh" to the
    // captured text, and the whole-string match below would fail.
    cl_conn.state = CONN_DEDICATED;
    std::string time = RunText("time\n");
    EXPECT_TRUE(std::regex_match(time, std::regex("[A-Z][a-z]+ [0-9]{2}, [0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M \n")))
        << time;
}

// ---------------------------------------------------------------------------------------------
// Files: "condump" and the "-condebug" log

class ConsoleFiles : public ConsoleText {
protected:
    void SetUp() override {
        ConsoleText::SetUp();
        saved_gamedir_ = com_gamedir;
        Str_CopyBounded(com_gamedir, dir_.path().c_str(), sizeof(com_gamedir));
    }
    void TearDown() override {
        // Logging stops before the temporary directory goes away, so later prints do not try to
        // write there.
        console_state.log_enabled = 0;
        Str_CopyBounded(com_gamedir, saved_gamedir_.c_str(), sizeof(com_gamedir));
        // Static, so the pointers stay valid after this function returns if the argument code
        // keeps them.
        static char program[] = "morvek-test";
        static char* original[] = {program};
        COM_SetupArgs(1, original);
        ConsoleText::TearDown();
    }
    std::string OpenLogWith(std::vector<std::string> words) {
        words.insert(words.begin(), "morvek-test");
        // The words live in members and not in locals for the same reason; args_ must not change
        // once pointers_ refers to its strings.
        args_ = words;
        pointers_.clear();
        for (auto& w : args_) pointers_.push_back(w.data());
        COM_SetupArgs(static_cast<int>(pointers_.size()), pointers_.data());
        TestEngine_BeginCapture();
        Console_OpenLog();
        return TestEngine_EndCapture();
    }
    TempDir dir_;
    std::string saved_gamedir_;
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
};

TEST_F(ConsoleFiles, DumpWritesPlainLinesFromTheFirstNonBlankOne) {
    Console_AddText("\x02" "coloured\n");
    Console_AddText("plain   \n\n");
    Console_AddText("last");
    std::string out = RunText("condump\n");
    EXPECT_EQ(out, "Dumped console text to " + dir_.path() + "/condump.txt.\n");
    // The colour bit and trailing blanks are removed, the empty line between texts is kept, and
    // the unfinished last line still gets a newline.
    EXPECT_EQ(dir_.Read("condump.txt"), "coloured\nplain\n\nlast\n");

    // Not for text a server put in the buffer.
    Cbuf_AddTextFrom("condump\n", CMD_SOURCE_REMOTE);
    // The earlier dump is deleted so that a new file would show the command had run.
    std::remove((dir_ / "condump.txt").c_str());
    EXPECT_EQ(RunAll(), "condump can only be used from the local console\n");
    EXPECT_FALSE(dir_.Exists("condump.txt"));

    dir_.Write("afile", "x");
    // A path below an ordinary file cannot be opened, whatever rights the test runs with.
    Str_CopyBounded(com_gamedir, (dir_ / "afile/sub").c_str(), sizeof(com_gamedir));
    EXPECT_EQ(RunText("condump\n"), "ERROR: couldn't open file.\n");
}

TEST_F(ConsoleFiles, LogNames) {
    std::string out = OpenLogWith({"-condebug"});
    EXPECT_STREQ(console_state.log_name, "kconsole.log");
    EXPECT_EQ(console_state.log_enabled, 1);
    EXPECT_EQ(out.rfind("Log file initialized.\n" + dir_.path() + "/kconsole.log\n", 0), 0u) << out;
    // The log starts with its own announcement, so the file and the captured output are the same
    // from the first byte.
    EXPECT_EQ(dir_.Read("kconsole.log"), out);

    // A word beginning with "+" is taken as the next option and not as a log name.
    OpenLogWith({"-condebug", "+map"});
    EXPECT_STREQ(console_state.log_name, "kconsole.log");
    OpenLogWith({"-condebug", "plain"});
    EXPECT_STREQ(console_state.log_name, "plain.log");

    OpenLogWith({"-condebug", "foo%d"});
    EXPECT_STREQ(console_state.log_name, "foo1.log");
    OpenLogWith({"-condebug", "foo%d"});
    // foo1.log exists by now, so the search for a free number goes on to 2 and leaves the first
    // file's text in place.
    EXPECT_STREQ(console_state.log_name, "foo2.log");
    EXPECT_EQ(dir_.Read("foo1.log").rfind("Log file initialized.\n", 0), 0u);

    // Only the first "%d" is replaced; the name is never a format.
    OpenLogWith({"-condebug", "a%s%n%d%d"});
    EXPECT_STREQ(console_state.log_name, "a%s%n1%d.log");
    EXPECT_TRUE(dir_.Exists("a%s%n1%d.log"));
}

TEST_F(ConsoleFiles, LogThatCannotBeCreatedIsSkipped) {
    Str_CopyBounded(com_gamedir, (dir_ / "missing").c_str(), sizeof(com_gamedir));
    std::string out = OpenLogWith({"-condebug", "run%d"});
    // A single message: a failure to create the file ends the attempt and does not move on to
    // run2.
    EXPECT_EQ(out, "Couldn't create log file run1.log\n");
    EXPECT_EQ(console_state.log_enabled, 0);

    dir_.Write("afile", "x");
    Str_CopyBounded(com_gamedir, (dir_ / "afile").c_str(), sizeof(com_gamedir));
    out = OpenLogWith({"-condebug", "run%d"});
    EXPECT_EQ(out, "Couldn't create log file run1.log\n");
}

TEST_F(ConsoleFiles, LogKeepsRawBytes) {
    OpenLogWith({"-condebug", "raw"});
    TestEngine_BeginCapture();
    // Control and high bytes have to reach the file unchanged, while "%s" is still replaced.
    Console_Print("\x01\x80\xff%s\n", "text");
    TestEngine_EndCapture();
    std::string log = dir_.Read("raw.log");
    EXPECT_NE(log.find("\x01\x80\xfftext\n"), std::string::npos);
}

} // namespace
