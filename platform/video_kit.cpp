// The SDL kit: no full-screen modes of its own (every full screen goes through the display path),
// memory contexts in our own 8-bit buffers, and copies that turn palette indices into the window
// surface's pixels through a 256-entry table. Full screen is SDL's desktop full screen with the
// frame scaled nearest-neighbour into the largest centred 4:3 rectangle on black.
#include "platform/video_kit.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/events.h"

namespace {
// Accepted for full screen even when the display does not list them, since the frame is scaled to
// the desktop and no real mode is set.
constexpr int kSmallSizes[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
// A display mode below either minimum is left out of the list.
constexpr int kMinListedWidth = 320;
constexpr int kMinListedHeight = 200;

// The state shared by the functions below. The logical size is what callers draw in; the window
// surface can differ from it, above all in full screen, where it has the desktop's size, so copies
// go through MapOf.
struct sdl_kit_state_t {
    SDL_Window* window = nullptr;
    int logical_width = 0; // the client area as the video layer sees it
    int logical_height = 0;
    bool fullscreen = false;
    uint8_t palette[1024] = {};
    bool palette_set = false;
    // The surface pixel for each palette index. Valid only while lookup_dirty is false and the
    // surface still has the format recorded in lookup_format.
    uint32_t lookup[256] = {};
    uint32_t lookup_format = 0; // SDL_PIXELFORMAT_* the lookup was built for
    bool lookup_dirty = true;
    std::vector<kit_display_mode_t> display_modes;
    bool display_modes_read = false;
    char error[256] = "";
};
sdl_kit_state_t kit;

// A list holding nothing but its end mark.
const uint8_t kNoModes[] = {KIT_MODE_LIST_END};

void ReadDisplayModes() {
    if (kit.display_modes_read) return;
    // Set before the query, so a display that fails to answer is not asked again; the negative
    // count then leaves the list empty.
    kit.display_modes_read = true;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        if (mode.w < kMinListedWidth || mode.h < kMinListedHeight) continue;
        // Our frame is always 8-bit, so each size counts as an 8-bit mode.
        kit.display_modes.push_back({mode.w, mode.h, 8});
    }
    // Sorted by width, then height. A size the display offers at several refresh rates stays in
    // the list once for each.
    std::stable_sort(kit.display_modes.begin(), kit.display_modes.end(),
                     [](const kit_display_mode_t& a, const kit_display_mode_t& b) {
                         return a.width != b.width ? a.width < b.width : a.height < b.height;
                     });
}

// Where a rectangle of the client area lands on the window surface, and the scale back.
struct surface_map_t {
    int offset_x, offset_y; // the shown area on the surface
    int shown_width, shown_height;
};

surface_map_t MapOf(const SDL_Surface* surface) {
    surface_map_t m{0, 0, kit.logical_width, kit.logical_height};
    // In a window the frame sits at the top left at its own size, unless the surface is smaller;
    // then it is shrunk to fit.
    if (!kit.fullscreen) {
        m.shown_width = std::min(m.shown_width, surface->w);
        m.shown_height = std::min(m.shown_height, surface->h);
        return m;
    }
    // The frame assumes a 4:3 screen whatever its own shape.
    int w = surface->w, h = surface->h;
    // The wider side is cut down. A 1920x1080 surface has 5760 > 4320, so the width becomes 1440
    // and the left offset 240; a 1080x1920 one keeps its width and gets a height of 810 with a top
    // offset of 555.
    if (w * 3 > h * 4) w = h * 4 / 3;
    else h = w * 3 / 4;
    m.shown_width = w;
    m.shown_height = h;
    m.offset_x = (surface->w - w) / 2;
    m.offset_y = (surface->h - h) / 2;
    return m;
}

void RebuildLookup(const SDL_Surface* surface) {
    // The format is compared as well as the flag, because SDL may return a surface of another
    // format after the window changes.
    if (!kit.lookup_dirty && kit.lookup_format == surface->format->format) return;
    for (int i = 0; i < 256; i++) {
        const uint8_t* e = kit.palette + i * 4; // blue, green, red, 0
        kit.lookup[i] = SDL_MapRGB(surface->format, e[2], e[1], e[0]);
    }
    kit.lookup_format = surface->format->format;
    kit.lookup_dirty = false;
}

// Stores the low bytes of the value. memcpy is used because pixels of three bytes do not fall on
// aligned addresses.
void PutPixel(uint8_t* at, int bytes, uint32_t value) {
    switch (bytes) {
    case 4: std::memcpy(at, &value, 4); break;
    case 2: {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    case 3: std::memcpy(at, &value, 3); break; // little-endian hosts only
    default: *at = static_cast<uint8_t>(value); break;
    }
}

// Covers the whole surface, the bars around a full-screen frame included. CopyRect paints only
// inside the shown area, so it does not clear those bars.
void PaintSurfaceBlack(SDL_Surface* surface) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(kit.window);
}

// The kit proper.
void ClearDrivers() {}
void RegisterDriver(const char*) {}

bool StartWindowed() {
    // When video already runs, this adds no reference and leaves the screen saver hint alone.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // The screen saver stays on in a window; full screen turns it off itself.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL reads the hint as video starts, so it has to be set before this call.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // Copied because later SDL calls may overwrite SDL's own error text.
        SDL_strlcpy(kit.error, SDL_GetError(), sizeof(kit.error));
        return false;
    }
    return true;
}

