// The OpenGL renderer's remaining entry points: the shared frame records, the scene's stand-ins
// until the scene renderer exists, and the program's differences in shared code.
#include "render/renderer.h"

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

extern const char* gl_vendor;
extern const char* gl_renderer;
extern const char* gl_version;

// The OpenGL screen draws its own crosshair.
void R_DrawCrosshair(int, int) {}
void R_InitSkyTexture(world_texture_t*) {}
void D_FlushSurfaceCache() {}

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
void R_StartSoundAfterSetup() { S_Setup(); }

const char* R_VersionWord() { return "serka"; }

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
