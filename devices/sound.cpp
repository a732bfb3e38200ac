#include "devices/sound.h"

void S_Setup() {}
void S_LocalSound(const char*) {}
void S_UpdateListener(const float*, const float*, const float*, const float*) {}
void S_Close() {}
void S_BlockSound() {}
sfx_t* S_RegisterSfx(const char*) { return nullptr; }
void S_TouchSfx(const char*) {}
void S_PlaySound(int, int, sfx_t*, const float*, float, float) {}
void S_StopEntitySound(int, int) {}
void S_AddStaticSound(sfx_t*, const float*, float, float) {}
void S_SilenceAll(bool) {}