void Detect(int* driver, int* mode) {
    *driver = 0;
    *mode = 0;
}
const uint8_t* AvailableModes() { return kNoModes; }
void ModeResolution(int, int* width, int* height, int* bits) { *width = *height = *bits = 0; }
const char* ModeName(int) { return ""; }
bool Start(int, int) {
    // Start always fails; the reason is left for ErrorText.
    SDL_strlcpy(kit.error, "no full-screen modes of its own", sizeof(kit.error));
    return false;
}
const char* ErrorText() { return kit.error; }
void SetSuspendCallback(int (*)(int)) {}
bool ChangeDisplayMode(int mode) { return mode == KIT_WINDOWED_MODE; }
int AvailablePages(int) { return 1; }
kit_context_t* CreateDisplayContext(int) { return nullptr; }

kit_context_t* CreateMemoryContext(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* ctx = new kit_context_t{};
    ctx->kind = KIT_CONTEXT_MEMORY;
    ctx->width = width;
    ctx->height = height;
    // Rows are packed, so pixel (x, y) lies at y * width + x. With the spare row a 320x200 context
    // takes 320 * 201 = 64320 bytes, all starting at index 0.
    ctx->bytes_per_line = width;
    // A spare row past the frame, which the model drawers may reach.
    ctx->surface = new uint8_t[static_cast<size_t>(width) * (static_cast<size_t>(height) + 1)]();
    ctx->linear = true;
    return ctx;
}

// Allocates no pixels: the context stands for the window as a copy's destination, and CopyRect
// refuses a source without a surface. Its size is taken now and does not follow a later
// ResizeWindow.
kit_context_t* CreateWindowContext() {
    if (!kit.window) return nullptr;
    auto* ctx = new kit_context_t{};
    ctx->kind = KIT_CONTEXT_WINDOW;
    ctx->width = kit.logical_width;
    ctx->height = kit.logical_height;
    return ctx;
}

void MakeCurrent(kit_context_t*) {}

void DestroyContext(kit_context_t* ctx) {
    if (!ctx) return;
    delete[] ctx->surface;
    delete ctx;
}

void SetDrawPage(kit_context_t*, int) {}
void SetShownPage(kit_context_t*, int, bool) {}
void BeginDirectAccess() {}
void EndDirectAccess() {}

// Reads 1024 bytes, four for each of 256 colours, into the one palette the kit has. A memory
// context is ignored, since its pixels are bare indices. Nothing is redrawn: what is already on
// the window keeps its old colours until it is copied again.
void SetPalette(kit_context_t* ctx, const uint8_t* entries) {
    if (!ctx || ctx->kind != KIT_CONTEXT_WINDOW) return;
    std::memcpy(kit.palette, entries, sizeof(kit.palette));
    kit.palette_set = true;
    kit.lookup_dirty = true;
}

