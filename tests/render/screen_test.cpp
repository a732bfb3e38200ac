// Screen layout: the view rectangle, the field of view, the centre print and the modal text
// inside the frame, the console slide, the loading plaque, the icons and the modal query.
#include <SDL2/SDL.h>

#include <cmath>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "core/model.h"
#include "core/wad.h"
#include "platform/events.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/draw.h"
#include "soft/screen_update.h"
#include "soft/view_geometry.h"
#include "tests/support/screen_fixture.h"

namespace {
using ::testing::ExitedWithCode;

// Swaps in a character sheet whose cells hold their own codes, so the tests read words off the
// frame through TextAt instead of comparing glyph shapes.
class ScreenLayoutTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        saved_font_ = draw_state.conchars;
        // Each character's cell is filled with its own code: the frame reads back as text.
        font_.assign(DRAW_CONCHARS_BYTES, 0);
        // The sheet is 128 pixels wide with 16 characters of 8 x 8 to a row, so 'a' (97) is in row
        // 6, column 1, and starts at byte 6 * 1024 + 8 = 6152. Code 0 stays blank because TextAt
        // takes a zero pixel for empty background.
        for (int code = 1; code < 256; code++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) font_[static_cast<size_t>((code >> 4) * 1024 + y * 128 + (code & 15) * 8 + x)] = static_cast<uint8_t>(code);
        draw_state.conchars = font_.data();
    }
    void TearDown() override {
        // The shared pointer goes back before font_ is freed with the fixture, or it would be left
        // pointing at released memory.
        draw_state.conchars = saved_font_;
        ScreenTest::TearDown();
    }

    // The characters drawn on the row, and the column the first one starts at.
    std::string TextAt(int y, int* first_x = nullptr) {
        std::string text;
        // One scan line is enough, since a cell has the same value throughout. A zero pixel moves
        // on by one column and a character by its full 8, so "one" at column 148 is read at 148,
        // 156 and 164. On an empty row first_x keeps its old value.
        for (int x = 0; x < width_;) {
            uint8_t v = Pixel(x, y);
            if (!v) {
                x++;
                continue;
            }
            if (text.empty() && first_x) *first_x = x;
            text += static_cast<char>(v);
            x += 8;
        }
        return text;
    }

    std::vector<uint8_t> font_;
    uint8_t* saved_font_ = nullptr;
};

TEST_F(ScreenLayoutTest, TheViewRectangleFollowsTheViewSize) {
    // The size is a percentage of the frame: 55 on 321 x 201 gives a width of 176.55, cut to 176,
    // and a height of 110.55, cut to 110, centred in the 153 lines above the status bar at (153 -
    // 110) / 2 = 21. At 10 on 640 the width would be 64, so the least width of 96 applies and
    // brings the height to 72. The intermission case fills the frame in spite of its size and
    // status lines.
    struct Case {
        float viewsize;
        int width, height, lines, intermission;
        view_rect_t expect;
    } cases[] = {
        {30, 320, 240, 48, 0, {112, 60, 96, 72}},   {100, 320, 200, 48, 0, {0, 0, 320, 152}},
        {120, 320, 200, 0, 0, {0, 0, 320, 200}},    {50, 640, 480, 24, 0, {160, 108, 320, 240}},
        {10, 640, 480, 48, 0, {272, 180, 96, 72}},  {55, 321, 201, 48, 0, {72, 21, 176, 110}},
        {30, 320, 200, 48, 1, {0, 0, 320, 200}},
    };
    for (const Case& c : cases) {
        Cvar_SetFloat("viewsize", c.viewsize);
        cl.intermission = c.intermission;
        view_rect_t r = R_ComputeViewRect(view_rect_t{0, 0, c.width, c.height, nullptr}, c.lines);
        std::string what = std::to_string(c.viewsize) + " on " + std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(r.x, c.expect.x) << what;
        EXPECT_EQ(r.y, c.expect.y) << what;
        EXPECT_EQ(r.width, c.expect.width) << what;
        EXPECT_EQ(r.height, c.expect.height) << what;
    }
}

