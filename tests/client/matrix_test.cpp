// The "matrix" overlay: its layout from the screen size, its clock and end, the crosshair it
// hides and gives back, and the cells it draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/matrix.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "render/renderer.h"
#include "tests/client/client_fixture.h"

namespace {

// The clock advances once every third screen update.
constexpr int kUpdatesPerStep = 3;

// Returns the registered crosshair variable, registering a local record first if the name is still
// unknown. The record is static because its address is handed to the registration and has to
// outlive the one test that happened to need it first.
cvar_rec_t* Crosshair() {
    static cvar_rec_t own = CVAR("crosshair", "1", 1);
    if (!Cvar_Lookup("crosshair")) Cvar_RegisterVariable(&own, nullptr);
    return Cvar_Lookup("crosshair");
}

struct drawn_char_t {
    int x, y, code;
};

class Matrix : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        matrix_frame = 0;
        matrix_tick = 0;
        key_dest = KEYDEST_GAME;
        Cvar_Set("crosshair", "1");
        UseScreen(320, 200);
        // The callback captures this test object, so TearDown has to clear it before the object
        // goes away; otherwise a later draw would push into a destroyed vector.
        double_draw_char = [this](int x, int y, int code) { drawn_.push_back({x, y, code}); };
    }
    void TearDown() override {
        double_draw_char = nullptr;
        matrix_frame = 0;
        ClientTest::TearDown();
    }
    void UseScreen(int width, int height) {
        Crosshair();
        vid.width = width;
        vid.height = height;
    }
    // One screen update; what it drew.
    std::vector<drawn_char_t> Update() {
        drawn_.clear();
        Matrix_Draw();
        return drawn_;
    }
    // Updates until the clock reaches t (the clock starts at 1 with the tick at 0).
    void RunToClock(int t) {
        while (matrix_frame < t) Update();
    }
    std::vector<drawn_char_t> drawn_;
};

TEST_F(Matrix, AtThreeHundredAndTwentyByTwoHundredTheLayoutAndTheRunAreFixed) {
    Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
    EXPECT_EQ(matrix_frame, 1);
    // Cells are 8 pixels wide and high: 320 / 8 is 40, less 2 gives 38 columns, and 200 / 8 is 25,
    // less 5 gives 20 rows.
    EXPECT_EQ(matrix_columns, 38);
    EXPECT_EQ(matrix_rows, 20);
    ASSERT_EQ(matrix_stream_count, 108);
    for (int i = 0; i < 108; i++) {
        SCOPED_TRACE(i);
        const matrix_stream_t& s = matrix_streams[static_cast<size_t>(i)];
        EXPECT_EQ(s.closing, i >= 100);
        if (s.closing) {
            // The closing streams stand three columns apart around the middle column, 38 / 2 = 19:
            // stream 100 gets 3 * -8 + 32 = 8 and stream 107 gets 3 * -1 + 32 = 29.
            EXPECT_EQ(s.column, 3 * (i - 108) + 19 + 13);
            EXPECT_EQ(s.row + s.length, 10); // every closing stream ends at the middle row
            EXPECT_GE(s.start_frame, 100);
            EXPECT_LT(s.start_frame, 132);
        } else {
            EXPECT_LT(s.column, 38);
            EXPECT_LE(s.row + s.length, 20);
            EXPECT_GE(s.length, 6);
        }
        // Seeds stay within 1..8190, the nonzero residues of 8191. A zero seed would stay zero
        // under every multiplication, so its stream would never vary.
        EXPECT_GE(s.seed, 1);
        EXPECT_LE(s.seed, 8190);
    }
    EXPECT_FLOAT_EQ(Crosshair()->number, 0);
    EXPECT_STREQ(Crosshair()->text, "1"); // the text is left alone

    // 251 clock steps of three updates each draw; the next update ends the run.
    int updates = 0;
    // A frame of 0 means that no run is active. The cap of 10000 turns a run that never ends into
    // a failed count below instead of a hang.
    while (matrix_frame != 0 && updates < 10000) {
        Update();
        updates++;
        if (matrix_frame != 0) {
            EXPECT_FLOAT_EQ(Crosshair()->number, 0);
        }
    }
    EXPECT_EQ(updates, 251 * kUpdatesPerStep + 1);
    EXPECT_TRUE(drawn_.empty());
    // Only the number was zeroed during the run, so giving the crosshair back means putting the
    // number back to 1; the text never changed.
    EXPECT_FLOAT_EQ(Crosshair()->number, 1);
    EXPECT_TRUE(Update().empty());
}

