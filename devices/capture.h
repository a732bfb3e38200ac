// AVI capture with PCM or MP3 audio.
#pragma once

#include <cstdint>

bool Capture_IsActive();
double Capture_FrameTime();
// Each run of 16-bit stereo frames the mixer has just written to the output ring.
void Capture_SoundTransfer(const int16_t* frames, int frame_count);
// True when the capture supplied the sound clock this frame (advancing sound_time itself).
bool Capture_AdvanceSoundTime();