TEST_F(ScreenLayoutTest, ViewRecomputationClampsTheSettingsAndPicksTheStatusLines) {
    // The limits are 30 to 120 for viewsize and 10 to 170 for fov, and the clamped values are
    // written back to the settings. The status lines go by the size: 48 at 109, 24 at 110, none at
    // 120.
    struct Case {
        const char *viewsize, *fov, *clamped_viewsize, *clamped_fov;
        int lines;
    } cases[] = {
        {"150", "5", "120", "10", 0}, {"110", "90", "110", "90", 24}, {"109", "200", "109", "170", 48},
        {"10", "90", "30", "90", 48},
    };
    for (const Case& c : cases) {
        Cvar_Set("viewsize", c.viewsize);
        Cvar_Set("fov", c.fov);
        SCR_ComputeRefdef();
        EXPECT_STREQ(Cvar_StringOf("viewsize"), c.clamped_viewsize);
        EXPECT_STREQ(Cvar_StringOf("fov"), c.clamped_fov);
        EXPECT_EQ(scr_sbar_lines, c.lines) << c.viewsize;
        EXPECT_EQ(r_viewdef.horizontal_fov, Cvar_ValueOf("fov"));
        EXPECT_TRUE(std::isfinite(r_viewdef.vertical_fov));
        EXPECT_EQ(r_viewdef.view_rect.width, scr_view_rect.width);
    }
    // 90 degrees across 320 x 200 shows atan(200 / 320) x 2 upwards.
    EXPECT_NEAR(SCR_ComputeFovY(90, 320, 200), 2 * std::atan(200.0 / 320.0) * 180 / 3.14159265, 1e-3);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. NaN
    // has a case of its own because it fails every ordered comparison and would slip past a check
    // written as "below or above the limits".
    EXPECT_EXIT(SCR_ComputeFovY(0.5f, 320, 200), ExitedWithCode(1), "Bad fov: 0.500000");
    EXPECT_EXIT(SCR_ComputeFovY(179.5f, 320, 200), ExitedWithCode(1), "Bad fov");
    EXPECT_EXIT(SCR_ComputeFovY(NAN, 320, 200), ExitedWithCode(1), "Bad fov");
}

TEST_F(ScreenLayoutTest, TheCentrePrintStandsWhereItsLineCountPutsIt) {
    key_dest = KEYDEST_GAME;
    struct Case {
        const char* text;
        int first_row;
    } cases[] = {{"a\nb\nc\nd\ne", 48}, {"a\nb\nc\nd", 70}, {"one", 70}};
    for (const Case& c : cases) {
        // Each text needs a blank frame: the five-line one covers rows 48 to 87, and its remains
        // would fail the next case's check that row 62 is empty.
        UseFrame(320, 200);
        SCR_SetCenterMessage(c.text);
        SCR_DrawCenterMessage();
        int x = -1;
        EXPECT_EQ(TextAt(c.first_row, &x), std::string(c.text).substr(0, std::string(c.text).find('\n')));
        EXPECT_EQ(x, (320 - 8 * static_cast<int>(TextAt(c.first_row).size())) / 2);
        EXPECT_EQ(TextAt(c.first_row - 8), "");
    }
    UseFrame(320, 200);
    // The 42 characters break after 40, the width of the frame, and the rest is centred on its own
    // row: (320 - 16) / 2 = 152.
    SCR_SetCenterMessage((std::string(40, 'x') + "yz").c_str());
    SCR_DrawCenterMessage();
    int x = -1;
    EXPECT_EQ(TextAt(70, &x), std::string(40, 'x'));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(TextAt(78, &x), "yz");
    EXPECT_EQ(x, 152);
}

TEST_F(ScreenLayoutTest, LongCentreTextsStayInsideTheFrame) {
    key_dest = KEYDEST_GAME;
    // The texts press on different limits: 1023 line breaks run far below the frame, 1023 letters
    // have to wrap, and 2000 letters are more than the message keeps, while the modal query gets a
    // pointer to the uncut text.
    for (const std::string& text : {std::string(1023, '\n'), std::string(1023, 'w'), std::string(2000, 'q')}) {
        UseFrame(320, 200);
        SCR_SetCenterMessage(text.c_str());
        SCR_DrawCenterMessage();
        EXPECT_TRUE(GuardIntact());
        scr_drawing_query = 0;
        scr_query_text = text.c_str();
        SCR_DrawModalText();
        EXPECT_TRUE(GuardIntact());
        SCR_EraseCenterMessage();
        EXPECT_TRUE(GuardIntact());
    }
    EXPECT_EQ(std::string(scr_center_text).size(), 1023u);
    UseFrame(320, 200);
    SCR_DrawCenterMessage();
    // The text has no line breaks, so it starts at row 70 like a single line although it wraps.
    // Its sixteenth row covers 190 to 197; the next would end at 205, past the 200 rows of the
    // frame, and is left out.
    EXPECT_EQ(TextAt(197), std::string(40, 'q')) << "the last whole row is drawn";
    EXPECT_EQ(TextAt(198), "");
}

