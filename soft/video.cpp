// The software video layer: the program window, mode setting over the video kit, the frame buffer
// published in vid, palettes, the present of dirty rectangles, activation and the window's
// messages.
#include "soft/video.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "devices/cdaudio.h"
#include "devices/input.h"
#include "devices/sound.h"
#include "devices/sound_output.h"
#include "platform/events.h"
#include "platform/video_kit.h"
#include "render/screen.h"

video_desc_t vid;
int r_pixbytes = 1;
uint16_t d_8to16_table[256];
video_layer_t vid_layer;

cvar_rec_t vid_mode = CVAR("vid_mode", "0");
cvar_rec_t vid_wait = CVAR("vid_wait", "0");
cvar_rec_t vid_nopageflip = CVAR("vid_nopageflip", "0", 1);
cvar_rec_t _vid_wait_override = CVAR("_vid_wait_override", "0", 1);
cvar_rec_t _vid_default_mode = CVAR("_vid_default_mode", "0", 1);
cvar_rec_t _vid_default_mode_win = CVAR("_vid_default_mode_win", "3", 1);
cvar_rec_t vid_config_x = CVAR("vid_config_x", "800", 1);
cvar_rec_t vid_config_y = CVAR("vid_config_y", "600", 1);
cvar_rec_t vid_stretch_by_2 = CVAR("vid_stretch_by_2", "1", 1);
cvar_rec_t _windowed_mouse = CVAR("_windowed_mouse", "0", 1);
cvar_rec_t vid_fullscreen_mode = CVAR("vid_fullscreen_mode", "3", 1);
cvar_rec_t vid_windowed_mode = CVAR("vid_windowed_mode", "0", 1);
cvar_rec_t block_switch = CVAR("block_switch", "0", 1);
cvar_rec_t vid_window_x = CVAR("vid_window_x", "0", 1);
cvar_rec_t vid_window_y = CVAR("vid_window_y", "0", 1);

