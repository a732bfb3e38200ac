#include "devices/sound.h"

void S_Setup() {}
void S_LocalSound(const char*) {}
void S_UpdateListener(const float*, const float*, const float*, const float*) {}
void S_Close() {}
void S_BlockSound() {}
void S_MixExtra() {}
void S_SilenceAll(int) {}
void S_ClearBuffer() {}
void SNDDMA_Block() {}
void SNDDMA_Unblock() {}
