#include "render/renderer.h"

#include "core/host.h"
#include <initializer_list>

#include "core/cvar.h"
#include "devices/sound.h"

video_desc_t vid;
view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];
int32_t r_frame_count;
scene_entity_t* currententity;
int r_pixbytes = 1;
uint16_t d_8to16_table[256];
int32_t d_cache_thrashed;

// The driver's texts, taken once a context is current; null until then.
const char* gl_vendor;
const char* gl_renderer;
const char* gl_version;

namespace {
video_mode_rec_t bad_mode = {VIDMODE_WINDOW, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Bad mode"};
}

// No video layer yet: the colour map is the host's, as a video start-up leaves it.
void VID_Init(uint8_t*) { vid.colormap = host_colormap; }
void VID_Present(view_rect_t*) {}
void VID_RestoreForError() {}
void VID_ShutdownDisplay() {}
void VID_LockFrameBuffer() {}
void VID_UnlockFrameBuffer() {}
int VID_ForceUnlock() { return 0; }
void VID_RestoreLock(int) {}
void VID_ToggleWindowedMouse(int) {}
void VID_ApplyPaletteShift(uint8_t*) {}
void VID_WindowProc(const window_message_t*) {}
int VID_IsAppActive() { return 1; }
int VID_IsKitFullscreen() { return 0; }
int VID_IsMinimised() { return 0; }
int VID_IsSuspended() { return 0; }
int VID_ModeCount() { return 0; }
const video_mode_rec_t* VID_GetModeRecord(int) { return &bad_mode; }
void VID_UpdateWindowRect() {}
void D_BeginBufferAccess() {}
void D_EndBufferAccess() {}

void Draw_Setup() {}
pic_header_t* Draw_PicFromWadLump(const char*) { return nullptr; }
pic_header_t* Draw_CachePic(const char*) { return nullptr; }
void Draw_CharAt(int, int, int) {}
void Draw_Pic(int, int, pic_header_t*) {}
void Draw_TransPic(int, int, pic_header_t*) {}
void Draw_TransPicRemap(int, int, pic_header_t*, const uint8_t*) {}
void Draw_ConsoleBack(int) {}
void Draw_BackTileRect(int, int, int, int) {}
void Draw_FillRect(int, int, int, int, int) {}
void Draw_DarkenScreen() {}
void Draw_ShowDiskIcon() {}
void Draw_HideDiskIcon() {}
void Draw_StampConsoleChar(int, uint8_t*) {}

void R_Setup() {}
void R_StartMap() {}
void R_RenderView() {}
void R_DrawCrosshair(int, int) {}
void R_InitSkyTexture(world_texture_t*) {}
void D_FlushSurfaceCache() {}

void SCR_RefreshScreen() {}
void SCR_ScreenShot_f() {}
void SCR_TileClearAroundConsole() {}
void SCR_BeforeModalQuery() {}
void SCR_AfterModalQuery() {}

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
void R_StartSoundAfterSetup() { S_Setup(); }

void R_TranslateSkin(int) {}
const char* R_VersionWord() { return "serka"; }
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
