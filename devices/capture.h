// AVI capture with PCM or MP3 audio.
#pragma once

bool Capture_IsActive();
double Capture_FrameTime();
// At the end of each screen update: the frame, when a capture runs.
void Capture_VideoFrame();
