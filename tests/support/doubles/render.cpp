// The renderer boundary and the shared rendering front end.
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/wad.h"
#include "render/entity_frag.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "render/texture.h"
#include "tests/support/doubles/doubles.h"

// Looked up anew on each Double_Picture call, so a size added later applies from the next request
// for that name.
std::map<std::string, std::pair<int, int>> double_picture_sizes;
bool double_query_answer;

namespace {
// One picture header per name, never drawn from: the trace names it.
std::map<std::string, std::unique_ptr<int32_t[]>>& Pictures() {
    // Built on first use, so it exists even if another static initialiser asks for a picture.
    // Entries are not erased, not even by Doubles_Reset, which keeps picture pointers valid for
    // the whole run.
    static std::map<std::string, std::unique_ptr<int32_t[]>> pictures;
    return pictures;
}

// Works back from the pointer to the name by comparing it with each record. A null pointer, or one
// that did not come from Double_Picture, is traced as "(null)".
void TracePicture(const char* call, int x, int y, pic_header_t* pic) {
    std::string name = "(null)";
    for (auto& [key, record] : Pictures())
        if (reinterpret_cast<pic_header_t*>(record.get()) == pic) name = key;
    Double_Trace(std::string(call) + " " + std::to_string(x) + " " + std::to_string(y) + " " + name);
}
} // namespace

pic_header_t* Double_Picture(const char* name) {
    auto& record = Pictures()[name];
    // Two 32-bit words of storage, room for a width and a height but no pixels, so nothing may
    // read past the header.
    if (!record) record = std::make_unique<int32_t[]>(2);
    auto* pic = reinterpret_cast<pic_header_t*>(record.get());
    auto size = double_picture_sizes.find(name);
    // Without an entry the picture is 64 by 16; an entry of {24, 24} makes it 24 by 24. The size
    // is written on every request, so asking for the name again also changes the picture already
    // held by earlier callers.
    pic->width = size == double_picture_sizes.end() ? DOUBLE_PICTURE_WIDTH : size->second.first;
    pic->height = size == double_picture_sizes.end() ? DOUBLE_PICTURE_HEIGHT : size->second.second;
    return pic;
}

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
int32_t scr_sbar_lines;
cvar_rec_t cx_drawfps = CVAR("cx_drawfps", "0");
cvar_rec_t show_speed = CVAR("show_speed", "0");
// Answers at once with the value the test chose; the time limit is ignored. The answer is read
// after tracing, so double_action can still change it for this very query.
bool SCR_ModalQuery(const char* text, double) {
    Double_Trace(std::string("SCR_ModalQuery ") + text);
    return double_query_answer;
}
void Draw_DarkenScreen() { Double_Trace("Draw_DarkenScreen"); }
void Draw_Pic(int x, int y, pic_header_t* pic) { TracePicture("Draw_Pic", x, y, pic); }
void Draw_TransPic(int x, int y, pic_header_t* pic) { TracePicture("Draw_TransPic", x, y, pic); }
// The remap table is left out of the entry, so a test sees that a remapped draw took place but not
// its colours.
void Draw_TransPicRemap(int x, int y, pic_header_t* pic, const uint8_t*) { TracePicture("Draw_TransPicRemap", x, y, pic); }
// This and the WAD lump call share one table of names, so equal names give the same record.
// Fetching a picture is not traced, only drawing it.
pic_header_t* Draw_CachePic(const char* path) { return Double_Picture(path); }
pic_header_t* Draw_PicFromWadLump(const char* name) { return Double_Picture(name); }
// The order is x, y, width, height, colour: a 320 by 2 bar of colour 15 at (0, 8) gives
// "Draw_FillRect 0 8 320 2 15".
void Draw_FillRect(int x, int y, int width, int height, int colour) {
    Double_Trace("Draw_FillRect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                 std::to_string(height) + " " + std::to_string(colour));
}
void Draw_BackTileRect(int x, int y, int width, int height) {
    Double_Trace("Draw_BackTileRect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                 std::to_string(height));
}
void Draw_Text(int x, int y, const char* text) {
    Double_Trace("Draw_Text " + std::to_string(x) + " " + std::to_string(y) + " " + text);
}
void VID_LockFrameBuffer() {}
void VID_UnlockFrameBuffer() {}
int32_t scr_console_forced_up;
int32_t scr_copy_top;
video_desc_t vid;
std::function<void(int, int, int)> double_draw_char;
void Draw_CharAt(int x, int y, int code) {
    // With the hook set, the character is not added to the trace and double_action does not run
    // for it.
    if (double_draw_char)
        double_draw_char(x, y, code);
    else
        Double_Trace("Draw_CharAt " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(code));
}
void Draw_ConsoleBack(int lines) { Double_Trace("Draw_ConsoleBack " + std::to_string(lines)); }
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
// This and the three answers below are fixed and untraced: active, not full screen, not minimised,
// not suspended.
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
    // Copied before the trace entry is made, so a double_action run on that entry already sees the
    // new palette. The caller must pass at least 768 readable bytes.
    double_palette.assign(palette, palette + 768);
    Double_Trace("VID_ApplyPaletteShift");
}
cvar_rec_t scr_viewsize = CVAR("viewsize", "100", 1);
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
int R_ModelTableSize() { return 256; }
int R_ListsModelLoadStates() { return 1; }
int R_SbarRedrawsEveryFrame() { return 0; }
int double_windowed;
const char* double_brightness_locked_text;
const char* double_modes_locked_text;
const char* R_BrightnessVariable() { return "gamma"; }
const char* R_BrightnessLockedText() { return double_brightness_locked_text; }
const char* VID_ModesLockedText() { return double_modes_locked_text; }
int VID_IsWindowed() { return double_windowed; }
const char* R_PreferenceValue(int row) {
    // Static so that the returned pointer outlives the call, but one string serves all rows: the
    // next call overwrites it, so compare or copy the text before asking for another row.
    static std::string text;
    text = "renderer row " + std::to_string(row);
    return text.c_str();
}
// Nothing changes except the trace: row 2 stepped back gives "R_ChangePreference 2 -1".
void R_ChangePreference(int row, int direction) {
    Double_Trace("R_ChangePreference " + std::to_string(row) + " " + std::to_string(direction));
}

void R_LinkEntityFragments(scene_entity_t*) { Double_Trace("R_LinkEntityFragments"); }
void R_UnlinkEntityFragments(scene_entity_t*) { Double_Trace("R_UnlinkEntityFragments"); }

namespace {
// Puts back the answers a test can choose. The view, vid, the picture sizes, the last palette and
// the character hook are not covered, so a test that changes them must restore them.
const double_state_reset_t reset_render([] {
    scr_disabled_for_loading = 0;
    double_query_answer = false;
    double_windowed = 0;
    double_brightness_locked_text = double_modes_locked_text = nullptr;
});
} // namespace
