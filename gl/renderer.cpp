#include "render/renderer.h"

#include <initializer_list>

#include "core/cvar.h"
#include "devices/sound.h"
#include "platform/device_events.h"

video_desc_t vid;
view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];
int r_pixbytes = 1;
uint16_t d_8to16_table[256];

// The driver's texts, taken once a context is current; null until then.
const char* gl_vendor;
const char* gl_renderer;
const char* gl_version;

void VID_Init(uint8_t*) {}
void VID_Present() {}
void VID_RestoreForError() {}
void VID_ShutdownDisplay() {}
void VID_LockFrameBuffer() {}
void VID_UnlockFrameBuffer() {}
void VID_ForceUnlock() {}
void VID_RestoreLock() {}
void VID_ToggleWindowedMouse() {}
void VID_ApplyPaletteShift(uint8_t*) {}
void VID_WindowProc(const SDL_Event* event) { DeviceEvents_Route(event); }
int VID_IsAppActive() { return 1; }
int VID_IsKitFullscreen() { return 0; }
int VID_IsMinimised() { return 0; }
int VID_IsSuspended() { return 0; }

void Draw_Setup() {}
void Draw_CharAt(int, int, int) {}
void Draw_ConsoleBack(int) {}
void Draw_ShowDiskIcon() {}
void Draw_HideDiskIcon() {}

void R_Setup() {}
void R_StartMap() {}
void R_RenderView() {}
void R_InitSkyTexture(world_texture_t*) {}
void D_FlushSurfaceCache() {}

void SCR_RefreshScreen() {}

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
void R_StartSoundAfterSetup() { S_Setup(); }

// Copies the mode and the console size into vid_width .. vid_conheight with the video layer.
void VID_WriteModeToCvars() {}

void R_WriteConfigVideoBlock(FILE* file) {
    std::fputs("// Video Information:\n\n", file);
    std::fprintf(file, "// Vendor  :   %s\n", gl_vendor ? gl_vendor : "");
    std::fprintf(file, "// Renderer:   %s\n", gl_renderer ? gl_renderer : "");
    std::fprintf(file, "// GL Version: %s\n", gl_version ? gl_version : "");
    std::fputs("// *****************************************\n", file);
}

void R_WriteConfigTrailer(FILE* file) {
    // Without the video layer's variables there is no mode to restore.
    if (!Cvar_Lookup("vid_conwidth")) return;
    // The mode change resets the console size, so it is set again after it.
    std::fputs("vid_restart\n", file);
    for (const char* name : {"vid_conwidth", "vid_conheight"}) Cvar_WriteSetLine(file, name, Cvar_StringOf(name));
}
