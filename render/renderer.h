// The renderer boundary: every entry point here is provided once by the software renderer and
// once by the OpenGL renderer. Where the two programs differ in shared code, the difference is
// one of these entry points.
#pragma once

#include <cstdint>

#include "render/screen.h"

struct world_texture_t;
union SDL_Event;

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

// The view the scene was last rendered from.
extern view_def_t r_viewdef;
extern float r_view_forward[3];
extern float r_view_right[3];
extern float r_view_up[3];

// Bytes per pixel of the software video mode (1 or 2); the model loaders convert skin and sprite
// texels for it. Always 1 in GLMorvek.
extern int r_pixbytes;
// The video layer's palette index to 16-bit colour table, used when r_pixbytes is 2.
extern uint16_t d_8to16_table[256];

// Video.
void VID_Init(uint8_t* palette);
void VID_Present();
// Safe before VID_Init: the fatal error calls it at any time.
void VID_RestoreForError();
// Safe before VID_Init.
void VID_ShutdownDisplay();
void VID_LockFrameBuffer();
void VID_UnlockFrameBuffer();
// Safe before VID_Init: the fatal error and the file table call them at any time.
void VID_ForceUnlock();
void VID_RestoreLock();
// Releases the windowed-mode mouse while the game is paused and takes it back after.
void VID_ToggleWindowedMouse(int paused);
void VID_ApplyPaletteShift(uint8_t* palette);
// Every window event the system layer's pump takes (keys, mouse, focus, resizing).
void VID_WindowProc(const SDL_Event* event);
// Window state read by the main loop's idle waits; all neutral (active, windowed, shown) while
// no window exists.
int VID_IsAppActive();
int VID_IsKitFullscreen();
int VID_IsMinimised();
int VID_IsSuspended();

// 2D drawing.
void Draw_Setup();
// One 8 x 8 character of the console font (code modulo 256).
void Draw_CharAt(int x, int y, int code);
// The console background over the top lines rows.
void Draw_ConsoleBack(int lines);
void Draw_ShowDiskIcon();
void Draw_HideDiskIcon();

// Scene.
void R_Setup();
void R_StartMap();
void R_RenderView();
// A "sky" texture of at least 256 x 128 texels, during the map load.
void R_InitSkyTexture(world_texture_t* texture);
void D_FlushSurfaceCache();

// Frame.
void SCR_RefreshScreen();

// Program differences in the client.
// A player's colours or model changed: GLMorvek rebuilds that player's skin texture.
void R_TranslateSkin(int slot);
// The word of the version tag the client answers with.
const char* R_VersionWord();

// Program differences at host start-up.
// "Exe: <time> <date>\n" of this program's build.
const char* R_BuildStamp();
// Starts sound after the renderer when the video start-up does not do it itself.
void R_StartSoundAfterSetup();