void RealizePalette(kit_context_t*) {}
bool ActivatePalette(kit_context_t*, bool) { return false; }
void AppActivate(kit_context_t*, bool) {}

void CopyRect(kit_context_t* destination, kit_context_t* source, int x, int y, int width, int height, int dx,
              int dy, bool stretched) {
    if (!destination || destination->kind != KIT_CONTEXT_WINDOW || !source || !source->surface || !kit.window)
        return;
    // Only what lies inside the source is copied.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Clips the right and bottom edges; an empty or inverted result is dropped on the next line.
    int x1 = std::min(x + width, source->width), y1 = std::min(y + height, source->height);
    if (x0 >= x1 || y0 >= y1) return;
    // Moves the destination by as much as was clipped at the left and top. With x = -10, width 50
    // and dx = 100, source columns 0 to 39 land at 110, where they would have been without
    // clipping.
    dx += x0 - x;
    dy += y0 - y;

    // Fetched for every copy, because a resize of the window invalidates the earlier surface.
    SDL_Surface* surface = SDL_GetWindowSurface(kit.window);
    if (!surface || kit.logical_width <= 0 || kit.logical_height <= 0) return;
    RebuildLookup(surface);
    surface_map_t m = MapOf(surface);
    // Stretching doubles the position as well as the size: dx = 10 with 20 columns covers logical
    // columns 20 to 59.
    int k = stretched ? 2 : 1;
    int lx0 = dx * k, ly0 = dy * k, lx1 = (dx + (x1 - x0)) * k, ly1 = (dy + (y1 - y0)) * k;
    lx1 = std::min(lx1, kit.logical_width);
    ly1 = std::min(ly1, kit.logical_height);
    if (lx0 >= lx1 || ly0 >= ly1) return;

    // Surface pixels covered by the logical rectangle; adjacent rectangles meet without gaps.
    int sx0 = m.offset_x + static_cast<int>(int64_t(lx0) * m.shown_width / kit.logical_width);
    // Start and end edges use the same rounding, which makes neighbours meet. With 640 logical
    // columns shown on 1440, edge 101 gives 227 both as the end of one rectangle and as the start
    // of the next. The 64-bit product keeps large sizes from overflowing.
    int sx1 = m.offset_x + static_cast<int>(int64_t(lx1) * m.shown_width / kit.logical_width);
    int sy0 = m.offset_y + static_cast<int>(int64_t(ly0) * m.shown_height / kit.logical_height);
    int sy1 = m.offset_y + static_cast<int>(int64_t(ly1) * m.shown_height / kit.logical_height);
    // When the frame is shrunk, a thin rectangle can round to no surface pixels at all.
    if (sx0 >= sx1 || sy0 >= sy1) return;

    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    int bytes = surface->format->BytesPerPixel;
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    // Source column of each surface column, once per copy.
    std::vector<int> columns(static_cast<size_t>(sx1 - sx0));
    for (int X = sx0; X < sx1; X++) {
        int lx = static_cast<int>(int64_t(X - m.offset_x) * kit.logical_width / m.shown_width);
        // Rounding down twice can step just outside the rectangle: edge 101 maps to surface column
        // 227, but 227 * 640 / 1440 gives 100. The clamp brings it back to 101, so no pixel is
        // read from beyond the requested part of the source.
        lx = std::clamp(lx, lx0, lx1 - 1);
        columns[static_cast<size_t>(X - sx0)] = x0 + (lx - lx0) / k;
    }
    for (int Y = sy0; Y < sy1; Y++) {
        int ly = static_cast<int>(int64_t(Y - m.offset_y) * kit.logical_height / m.shown_height);
        ly = std::clamp(ly, ly0, ly1 - 1);
        // Rows are picked as the columns were, with division by k undoing the doubling; an
        // enlarged frame reads the same source row several times.
        const uint8_t* row = source->surface + static_cast<size_t>(y0 + (ly - ly0) / k) * source->bytes_per_line;
        uint8_t* out = pixels + static_cast<size_t>(Y) * surface->pitch + static_cast<size_t>(sx0) * bytes;
        // Four-byte pixels are stored directly as words, sparing the switch in PutPixel for each
        // one.
        if (bytes == 4) {
            auto* out32 = reinterpret_cast<uint32_t*>(out);
            for (size_t i = 0; i < columns.size(); i++) out32[i] = kit.lookup[row[columns[i]]];
        } else {
            for (size_t i = 0; i < columns.size(); i++, out += bytes) PutPixel(out, bytes, kit.lookup[row[columns[i]]]);
        }
    }
    // Unlocked before the update, as SDL must not present a surface that is still locked. Only the
    // rectangle just written is then sent to the window.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_Rect rect{sx0, sy0, sx1 - sx0, sy1 - sy0};
    SDL_UpdateWindowSurfaceRects(kit.window, &rect, 1);
}

