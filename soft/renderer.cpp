/*
 * Supplies the software renderer's answers to the calls in render/renderer.h: it holds the current
 * view definition and view axes, gives fixed replies to queries, and leaves hooks empty where this
 * renderer does nothing.
 */
#include "render/renderer.h"

view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
// The software video start-up starts sound itself.
void R_StartSoundAfterSetup() {}

void R_TranslateSkin(int) {}
int R_ModelTableSize() { return 256; }
int R_ListsModelLoadStates() { return 1; }
const char* R_VersionWord() { return "vexin"; }
void VID_WriteModeToCvars() {}
void R_WriteConfigVideoBlock(FILE*) {}
void R_WriteConfigTrailer(FILE*) {}
void R_RegisterScreenVariables() {}
void (*R_ScreenVariableCallback(const cvar_rec_t*))() { return nullptr; }
void R_RegisterViewVariables() {}
int R_SbarRedrawsEveryFrame() { return 0; }