namespace {
video_layer_t& L = vid_layer;
constexpr const char* kWindowTitle = "WinMorvek";
constexpr int kMaxPages = 3;
constexpr int kSettleMilliseconds = 100;
// A saved window position must leave at least this much of the screen to its right and below: on a
// screen of 1920 by 1080, x above 1760 or y above 960 is reset.
constexpr int kWindowEdgeX = 160;
constexpr int kWindowEdgeY = 120;
// Above this value of vid.aspect direct pictures have their rows doubled: 320 by 480 gives 2.0 and
// doubles, 640 by 480 gives 1.0 and does not.
constexpr double kTallAspect = 1.5;
constexpr int kColormapBytes = 64 * 256;

// The kit's own failures end the program with the kit's text.
[[noreturn]] void VID_KitFatalError(const char* text) {
    video_kit->shutdown();
    Sys_FatalError("%s", text);
}

void* surface_cache_region;

// A console variable's value as a mode number; what is no number at all is none.
int WholeMode(float value) {
    // The range is checked before the cast, because converting a float that does not fit an int is
    // undefined. A fraction is cut off, so 2.7 is mode 2.
    if (!std::isfinite(value) || value < -1 || value > MAX_VIDEO_MODES) return -1;
    return static_cast<int>(value);
}

bool InWindowedMode() { return L.display_state == VIDMODE_WINDOW; }

// The pointer is set to null, so the Leave functions may run again when there is nothing left to
// destroy.
void DestroyContext(kit_context_t** ctx) {
    if (*ctx) video_kit->destroy_context(*ctx);
    *ctx = nullptr;
}

void LeaveKitFullscreen() {
    DestroyContext(&L.back_buffer);
    DestroyContext(&L.display_ctx);
}

void LeaveWindowContexts() {
    DestroyContext(&L.window_ctx);
    DestroyContext(&L.memory_ctx);
}

// Goes by display_state, so it must run before a new mode overwrites that.
void LeaveDIB() {
    if (L.display_state == VIDMODE_DIB_FULLSCREEN) video_kit->restore_display_mode();
}

void PublishMemoryFrame(int width, int height) {
    kit_context_t* m = L.memory_ctx;
    vid.buffer = vid.console_buffer = vid.direct = m->surface;
    vid.row_stride = vid.console_stride = m->bytes_per_line;
    vid.width = vid.console_width = width;
    vid.height = vid.console_height = height;
    vid.page_count = 1;
    vid.warp_width_limit = 320;
    vid.warp_height_limit = 200;
    // Height over width, scaled so that a 4:3 frame gives 1.0: 640 by 480 is 0.75 * 1.3333, while
    // 320 by 200 gives about 0.83.
    vid.aspect = (static_cast<float>(height) / static_cast<float>(width)) * (320.0f / 240.0f);
}

void CreateMemoryFrame(int width, int height, const char* window_error) {
    L.window_ctx = video_kit->create_window_context();
    if (!L.window_ctx) VID_KitFatalError(window_error);
    L.memory_ctx = video_kit->create_memory_context(width, height);
    if (!L.memory_ctx) VID_KitFatalError("Unable to create Memory DC!");
    video_kit->make_current(L.memory_ctx);
    PublishMemoryFrame(width, height);
}

void CheckWindowPosition() {
    int sw, sh;
    video_kit->screen_size(&sw, &sh);
    // One bad coordinate resets both, so the window goes back to the top left corner.
    if (vid_window_x.number > sw - kWindowEdgeX || vid_window_y.number > sh - kWindowEdgeY ||
        vid_window_x.number < 0 || vid_window_y.number < 0) {
        Cvar_SetFloat("vid_window_x", 0);
        Cvar_SetFloat("vid_window_y", 0);
    }
}

void ResetWindowPositionWhenAsked() {
    if (!COM_FindArg("-resetwinpos")) return;
    Cvar_SetFloat("vid_window_x", 0);
    Cvar_SetFloat("vid_window_y", 0);
}

// The window is created once and then kept through mode changes. The size passed here counts only
// for that first time, which is why the callers resize the window afterwards.
bool EnsureWindow(int width, int height) {
    if (video_kit->window_exists()) return true;
    if (!video_kit->create_window(kWindowTitle, width, height)) Sys_FatalError("Couldn't create DIB window");
    L.window_created = true;
    return true;
}

bool EnterWindowedMode(int mode) {
    ResetWindowPositionWhenAsked();
    VID_UpdateConfigMode();

    LeaveKitFullscreen();
    LeaveDIB();
    LeaveWindowContexts();
    if (!video_kit->change_display_mode(KIT_WINDOWED_MODE)) VID_KitFatalError(video_kit->error_text());

    const video_mode_rec_t& m = video_modes[mode];
    // For a stretched windowed mode the table holds the window's size and the frame is half of it:
    // 640 by 400 is drawn as 320 by 200 and doubled when copied. EnterFullDIBMode does the reverse
    // and doubles the table's size for the window.
    int k = m.stretched ? 2 : 1;
    int width = m.width / k, height = m.height / k;
    int sw, sh;
    video_kit->screen_size(&sw, &sh);
    kit_window_style_t style = (width == sw && height == sh) ? KIT_STYLE_POPUP : KIT_STYLE_CAPTIONED;

    EnsureWindow(m.width, m.height);
    video_kit->set_window_style(style, false);
    if (!video_kit->resize_window(m.width, m.height)) Sys_FatalError("Couldn't resize DIB window");
    L.window_width = m.width;
    L.window_height = m.height;
    // The hidden set made by VID_Init stops here: the window exists and has its size, but it is
    // not shown, and there is no frame or context yet.
    if (L.hidden_set) return true;

    CheckWindowPosition();
    L.client_x = static_cast<int>(vid_window_x.number);
    L.client_y = static_cast<int>(vid_window_y.number);
    video_kit->move_window(L.client_x, L.client_y);
    video_kit->show_window(L.start_minimised ? KIT_SHOW_MINIMISED : KIT_SHOW_NORMAL);
    L.display_state = VIDMODE_WINDOW;
    L.dib_mode_pending = 0;
    video_kit->paint_black();

    CreateMemoryFrame(width, height, "Unable to create Windowed DC!");
    L.stretched = m.stretched != 0;
    return true;
}

bool CreateKitDisplay(bool single_page, int kit_mode) {
    if (!video_kit->change_display_mode(kit_mode)) VID_KitFatalError(video_kit->error_text());
    int pages = std::min(video_kit->available_pages(kit_mode), kMaxPages);
    if (!COM_FindArg("-notriplebuf")) pages = std::min(pages, 2);
    pages = std::max(pages, 1);
    L.display_ctx = video_kit->create_display_context(pages);
    if (!L.display_ctx) return false;

    int ctx_pages = std::min(L.display_ctx->max_page + 1, kMaxPages);
    // Without a second page to turn to, or when the display is not linear, drawing goes to a
    // memory context that CopyRects later copies to the display. Otherwise the display's own pages
    // are drawn into directly.
    if (single_page || !L.display_ctx->linear || ctx_pages == 1) {
        L.back_buffer = video_kit->create_memory_context(L.display_ctx->width, L.display_ctx->height);
        if (!L.back_buffer) VID_KitFatalError("Unable to create Memory DC!");
        video_kit->make_current(L.back_buffer);
        if (single_page) {
            vid.page_count = 1;
            L.wait_retrace = false;
            return true;
        }
    } else {
        video_kit->make_current(L.display_ctx);
    }
    vid.page_count = ctx_pages;
    L.draw_page = 0;
    L.shown_page = 0;
    if (ctx_pages > 1) {
        // Drawing starts on page 1 while page 0 is shown; CopyRects then moves both numbers on
        // together, so with two or more pages the drawing page is not the visible one.
        L.draw_page = 1;
        video_kit->set_draw_page(L.display_ctx, 1);
        video_kit->set_shown_page(L.display_ctx, 0, false);
    }
    // With exactly two pages, the page leaving the screen is the next one drawn into, so the turn
    // waits for the retrace.
    L.wait_retrace = ctx_pages == 2;
    return true;
}

bool EnterKitFullscreenMode(int mode) {
    LeaveDIB();
    L.display_state = VIDMODE_KIT_FULLSCREEN;
    LeaveWindowContexts();
    LeaveKitFullscreen();
    const video_mode_rec_t& m = video_modes[mode];
    bool single_page = m.stretched || vid_nopageflip.number != 0;
    if (!CreateKitDisplay(single_page, m.kit_mode)) return false;

    vid.width = vid.console_width = m.width;
    vid.height = vid.console_height = m.height;
    L.dib_mode_pending = 0;
    // There is no frame address between locks in this mode: VID_LockFrameBuffer fills these
    // pointers in and the last unlock clears them again.
    vid.buffer = vid.console_buffer = vid.direct = nullptr;
    L.lock_count = 0;
    vid.warp_width_limit = 320;
    vid.warp_height_limit = 200;
    L.client_x = L.client_y = 0;
    vid.aspect = (static_cast<float>(m.height) / static_cast<float>(m.width)) * (320.0f / 240.0f);
    L.stretched = m.stretched != 0;
    // VID_SetMode has in_mode_change set at this point, so this runs only the palette and sound
    // part of the activation and does not start another mode change.
    VID_OnAppActivate(true, false);
    return true;
}

bool EnterFullDIBMode(int mode) {
    LeaveKitFullscreen();
    LeaveWindowContexts();
    video_kit->change_display_mode(KIT_WINDOWED_MODE);

    const video_mode_rec_t& m = video_modes[mode];
    int k = m.stretched ? 2 : 1;
    // A half-width mode asks for a display twice as wide as its window; the window and the frame
    // keep the table's width.
    int display_width = m.width * k * (m.half_width ? 2 : 1);
    int display_height = m.height * k;
    EnsureWindow(m.width * k, m.height * k);
    if (!video_kit->set_display_mode(display_width, display_height, m.bits_per_pixel))
        Sys_FatalError("Couldn't set fullscreen DIB mode");
    L.display_state = VIDMODE_DIB_FULLSCREEN;
    // Remembers the mode to come back to: VID_OnAppActivate sets it again when the program regains
    // the focus. 0 means that none is pending.
    L.dib_mode_pending = mode;

    video_kit->set_window_style(KIT_STYLE_POPUP, true);
    if (!video_kit->resize_window(m.width * k, m.height * k)) Sys_FatalError("Couldn't resize DIB window");
    L.window_width = m.width * k;
    L.window_height = m.height * k;
    video_kit->move_window(0, 0);
    video_kit->show_window(KIT_SHOW_NORMAL);
    video_kit->paint_black();

    CreateMemoryFrame(m.width, m.height, "Unable to create Fullscreen DIB DC!");
    L.client_x = L.client_y = 0;
    L.stretched = m.stretched != 0;
    return true;
}

// Replaces the depth buffer and the surface cache with ones of the new size, in one allocation. On
// failure the depth buffer pointer is either untouched (the early check) or null (the allocation),
// and VID_SetMode goes back to the previous mode.
bool ReserveFrameBuffers(int width, int height) {
    if (!VID_ModeFitsMemory(width, height)) {
        Console_Print("Not enough memory for video mode\n");
        return false;
    }
    int cache = D_SurfaceCacheSize(width, height);
    L.surface_cache_size = cache;
    if (L.frame_buffer_mark >= 0) {
        // The flush must come before the memory is freed: it walks the block headers inside it and
        // clears the pointers that faces still hold to those blocks.
        D_FlushSurfaceCache();
        Hunk_FreeToHighMark(L.frame_buffer_mark);
    }
    // Taken just before allocating, so that freeing back to this mark gives up the whole block. A
    // negative mark means that nothing is reserved.
    L.frame_buffer_mark = Hunk_GetHighUsed();
    // A spare row: the model drawers may stop one row past the view.
    int64_t depth_bytes = int64_t{width} * (height + 1) * 2;
    auto* block = static_cast<uint8_t*>(Hunk_HighAllocName(static_cast<int>(cache + depth_bytes), "video"));
    if (!block) {
        L.frame_buffer_mark = -1;
        d_depth_buffer = nullptr;
        surface_cache_region = nullptr;
        Console_Print("Not enough memory for video mode\n");
        return false;
    }
    d_depth_buffer = reinterpret_cast<int16_t*>(block);
    // The cache follows the depth values: at 640 by 480 it starts 640 * 481 * 2 = 615680 bytes
    // into the block.
    surface_cache_region = block + depth_bytes;
    return true;
}

// Returns to the fallback mode, then tries the windowed default, and ends the program if neither
// can be set. VID_SetMode calls this on failure and is called from here, so the restoring flag
// makes the inner call return at once instead of recursing.
bool RestorePreviousMode(int fallback) {
    if (L.restoring) return false;
    L.in_mode_change = false;
    L.restoring = true;
    // Not the fallback's number, so that setting it really happens.
    L.current_mode = fallback - 1;
    bool ok = VID_SetMode(fallback, L.saved_palette);
    if (!ok) {
        L.current_mode = -1;
        ok = VID_SetMode(L.windowed_default, L.saved_palette);
        if (!ok) Sys_FatalError("Can't set any video mode");
    }
    L.restoring = false;
    return ok;
}

// Brings the drawn frame to the screen. In kit fullscreen the rectangles matter only when there is
// a back buffer; with two or more pages the pages are then turned, so a call also changes which
// page is drawn next.
void CopyRects(view_rect_t* rects) {
    if (L.display_state == VIDMODE_KIT_FULLSCREEN) {
        if (L.back_buffer) {
            for (view_rect_t* r = rects; r; r = r->next)
                video_kit->copy_rect(L.display_ctx, L.back_buffer, r->x, r->y, r->width, r->height, r->x, r->y,
                                     L.stretched);
        }
        if (vid.page_count >= 2 && L.display_ctx) {
            // With three pages, drawing on 1 and showing 0 becomes drawing on 2 and showing 1,
            // then drawing on 0 and showing 2.
            L.draw_page = (L.draw_page + 1) % vid.page_count;
            L.shown_page = (L.shown_page + 1) % vid.page_count;
            video_kit->set_draw_page(L.display_ctx, L.draw_page);
            video_kit->set_shown_page(L.display_ctx, L.shown_page, L.wait_retrace);
        }
        return;
    }
    // After a hidden mode set there are no contexts, so there is nothing to copy.
    if (!L.memory_ctx || !L.window_ctx) return;
    for (view_rect_t* r = rects; r; r = r->next)
        video_kit->copy_rect(L.window_ctx, L.memory_ctx, r->x, r->y, r->width, r->height, r->x, r->y, L.stretched);
}

void FollowWindowedMouse() {
    int now = static_cast<int>(_windowed_mouse.number != 0);
    // Acts only when the setting differs from the one last applied, so the mouse is not captured
    // again on each frame.
    if (!InWindowedMode() || now == L.last_windowed_mouse) return;
    L.last_windowed_mouse = now;
    if (now) {
        IN_CaptureMouse();
        IN_ConcealCursor();
    } else {
        IN_ReleaseMouse();
        IN_RevealCursor();
    }
}

void SaveWindowPosition() {
    int sw, sh;
    video_kit->screen_size(&sw, &sh);
    const int32_t* r = L.window_rect;
    // Saved only while some part of the window lies on the screen, so that a position wholly
    // outside is not remembered.
    if (r[0] < sw && r[1] < sh && r[2] > 0 && r[3] > 0) {
        Cvar_SetFloat("vid_window_x", static_cast<float>(r[0]));
        Cvar_SetFloat("vid_window_y", static_cast<float>(r[1]));
    }
}

// Direct pictures: the rows under the picture are kept so that hiding it puts them back.
struct direct_area_t {
    int x, y, width, rows, repeat;
};

// Works out the part of a picture that can be shown. A negative origin is refused, while a picture
// running off the right or bottom edge is cut. Showing and hiding both use this function, so the
// same arguments give the same rows to save and put back.
bool DirectArea(int x, int y, int width, int height, direct_area_t* area) {
    area->repeat = vid.aspect > kTallAspect ? 2 : 1;
    area->x = x;
    area->y = y;
    area->width = std::min(width, VID_DIRECT_PICTURE_SIDE);
    // Rows are screen rows, counted after doubling and limited to what the save buffer holds: 24
    // picture rows at repeat 2 take 48.
    area->rows = std::min(height * area->repeat, VID_DIRECT_SAVE_ROWS);
    if (x < 0 || y < 0 || area->width <= 0) return false;
    area->width = std::min(area->width, vid.width - x);
    area->rows = std::min(area->rows, vid.height - y);
    return area->width > 0 && area->rows > 0;
}

// Runs the drawing with the shown page addressable, then puts the drawing page back.
template <typename Draw> void OnShownScreen(Draw draw) {
    // With one page, or outside kit fullscreen, the normal frame is drawn into under a lock; the
    // callers then copy the area to the screen with BlitOne.
    if (vid.page_count <= 1 || L.display_state != VIDMODE_KIT_FULLSCREEN) {
        VID_LockFrameBuffer();
        if (!vid.direct) Sys_FatalError("NULL vid.direct pointer");
        draw(vid.direct, vid.row_stride);
        VID_UnlockFrameBuffer();
        return;
    }
    bool locked = L.lock_count > 0;
    // A lock already held has to be given up before the draw page changes, and is taken again at
    // the end. lock_count stays as it was, so the outer holder's unlock still balances.
    if (locked) video_kit->end_direct_access();
    video_kit->set_draw_page(L.display_ctx, L.shown_page);
    video_kit->begin_direct_access();
    draw(L.display_ctx->surface, L.display_ctx->bytes_per_line);
    video_kit->end_direct_access();
    video_kit->set_draw_page(L.display_ctx, L.draw_page);
    if (locked) {
        video_kit->begin_direct_access();
        // The outer holder goes on using vid's pointers, so they are set again from the display
        // once access has been reopened.
        vid.buffer = vid.console_buffer = vid.direct = L.display_ctx->surface;
    }
}

// Goes through CopyRects, which would turn the pages in a multi-page kit mode; the callers use it
// only when there are no pages to turn.
void BlitOne(int x, int y, int width, int height) {
    view_rect_t r{x, y, width, height, nullptr};
    CopyRects(&r);
}
} // namespace

