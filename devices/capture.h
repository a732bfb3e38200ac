// AVI capture with PCM or MP3 audio.
#pragma once

bool Capture_IsActive();
double Capture_FrameTime();
