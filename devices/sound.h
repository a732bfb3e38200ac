// Sound: the mixing channels, stereo placement around the listener, ambient and static sounds,
// and the mixer that paints ahead of the device's play position into the output ring.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/model.h"

struct sfx_t;

constexpr int MAX_CHANNELS = 128;
constexpr int DYNAMIC_CHANNELS = 8;
constexpr int FIRST_DYNAMIC_CHANNEL = AMBIENT_CHANNELS;
constexpr int FIRST_STATIC_CHANNEL = AMBIENT_CHANNELS + DYNAMIC_CHANNELS;
constexpr int PAINT_CHUNK = 512;
constexpr int SCALE_TABLE_ROWS = 32;
constexpr float SOUND_NOMINAL_CLIP_DIST = 1500.0f;
// The clocks restart once painting passes this many frames.
constexpr int32_t SOUND_TIME_RESTART = 0x40000000;
// The first entity numbers of "play" and "playvol"; each sound takes the next one.
constexpr int PLAY_FIRST_ENTITY = 345;
constexpr int PLAYVOL_FIRST_ENTITY = 543;
// Levels above this are beyond any use (256 times full volume); the 16-bit mixer stops there
// so that the 32-bit paint buffer cannot overflow whatever a server sets.
constexpr int32_t MIX_LEVEL_LIMIT = 65535;

struct mix_channel_t {
    sfx_t* sfx; // none: the slot is free
    int32_t left_level;
    int32_t right_level;
    int32_t end_time; // painted_time at which the sound ends or loops
    int32_t sample_position;
    int32_t entity;
    int32_t entity_channel;
    float origin[3];
    float dist_scale;
    int32_t master_volume; // 0..255 for game sounds
};

// The output ring as the mixer sees it.
struct sound_output_t {
    int32_t alive;
    int32_t device_alive;
    int32_t split;
    int32_t channels;
    int32_t samples; // 8- or 16-bit values in the ring, all channels
    int32_t submission_chunk;
    int32_t samplepos;
    int32_t samplebits;
    int32_t speed; // frames a second
    uint8_t* buffer; // none when every transfer locks the device's ring
};

struct paint_sample_t {
    int32_t left;
    int32_t right;
};

// Adds a music source's frames to the paint buffer (after the channels, at unit level); the
// real CD player installs one.
using music_painter_t = void (*)(paint_sample_t* paint, int frames, int speed);

extern sound_output_t* shm;
extern mix_channel_t channels[MAX_CHANNELS];
extern int total_channels;
extern int32_t painted_time;
extern int32_t sound_time;
extern int sound_buffer_wraps;
extern paint_sample_t paint_buffer[PAINT_CHUNK];
extern int32_t scale_table[SCALE_TABLE_ROWS][256];
extern sfx_t* ambient_sfx[AMBIENT_CHANNELS];
extern float listener_origin[3];
extern float listener_forward[3];
extern float listener_right[3];
extern float listener_up[3];
// Set by S_Setup (unless "-nosound"); the output runs while sound_started.
extern int sound_initialized;
extern int sound_started;
extern int sound_simulated;

extern cvar_rec_t nosound;
extern cvar_rec_t volume;
extern cvar_rec_t bgmvolume;
extern cvar_rec_t bgmbuffer;
extern cvar_rec_t ambient_level;
extern cvar_rec_t ambient_fade;
extern cvar_rec_t snd_noextraupdate;
extern cvar_rec_t snd_show;
extern cvar_rec_t snd_mixahead;

void S_Setup();
// Safe before S_Setup.
void S_Close();
void S_StartOutput();
void S_UpdateListener(const float origin[3], const float forward[3], const float right[3], const float up[3]);
void S_MixExtra();
void S_PlaySound(int entity, int entity_channel, sfx_t* sfx, const float origin[3], float volume_scale,
                 float attenuation);
void S_StopEntitySound(int entity, int entity_channel);
void S_AddStaticSound(sfx_t* sfx, const float origin[3], float volume_level, float attenuation);
// Plays a sound on the listener (menus, console, keys).
void S_LocalSound(const char* name);
void S_SilenceAll(bool clear_buffer);
void S_ClearBuffer();
void S_UpdateSoundTime();
// Something else ran the clock for a while (a capture steps it a frame at a time): the next
// reading of the device moves painting back to its play position, each channel keeping what it
// has left to play.
void S_HandBackClock();
// How far ahead of the clock the mixer paints, in frames.
int32_t S_MixAheadFrames();
void S_MixAhead();
void S_MixChannelsUntil(int32_t end_time);
void S_TransferPaintBuffer(int32_t end_time);
void S_TransferStereo16(int32_t end_time);
void S_SetMusicPainter(music_painter_t painter);

// The slot a new dynamic sound takes, or none.
mix_channel_t* S_ChooseChannel(int entity, int entity_channel);
void S_ComputeChannelVolumes(mix_channel_t* channel);
void S_FadeAmbientChannels();