// Returns a static buffer that the next call overwrites. The rows added at the end repeat the
// darkest-index row, the last one of the source, so a row number slightly past the table still
// finds valid colours.
uint8_t* VID_PadColormap(const uint8_t* colormap) {
    static uint8_t padded[COLORMAP_PADDED_ROWS * 256];
    std::memcpy(padded, colormap, COLORMAP_ROWS * 256);
    for (int row = COLORMAP_ROWS; row < COLORMAP_PADDED_ROWS; row++)
        std::memcpy(padded + row * 256, padded + (COLORMAP_ROWS - 1) * 256, 256);
    return padded;
}

// Replaces index 0 in the first 64 rows by the nearest other palette colour, measured by squared
// distance. With black at 0, the colour (1, 1, 1) at distance 3 beats (2, 0, 0) at distance 4.
// Equal distances keep the lower index.
void VID_FixColormap(uint8_t* colormap, const uint8_t* palette) {
    int best = 1;
    int64_t best_distance = INT64_MAX;
    for (int i = 1; i < 256; i++) {
        int dr = palette[i * 3] - palette[0], dg = palette[i * 3 + 1] - palette[1], db = palette[i * 3 + 2] - palette[2];
        int64_t distance = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
            if (distance == 0) break;
        }
    }
    for (int i = 0; i < kColormapBytes; i++) {
        if (colormap[i] == 0) colormap[i] = static_cast<uint8_t>(best);
    }
}