TEST_F(Matrix, NothingStartsWhileNotConnectedOrOnASmallScreen) {
    const struct {
        int width, height, state;
    } cases[] = {
        {320, 200, CONN_DISCONNECTED},
        {191, 200, CONN_CONNECTED}, // 21 columns: the closing columns would leave the grid
        {320, 160, CONN_CONNECTED}, // 15 rows
    };
    // Every pass sets both the screen and the connection state, since the first case leaves the
    // client disconnected and would otherwise make the two size cases pass for the wrong reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        UseScreen(c.width, c.height);
        cl_conn.state = c.state;
        Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
        EXPECT_EQ(matrix_frame, 0);
        EXPECT_FLOAT_EQ(Crosshair()->number, 1);
        EXPECT_TRUE(Update().empty());
    }
    // 192 / 8 - 2 is 22 columns with the middle at 11, so the closing columns run from 11 + 13 -
    // 24 = 0 to 11 + 13 - 3 = 21 and just fit. With 21 columns the first would be -1. The height
    // gives 168 / 8 - 5 = 16 rows.
    UseScreen(192, 168); // the smallest that starts
    cl_conn.state = CONN_CONNECTED;
    Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
    EXPECT_EQ(matrix_frame, 1);
}

TEST_F(Matrix, ARestartKeepsTheFirstSavedCrosshairAndTheConsoleGoesAway) {
    key_dest = KEYDEST_CONSOLE;
    Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
    EXPECT_NE(key_dest, KEYDEST_CONSOLE);
    RunToClock(20);
    // The second "matrix" must neither hide this 2 nor save it. The saved value belongs to the
    // first start, so the end of the run brings back 1 and the 2 is lost.
    Cvar_Set("crosshair", "2"); // set meanwhile
    Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
    EXPECT_EQ(matrix_frame, 1);
    EXPECT_FLOAT_EQ(Crosshair()->number, 2);
    while (matrix_frame != 0) Update();
    EXPECT_FLOAT_EQ(Crosshair()->number, 1); // the number before the first "matrix"
}

TEST_F(Matrix, TheGeneratorFoldEqualsTheModulus) {
    // Every seed from 1 to 8190 is tried with both multipliers. 8191 is 2^13 - 1, which is what
    // lets a fold of the high bits onto the low 13 replace the division; the 64-bit product keeps
    // the expected value free of overflow.
    for (int32_t m : {2187, 5794}) {
        for (int32_t s = 1; s <= 8190; s++) {
            int32_t expected = static_cast<int32_t>((static_cast<int64_t>(s) * m) % 8191);
            ASSERT_EQ(Matrix_StepGenerator(s, m), expected) << s << " x " << m;
        }
    }
}

// Each cell as one character: '.' empty, '0'..'9' the newest cells, 'a'..'j' characters 18..27,
// 'A'..'J' the alternate digits 176..185; any other code is listed after the rows.
std::string GridDump() {
    // Codes outside the known ranges show as '*' in the rows and are spelled out with their
    // position in the second stream, so a wrong code can be told from a wrong place.
    std::ostringstream rows, others;
    for (int r = 0; r < matrix_rows; r++) {
        for (int c = 0; c < matrix_columns; c++) {
            int code = matrix_grid[static_cast<size_t>(r * matrix_columns + c)];
            char shown = '*';
            if (code == 0)
                shown = '.';
            else if (code >= 48 && code <= 57)
                shown = static_cast<char>('0' + code - 48);
            else if (code >= 18 && code <= 27)
                shown = static_cast<char>('a' + code - 18);
            else if (code >= 176 && code <= 185)
                shown = static_cast<char>('A' + code - 176);
            else
                others << "cell " << c << "," << r << " code " << code << "\n";
            rows << shown;
        }
        rows << "\n";
    }
    return rows.str() + others.str();
}

