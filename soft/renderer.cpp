#include "render/renderer.h"

view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];

void R_Setup() {}
void R_StartMap() {}
void R_RenderView() {}
void R_InitSkyTexture(world_texture_t*) {}
void D_FlushSurfaceCache() {}

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
// The software video start-up starts sound itself.
void R_StartSoundAfterSetup() {}