void Shutdown() {}

// The window and the display.
bool CreateWindow(const char* title, int width, int height) {
    // An existing window is kept as it is; the new title and size are ignored.
    if (kit.window) return true;
    // SDL gets at least 1x1, while the logical size below keeps the values passed in; CopyRect
    // draws nothing when either is not positive. The window stays hidden until ShowWindow.
    kit.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, std::max(width, 1),
                                  std::max(height, 1), SDL_WINDOW_HIDDEN);
    if (!kit.window) {
        SDL_strlcpy(kit.error, SDL_GetError(), sizeof(kit.error));
        return false;
    }
    kit.logical_width = width;
    kit.logical_height = height;
    // The new window's surface may have another pixel format.
    kit.lookup_dirty = true;
    SDL_StartTextInput();
    Events_SetWindowOpen(true);
    return true;
}

void DestroyWindow() {
    if (!kit.window) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(kit.window);
    kit.window = nullptr;
    // Cleared so that the next window starts with the windowed mapping in MapOf.
    kit.fullscreen = false;
    Events_SetWindowOpen(false);
}

bool WindowExists() { return kit.window != nullptr; }

void SetWindowStyle(kit_window_style_t style, bool topmost) {
    if (!kit.window) return;
    SDL_SetWindowBordered(kit.window, style == KIT_STYLE_POPUP ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowAlwaysOnTop(kit.window, topmost ? SDL_TRUE : SDL_FALSE);
}

bool ResizeWindow(int width, int height) {
    if (!kit.window || width <= 0 || height <= 0) return false;
    kit.logical_width = width;
    kit.logical_height = height;
    // In full screen only the logical size changes, which alters the scaling in MapOf.
    // RestoreDisplayMode gives the window this size later.
    if (!kit.fullscreen) SDL_SetWindowSize(kit.window, width, height);
    return true;
}

void MoveWindow(int x, int y) {
    if (kit.window && !kit.fullscreen) SDL_SetWindowPosition(kit.window, x, y);
}

void ShowWindow(kit_show_t how) {
    if (!kit.window) return;
    switch (how) {
    case KIT_SHOW_HIDDEN: SDL_HideWindow(kit.window); break;
    case KIT_SHOW_NORMAL: SDL_ShowWindow(kit.window); break;
    case KIT_SHOW_MINIMISED:
    // Both minimised requests act alike. The window is shown first because it may still be hidden
    // from its creation.
    case KIT_SHOW_MINIMISED_NOACTIVATE:
        SDL_ShowWindow(kit.window);
        SDL_MinimizeWindow(kit.window);
        break;
    case KIT_SHOW_FOREGROUND:
        SDL_ShowWindow(kit.window);
        SDL_RaiseWindow(kit.window);
        break;
    }
}

void ScreenSize(int* width, int* height) {
    SDL_DisplayMode mode;
    // If SDL cannot tell the desktop's size, 640x480 is reported.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

bool ListDisplayMode(int index, kit_display_mode_t* mode) {
    ReadDisplayModes();
    // False past the last entry lets a caller count up from 0 to walk the sorted list.
    if (index < 0 || index >= static_cast<int>(kit.display_modes.size())) return false;
    *mode = kit.display_modes[static_cast<size_t>(index)];
    return true;
}

// The third argument, like that of SetDisplayMode, is ignored.
bool TestDisplayMode(int width, int height, int) { return VideoKit_SdlAcceptsMode(width, height); }

bool SetDisplayMode(int width, int height, int) {
    if (!kit.window || !VideoKit_SdlAcceptsMode(width, height)) return false;
    // The display keeps its desktop mode. The width and height are checked but not stored, so the
    // logical size has to come from CreateWindow or ResizeWindow. The flag below is set only on
    // success, so a refusal leaves the windowed mapping in force.
    if (SDL_SetWindowFullscreen(kit.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    kit.fullscreen = true;
    SDL_DisableScreenSaver();
    return true;
}

void RestoreDisplayMode() {
    if (!kit.window || !kit.fullscreen) return;
    SDL_SetWindowFullscreen(kit.window, 0);
    kit.fullscreen = false;
    SDL_EnableScreenSaver();
    // Applied after leaving full screen, because a ResizeWindow made meanwhile changed only the
    // logical size.
    SDL_SetWindowSize(kit.window, std::max(kit.logical_width, 1), std::max(kit.logical_height, 1));
}

void PaintBlack() {
    if (!kit.window) return;
    if (SDL_Surface* surface = SDL_GetWindowSurface(kit.window)) PaintSurfaceBlack(surface);
}

bool DesktopPalettised() { return false; }
} // namespace

// The fixed small sizes are tried first, so they are accepted without asking the display. Other
// sizes must match a listed mode exactly in both directions.
bool VideoKit_SdlAcceptsMode(int width, int height) {
    for (const auto& size : kSmallSizes) {
        if (size[0] == width && size[1] == height) return true;
    }
    ReadDisplayModes();
    for (const kit_display_mode_t& m : kit.display_modes) {
        if (m.width == width && m.height == height) return true;
    }
    return false;
}

SDL_Window* VideoKit_SdlWindow() { return kit.window; }

// Filled by position, so the order must match the members of video_kit_t. Two functions of the
// same signature, such as BeginDirectAccess and EndDirectAccess, could be swapped without a
// compile error.
const video_kit_t sdl_video_kit = {
    "SDL",
    ClearDrivers,
    RegisterDriver,
    StartWindowed,
    Detect,
    AvailableModes,
    ModeResolution,
    ModeName,
    Start,
    ErrorText,
    SetSuspendCallback,
    ChangeDisplayMode,
    AvailablePages,
    CreateDisplayContext,
    CreateMemoryContext,
    CreateWindowContext,
    MakeCurrent,
    DestroyContext,
    SetDrawPage,
    SetShownPage,
    BeginDirectAccess,
    EndDirectAccess,
    SetPalette,
    RealizePalette,
    ActivatePalette,
    AppActivate,
    CopyRect,
    Shutdown,
    CreateWindow,
    DestroyWindow,
    WindowExists,
    SetWindowStyle,
    ResizeWindow,
    MoveWindow,
    ShowWindow,
    ScreenSize,
    ListDisplayMode,
    TestDisplayMode,
    SetDisplayMode,
    RestoreDisplayMode,
    PaintBlack,
    DesktopPalettised,
};

// Starts on the SDL kit; the pointer itself is not const, so it can be aimed at another table.
const video_kit_t* video_kit = &sdl_video_kit;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro, Clang through __has_feature. That test sits
// in an #if of its own because a preprocessor without __has_feature could not parse the call on
// the same line.
#define MORVEK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVEK_LEAK_CHECKED 1
#endif
#endif
#ifdef MORVEK_LEAK_CHECKED
// SDL's video start-up connects to the session bus; libdbus keeps its read buffer to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