// Checks that the heap, less the surface cache and 2 bytes of depth per pixel, plus a fixed
// allowance, still leaves the minimum for the game being played. The sums are 64-bit, so large
// sizes cannot overflow.
bool VID_ModeFitsMemory(int width, int height) {
    int64_t cache = D_SurfaceCacheSize(width, height);
    int64_t minimum = standard_game ? HOST_MIN_MEMORY : HOST_MIN_MEMORY_EXPANSION;
    int64_t left = int64_t{host_params.heap_size} - (cache + int64_t{width} * height * 2) + VID_MEMORY_SLACK;
    return left >= minimum;
}

// Sets a mode and everything that hangs on it: window, contexts, palette, depth buffer and surface
// cache. It returns true only if the requested mode is in place; false can also mean that the
// previous mode was successfully put back. in_mode_change is set throughout, so window messages
// arriving meanwhile do not start a second change.
bool VID_SetMode(int mode, const uint8_t* palette) {
    if (video_mode_count <= 0) return false; // no table yet
    while (mode < 0 || mode >= video_mode_count) {
        // With a mode already running, a bad number is refused and vid_mode is written back to the
        // running one. Before the first mode, the default and the windowed default are tried
        // instead.
        if (L.current_mode >= 0) {
            Cvar_SetFloat("vid_mode", static_cast<float>(L.current_mode));
            return false;
        }
        mode = mode == L.default_mode ? L.windowed_default : L.default_mode;
        Cvar_SetFloat("vid_mode", static_cast<float>(mode));
    }
    // Asking for the current mode does nothing unless force_set is on, as it is when the desktop
    // changed under the window.
    if (!L.force_set && mode == L.current_mode) return true;

    // The palette may be the layer's own copy, which applying it rewrites.
    uint8_t colours[768];
    std::memcpy(colours, palette, sizeof(colours));
    struct disabled_guard_t {
        int32_t saved = scr_disabled_for_loading;
        // The destructor puts the old value back on each way out of the function, including the
        // early return for the hidden set.
        disabled_guard_t() { scr_disabled_for_loading = 1; }
        ~disabled_guard_t() { scr_disabled_for_loading = saved; }
    } guard;
    L.in_mode_change = true;
    CDAudio_PauseTrack();
    S_ClearBuffer();
    // Noted before anything is torn down, so that a failure further on knows which mode to return
    // to.
    int fallback = L.current_mode >= 0 ? L.current_mode : L.windowed_default;

    const video_mode_rec_t& m = video_modes[mode];
    bool entered;
    if (m.mode_type == VIDMODE_DIB_FULLSCREEN || m.mode_type == VIDMODE_KIT_FULLSCREEN) {
        entered = m.mode_type == VIDMODE_DIB_FULLSCREEN ? EnterFullDIBMode(mode) : EnterKitFullscreenMode(mode);
        IN_CaptureMouse();
        IN_ConcealCursor();
    } else if (_windowed_mouse.number == 0 || key_dest != KEYDEST_GAME) {
        IN_ReleaseMouse();
        IN_RevealCursor();
        entered = EnterWindowedMode(mode);
    } else {
        entered = EnterWindowedMode(mode);
        IN_CaptureMouse();
        IN_ConcealCursor();
    }

    // A stretched frame covers twice its size on the screen, so 320 by 200 gives a window
    // rectangle of 640 by 400.
    int k = L.stretched ? 2 : 1;
    L.window_width = vid.width * k;
    L.window_height = vid.height * k;
    VID_UpdateWindowRect();
    CDAudio_ResumeTrack();

    if (entered) {
        // The hidden set needs no palette, depth buffer or cache, and leaves current_mode alone,
        // so the first real set is not mistaken for a repeat.
        if (L.hidden_set) {
            L.in_mode_change = false;
            return true;
        }
        if (!L.start_minimised) video_kit->show_window(KIT_SHOW_FOREGROUND);
        L.palettised_desktop = video_kit->desktop_palettised();
        VID_ApplyPalette(colours);
        L.current_mode = mode;
        Cvar_SetFloat("vid_mode", static_cast<float>(mode));
        // Comes after the contexts exist, since the sizes are read from vid. If the memory cannot
        // be had, control falls through to RestorePreviousMode although the window was set up.
        if (ReserveFrameBuffers(vid.width, vid.height)) {
            D_SetupSurfaceCache(surface_cache_region, L.surface_cache_size);
            Events_DispatchWindowMessages();
            Events_Sleep(kSettleMilliseconds);
            // The device played on meanwhile: what starts next must not start in the past.
            S_MixExtra();
            if (!L.minimised) video_kit->show_window(KIT_SHOW_FOREGROUND);
            Key_ResetAll();
            if (!L.quiet_mode_set) Console_Print("%s\n", VID_ModeDescription(mode));
            // Applied a second time because messages were dispatched and the window was brought
            // forward since the first.
            VID_ApplyPalette(colours);
            L.in_mode_change = false;
            vid.recalc_view = 1;
            return true;
        }
    }
    RestorePreviousMode(fallback);
    return false;
}

