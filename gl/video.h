// GLMorvek's video layer: the mode table, the window and its context, the driver's facts, the
// colour tables every upload reads, the gamma ramp and the frame's present.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "platform/gl_context.h"
#include "render/renderer.h"

constexpr int GL_MAX_VIDEO_MODES = 600;
constexpr int GL_MODE_DESCRIPTION_SIZE = 48; // descriptions are kept whole
constexpr int GL_MAX_MODE_SIDE = 10000;
constexpr int GL_MIN_WINDOW_WIDTH = 320;
constexpr int GL_MIN_WINDOW_HEIGHT = 200;
constexpr double GL_TEST_SECONDS = 5.0;
enum : int32_t { GL_MODE_WINDOWED = 0, GL_MODE_FULLSCREEN = 2 };

struct gl_video_mode_rec_t {
    int32_t type;
    int32_t width, height;
    int32_t mode_number;
    int32_t dib;
    int32_t fullscreen;
    int32_t bits_per_pixel;
    int32_t refresh_rate;
    int32_t half_width;
    char description[GL_MODE_DESCRIPTION_SIZE];
};

// What the mode table and the start mode are chosen from: the display and the command line.
struct gl_mode_table_input_t {
    std::vector<gl_display_mode_t> display_modes;
    std::function<bool(const gl_display_mode_t&)> test_mode;
    gl_display_mode_t desktop{640, 480, 32, 60};
    bool palettised_desktop = false;
    // 0 when not given.
    int width_arg = 0, height_arg = 0, bpp_arg = 0;
    int mode_arg = -1; // "-mode N"
    bool window = false, fullwindow = false, no_adjust_aspect = false, force = false, current = false;
};

struct gl_mode_table_t {
    gl_video_mode_rec_t modes[GL_MAX_VIDEO_MODES];
    int32_t count = 0;
    int32_t selected = 0;
    int32_t selected_bits = 0;
    bool windowed = false;
    bool window_by_command_line = false;
    bool desktop_flag = false;
    std::string printed; // the table's own console messages
    std::string fatal;   // a start-up failure, "" when none
};

// The table and the start mode from their inputs alone.
void GL_BuildModeTable(const gl_mode_table_input_t& input, gl_mode_table_t* table);
// "%dx%dx%d %dHz".
void GL_DescribeMode(gl_video_mode_rec_t* mode);
// The "vid_describemodes" text of a table.
std::string GL_DescribeModesText(const gl_video_mode_rec_t* modes, int count);
// The command line's numbers: "-width"/"-height" above the table's limit are fatal.
void GL_ReadModeArguments(gl_mode_table_input_t* input);

struct gl_video_layer_t {
    gl_mode_table_t table;
    int32_t current_mode = -1;
    int32_t desktop_bits = 0;
    bool locked = false;
    int32_t display_state = VIDMODE_UNSET;
    int32_t window_x = 0, window_y = 0;
    int32_t draw_width = 0, draw_height = 0;
    bool mode_chosen = false;
    bool usable = false;
    bool app_active = true;
    bool minimised = false;
    bool display_mode_left = false;
    // Driver facts.
    std::string vendor, renderer, version, extensions;
    bool multitexture = false;
    bool arb_multitexture = false; // the SGIS entry points are served by the ARB ones
    bool paletted_textures = false;
    bool powervr = false;
    bool permedia = false;
    bool swap_control = false;
    bool reapply_swap = false;
    // Colour tables: 8-to-24 as red, green, blue, alpha bytes; 15-to-8 by r + g * 32 + b * 1024.
    uint8_t table_8to24[256 * 4] = {};
    uint8_t table_15to8[32768] = {};
    // Gamma.
    uint16_t saved_ramp[3 * GL_GAMMA_RAMP_SIZE] = {};
    uint16_t custom_ramp[3 * GL_GAMMA_RAMP_SIZE] = {};
    bool has_custom_ramp = false;
    bool custom_on_device = false;
    bool gamma_available = false;
    bool gamma_allowed = true;
    bool gamma_active = false;
    bool gamma_active_before = false;
    float palette_gamma = 1.0f;
};

extern gl_video_layer_t gl_video;

extern cvar_rec_t vid_fullscreen;
extern cvar_rec_t vid_width;
extern cvar_rec_t vid_height;
extern cvar_rec_t vid_refreshrate;
extern cvar_rec_t _windowed_mouse;
extern cvar_rec_t gl_ztrick;
extern cvar_rec_t vid_hwgammacontrol;
extern cvar_rec_t vid_vsync;

// True when the list holds the name as a whole word; a null, empty or blank-holding name never.
bool GL_ExtensionListedIn(const char* list, const char* name);
// Over the driver's extension string.
bool GL_ExtensionListed(const char* name);
// Multitexture from the extension list and the options: the flag, the print, the entry points.
struct gl_multitexture_t {
    bool available = false;
    bool arb = false;
    const char* printed = "";
};
gl_multitexture_t GL_ChooseMultitexture(const char* extensions, bool no_mtex);
// The driver's strings, multitexture and the default state, on the current context (part of the
// mode set; tests that make a context of their own call it).
void GL_ReadDriverFacts();

// The 8-to-24 and 15-to-8 tables of a palette of 256 RGB triples.
void VID_ApplyPalette(const uint8_t* palette);
void VID_BuildColourTables(const uint8_t* palette, uint8_t* table_8to24, uint8_t* table_15to8);
// Each byte b becomes pow((b + 1) / 256, gamma) x 255 + 0.5, within 0..255.
void VID_ApplySoftwareGamma(uint8_t* palette, float gamma);

// Whether the ramp is on the device this frame.
bool VID_HardwareGammaActive(int hwgammacontrol, bool available, bool fullscreen, bool active, bool minimised);
void VID_SetGammaRamp(const uint16_t* ramp);
int VID_UsesPalettedTextures();
void VID_BeginFrame(int* x, int* y, int* width, int* height);
void VID_OnAppActivate(bool active, bool minimised);
void VID_Restart();
// Null for a number outside the table.
const char* VID_ModeName(int n);
const char* VID_ModeLongName(int n);
// The default OpenGL state, with tight pixel rows both ways.
void GL_SetDefaultState();
// The drawing rectangle's pixels of the back buffer as bottom-up rows of blue, green, red.
void GL_ReadDrawingRectangle(uint8_t* out, int width, int height);
// Entry points of the texture units: SGIS's, or ARB's behind them.
void GL_SelectTextureSGIS(unsigned unit);
void GL_MTexCoord2fSGIS(unsigned unit, float s, float t);

// The video page.
void VID_OpenModesMenu();
void VID_DrawModesMenu();
void VID_ModesMenuKey(int key);
void VID_BuildResolutionList();
void VID_BuildRefreshList();
void VID_StepResolution(int step);
void VID_StepRefreshRate(int step);
struct gl_video_menu_t {
    int32_t resolutions[GL_MAX_VIDEO_MODES][2] = {};
    int32_t resolution_count = 0;
    int32_t rates[20] = {};
    int32_t rate_count = 0;
    int32_t cursor = 0;
};
extern gl_video_menu_t gl_video_menu;
