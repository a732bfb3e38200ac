// The renderer boundary: every entry point here is provided once by the software renderer and
// once by the OpenGL renderer. Where the two programs differ in shared code, the difference is
// one of these entry points.
#pragma once

#include <cstdint>

#include "render/screen.h"

struct world_texture_t;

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
void VID_RestoreForError();
// Safe before VID_Init.
void VID_ShutdownDisplay();
void VID_LockFrameBuffer();
void VID_UnlockFrameBuffer();
void VID_ForceUnlock();
void VID_RestoreLock();
void VID_ToggleWindowedMouse();
void VID_ApplyPaletteShift(uint8_t* palette);

// 2D drawing.
void Draw_Setup();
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

// Program differences at host start-up.
// "Exe: <time> <date>\n" of this program's build.
const char* R_BuildStamp();
// Starts sound after the renderer when the video start-up does not do it itself.
void R_StartSoundAfterSetup();
