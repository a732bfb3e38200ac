// The renderer boundary: every entry point here is provided once by the software renderer and
// once by the OpenGL renderer. Where the two programs differ in shared code, the difference is
// one of these entry points.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/screen.h"

struct world_texture_t;
struct window_message_t;
struct pic_header_t;

// The largest frame any video mode gives; the renderer's row tables are sized from it.
constexpr int VID_MAX_WIDTH = 1280;
constexpr int VID_MAX_HEIGHT = 1024;

// The frame both programs draw into; GLMorvek uses the size fields only.
struct video_desc_t {
    uint8_t* buffer;
    uint8_t* colormap;
    uint16_t* colormap_16bit;
    int32_t fullbright_count;
    int32_t row_stride;
    int32_t width;
    int32_t height;
    float aspect;
    int32_t page_count;
    int32_t recalc_view;
    uint8_t* console_buffer;
    int32_t console_stride;
    int32_t console_width;
    int32_t console_height;
    int32_t warp_width_limit;
    int32_t warp_height_limit;
    uint8_t* direct;
};

extern video_desc_t vid;

constexpr int MAX_VIDEO_MODES = 30;
constexpr int VIDEO_MODE_DESCRIPTION_SIZE = 16;
enum : int32_t { VIDMODE_WINDOW = 0, VIDMODE_KIT_FULLSCREEN = 1, VIDMODE_DIB_FULLSCREEN = 2, VIDMODE_UNSET = 3 };

// One entry of the program's video-mode table.
struct video_mode_rec_t {
    int32_t mode_type;
    int32_t width; // the drawn frame
    int32_t height;
    int32_t kit_mode;
    int32_t vga_low_mode;
    int32_t stretched; // shown doubled in each direction
    int32_t dib;
    int32_t fullscreen;
    int32_t bits_per_pixel;
    int32_t half_width; // a display more than twice as wide as high, used at half its width
    char description[VIDEO_MODE_DESCRIPTION_SIZE];
};

// The view the scene was last rendered from.
extern view_def_t r_viewdef;
extern float r_view_forward[3];
extern float r_view_right[3];
extern float r_view_up[3];
// Rendered frames, counted by each renderer's frame set-up; the shared front end's marks compare
// against it.
extern int32_t r_frame_count;
// The entity being drawn (texture animation and sprite frames follow its frame).
struct scene_entity_t;
extern scene_entity_t* currententity;

// Bytes per pixel of the software video mode (1 or 2); the model loaders convert skin and sprite
// texels for it. Always 1 in GLMorvek.
extern int r_pixbytes;
// The video layer's palette index to 16-bit colour table, used when r_pixbytes is 2.
extern uint16_t d_8to16_table[256];

// Video.
void VID_Init(uint8_t* palette);
// Copies the listed rectangles of the frame to the screen.
void VID_Present(view_rect_t* rects);
// Safe before VID_Init: the fatal error calls it at any time.
void VID_RestoreForError();
// Safe before VID_Init.
void VID_ShutdownDisplay();
void VID_LockFrameBuffer();
void VID_UnlockFrameBuffer();
// Safe before VID_Init: the fatal error and the file table call them at any time. ForceUnlock
// returns the lock count it released, RestoreLock takes it back.
int VID_ForceUnlock();
void VID_RestoreLock(int count);
// Releases the windowed-mode mouse while the game is paused and takes it back after.
void VID_ToggleWindowedMouse(int paused);
void VID_ApplyPaletteShift(uint8_t* palette);
// Every window message the system layer's pump takes (keys, mouse, focus, resizing).
void VID_WindowProc(const window_message_t* message);
// The mode table, shared with the menus and the screen: entry n, or the "Bad mode" entry for a
// number outside the table.
int VID_ModeCount();
const video_mode_rec_t* VID_GetModeRecord(int n);
// Recomputes the window rectangle from the client position and size and re-clips the cursor.
void VID_UpdateWindowRect();
// Nested frame-buffer access around drawing; in GLMorvek they do nothing.
void D_BeginBufferAccess();
void D_EndBufferAccess();
// Window state read by the main loop's idle waits; all neutral (active, windowed, shown) while
// no window exists.
int VID_IsAppActive();
int VID_IsKitFullscreen();
int VID_IsMinimised();
int VID_IsSuspended();

