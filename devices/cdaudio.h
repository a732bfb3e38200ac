// CD audio: a "disc" of track files in the game directory.
#pragma once

void CDAudio_Init();
void CDAudio_FollowVolume();
// Safe before CDAudio_Init.
void CDAudio_Shutdown();