TEST_F(Matrix, ASeededRunDrawsTheReviewedGrid) {
    // The seed has to come before the command, because starting the overlay is what draws the
    // random streams.
    COM_SeedRand(1234);
    Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
    std::string dump;
    // 251 is the last clock value of a run. A larger one would never be reached, as the frame
    // falls back to 0 and RunToClock would keep looping.
    for (int t : {40, 150, 251}) {
        RunToClock(t);
        dump += "clock " + std::to_string(t) + "\n" + GridDump();
    }
    std::string path = std::string(MORVEK_SOURCE_DIR) + "/tests/client/golden/matrix_320x200_seed1234.txt";
    // With this variable set the test rewrites the golden file and returns without comparing
    // anything.
    if (std::getenv("MORVEK_UPDATE_GOLDEN")) {
        std::ofstream(path) << dump;
        return;
    }
    // If the file cannot be opened, the golden text stays empty and the comparison fails, so a
    // missing file does not pass unnoticed.
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(dump, golden.str());

    // What is drawn is the grid, row by row, 8 pixels a cell and one cell in from the left.
    std::vector<drawn_char_t> drawn = Update();
    // The expected list is built after the update, from the grid as that update left it, and in
    // the same row order as the drawing.
    std::vector<drawn_char_t> expected;
    for (int r = 0; r < matrix_rows; r++)
        for (int c = 0; c < matrix_columns; c++)
            if (int code = matrix_grid[static_cast<size_t>(r * matrix_columns + c)]) expected.push_back({8 + 8 * c, 8 * r, code});
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); i++) {
        EXPECT_EQ(drawn[i].x, expected[i].x);
        EXPECT_EQ(drawn[i].y, expected[i].y);
        EXPECT_EQ(drawn[i].code, expected[i].code);
    }
}

TEST_F(Matrix, EveryCellDrawnLiesOnTheScreenAtAnySize) {
    // At width 1000 there are 7 closing streams, not 8: 125 cells at 2.5 streams each make 312.5,
    // so the first 313 of the 320 are ordinary.
    const struct {
        int width, height, columns, rows, streams, closing;
    } cases[] = {
        {1920, 1080, 238, 130, 608, 8},
        {1600, 1200, 198, 145, 508, 8},
        {1000, 600, 123, 70, 320, 7},
        {192, 168, 22, 16, 68, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 10000 + c.height);
        UseScreen(c.width, c.height);
        matrix_frame = 0;
        Cmd_RunString("matrix", CMD_SOURCE_LOCAL);
        ASSERT_EQ(matrix_frame, 1);
        EXPECT_EQ(matrix_columns, c.columns);
        EXPECT_EQ(matrix_rows, c.rows);
        ASSERT_EQ(matrix_stream_count, c.streams);
        int closing = 0;
        for (const auto& s : matrix_streams) closing += s.closing;
        EXPECT_EQ(closing, c.closing);
        EXPECT_TRUE(matrix_streams.back().closing);
        size_t most = 0;
        // Results are gathered in one flag, since an expectation per cell over a whole run would
        // flood the output on failure.
        bool inside = true;
        while (matrix_frame != 0) {
            std::vector<drawn_char_t> drawn = Update();
            most = std::max(most, drawn.size());
            for (const auto& d : drawn)
                inside = inside && d.x >= 0 && d.y >= 0 && d.x + 8 <= c.width && d.y + 8 <= c.height;
        }
        EXPECT_TRUE(inside);
        EXPECT_GT(most, static_cast<size_t>(c.streams)); // the overlay really filled the screen
    }
}

} // namespace
