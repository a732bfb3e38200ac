/*
 * Implements the video kit's function table without touching a screen: many calls leave a line of
 * text in the trace, and all work on the one state in fake_kit. FakeKit_Use clears that state,
 * takes the test's configuration and points video_kit at the table; FakeKit_Release points it back
 * at the SDL kit. The configuration decides which modes exist and which steps fail, and a display
 * context draws on the mode chosen by the last ChangeDisplayMode.
 */
#include "tests/support/fake_video_kit.h"

#include <algorithm>
#include <cstring>

fake_kit_state_t fake_kit;

namespace {
fake_kit_state_t& K = fake_kit;
std::vector<uint8_t> mode_list;
std::string error = "fake kit refused";

void Trace(const std::string& text) { K.trace.push_back(text); }

// Returns the first mode with that number, or null; the callers turn null into zeros, an empty
// name or a refusal.
const fake_kit_mode_t* Mode(int number) {
    for (const fake_kit_mode_t& m : K.config.kit_modes) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

bool Accepts(int width, int height, int bits) {
    // A test's own rule replaces everything below. Otherwise the depth is ignored, and a size
    // passes if it is one of four small ones or a configured display mode: 320 by 240 passes even
    // when no mode is configured.
    if (K.config.accepts) return K.config.accepts(width, height, bits);
    static const int small[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    for (const auto& s : small) {
        if (s[0] == width && s[1] == height) return true;
    }
    for (const kit_display_mode_t& d : K.config.display_modes) {
        if (d.width == width && d.height == height) return true;
    }
    return false;
}

kit_context_t* NewContext(kit_context_kind_t kind, int width, int height) {
    // The braces zero the rest, so a new context has no surface until its creator or ExposePage
    // gives it one.
    auto* ctx = new kit_context_t{};
    ctx->kind = kind;
    ctx->width = width;
    ctx->height = height;
    ctx->linear = true;
    // Balanced in DestroyContext, so a count above 0 at the end of a test means a context was not
    // destroyed.
    K.contexts_alive++;
    return ctx;
}

void ClearDrivers() { Trace("clear_drivers"); }
void RegisterDriver(const char* file) { Trace(std::string("register_driver ") + file); }
bool StartWindowed() {
    Trace("start_windowed");
    return true;
}
void Detect(int* driver, int* mode) {
    *driver = 1;
    *mode = K.config.kit_modes.empty() ? 0 : K.config.kit_modes.front().number;
}
const uint8_t* AvailableModes() {
    // Rebuilt on each call, so the pointer returned earlier is no longer to be used. Each number
    // is narrowed to a byte and must differ from the end mark.
    mode_list.clear();
    for (const fake_kit_mode_t& m : K.config.kit_modes) mode_list.push_back(static_cast<uint8_t>(m.number));
    mode_list.push_back(KIT_MODE_LIST_END);
    return mode_list.data();
}
void ModeResolution(int mode, int* width, int* height, int* bits) {
    const fake_kit_mode_t* m = Mode(mode);
    *width = m ? m->width : 0;
    *height = m ? m->height : 0;
    *bits = m ? m->bits : 0;
}
const char* ModeName(int mode) {
    const fake_kit_mode_t* m = Mode(mode);
    return m ? m->driver : "";
}
bool Start(int, int) {
    Trace("start");
    return !K.config.fail_start;
}
const char* ErrorText() { return error.c_str(); }
void SetSuspendCallback(int (*callback)(int)) { K.suspend_callback = callback; }
bool ChangeDisplayMode(int mode) {
    Trace("change_display_mode " + std::to_string(mode));
    // Stored even when the mode is unknown and the call answers false; CreateDisplayContext then
    // finds no such mode and returns null.
    K.kit_mode = mode;
    return mode == KIT_WINDOWED_MODE || Mode(mode) != nullptr;
}
int AvailablePages(int mode) {
    const fake_kit_mode_t* m = Mode(mode);
    return m ? m->pages : 1;
}
kit_context_t* CreateDisplayContext(int pages) {
    Trace("create_display_context " + std::to_string(pages));
    // Checked after tracing, so a refused attempt still shows in the trace while no context is
    // counted.
    if (K.config.failing_kit_modes.count(K.kit_mode)) return nullptr;
    const fake_kit_mode_t* m = Mode(K.kit_mode);
    if (!m) return nullptr;
    kit_context_t* ctx = NewContext(KIT_CONTEXT_DISPLAY, m->width, m->height);
    // The highest page index: three pages give 2.
    ctx->max_page = pages - 1;
    ctx->linear = K.config.linear;
    ctx->bytes_per_line = m->width;
    // Each page is zeroed and has one byte per pixel, whatever the mode's depth. Replacing the
    // pages frees the old ones, so surface pointers into them go stale.
    K.pages.assign(static_cast<size_t>(pages), std::vector<uint8_t>(static_cast<size_t>(m->width) * m->height));
    K.display = ctx;
    K.draw_page = K.shown_page = 0;
    return ctx;
}
kit_context_t* CreateMemoryContext(int width, int height) {
    Trace("create_memory_context " + std::to_string(width) + "x" + std::to_string(height));
    if (K.config.fail_memory_context) return nullptr;
    kit_context_t* ctx = NewContext(KIT_CONTEXT_MEMORY, width, height);
    ctx->bytes_per_line = width;
    // The empty parentheses zero the pixels. The context owns this array, and DestroyContext frees
    // it.
    ctx->surface = new uint8_t[static_cast<size_t>(width) * height]();
    return ctx;
}
kit_context_t* CreateWindowContext() {
    Trace("create_window_context");
    // Needs CreateWindow first. The size is taken at this moment; a later ResizeWindow does not
    // change the context.
    if (!K.window) return nullptr;
    return NewContext(KIT_CONTEXT_WINDOW, K.window_width, K.window_height);
}
void MakeCurrent(kit_context_t*) {}
void DestroyContext(kit_context_t* ctx) {
    if (!ctx) return;
    // Forgotten before it is deleted, or the next ExposePage would write to freed memory. Only a
    // memory context owns its surface; a display's points into the shared pages and must not be
    // deleted.
    if (ctx == K.display) K.display = nullptr;
    if (ctx->kind == KIT_CONTEXT_MEMORY) delete[] ctx->surface;
    delete ctx;
    K.contexts_alive--;
}
void ExposePage() {
    // The surface is present only during direct access and null otherwise, so drawing outside a
    // begin and end pair hits a null pointer. With depth 1 and draw page 1 it points at the second
    // page.
    if (K.display) K.display->surface = K.direct_depth > 0 ? K.pages[static_cast<size_t>(K.draw_page)].data() : nullptr;
}
void SetDrawPage(kit_context_t*, int page) {
    K.draw_page = page;
    // Changing page during direct access moves the surface at once, so callers must read the
    // pointer again.
    ExposePage();
    Trace("draw_page " + std::to_string(page));
}
void SetShownPage(kit_context_t*, int page, bool wait) {
    K.shown_page = page;
    Trace("shown_page " + std::to_string(page) + (wait ? " wait" : ""));
}
void BeginDirectAccess() {
    // Counted, so pairs can nest: after two begins, one end still leaves the surface exposed.
    K.direct_depth++;
    ExposePage();
    Trace("begin_direct");
}
void EndDirectAccess() {
    K.direct_depth--;
    ExposePage();
    Trace("end_direct");
}
void SetPalette(kit_context_t* ctx, const uint8_t* entries) {
    // Palettes for other kinds of context are dropped. The entries must fill the whole of
    // window_palette, as its full size is copied.
    if (ctx && ctx->kind == KIT_CONTEXT_WINDOW) std::memcpy(K.window_palette, entries, sizeof(K.window_palette));
}
void RealizePalette(kit_context_t*) {}
bool ActivatePalette(kit_context_t*, bool) { return false; }
void AppActivate(kit_context_t*, bool active) { Trace(std::string("app_activate ") + (active ? "1" : "0")); }
void CopyRect(kit_context_t* destination, kit_context_t*, int x, int y, int width, int height, int dx, int dy,
              bool stretched) {
    // No pixels move; the rectangle and target position are noted, with a last flag telling
    // whether the target was the display.
    K.copies.push_back({x, y, width, height, dx, dy, stretched, destination && destination->kind == KIT_CONTEXT_DISPLAY});
}
void Shutdown() { Trace("shutdown"); }

bool CreateWindow(const char*, int width, int height) {
    Trace("create_window");
    K.window = true;
    K.window_width = width;
    K.window_height = height;
    return true;
}
void DestroyWindow() {
    K.window = false;
    Trace("destroy_window");
}
bool WindowExists() { return K.window; }
void SetWindowStyle(kit_window_style_t style, bool) { K.style = style; }
bool ResizeWindow(int width, int height) {
    // The size is stored even without a window; the result then is false.
    K.window_width = width;
    K.window_height = height;
    return K.window;
}
void MoveWindow(int x, int y) {
    K.window_x = x;
    K.window_y = y;
}
void ShowWindow(kit_show_t how) {
    K.shown = how;
    Trace("show_window " + std::to_string(static_cast<int>(how)));
}
void ScreenSize(int* width, int* height) {
    *width = K.config.screen_width;
    *height = K.config.screen_height;
}
bool ListDisplayMode(int index, kit_display_mode_t* mode) {
    // A caller can count up from 0 until this answers false; the mode is left unwritten then.
    if (index < 0 || index >= static_cast<int>(K.config.display_modes.size())) return false;
    *mode = K.config.display_modes[static_cast<size_t>(index)];
    return true;
}
bool TestDisplayMode(int width, int height, int bits) { return Accepts(width, height, bits); }
bool SetDisplayMode(int width, int height, int bits) {
    Trace("set_display_mode " + std::to_string(width) + "x" + std::to_string(height));
    // A refused mode is already in the trace but leaves the recorded display as it was.
    if (!Accepts(width, height, bits)) return false;
    K.display_changed = true;
    K.display_width = width;
    K.display_height = height;
    return true;
}
void RestoreDisplayMode() {
    Trace("restore_display_mode");
    K.display_changed = false;
}
void PaintBlack() {}
bool DesktopPalettised() { return false; }
} // namespace

// Filled by position, so the order must follow video_kit_t. Neighbours with the same signature,
// such as BeginDirectAccess and EndDirectAccess, could be swapped without a compile error.
const video_kit_t fake_video_kit = {
    "fake",          ClearDrivers,         RegisterDriver,      StartWindowed,   Detect,
    AvailableModes,  ModeResolution,       ModeName,            Start,           ErrorText,
    SetSuspendCallback, ChangeDisplayMode, AvailablePages,      CreateDisplayContext, CreateMemoryContext,
    CreateWindowContext, MakeCurrent,      DestroyContext,      SetDrawPage,     SetShownPage,
    BeginDirectAccess, EndDirectAccess,    SetPalette,          RealizePalette,  ActivatePalette,
    AppActivate,     CopyRect,             Shutdown,            CreateWindow,    DestroyWindow,
    WindowExists,    SetWindowStyle,       ResizeWindow,        MoveWindow,      ShowWindow,
    ScreenSize,      ListDisplayMode,      TestDisplayMode,     SetDisplayMode,  RestoreDisplayMode,
    PaintBlack,      DesktopPalettised,
};

void FakeKit_Use(const fake_kit_config_t& config) {
    K.trace.clear();
    K.copies.clear();
    K.pages.clear();
    K.display = nullptr;
    K.window = false;
    K.display_changed = false;
    K.direct_depth = 0;
    K.kit_mode = KIT_WINDOWED_MODE;
    K.suspend_callback = nullptr;
    // Contexts still alive are not deleted here, only no longer counted, so destroy them before
    // starting again.
    K.contexts_alive = 0;
    K.config = config;
    video_kit = &fake_video_kit;
}

// The state is left alone, so the trace can still be read afterwards.
void FakeKit_Release() { video_kit = &sdl_video_kit; }

std::vector<std::string> FakeKit_Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& t : K.trace) {
        // Matches the start of an entry and keeps call order: "start" also finds "start_windowed",
        // and an empty prefix returns everything.
        if (t.compare(0, prefix.size(), prefix) == 0) out.push_back(t);
    }
    return out;
}
