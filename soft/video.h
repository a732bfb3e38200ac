// The software video layer's own interface: the mode table, mode setting, the memory check, and
// the rasteriser's targets that a mode change and a lock point.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "render/renderer.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/surface_cache.h"

struct kit_context_t;

constexpr int VID_WINDOWED_MODES = 3;
constexpr int VID_DIRECT_PICTURE_SIDE = 24;
constexpr int VID_DIRECT_SAVE_ROWS = 48; // rows drawn twice when the aspect is above 1.5
constexpr int32_t VID_MEMORY_SLACK = 0xC6000;
constexpr double VID_DEFAULT_TEST_SECONDS = 5.0;

// The layer's state; one record, so a test can look at it and set it up.
struct video_layer_t {
    int32_t display_state = VIDMODE_UNSET;
    int32_t current_mode = -1;
    int32_t default_mode = 0;
    int32_t windowed_default = 0;
    int32_t vid_mode_set = 0; // the mode last set through vid_mode: where a test returns to
    int32_t dib_mode_pending = 0;
    int32_t client_x = 0, client_y = 0;
    int32_t window_width = 0, window_height = 0; // the client area in screen pixels
    int32_t window_rect[4] = {};                 // left, top, right, bottom
    int32_t window_center_x = 0, window_center_y = 0;
    kit_context_t* window_ctx = nullptr;
    kit_context_t* memory_ctx = nullptr;
    kit_context_t* display_ctx = nullptr;
    kit_context_t* back_buffer = nullptr;
    int32_t lock_count = 0;
    bool initialized = false;
    bool in_mode_change = false;
    bool force_set = false;
    bool hidden_set = false;
    bool start_windowed = false;
    bool start_minimised = false;
    bool window_created = false;
    bool app_active = true;
    bool minimised = false;
    bool palettised_desktop = false;
    bool palette_changed = false;
    bool static_palette_switched = false;
    bool first_present_pending = true;
    bool test_running = false;
    bool suspended = false;
    bool quiet_mode_set = false; // the activation re-enters a DIB mode without printing
    bool restoring = false;      // guards the return to the previous mode
    bool sound_active = false;   // the sound output runs: the program starts it blocked
    double test_end_time = 0;
    int32_t last_windowed_mouse = 0;
    bool stretched = false; // the present doubles each rectangle
    int32_t draw_page = 0;
    int32_t shown_page = 0;
    bool wait_retrace = false;
    int32_t frame_buffer_mark = -1; // high-hunk mark of the video buffers, -1 before any
    int32_t surface_cache_size = 0;
    uint8_t saved_palette[768] = {};
    uint8_t direct_save[VID_DIRECT_PICTURE_SIDE * VID_DIRECT_SAVE_ROWS] = {};
};

extern video_layer_t vid_layer;
extern video_mode_rec_t video_modes[MAX_VIDEO_MODES];
extern int32_t video_mode_count;
extern video_mode_rec_t bad_video_mode;

extern cvar_rec_t vid_mode;
extern cvar_rec_t vid_nopageflip;
extern cvar_rec_t _vid_default_mode_win;
extern cvar_rec_t vid_config_x;
extern cvar_rec_t vid_config_y;
extern cvar_rec_t vid_stretch_by_2;
extern cvar_rec_t _windowed_mouse;
extern cvar_rec_t vid_fullscreen_mode;
extern cvar_rec_t block_switch;
extern cvar_rec_t vid_window_x;
extern cvar_rec_t vid_window_y;

// VID_Init's first step: the video variables and commands, registered once.
void VID_RegisterVariables();
bool VID_SetMode(int mode, const uint8_t* palette);
bool VID_ModeFitsMemory(int width, int height);
// Every 0 in the colour map's 64 rows becomes the palette entry nearest to entry 0 (among 1-255),
// so that drawing never yields index 0.
void VID_FixColormap(uint8_t* colormap, const uint8_t* palette);
// A copy of a 64-row colour map padded to 256 rows (64 to 255 repeat row 63), as the model
// drawers read it; the same copy at every call.
uint8_t* VID_PadColormap(const uint8_t* colormap);
void VID_ApplyPalette(const uint8_t* palette);
void VID_OnAppActivate(bool active, bool minimised);
int VID_SuspendCallback(int flags);
void VID_ShowDirectPicture(int x, int y, const uint8_t* pixels, int width, int height);
void VID_HideDirectPicture(int x, int y, int width, int height);
// Ends the first-present wait (the mode page's D key).
void VID_EndFirstPresentWait();
// Starts a test of the mode for the seconds; false when the set failed.
bool VID_StartModeTest(int mode, double seconds);

// What the mode table is built from: the kit's modes in its list order, the display's modes,
// the display driver's test of a mode, the options and the desktop width.
struct video_kit_mode_t {
    int32_t number;
    int32_t width, height, bits_per_pixel;
};
struct video_display_mode_t {
    int32_t width, height, bits_per_pixel;
};
struct video_table_input_t {
    std::vector<video_kit_mode_t> kit_modes;
    std::vector<video_display_mode_t> display_modes;
    std::function<bool(int width, int height, int bits)> test_display_mode;
    int32_t desktop_width = 640;
    bool dib_only = false;
    bool no_full_dib = false;
    bool no_auto_stretch = false;
    bool no_adjust_aspect = false;
    bool no_force_vga = false;
};
struct video_table_result_t {
    video_mode_rec_t modes[MAX_VIDEO_MODES];
    int32_t count = 0;
    int32_t default_mode = 0;
    int32_t windowed_default = 0;
    bool vga_low_seen = false;
    std::string printed; // the table's own messages
};
// The table from its inputs alone; entry 2 follows the variables as VID_UpdateConfigMode sets it.
void VID_BuildModeTableFrom(const video_table_input_t& input, video_table_result_t* result);
// Builds the table once through the kit (VID_Init's second step) and installs it.
void VID_BuildModeTable();
void VID_UpdateConfigMode();
// Descriptions: null for a number outside the table.
const char* VID_ModeDescription(int n);
const char* VID_ModeDescriptionIfFits(int n);
const char* VID_ModeShortName(int n);
const char* VID_ModeLongName(int n);
void VID_RegisterModeCommands();
void VID_DrawModesMenu();
void VID_ModesMenuKey(int key);
// The mode page's cursor after an arrow key, on a page of count items.
int VID_ModesMenuMove(int selection, int key, int count);
int VID_ModesMenuSelection();
void VID_SetModesMenuSelection(int selection);

// The screen update's full refresh (the window procedure's paint handling).
void SCR_ForceFullRefresh();
