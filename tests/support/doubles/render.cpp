// The renderer boundary and the shared rendering front end.
#include <cstdint>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "render/entity_frag.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "render/texture.h"
#include "tests/support/doubles/doubles.h"

view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];
int r_pixbytes = 1;
uint16_t d_8to16_table[256];
world_texture_t* r_notexture_mip;
int32_t scr_disabled_for_loading;
int32_t scr_copy_everything;
int32_t scr_full_update;
int32_t scr_notify_clear_count;
float scr_con_current;
bool SCR_ModalQuery(const char* text, double) {
    Double_Trace(std::string("SCR_ModalQuery ") + text);
    return false;
}
void Draw_DarkenScreen() {}
void Draw_Pic(int, int, pic_header_t*) {}
void Draw_TransPic(int, int, pic_header_t*) {}
void VID_LockFrameBuffer() {}
void VID_UnlockFrameBuffer() {}
int32_t scr_console_forced_up;
int32_t scr_copy_top;
video_desc_t vid;
std::function<void(int, int, int)> double_draw_char;
void Draw_CharAt(int x, int y, int code) {
    if (double_draw_char)
        double_draw_char(x, y, code);
    else
        Double_Trace("Draw_CharAt " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(code));
}
void Draw_ConsoleBack(int) { Double_Trace("Draw_ConsoleBack"); }
void VID_Init(uint8_t*) { Double_Trace("VID_Init"); }
DOUBLE(VID_ShutdownDisplay)
int VID_ForceUnlock() {
    Double_Trace("VID_ForceUnlock");
    return 0;
}
void VID_RestoreLock(int) { Double_Trace("VID_RestoreLock"); }
DOUBLE(VID_RestoreForError)
DOUBLE(VID_WriteModeToCvars)
void R_WriteConfigVideoBlock(FILE*) { Double_Trace("R_WriteConfigVideoBlock"); }
void R_WriteConfigTrailer(FILE*) { Double_Trace("R_WriteConfigTrailer"); }
void VID_ToggleWindowedMouse(int paused) { Double_Trace("VID_ToggleWindowedMouse " + std::to_string(paused)); }
void VID_WindowProc(const window_message_t*) {}
int VID_IsAppActive() { return 1; }
int VID_IsKitFullscreen() { return 0; }
int VID_IsMinimised() { return 0; }
int VID_IsSuspended() { return 0; }
DOUBLE(Draw_Setup)
void R_RegisterViewVariables() {}
DOUBLE(Draw_ShowDiskIcon)
DOUBLE(Draw_HideDiskIcon)
DOUBLE(R_Setup)
DOUBLE(R_StartMap)
DOUBLE(R_RenderView)
void R_DrawCrosshair(int x, int y) { Double_Trace("R_DrawCrosshair " + std::to_string(x) + " " + std::to_string(y)); }
std::vector<uint8_t> double_palette;
void VID_ApplyPaletteShift(uint8_t* palette) {
    double_palette.assign(palette, palette + 768);
    Double_Trace("VID_ApplyPaletteShift");
}
cvar_rec_t scr_viewsize = CVAR("viewsize", "100", 1);
void Draw_Text(int x, int y, const char* text) {
    Double_Trace("Draw_Text " + std::to_string(x) + " " + std::to_string(y) + " " + text);
}
DOUBLE(R_PushDynamicLights)
DOUBLE(R_InitDefaultTexture)
void R_InitSkyTexture(world_texture_t*) { Double_Trace("R_InitSkyTexture"); }
DOUBLE(D_FlushSurfaceCache)
DOUBLE(SCR_RefreshScreen)
DOUBLE(SCR_Setup)
DOUBLE(SCR_StartLoadingPlaque)
DOUBLE(SCR_StopLoadingPlaque)
void SCR_SetCenterMessage(const char* text) { Double_Trace(std::string("SCR_SetCenterMessage ") + text); }
DOUBLE(R_StartSoundAfterSetup)
const char* R_BuildStamp() { return "Exe: test build\n"; }
void R_TranslateSkin(int slot) { Double_Trace("R_TranslateSkin " + std::to_string(slot)); }
const char* R_VersionWord() { return "vexin"; }

void R_LinkEntityFragments(scene_entity_t*) { Double_Trace("R_LinkEntityFragments"); }
void R_UnlinkEntityFragments(scene_entity_t*) { Double_Trace("R_UnlinkEntityFragments"); }

namespace {
const double_state_reset_t reset_render([] { scr_disabled_for_loading = 0; });
} // namespace
