/*
 * Puts the globals behind the 2D screen into one known state before each test and clears them
 * afterwards. A bring-up that runs once loads the graphics and registers the variables; each
 * set-up then resets client, key, screen and video state, mounts a private game directory and
 * publishes a frame held in the test's own vector. The helpers run commands with their output
 * captured and read back console text or pixels. Tear-down has to drop what points into the test's
 * frame, as that memory goes with the fixture.
 */
#include "tests/support/screen_fixture.h"

#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/wad.h"
#include "platform/events.h"
#include "platform/video_kit.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "soft/draw.h"
#include "soft/screen_update.h"
#include "soft/video.h"
#include "tests/support/sample.h"

namespace {
// The update hooks as the bring-up found them, put back for each test so that one test's
// replacements do not reach the next.
screen_update_io_t saved_io;
// The client's state before the test: printing refreshes the screen unless it is dedicated, and
// the next test's search path must come up before anything draws.
int saved_conn_state;

// Mounts the shared sample only for as long as the loads need it. The path is shut down at the
// end, so that the set-up of each test can mount its own copy.
void ScreenOnce() {
    static bool done;
    if (done) return;
    done = true;
    saved_io = screen_update_io;
    cl_conn.state = CONN_DISCONNECTED;
    host_params.basedir = MORVEK_SAMPLE_DIR;
    host_params.cachedir = nullptr;
    COM_SetupSearchPath();
    W_LoadWadFile("gfx.wad");
    host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
    host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
    Draw_Setup();
    Key_Setup();
    Console_Setup();
    SCR_Setup();
    M_SetupMenus();
    VID_RegisterVariables();
    COM_ShutdownSearchPath();
}

// The contexts go before the window, and both through the kit that is current, before the SDL kit
// is put back. A test that installs its own kit must therefore keep it alive until TearDown has
// run.
void ResetVideoLayer() {
    video_layer_t& L = vid_layer;
    for (kit_context_t** c : {&L.window_ctx, &L.memory_ctx, &L.display_ctx, &L.back_buffer}) {
        if (*c) video_kit->destroy_context(*c);
        *c = nullptr;
    }
    if (video_kit->window_exists()) video_kit->destroy_window();
    L = video_layer_t{};
    // Tests that draw into a frame of their own have no mode to present or switch to.
    L.first_present_pending = false;
    video_mode_count = 0;
    video_kit = &sdl_video_kit;
}

void ResetScreenState() {
    scr_disabled_for_loading = 0;
    scr_disabled_time = 0;
    scr_console_forced_up = 0;
    scr_copy_everything = scr_copy_top = 0;
    scr_full_update = scr_console_clear_count = scr_notify_clear_count = scr_center_erase_count = 0;
    scr_center_erase_lines = 0;
    scr_con_target = scr_con_current = 0;
    scr_drawing_loading_plaque = scr_drawing_query = 0;
    scr_query_text = "";
    scr_view_rect = {};
    scr_sbar_lines = 0;
    scr_center_text[0] = 0;
    scr_center_lines = 0;
    scr_center_time_left = 0;
    screen_update_io = saved_io;
    for (const char* name : {"viewsize", "fov", "scr_conspeed", "showram", "showturtle", "showpause",
                             "scr_centertime", "scr_printspeed", "cx_drawfps", "show_speed", "vid_mode",
                             "_vid_default_mode_win", "vid_config_x", "vid_config_y", "vid_stretch_by_2",
                             "_windowed_mouse", "vid_window_x", "vid_window_y", "cl_bindprotect"}) {
        // Console variables belong to the process, so a value set by one test would otherwise
        // carry over into the next.
        Cvar_ResetToDefault(name);
    }
}
} // namespace

void ScreenTest::SetUp() {
    TestEngine_Init();
    // Saved before ScreenOnce, which changes the state itself on its first run.
    saved_conn_state = cl_conn.state;
    ScreenOnce();
    FileSystemTest::SetUp();
    // No frame until UseFrame: the search path's prints below must not draw into one an earlier
    // test left behind.
    vid = {};
    // As in a running program: settings changed now are no new defaults.
    host_initialized = 1;
    CopySampleGame(base_);
    MakeDirs(base_ / "mod");
    // Files a test writes go in front of the sample's pack.
    Mount({"-game", "mod"});
    cl = {};
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.signon = 0;
    cl_conn.playing_back = 0;
    key_dest = KEYDEST_CONSOLE;
    menu_state = MENU_STATE_NONE;
    host_params.heap_size = memory_state.heap_size;
    host_frame_delta = 0.1;
    host_elapsed_time = 1000;
    sys_skip_next_refresh = 0;
    d_cache_thrashed = 0;
    Cbuf_Clear();
    Key_ResetAll();
    key_grab_count = 0;
    ResetScreenState();
    ResetVideoLayer();
    Events_SetQuitRequested(false);
    Events_SetClipboardProvider(nullptr);
    Events_SetCtrlProvider(nullptr);
    UseFrame(320, 200);
    // A blank console as wide as the frame, whatever frame the console was set up under and
    // whatever earlier tests printed.
    Console_FitWidth();
    Console_ResetState();
}