void VID_ApplyPalette(const uint8_t* palette) {
    uint8_t colours[768];
    // Copied first, because callers often pass saved_palette itself, which is written at the end.
    std::memcpy(colours, palette, sizeof(colours));
    if (!L.minimised) {
        L.palette_changed = true;
        if (L.palettised_desktop && L.app_active && !L.static_palette_switched) L.static_palette_switched = true;
        uint8_t entries[1024];
        for (int i = 0; i < 256; i++) {
            // The kit's entries are four bytes in reverse colour order: palette bytes 10, 20, 30
            // become 30, 20, 10, 0.
            entries[i * 4] = colours[i * 3 + 2];
            entries[i * 4 + 1] = colours[i * 3 + 1];
            entries[i * 4 + 2] = colours[i * 3];
            entries[i * 4 + 3] = 0;
        }
        if (L.display_state == VIDMODE_KIT_FULLSCREEN) {
            if (L.display_ctx) {
                video_kit->set_palette(L.display_ctx, entries);
                video_kit->realize_palette(L.display_ctx);
            }
            if (L.back_buffer) video_kit->set_palette(L.back_buffer, entries);
        } else {
            if (L.window_ctx) {
                video_kit->set_palette(L.window_ctx, entries);
                video_kit->realize_palette(L.window_ctx);
            }
            if (L.memory_ctx) {
                video_kit->set_palette(L.memory_ctx, entries);
                video_kit->realize_palette(L.memory_ctx);
            }
        }
    }
    // Kept even while minimised, so that a restore shows the colours of now.
    std::memcpy(L.saved_palette, colours, sizeof(colours));
}

void VID_ApplyPaletteShift(uint8_t* palette) { VID_ApplyPalette(palette); }

void VID_RegisterVariables() {
    static bool registered;
    // A second call returns at once, so the variables and the mode commands are registered a
    // single time.
    if (registered) return;
    registered = true;
    for (cvar_rec_t* v : {&vid_mode, &vid_wait, &vid_nopageflip, &_vid_wait_override, &_vid_default_mode,
                          &_vid_default_mode_win, &vid_config_x, &vid_config_y, &vid_stretch_by_2, &_windowed_mouse,
                          &vid_fullscreen_mode, &vid_windowed_mode, &block_switch, &vid_window_x, &vid_window_y}) {
        Cvar_RegisterVariable(v, nullptr);
    }
    VID_RegisterModeCommands();
}