// The settings pages' differences between the programs.
// The variable the brightness slider shows and changes.
const char* R_BrightnessVariable();
// Why brightness cannot be changed in-game (the modal query's text), or null when it can.
const char* R_BrightnessLockedText();
// Why the video modes cannot be changed in-game (the options page shows "[locked]" and asks this
// in place of opening the mode page), or null when they can.
const char* VID_ModesLockedText();
// Whether the display is a window: the options page's "Use Mouse" row is shown only then.
int VID_IsWindowed();
// The preference rows that belong to the renderer (3, 14 and 15): the value shown, and a change
// by `direction` (+1 or -1).
const char* R_PreferenceValue(int row);
void R_ChangePreference(int row, int direction);

// 2D drawing.
void Draw_Setup();
// The picture of a graphics-WAD lump (fatal when missing), kept for the run.
pic_header_t* Draw_PicFromWadLump(const char* name);
// The picture of an LMP file through the cached-picture table; read it again each frame.
pic_header_t* Draw_CachePic(const char* path);
// One 8 x 8 character of the console font (code modulo 256).
void Draw_CharAt(int x, int y, int code);
void Draw_Pic(int x, int y, pic_header_t* picture);
// Index 255 is transparent.
void Draw_TransPic(int x, int y, pic_header_t* picture);
void Draw_TransPicRemap(int x, int y, pic_header_t* picture, const uint8_t* translation);
// The console background over the top lines rows.
void Draw_ConsoleBack(int lines);
void Draw_BackTileRect(int x, int y, int width, int height);
void Draw_FillRect(int x, int y, int width, int height, int colour);
void Draw_DarkenScreen();
void Draw_ShowDiskIcon();
void Draw_HideDiskIcon();
// One character of the console font into a 320-pixel-wide picture (the console background's
// version text), each texel lifted by 96.
void Draw_StampConsoleChar(int code, uint8_t* destination);

// Scene.
void R_Setup();
void R_StartMap();
void R_RenderView();
// The crosshair's '+' with its top-left corner at (x, y); nothing where the screen draws its own.
void R_DrawCrosshair(int x, int y);
// A "sky" texture of at least 256 x 128 texels, during the map load.
void R_InitSkyTexture(world_texture_t* texture);
void D_FlushSurfaceCache();
// Set when the surface cache thrashed this frame (the screen's ram icon); never in GLMorvek.
extern int32_t d_cache_thrashed;

// Frame.
void SCR_RefreshScreen();
// The "screenshot" command.
void SCR_ScreenShot_f();
// After the console moved: the tile clearing below it or of the notify area (nothing in GLMorvek).
void SCR_TileClearAroundConsole();
// Around the modal query's wait: the full redraws of the software screen (nothing in GLMorvek).
void SCR_BeforeModalQuery();
void SCR_AfterModalQuery();

// Program differences in the model table: how many of its records this program uses, and whether
// "mcache" marks the records not loaded or not used again.
int R_ModelTableSize();
int R_ListsModelLoadStates();

// Program differences in the client.
// A player's colours or model changed: GLMorvek rebuilds that player's skin texture.
void R_TranslateSkin(int slot);
// The word of the version tag the client answers with.
const char* R_VersionWord();

// Capture's frame grab. The size of the frame it reads: the software frame buffer, or the
// OpenGL drawing rectangle (0 x 0 while there is none).
void R_CaptureFrameSize(int* width, int* height);
// That frame as tight rows of blue, green and red bytes, bottom row first: width x height x 3
// bytes at out.
void R_ReadCaptureFrame(uint8_t* out);

// Program differences at host start-up.
// "Exe: <time> <date>\n" of this program's build.
const char* R_BuildStamp();
// Starts sound after the renderer when the video start-up does not do it itself.
void R_StartSoundAfterSetup();

// Program differences in the configuration writer; none in WinMorvek. First, before anything is
// written: the current video mode (and GLMorvek's console size) into its variables, their change
// procedures suppressed. Then the driver's texts after the header's star lines, and last, after
// the closing star line, the lines that restore the console size once the mode is set again.
void VID_WriteModeToCvars();
void R_WriteConfigVideoBlock(FILE* file);
void R_WriteConfigTrailer(FILE* file);

// Program differences in the screen and view set-up. The screen's own variables that come
// before the shared ones (GLMorvek's console size), and the change procedure a shared screen
// variable gets (null for none).
struct cvar_rec_t;
void R_RegisterScreenVariables();
void (*R_ScreenVariableCallback(const cvar_rec_t* variable))();
// The view's variables that only one program has, registered by the view set-up.
void R_RegisterViewVariables();
// Whether the status bar is drawn in full every frame.
int R_SbarRedrawsEveryFrame();