void ScreenTest::TearDown() {
    ResetVideoLayer();
    Cache_Flush();
    // The slots are emptied along with the cache: they would otherwise still list pictures loaded
    // from this test's game directory.
    for (pic_cache_slot_t& slot : draw_state.cached) slot = {};
    draw_state.cached_count = 0;
    // These pointers lead into frame_, which is about to be destroyed.
    vid = {};
    Events_SetClipboardProvider(nullptr);
    Events_SetCtrlProvider(nullptr);
    host_initialized = 0;
    cl_conn.state = saved_conn_state;
    FileSystemTest::TearDown();
}

void ScreenTest::WriteGameFile(const std::string& name, const std::string& bytes) { base_.Write("mod/" + name, bytes); }

// Fills everything with the guard byte, then paints the visible rows over it. May be called again
// within a test: frame_ can move, so all the pointers are published anew, and frame, console and
// direct drawing share the same pixels.
void ScreenTest::UseFrame(int width, int height, uint8_t fill) {
    width_ = width;
    height_ = height;
    stride_ = width + 2 * SCREEN_TEST_GUARD;
    frame_.assign(static_cast<size_t>(stride_) * (height + 2 * SCREEN_TEST_GUARD), SCREEN_TEST_GUARD_BYTE);
    for (int y = 0; y < height; y++) std::memset(&frame_[static_cast<size_t>((y + SCREEN_TEST_GUARD) * stride_ + SCREEN_TEST_GUARD)], fill, static_cast<size_t>(width));
    uint8_t* origin = &frame_[static_cast<size_t>(SCREEN_TEST_GUARD * stride_ + SCREEN_TEST_GUARD)];
    vid.buffer = vid.console_buffer = vid.direct = origin;
    vid.row_stride = vid.console_stride = stride_;
    vid.width = vid.console_width = width;
    vid.height = vid.console_height = height;
    // Relative to a 4:3 screen: 320 by 240 gives 1, and 320 by 200 gives 0.625 * 1.333 = 0.833.
    vid.aspect = (static_cast<float>(height) / width) * (320.0f / 240.0f);
    vid.page_count = 1;
    vid.colormap = host_colormap;
    vid.recalc_view = 1;
}

// With a width of 320 the guard is bytes 0 to 15 and 336 to 351 of each frame row, plus the 16
// full rows above and below.
bool ScreenTest::GuardIntact() const {
    for (int y = 0; y < height_ + 2 * SCREEN_TEST_GUARD; y++) {
        for (int x = 0; x < stride_; x++) {
            bool inside = y >= SCREEN_TEST_GUARD && y < SCREEN_TEST_GUARD + height_ && x >= SCREEN_TEST_GUARD &&
                          x < SCREEN_TEST_GUARD + width_;
            if (!inside && frame_[static_cast<size_t>(y * stride_ + x)] != SCREEN_TEST_GUARD_BYTE) return false;
        }
    }
    return true;
}

// Coordinates count from the frame's corner. Values down to -16 are still inside the allocation
// and read the guard band.
uint8_t ScreenTest::Pixel(int x, int y) const {
    return frame_[static_cast<size_t>((y + SCREEN_TEST_GUARD) * stride_ + x + SCREEN_TEST_GUARD)];
}

void ScreenTest::SetPixel(int x, int y, uint8_t value) {
    frame_[static_cast<size_t>((y + SCREEN_TEST_GUARD) * stride_ + x + SCREEN_TEST_GUARD)] = value;
}

std::vector<uint8_t> ScreenTest::FrameBytes() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++) out.push_back(Pixel(x, y));
    return out;
}

// Walks back from the newest line for at most one lap of the ring, and inserts at the front so
// that the result reads oldest first. A count of 0 is never matched, so it returns all the text
// there is.
std::vector<std::string> ConsoleLines(int count) {
    std::vector<std::string> lines;
    const console_state_t& c = console_state;
    for (int32_t line = c.current_line; line >= 0 && line > c.current_line - c.total_lines; line--) {
        uint32_t slot = static_cast<uint32_t>(line) % static_cast<uint32_t>(c.total_lines);
        std::string text(c.text + slot * static_cast<uint32_t>(c.line_width), static_cast<size_t>(c.line_width));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // Drops the high bit, so that text printed in the other half of the character set compares
        // as plain ASCII.
        for (char& ch : text) ch = static_cast<char>(ch & 0x7F);
        // Blank lines are skipped only below the last text; those between two lines of text are
        // kept and counted.
        if (text.empty() && lines.empty()) continue;
        lines.insert(lines.begin(), text);
        if (static_cast<int>(lines.size()) == count) break;
    }
    return lines;
}

std::string RunCommand(const char* line, cmd_source_t origin) {
    return Printed([&] {
        Cbuf_AddTextFrom(line, origin);
        Cbuf_AddTextFrom("\n", origin);
        Cbuf_RunText();
    });
}

// Filters after the capture has ended. The output is cut into pieces that keep their newline, so
// "a\nb" becomes "a\n" and "b", and a piece is dropped when it begins with one of the two file
// system prefixes.
std::string Printed(const std::function<void()>& work) {
    TestEngine_BeginCapture();
    work();
    std::string out = TestEngine_EndCapture();
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        std::string one = out.substr(at, end - at);
        if (one.rfind("PackFile: ", 0) != 0 && one.rfind("FindFile: ", 0) != 0) kept += one;
        at = end;
    }
    return kept;
}