void VID_Init(uint8_t* palette) {
    VID_RegisterVariables();

    VID_BuildModeTable();

    vid.warp_width_limit = 320;
    vid.warp_height_limit = 200;
    vid.colormap = host_colormap;
    if (vid.colormap) {
        vid.fullbright_count = 256 - LittleLong(static_cast<int32_t>(uint32_t(vid.colormap[8192]) |
                                                                     uint32_t(vid.colormap[8193]) << 8 |
                                                                     uint32_t(vid.colormap[8194]) << 16 |
                                                                     uint32_t(vid.colormap[8195]) << 24));
        // Must come before the padding, which copies the table: the extra rows then repeat a last
        // row that is already corrected.
        VID_FixColormap(vid.colormap, palette);
        vid.colormap = VID_PadColormap(vid.colormap);
    }
    L.test_running = false;

    if (COM_FindArg("-window") || COM_FindArg("-startwindowed")) {
        L.start_windowed = true;
        L.default_mode = L.windowed_default;
    }

    // This first set only creates and sizes the window, so that it exists when S_Setup runs. The
    // real mode follows below, forced.
    L.hidden_set = true;
    VID_SetMode(0, palette);
    L.hidden_set = false;
    S_Setup();

    L.initialized = true;
    L.force_set = true;
    VID_SetMode(L.default_mode, palette);
    L.force_set = false;
    // VID_Present compares vid_mode with this number, so it has to match the mode just set or the
    // first present would change mode again.
    L.vid_mode_set = L.current_mode;
    VID_ApplyPalette(palette);
    // The new window is the active one: its sound starts. Only that part of the activation runs
    // here; the mode was just set.
    L.in_mode_change = true;
    VID_OnAppActivate(true, false);
    L.in_mode_change = false;

    menu_video_draw_hook = VID_DrawModesMenu;
    menu_video_key_hook = VID_ModesMenuKey;
}

void VID_Present(view_rect_t* rects) {
    view_rect_t whole{0, 0, vid.width, vid.height, nullptr};
    // On a desktop without a palette, pixels already on the screen keep their old colours, so a
    // palette change needs the whole frame copied, not just the changed rectangles.
    if (!L.palettised_desktop && L.palette_changed) {
        L.palette_changed = false;
        rects = &whole;
    }

    if (L.first_present_pending) {
        if (InWindowedMode() &&
            (L.client_x != static_cast<int>(vid_window_x.number) || L.client_y != static_cast<int>(vid_window_y.number))) {
            ResetWindowPositionWhenAsked();
            CheckWindowPosition();
            L.client_x = static_cast<int>(vid_window_x.number);
            L.client_y = static_cast<int>(vid_window_y.number);
            video_kit->move_window(L.client_x, L.client_y);
        }
        int saved_default = WholeMode(_vid_default_mode_win.number);
        // A start with -window or -startwindowed accepts only saved modes below 3.
        if (saved_default != L.default_mode && (!L.start_windowed || saved_default < 3)) {
            L.first_present_pending = false;
            ResetWindowPositionWhenAsked();
            if (saved_default < 0 || saved_default >= video_mode_count) {
                saved_default = L.windowed_default;
                Cvar_SetFloat("_vid_default_mode_win", static_cast<float>(saved_default));
            }
            // Only the variable is written here; the comparison below finds that it differs from
            // vid_mode_set and makes the change.
            Cvar_SetFloat("vid_mode", static_cast<float>(saved_default));
        }
    }

    CopyRects(rects);

    if (L.test_running) {
        // A mode test ends here: vid_mode_set was not touched when it began, so it still names the
        // mode to go back to. While a test runs, changes to vid_mode wait.
        if (Sys_Seconds() >= L.test_end_time) {
            L.test_running = false;
            VID_SetMode(L.vid_mode_set, L.saved_palette);
        }
    } else if (WholeMode(vid_mode.number) != L.vid_mode_set) {
        VID_SetMode(WholeMode(vid_mode.number), L.saved_palette);
        // Written back from the mode that is really running, so a request that failed is not tried
        // again on the next frame.
        Cvar_SetFloat("vid_mode", static_cast<float>(L.current_mode));
        L.vid_mode_set = L.current_mode;
    }

    FollowWindowedMouse();
}

void VID_EndFirstPresentWait() { L.first_present_pending = false; }

// Switches to the mode at once and returns; VID_Present ends the test after the given seconds.
// False means that the mode could not be set and no test was started.
bool VID_StartModeTest(int mode, double seconds) {
    if (!VID_SetMode(mode, L.saved_palette)) return false;
    L.test_running = true;
    L.test_end_time = Sys_Seconds() + seconds;
    return true;
}

void VID_LockFrameBuffer() {
    if (L.display_state == VIDMODE_KIT_FULLSCREEN && L.display_ctx) {
        // Locks nest: the first one opens access and publishes the frame's address and stride, and
        // the inner ones only count. Outside kit fullscreen the memory frame stays addressable, so
        // nothing is counted.
        if (L.lock_count++ == 0) {
            video_kit->begin_direct_access();
            kit_context_t* ctx = L.back_buffer ? L.back_buffer : L.display_ctx;
            vid.buffer = vid.console_buffer = vid.direct = ctx->surface;
            vid.row_stride = vid.console_stride = ctx->bytes_per_line;
        }
    }
    // While the warp is active the view is drawn into its own buffer, 320 bytes a row, instead of
    // the frame.
    if (r_warp_active) {
        d_target_buffer = r_warp_source;
        d_target_stride = 320;
    } else {
        d_target_buffer = vid.buffer;
        d_target_stride = vid.row_stride;
    }
    // The shutter-glasses passes double vid.row_stride themselves: doubling it again here, when
    // sound is mixed in the middle of a pass, would send the sky and liquid spans past the frame.
}

void VID_UnlockFrameBuffer() {
    if (L.display_state != VIDMODE_KIT_FULLSCREEN || !L.display_ctx) return;
    if (--L.lock_count < 0) Sys_FatalError("Unbalanced unlock");
    // An inner unlock leaves the frame usable for the outer holder; only the last one closes
    // access and clears the addresses.
    if (L.lock_count > 0) return;
    video_kit->end_direct_access();
    vid.buffer = vid.console_buffer = vid.direct = nullptr;
    d_target_buffer = nullptr;
}

// Releases the frame however deeply it is locked, and returns the depth to be passed to
// VID_RestoreLock. Setting the count to 1 makes the single unlock below the last one.
int VID_ForceUnlock() {
    int count = L.lock_count;
    if (count > 0) {
        L.lock_count = 1;
        VID_UnlockFrameBuffer();
    }
    return count;
}

void VID_RestoreLock(int count) {
    if (count <= 0) return;
    // Starting from 0 makes the lock really reopen access and publish fresh addresses; the old
    // depth is put back afterwards so that the outstanding unlocks balance.
    L.lock_count = 0;
    VID_LockFrameBuffer();
    L.lock_count = count;
}

