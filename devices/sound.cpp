#include "devices/sound.h"

void S_Setup() {}
void S_LocalSound(const char*) {}
void S_UpdateListener(const float*, const float*, const float*, const float*) {}
void S_Close() {}
void S_BlockSound() {}
// Nothing mixes until the mixer exists.
void S_MixExtra() {}