TEST_F(ScreenLayoutTest, TheCentrePrintShowsOnlyInTheGameAndForItsTime) {
    SCR_SetCenterMessage("hidden");
    key_dest = KEYDEST_CONSOLE;
    SCR_DrawCenterMessage();
    EXPECT_EQ(TextAt(70), "");
    key_dest = KEYDEST_GAME;
    // The frame takes 0.1 seconds from the 0.05 left, so the message has run out before it would
    // be drawn.
    scr_center_time_left = 0.05f;
    host_frame_delta = 0.1;
    SCR_DrawCenterMessage();
    EXPECT_EQ(TextAt(70), "");
    // During an intermission the text types itself out at scr_printspeed characters a second.
    cl.intermission = INTERMISSION_FINALE;
    // The clock is set before the message because typing counts from the moment the message is
    // set. Half a second later four letters show, which makes 8 a second.
    cl.time = 10;
    SCR_SetCenterMessage("typed out");
    cl.time = 10.5;
    SCR_DrawCenterMessage();
    EXPECT_EQ(TextAt(70), "type");
}

TEST_F(ScreenLayoutTest, TheConsoleSlidesByItsSpeedAndTheTimeScale) {
    int world = 0;
    // The address of an int serves as a level that is merely present; nothing may read a model
    // through it.
    cl.world = reinterpret_cast<model_rec_t*>(&world);
    cl_conn.signon = SIGNON_STAGES;
    key_dest = KEYDEST_CONSOLE;
    scr_con_current = 0;
    SCR_PositionConsole();
    EXPECT_EQ(scr_con_current, 100) << "99999 a second reaches the target in one frame";

    Cvar_Set("scr_conspeed", "100");
    key_dest = KEYDEST_GAME;
    host_frame_delta = 0.1;
    SCR_PositionConsole();
    EXPECT_FLOAT_EQ(scr_con_current, 90);
    // At 100 a second a frame of 0.1 seconds moves the console by 10, from 100 to 90; halving the
    // time scale doubles that to 20 and gives 70.
    host_timescale.number = 0.5f;
    SCR_PositionConsole();
    host_timescale.number = 0;
    EXPECT_FLOAT_EQ(scr_con_current, 70) << "half the time scale, twice the step";
    EXPECT_EQ(scr_console_forced_up, 0);

    // Without a level the console covers the whole frame at once, though the game has the keys and
    // the speed would allow a step of just 10.
    cl.world = nullptr;
    SCR_PositionConsole();
    EXPECT_EQ(scr_console_forced_up, 1);
    EXPECT_EQ(scr_con_current, 200);
}

TEST_F(ScreenLayoutTest, TheLoadingPlaqueFreezesTheScreenOnlyInAGame) {
    SCR_StartLoadingPlaque();
    EXPECT_EQ(scr_disabled_for_loading, 0) << "not connected";

    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = SIGNON_STAGES;
    // A game without a level loaded: only the 2D layers are drawn.
    screen_update_io.render_scene = [] {};
    // Both values start above zero so that the checks below can tell that starting the plaque
    // clears them.
    scr_con_current = 50;
    scr_center_time_left = 3;
    bool plaque_drawn = false;
    // The hook's lambda captures nothing, so it reaches the local flag through a static pointer.
    // It notes whether the plaque flag was up while drawing, as the flag is down again by the time
    // the call returns.
    static bool* seen;
    seen = &plaque_drawn;
    screen_update_io.loading_plaque = [] { *seen = scr_drawing_loading_plaque != 0; };
    SCR_StartLoadingPlaque();
    EXPECT_TRUE(plaque_drawn);
    EXPECT_EQ(scr_drawing_loading_plaque, 0);
    EXPECT_EQ(scr_disabled_for_loading, 1);
    EXPECT_EQ(scr_disabled_time, host_elapsed_time);
    EXPECT_EQ(scr_con_current, 0);
    EXPECT_EQ(scr_center_time_left, 0);
    SCR_StopLoadingPlaque();
    EXPECT_EQ(scr_disabled_for_loading, 0);
    EXPECT_EQ(scr_full_update, 0);
}

