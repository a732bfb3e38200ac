// The renderer boundary: every entry point here is provided once by the software renderer and
// once by the OpenGL renderer. Where the two programs differ in shared code, the difference is
// one of these entry points.
#pragma once

#include <cstdint>

#include "render/screen.h"

union SDL_Event;

// The view the scene was last rendered from.
extern view_def_t r_viewdef;
extern float r_view_forward[3];
extern float r_view_right[3];
extern float r_view_up[3];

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
void VID_ToggleWindowedMouse();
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
void Draw_ShowDiskIcon();
void Draw_HideDiskIcon();

// Scene.
void R_Setup();
void R_StartMap();
void R_RenderView();
void R_InitSkyTexture(void* texture);
void D_FlushSurfaceCache();

// Frame.
void SCR_RefreshScreen();

// Program differences at host start-up.
// "Exe: <time> <date>\n" of this program's build.
const char* R_BuildStamp();
// Starts sound after the renderer when the video start-up does not do it itself.
void R_StartSoundAfterSetup();
