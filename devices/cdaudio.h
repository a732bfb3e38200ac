// CD audio: the player behind "cd", the server's track and the music volume switch.
#pragma once

#include <cstdint>

struct cd_device_t;

constexpr int CD_REMAP_SIZE = 100;

struct cd_player_t {
    int device;
    int initialized;
    int enabled;
    int disc_valid;
    int playing;
    int was_playing; // paused while playing: resume continues
    int play_looping;
    int play_track;
    int max_track;
    float cd_volume; // the last "bgmvolume" followed
    uint8_t remap[CD_REMAP_SIZE];
};

extern cd_player_t cd_player;
// The device the player drives: the track-file disc unless a test picks its own.
extern const cd_device_t* cd_device;

// 0 when the player is open, -1 otherwise (dedicated, no "-cdaudio", the device failed).
int CDAudio_Init();
// Safe before CDAudio_Init.
void CDAudio_Shutdown();
void CDAudio_PlayTrack(int track, bool looping);
void CDAudio_StopTrack();
void CDAudio_PauseTrack();
void CDAudio_ResumeTrack();
// 0 when the notice was this player's, 1 otherwise.
int CDAudio_OnMciNotify(int code, int device);
void CDAudio_FollowVolume();
// 0 when the disc was read.
int CDAudio_ReadDiscInfo();
