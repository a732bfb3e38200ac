#include "devices/cdaudio.h"

void CDAudio_Init() {}
void CDAudio_FollowVolume() {}
void CDAudio_Shutdown() {}
void CDAudio_PauseTrack() {}
void CDAudio_ResumeTrack() {}
