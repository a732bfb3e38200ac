// The video kit: display modes, contexts with 8-bit surfaces, palettes, page flipping, direct
// access, copies to the screen, and the program window and display settings around them. One
// table of operations; the SDL kit is the real one, tests choose an in-memory one of their own.
#pragma once

#include <cstdint>

constexpr int KIT_MODE_LIST_END = 255;
constexpr int KIT_WINDOWED_MODE = -1; // change_display_mode: the kit's windowed mode
constexpr int KIT_VGA_LOW_MODE = 10;  // the kit's 320 x 200 VGA mode
// The suspend callback's flags and answers.
constexpr int KIT_SUSPEND_DEACTIVATE = 1;
constexpr int KIT_SUSPEND_REACTIVATE = 2;
constexpr int KIT_SUSPEND_CANCEL = 0;
constexpr int KIT_SUSPEND_APP = 2;

enum kit_context_kind_t : int32_t { KIT_CONTEXT_DISPLAY = 0, KIT_CONTEXT_MEMORY = 1, KIT_CONTEXT_WINDOW = 2 };
enum kit_window_style_t : int32_t { KIT_STYLE_CAPTIONED = 0, KIT_STYLE_POPUP = 1 };
enum kit_show_t : int32_t {
    KIT_SHOW_HIDDEN = 0,
    KIT_SHOW_NORMAL = 1,
    KIT_SHOW_MINIMISED = 2,
    KIT_SHOW_MINIMISED_NOACTIVATE = 3,
    KIT_SHOW_FOREGROUND = 4,
};

// A display, memory or window context. A memory context's surface is always addressable; a
// display context's only between begin_direct_access and end_direct_access.
struct kit_context_t {
    kit_context_kind_t kind;
    uint8_t* surface;
    int32_t bytes_per_line;
    int32_t width, height;
    int32_t max_page;
    bool linear;
    void* impl; // the kit's own
};

struct kit_display_mode_t {
    int32_t width, height, bits_per_pixel;
};

struct video_kit_t {
    const char* name;

    // The kit proper.
    void (*clear_drivers)();
    void (*register_driver)(const char* file);
    bool (*start_windowed)();
    void (*detect)(int* driver, int* mode);
    // Mode numbers, ending with KIT_MODE_LIST_END.
    const uint8_t* (*available_modes)();
    void (*mode_resolution)(int mode, int* width, int* height, int* bits);
    // The name of the driver that provides the mode.
    const char* (*mode_name)(int mode);
    bool (*start)(int driver, int mode);
    const char* (*error_text)();
    void (*set_suspend_callback)(int (*callback)(int flags));
    bool (*change_display_mode)(int mode);
    int (*available_pages)(int mode);
    kit_context_t* (*create_display_context)(int pages);
    kit_context_t* (*create_memory_context)(int width, int height);
    kit_context_t* (*create_window_context)();
    void (*make_current)(kit_context_t* context);
    void (*destroy_context)(kit_context_t* context);
    void (*set_draw_page)(kit_context_t* context, int page);
    void (*set_shown_page)(kit_context_t* context, int page, bool wait_retrace);
    void (*begin_direct_access)();
    void (*end_direct_access)();
    // 256 entries of blue, green, red, 0.
    void (*set_palette)(kit_context_t* context, const uint8_t* entries);
    void (*realize_palette)(kit_context_t* context);
    // True when the palette was realised again.
    bool (*activate_palette)(kit_context_t* context, bool active);
    void (*app_activate)(kit_context_t* context, bool active);
    // A rectangle of the source to the destination at (dx, dy), or doubled in each direction to
    // (2 dx, 2 dy) when stretched.
    void (*copy_rect)(kit_context_t* destination, kit_context_t* source, int x, int y, int width, int height,
                      int dx, int dy, bool stretched);
    void (*shutdown)();

    // The program window and the display.
    bool (*create_window)(const char* title, int width, int height);
    void (*destroy_window)();
    bool (*window_exists)();
    void (*set_window_style)(kit_window_style_t style, bool topmost);
    bool (*resize_window)(int width, int height);
    void (*move_window)(int x, int y);
    void (*show_window)(kit_show_t how);
    void (*screen_size)(int* width, int* height);
    // The display's modes one by one (index from 0); false past the last.
    bool (*list_display_mode)(int index, kit_display_mode_t* mode);
    bool (*test_display_mode)(int width, int height, int bits);
    bool (*set_display_mode)(int width, int height, int bits);
    void (*restore_display_mode)();
    void (*paint_black)();
    // Whether the desktop itself works with a palette (then the program's colours change others').
    bool (*desktop_palettised)();
};

// The kit the video layer uses: the SDL kit unless a test chose another.
extern const video_kit_t* video_kit;
extern const video_kit_t sdl_video_kit;

// The SDL kit's predicate for display modes: a size of the display's list, or one of the four
// small sizes every display scales to; never a nonsense size.
bool VideoKit_SdlAcceptsMode(int width, int height);
// For benchmarks and tests of the SDL kit: its window, or null.
struct SDL_Window* VideoKit_SdlWindow();