void VID_ShowDirectPicture(int x, int y, const uint8_t* pixels, int width, int height) {
    if (!L.initialized) return;
    direct_area_t a;
    if (!DirectArea(x, y, width, height, &a)) return;
    OnShownScreen([&](uint8_t* screen, int stride) {
        for (int row = 0; row < a.rows; row++) {
            uint8_t* dest = screen + static_cast<ptrdiff_t>(a.y + row) * stride + a.x;
            // The screen row is saved before it is overwritten. There is one save buffer, so
            // showing a second picture before hiding the first loses what was under the first.
            std::memcpy(L.direct_save + row * VID_DIRECT_PICTURE_SIDE, dest, static_cast<size_t>(a.width));
            // With rows doubled, screen rows 0 and 1 both take picture row 0. The step is the
            // picture's full width, even where the copied part is narrower.
            std::memcpy(dest, pixels + (row / a.repeat) * width, static_cast<size_t>(a.width));
        }
    });
    if (vid.page_count <= 1 || L.display_state != VIDMODE_KIT_FULLSCREEN) BlitOne(a.x, a.y, a.width, a.rows);
}

// Puts back the rows kept by VID_ShowDirectPicture; it needs the same position and size, as the
// area is worked out afresh and not remembered.
void VID_HideDirectPicture(int x, int y, int width, int height) {
    if (!L.initialized) return;
    direct_area_t a;
    if (!DirectArea(x, y, width, height, &a)) return;
    OnShownScreen([&](uint8_t* screen, int stride) {
        for (int row = 0; row < a.rows; row++) {
            uint8_t* dest = screen + static_cast<ptrdiff_t>(a.y + row) * stride + a.x;
            std::memcpy(dest, L.direct_save + row * VID_DIRECT_PICTURE_SIDE, static_cast<size_t>(a.width));
        }
    });
    if (vid.page_count <= 1 || L.display_state != VIDMODE_KIT_FULLSCREEN) BlitOne(a.x, a.y, a.width, a.rows);
}

// Runs in two parts: palette and sound first, which happen even during a mode change, then mouse
// capture and switching a fullscreen DIB mode away or back. The second part calls VID_SetMode and
// this function again, with in_mode_change set so that the nested call stops after the first part.
void VID_OnAppActivate(bool active, bool minimised) {
    if (L.dib_mode_pending) {
        L.minimised = minimised;
        // A minimised fullscreen DIB window counts as inactive, whatever the message says.
        if (minimised) active = false;
    }
    video_kit->app_activate(L.window_ctx, active);
    L.app_active = active;

    if (L.initialized && L.palettised_desktop) {
        bool windowed_or_dib = L.display_state == VIDMODE_WINDOW || L.display_state == VIDMODE_DIB_FULLSCREEN;
        if (active && windowed_or_dib && !L.static_palette_switched) L.static_palette_switched = true;
        else if (!active && L.static_palette_switched) L.static_palette_switched = false;
        if (!minimised) VID_ApplyPalette(L.saved_palette);
    }

    // sound_active makes the block and unblock calls alternate, since activation can be reported
    // twice in a row.
    if (active && !L.sound_active) {
        SNDDMA_Unblock();
        S_ClearBuffer();
        L.sound_active = true;
    } else if (!active && L.sound_active) {
        SNDDMA_Block();
        S_ClearBuffer();
        L.sound_active = false;
    }

    if (L.in_mode_change) return;
    if (active) {
        if (L.dib_mode_pending) {
            if (L.initialized) {
                L.quiet_mode_set = true;
                bool forced = L.force_set;
                // Forced, because the pending mode may already be the current number and would
                // otherwise be skipped.
                L.force_set = true;
                VID_SetMode(L.dib_mode_pending, L.saved_palette);
                L.force_set = forced;
                L.quiet_mode_set = false;
                bool held = L.in_mode_change;
                L.in_mode_change = true;
                VID_OnAppActivate(true, false);
                L.in_mode_change = held;
            }
            IN_CaptureMouse();
            IN_ConcealCursor();
        } else if (InWindowedMode() && _windowed_mouse.number != 0) {
            IN_CaptureMouse();
            IN_ConcealCursor();
        }
        return;
    }
    if (L.display_state == VIDMODE_DIB_FULLSCREEN) {
        if (L.initialized) {
            // EnterWindowedMode clears dib_mode_pending, so it is kept here and put back; without
            // it the next activation would not return to fullscreen.
            int pending = L.dib_mode_pending;
            // Losing the focus in fullscreen switches to the windowed default, shown minimised,
            // which gives the desktop its own display mode back.
            L.start_minimised = true;
            L.quiet_mode_set = true;
            VID_SetMode(L.windowed_default, L.saved_palette);
            L.quiet_mode_set = false;
            L.start_minimised = false;
            L.dib_mode_pending = pending;
            bool held = L.in_mode_change;
            L.in_mode_change = true;
            VID_OnAppActivate(false, true);
            L.in_mode_change = held;
        }
        IN_ReleaseMouse();
        IN_RevealCursor();
    } else if (InWindowedMode() && _windowed_mouse.number != 0) {
        IN_ReleaseMouse();
        IN_RevealCursor();
    }
}

int VID_SuspendCallback(int flags) {
    if (flags == KIT_SUSPEND_DEACTIVATE) {
        if (block_switch.number != 0 && !sys_is_nt) return KIT_SUSPEND_CANCEL;
        SNDDMA_Block();
        S_ClearBuffer();
        IN_ResetMouse();
        CDAudio_PauseTrack();
        // Stays set until reactivation, so that messages such as close, paint and mouse are
        // ignored while the program is suspended.
        L.in_mode_change = true;
        L.suspended = true;
        return KIT_SUSPEND_APP;
    }
    if (flags == KIT_SUSPEND_REACTIVATE) {
        IN_RecaptureMouse();
        Key_ResetAll();
        CDAudio_ResumeTrack();
        SNDDMA_Unblock();
        vid.recalc_view = 1;
        L.in_mode_change = false;
        L.suspended = false;
        return KIT_SUSPEND_APP;
    }
    return KIT_SUSPEND_CANCEL;
}

