#include "devices/capture.h"

bool Capture_IsActive() { return false; }
double Capture_FrameTime() { return 0.0; }
void Capture_SoundTransfer(const int16_t*, int) {}
bool Capture_AdvanceSoundTime() { return false; }