TEST_F(ScreenLayoutTest, TheTurtleAndTheNetIconWaitForTheirCause) {
    UseFrame(320, 200);
    SCR_ComputeRefdef();
    auto* turtle = Draw_PicFromWadLump("turtle");
    auto* net = Draw_PicFromWadLump("net");
    // Compares the whole picture with the frame, row by row from the top edge at column x; one
    // differing pixel is enough to say it is not drawn.
    auto drawn = [&](pic_header_t* pic, int x) {
        for (int i = 0; i < pic->width * pic->height; i++) {
            if (Pixel(x + i % pic->width, i / pic->width) != pic->data[i]) return false;
        }
        return true;
    };
    Cvar_Set("showturtle", "1");
    host_frame_delta = 0.1;
    SCR_DrawTurtleIcon();
    SCR_DrawTurtleIcon();
    EXPECT_FALSE(drawn(turtle, 0));
    SCR_DrawTurtleIcon();
    EXPECT_TRUE(drawn(turtle, 0)) << "the third slow frame in a row";

    // The icon's threshold lies between the two silences of 0.2 and 0.4 seconds, both far enough
    // from it for the rounding to float not to matter.
    cl.last_message_time = static_cast<float>(host_elapsed_time - 0.2);
    SCR_DrawNetIcon();
    EXPECT_FALSE(drawn(net, 64));
    cl.last_message_time = static_cast<float>(host_elapsed_time - 0.4);
    SCR_DrawNetIcon();
    EXPECT_TRUE(drawn(net, 64));
}

// Adds the SDL event queue that the query takes its keys from. A failed ASSERT in SetUp skips the
// test body, but TearDown still runs.
class ModalQueryTest : public ScreenLayoutTest {
protected:
    void SetUp() override {
        ScreenLayoutTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ScreenLayoutTest::TearDown();
    }
    static void PushKey(SDL_Scancode code) {
        // Queues the release along with the press, so no key is left held down. SDL_PushEvent
        // copies the event, which lets it live on the stack.
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = code;
            SDL_PushEvent(&e);
        }
    }
};

TEST_F(ModalQueryTest, AnswersComeFromTheNextKeyAndNoOneAnswersAHeadlessDisplay) {
    struct Case {
        SDL_Scancode key; // SDL_SCANCODE_UNKNOWN: no key
        bool quit;
        bool answer;
    } cases[] = {
        {SDL_SCANCODE_Y, false, true},      {SDL_SCANCODE_N, false, false}, {SDL_SCANCODE_ESCAPE, false, false},
        {SDL_SCANCODE_UNKNOWN, false, false}, {SDL_SCANCODE_UNKNOWN, true, false},
    };
    for (const Case& c : cases) {
        // The stale 'y' would turn the cases that expect false into true if the query did not wait
        // for a new key.
        last_key_pressed = 'y'; // an earlier key answers nothing
        if (c.key != SDL_SCANCODE_UNKNOWN) PushKey(c.key);
        Events_SetQuitRequested(c.quit);
        EXPECT_EQ(SCR_ModalQuery("Sure? y/n\n", 0), c.answer) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(Events_QuitRequested(), c.quit) << "a quit request stays for the main loop";
        // The query leaves the quit request standing, so it is cleared here, and the queue below,
        // to keep one case from answering the next.
        Events_SetQuitRequested(false);
        EXPECT_GE(key_grab_count, 0) << "the next key is not swallowed";
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // In the dedicated state the query returns true without a key, unlike the case above where no
    // key means no.
    cl_conn.state = CONN_DEDICATED;
    EXPECT_TRUE(SCR_ModalQuery("Sure?", 0));
}
} // namespace
