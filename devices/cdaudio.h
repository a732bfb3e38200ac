// CD audio: a "disc" of track files in the game directory.
#pragma once

void CDAudio_Init();
void CDAudio_FollowVolume();
// Safe before CDAudio_Init.
void CDAudio_Shutdown();
// Around video mode changes and task switches.
void CDAudio_PauseTrack();
void CDAudio_ResumeTrack();
