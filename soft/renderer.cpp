#include "render/renderer.h"

#include "core/host.h"
#include "devices/sound.h"
#include "platform/device_events.h"

video_desc_t vid;
view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];
int r_pixbytes = 1;
uint16_t d_8to16_table[256];

// No video layer yet: the colour map is the host's, as a video start-up leaves it. The software
// video start-up starts sound itself.
void VID_Init(uint8_t*) {
    vid.colormap = host_colormap;
    S_Setup();
}
void VID_Present() {}
void VID_RestoreForError() {}
void VID_ShutdownDisplay() {}
void VID_LockFrameBuffer() {}
void VID_UnlockFrameBuffer() {}
void VID_ForceUnlock() {}
void VID_RestoreLock() {}
void VID_ToggleWindowedMouse(int) {}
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

void SCR_RefreshScreen() {}

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
// The software video start-up starts sound itself.
void R_StartSoundAfterSetup() {}

void R_TranslateSkin(int) {}
const char* R_VersionWord() { return "vexin"; }
