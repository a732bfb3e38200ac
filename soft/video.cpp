#include "render/renderer.h"

video_desc_t vid;
int r_pixbytes = 1;
uint16_t d_8to16_table[256];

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
void VID_WindowProc(const SDL_Event*) {}
int VID_IsAppActive() { return 1; }
int VID_IsKitFullscreen() { return 0; }
int VID_IsMinimised() { return 0; }
int VID_IsSuspended() { return 0; }