// Frees the mouse while paused and takes it back afterwards, but only in a window whose
// _windowed_mouse setting is on.
void VID_ToggleWindowedMouse(int paused) {
    if (!InWindowedMode() || _windowed_mouse.number == 0) return;
    if (paused) {
        IN_ReleaseMouse();
        IN_RevealCursor();
    } else {
        IN_CaptureMouse();
        IN_ConcealCursor();
    }
}

void VID_RestoreForError() {
    if (L.initialized) {
        // Not forced: if mode 0 is already running it is left as it is.
        L.force_set = false;
        VID_SetMode(0, L.saved_palette);
    }
    IN_ReleaseMouse();
}

// The order matters: the display mode is restored first, the deactivation still uses the window
// context, then the contexts go, then the window, and the kit itself last.
void VID_ShutdownDisplay() {
    if (!L.initialized) return;
    LeaveDIB();
    // Going away is no mode change to the windowed default.
    L.in_mode_change = true;
    VID_OnAppActivate(false, false);
    LeaveWindowContexts();
    LeaveKitFullscreen();
    video_kit->destroy_window();
    video_kit->shutdown();
    L.test_running = false;
    L.initialized = false;
    L.in_mode_change = false;
    vid.buffer = vid.console_buffer = vid.direct = nullptr;
}

void VID_UpdateWindowRect() {
    L.window_rect[0] = L.client_x;
    L.window_rect[1] = L.client_y;
    L.window_rect[2] = L.client_x + L.window_width;
    L.window_rect[3] = L.client_y + L.window_height;
    // The left edge plus half the width: a window 640 wide at x 100 has its centre at 420.
    L.window_center_x = (L.window_width + 2 * L.client_x) / 2;
    L.window_center_y = (L.window_height + 2 * L.client_y) / 2;
    window_rect = {L.window_rect[0], L.window_rect[1], L.window_rect[2], L.window_rect[3]};
    window_center[0] = L.window_center_x;
    window_center[1] = L.window_center_y;
    IN_ReclipCursor();
}

void VID_WindowProc(const window_message_t* msg) {
    switch (msg->kind) {
    case WINDOW_MSG_WHEEL:
        // A delta of 0 turned the wheel neither way.
        if (msg->delta == 0) return;
        // The wheel has no release of its own, so a press and a release are sent together;
        // otherwise the key would count as held down.
        Key_HandleKey(msg->delta > 0 ? K_MWHEELUP : K_MWHEELDOWN, 0, 1);
        Key_HandleKey(msg->delta > 0 ? K_MWHEELUP : K_MWHEELDOWN, 0, 0);
        return;
    case WINDOW_MSG_MOVE:
        L.client_x = msg->x;
        L.client_y = msg->y;
        VID_UpdateWindowRect();
        // Moves made by a mode change or by minimising are not the user's placing of the window,
        // so they are not saved.
        if (InWindowedMode() && !L.in_mode_change && !L.minimised) SaveWindowPosition();
        return;
    case WINDOW_MSG_SIZE: L.minimised = msg->minimised != 0; return;
    case WINDOW_MSG_ACTIVATE:
        VID_OnAppActivate(msg->active != 0, msg->minimised != 0);
        // Keys released while another window had the focus send no message here, so they would
        // seem to stay down.
        Key_ResetAll();
        if (!L.in_mode_change) {
            if (L.window_ctx) video_kit->activate_palette(L.window_ctx, msg->active != 0);
            VID_ApplyPalette(L.saved_palette);
        }
        return;
    case WINDOW_MSG_KILLFOCUS:
        if (L.display_state == VIDMODE_DIB_FULLSCREEN) video_kit->show_window(KIT_SHOW_MINIMISED_NOACTIVATE);
        return;
    case WINDOW_MSG_PAINT:
    case WINDOW_MSG_RESIZED:
        if (!L.in_mode_change && host_initialized) SCR_ForceFullRefresh();
        return;
    case WINDOW_MSG_CLOSE:
        if (L.in_mode_change) return;
        // The quit happens at the next frame's start, outside whatever is pumping messages now.
        if (cl_confirmquit.number == 0 || Events_AskYesNo("Confirm Exit", "Are you sure you want to quit?"))
            Events_SetQuitRequested(true);
        return;
    case WINDOW_MSG_DISPLAYCHANGE:
        if (InWindowedMode() && !L.in_mode_change && !L.dib_mode_pending && L.current_mode >= 0) {
            // The mode number is unchanged, so without the force the windowed mode would not be
            // rebuilt for the new desktop.
            L.force_set = true;
            VID_SetMode(L.current_mode, L.saved_palette);
            L.force_set = false;
        }
        return;
    case WINDOW_MSG_KEY: {
        int key = IN_TranslateScanCode(msg->key_data);
        // The modifier keys produce no character of their own.
        int character = (key == K_ALT || key == K_CTRL || key == K_SHIFT) ? 0 : msg->character;
        Key_HandleKey(key, character, msg->down);
        return;
    }
    case WINDOW_MSG_MAXIMISE:
        // From the minimised state the current mode is set again first, and only then the chosen
        // fullscreen mode.
        if (L.minimised && L.current_mode >= 0) {
            L.force_set = true;
            VID_SetMode(L.current_mode, L.saved_palette);
            L.force_set = false;
        }
        VID_SetMode(WholeMode(vid_fullscreen_mode.number), L.saved_palette);
        return;
    case WINDOW_MSG_MOUSE:
        if (!L.in_mode_change) IN_MouseButtons(msg->buttons);
        return;
    case WINDOW_MSG_NONE: return;
    }
}

int VID_IsAppActive() { return L.app_active ? 1 : 0; }
int VID_IsKitFullscreen() { return L.display_state == VIDMODE_KIT_FULLSCREEN ? 1 : 0; }
int VID_IsMinimised() { return L.minimised ? 1 : 0; }
int VID_IsSuspended() { return L.suspended ? 1 : 0; }
