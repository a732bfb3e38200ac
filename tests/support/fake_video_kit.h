// An in-memory video kit for tests: kit modes with pages and direct access, a display whose
// modes and test answers a test chooses, failures on request, and a trace of what was asked.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/video_kit.h"

struct fake_kit_mode_t {
    int number;
    int width, height, bits;
    int pages; // available pages of the mode
    const char* driver = "FAKE8.DRV";
};

struct fake_kit_config_t {
    std::vector<fake_kit_mode_t> kit_modes;
    std::vector<kit_display_mode_t> display_modes;
    // Null: a size of display_modes or one of 320x200, 320x240, 400x300, 512x384.
    std::function<bool(int width, int height, int bits)> accepts;
    int screen_width = 1024, screen_height = 768;
    bool linear = true;
    std::set<int> failing_kit_modes; // display context creation fails in these
    bool fail_start = false;
    bool fail_memory_context = false;
};

struct fake_copy_t {
    int x, y, width, height, dx, dy;
    bool stretched;
    bool to_display; // to the kit display rather than the window
};

struct fake_kit_state_t {
    fake_kit_config_t config;
    std::vector<std::string> trace;
    int (*suspend_callback)(int) = nullptr;
    bool window = false;
    int window_width = 0, window_height = 0;
    kit_window_style_t style = KIT_STYLE_CAPTIONED;
    kit_show_t shown = KIT_SHOW_HIDDEN;
    int window_x = 0, window_y = 0;
    bool display_changed = false; // a full-screen display mode is set
    int display_width = 0, display_height = 0;
    int kit_mode = KIT_WINDOWED_MODE;
    int direct_depth = 0;
    int draw_page = 0, shown_page = 0;
    std::vector<std::vector<uint8_t>> pages; // of the display context
    kit_context_t* display = nullptr;
    std::vector<fake_copy_t> copies;
    uint8_t window_palette[1024] = {};
    int contexts_alive = 0;
};

extern fake_kit_state_t fake_kit;
extern const video_kit_t fake_video_kit;

// Makes the fake kit the video layer's, with a fresh state.
void FakeKit_Use(const fake_kit_config_t& config = {});
// Back to the SDL kit.
void FakeKit_Release();
// Trace entries that start with the prefix.
std::vector<std::string> FakeKit_Calls(const std::string& prefix);
