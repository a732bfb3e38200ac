// The video layer on the SDL kit with SDL's dummy driver: what the window surface shows, the
// window messages from SDL's events, and the disk icon on a tall frame.
#include <SDL2/SDL.h>

#include <vector>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/host_cmd.h"
#include "platform/events.h"
#include "platform/video_kit.h"
#include "render/renderer.h"
#include "soft/draw.h"
#include "soft/video.h"
#include "tests/support/screen_fixture.h"

namespace {
// Returns the text waiting in the command buffer without running it. The array has one byte more
// than CBUF_SIZE, so a full buffer still fits with its terminator.
std::string Pending() {
    char text[CBUF_SIZE + 1];
    Cbuf_CopyPending(text, sizeof(text));
    return text;
}

// Starts the whole video layer on a real SDL window for each test, so the tests can compare the
// frame in vid.buffer with the pixels SDL holds. Every test starts in the windowed mode that
// "-window" selects.
class SdlVideoTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The sound system, which the video start-up starts, is not what these tests are about.
        SetArgs({"-window", "-nosound"});
        // The arguments have to be set before this call, because the start-up picks its mode from
        // them.
        VID_Init(host_palette);
        ASSERT_NE(VideoKit_SdlWindow(), nullptr);
    }
    void TearDown() override {
        // The display goes first, while SDL's video subsystem is still up; quitting that subsystem
        // comes last because the window belongs to it.
        VID_ShutdownDisplay();
        ScreenTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Neighbours differ by 3 across and 5 down, so a frame shown one pixel off is noticed. The sum
    // wraps at 256: x 100, y 10 gives 350, stored as 94.
    static uint8_t Pattern(int x, int y) { return static_cast<uint8_t>(x * 3 + y * 5); }

    void FillFrame() {
        // Rows start row_stride bytes apart, which need not equal the width. The buffer must
        // exist, as it does in the windowed modes without a lock.
        for (int y = 0; y < vid.height; y++)
            for (int x = 0; x < vid.width; x++) vid.buffer[y * vid.row_stride + x] = Pattern(x, y);
    }

    // Whether every surface pixel shows the palette colour of the frame pixel under it.
    ::testing::AssertionResult SurfaceShowsFrame(int scale, const uint8_t* palette) {
        // Fetched anew on each call, since SDL makes a window's old surface invalid when the
        // window changes size.
        SDL_Surface* s = SDL_GetWindowSurface(VideoKit_SdlWindow());
        if (!s) return ::testing::AssertionFailure() << "no surface";
        // With the size checked first, x / scale and y / scale below cannot leave the frame.
        if (s->w != vid.width * scale || s->h != vid.height * scale)
            return ::testing::AssertionFailure() << "surface " << s->w << "x" << s->h;
        for (int y = 0; y < s->h; y++) {
            for (int x = 0; x < s->w; x++) {
                uint32_t pixel = 0;
                // A pixel may be narrower than four bytes, so just its own bytes are copied over a
                // zeroed value. Rows are stepped by pitch, which can be larger than the width
                // times the pixel size.
                std::memcpy(&pixel, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                            s->format->BytesPerPixel);
                uint8_t r, g, b;
                SDL_GetRGB(pixel, s->format, &r, &g, &b);
                // Each frame pixel covers a square of scale by scale surface pixels: at scale 2,
                // surface pixel 5,3 comes from frame pixel 2,1.
                uint8_t v = vid.buffer[(y / scale) * vid.row_stride + x / scale];
                if (r != palette[v * 3] || g != palette[v * 3 + 1] || b != palette[v * 3 + 2])
                    return ::testing::AssertionFailure() << "at " << x << "," << y << " index " << int(v);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // SDL copies the event into its queue, so the address of the parameter is enough.
    // SDL_PushEvent returns 1 only when the event was queued; 0 means that a filter dropped it.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    static void Dispatch() { Events_DispatchWindowMessages(); }
};

TEST_F(SdlVideoTest, TheWindowShowsThePaletteColoursOfTheFrame) {
    // This mode draws 320 columns into a 640-wide window, hence the scale of 2 in the first check
    // and 1 after the change to mode 0.
    ASSERT_EQ(vid_layer.current_mode, 1) << "-window starts in the stretched 640x480 window";
    ASSERT_EQ(vid.width, 320);
    FillFrame();
    view_rect_t whole{0, 0, vid.width, vid.height, nullptr};
    VID_Present(&whole);
    EXPECT_TRUE(SurfaceShowsFrame(2, host_palette));

    ASSERT_TRUE(VID_SetMode(0, host_palette));
    // The pattern is drawn again because the mode change may have replaced or cleared the buffer.
    FillFrame();
    VID_Present(&whole);
    EXPECT_TRUE(SurfaceShowsFrame(1, host_palette));
}

TEST_F(SdlVideoTest, APaletteChangeShowsTheWholeFrameAgain) {
    FillFrame();
    view_rect_t whole{0, 0, vid.width, vid.height, nullptr};
    VID_Present(&whole);
    std::vector<uint8_t> other(768);
    // 255 - v never equals v for a whole number, so every component of every colour changes and no
    // stale pixel can pass the check.
    for (int i = 0; i < 768; i++) other[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - host_palette[i]);
    VID_ApplyPalette(other.data());
    // Just four pixels are asked for, yet the check below covers the whole surface: the palette
    // change has to widen this present to the full frame.
    view_rect_t corner{0, 0, 2, 2, nullptr};
    VID_Present(&corner);
    EXPECT_TRUE(SurfaceShowsFrame(2, other.data()));
    VID_ApplyPalette(host_palette);
}

TEST_F(SdlVideoTest, SdlEventsBecomeWindowMessages) {
    // Keys have to reach the game for their bindings to run; an open console or menu would take
    // them.
    key_dest = KEYDEST_GAME;
    scr_console_forced_up = 0;
    Key_AssignCommand(K_MWHEELUP, "echo up");
    Key_AssignCommand(K_MWHEELDOWN, "echo down");
    Key_AssignCommand('a', "echo a");
    struct Case {
        int y;
        Uint32 direction;
        const char* runs;
    } wheels[] = {{1, SDL_MOUSEWHEEL_NORMAL, "echo up\n"},
                  {-1, SDL_MOUSEWHEEL_NORMAL, "echo down\n"},
                  {0, SDL_MOUSEWHEEL_NORMAL, ""},
                  {1, SDL_MOUSEWHEEL_FLIPPED, "echo down\n"}};
    // The sign of y picks the key and a flipped direction reverses it, so 1 flipped runs the
    // "down" command. A y of 0 runs nothing. The buffer is cleared after each case so that the
    // next one sees its own command alone.
    for (const Case& c : wheels) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = c.y;
        e.wheel.direction = c.direction;
        Push(e);
        Dispatch();
        EXPECT_EQ(Pending(), c.runs) << c.y;
        Cbuf_Clear();
    }

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    // Only the scancode is filled in and the key symbol stays 0, so the translation to 'a' has to
    // work from the scancode. No key-up follows: the key is still down when the focus is lost
    // below.
    key.key.keysym.scancode = SDL_SCANCODE_A;
    Push(key);
    Dispatch();
    EXPECT_EQ(Pending(), "echo a\n");
    Cbuf_Clear();

    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = SDL_GetWindowID(VideoKit_SdlWindow());
    Push(focus);
    Dispatch();
    EXPECT_EQ(VID_IsAppActive(), 0);
    EXPECT_EQ(key_down[int{'a'}], 0) << "the keys are let go";
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Push(focus);
    Dispatch();
    EXPECT_EQ(VID_IsAppActive(), 1);

    // SDL's own quit is no quit while the window is there; closing the window is.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    // The event is first seen as pending and then dispatched as the held one, which reports its
    // kind.
    ASSERT_TRUE(Events_Pending());
    EXPECT_EQ(Events_DispatchHeld(), EVENT_OTHER);
    EXPECT_FALSE(Events_QuitRequested());
    // At 0 the close sets the quit request without asking. Both the variable and the request are
    // globals, so they are put back at the end for the tests that follow.
    cl_confirmquit.number = 0;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(VideoKit_SdlWindow());
    Push(close);
    Dispatch();
    EXPECT_TRUE(Events_QuitRequested());
    Events_SetQuitRequested(false);
    cl_confirmquit.number = 1;
}

TEST_F(SdlVideoTest, TheClipboardKeepsTheCharactersOfTheConsoleFont) {
    // The two UTF-8 bytes of the accented letter become the single byte E9, while the euro sign
    // and the four-byte emoji have no such byte and are dropped. The literal is split before the 5
    // because a hex escape would otherwise take that digit in.
    ASSERT_EQ(SDL_SetClipboardText("caf\xC3\xA9 \xE2\x82\xAC" "5 \xF0\x9F\x98\x80!"), 0);
    EXPECT_EQ(Events_ClipboardText(), "caf\xE9 5 !");
}

TEST_F(SdlVideoTest, OnATallFrameTheDiskIconTakesAndRestoresFortyEightRows) {
    // Mode 2 takes its size from these variables, so they must be set before the mode is.
    Cvar_Set("vid_config_x", "320");
    Cvar_Set("vid_config_y", "400");
    Cvar_Set("vid_stretch_by_2", "0");
    ASSERT_TRUE(VID_SetMode(2, host_palette));
    ASSERT_EQ(vid.height, 400);
    ASSERT_GT(vid.aspect, 1.5f);
    // One value everywhere makes any pixel that the icon fails to give back stand out.
    std::fill(vid.buffer, vid.buffer + vid.row_stride * vid.height, 7);
    Draw_ShowDiskIcon();
    const uint8_t* disc = draw_state.disc->data;
    // The 24x24 icon sits against the right edge, at column 320 - 24 = 296. Each of its rows is
    // drawn twice to suit the tall frame, so frame rows 4 and 5 both show icon row 2.
    for (int row = 0; row < 48; row++)
        for (int x = 0; x < 24; x++) ASSERT_EQ(vid.buffer[row * vid.row_stride + 296 + x], disc[(row / 2) * 24 + x]);
    // The first row below the icon must be untouched.
    EXPECT_EQ(vid.buffer[48 * vid.row_stride + 296], 7);
    Draw_HideDiskIcon();
    EXPECT_TRUE(std::all_of(vid.buffer, vid.buffer + vid.row_stride * vid.height, [](uint8_t v) { return v == 7; }));
}
} // namespace
