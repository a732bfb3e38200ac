// Sound effects: the table of named sounds, their samples in the cache at the output rate, and
// the RIFF/WAVE reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cvar.h"
#include "core/zone.h"

constexpr int SFX_NAME_SIZE = 64; // 63 characters and the terminator
constexpr int SFX_SLOTS = 512;
constexpr int SFX_LOAD_BUFFER_SIZE = 1024; // smaller files load without the temporary hunk

struct sfx_t {
    char name[SFX_NAME_SIZE];
    cache_handle_t cache;
};

// The cached data of one sound; the samples follow the header fields directly (see
// SFX_DataSize), signed 8-bit or native-order signed 16-bit, mono.
struct sfx_data_t {
    int32_t length;    // samples at the output rate
    int32_t loop_from; // -1: no loop
    int32_t rate;      // the output rate
    int32_t width;     // bytes per sample, 1 or 2
    int32_t stereo;    // always 0
    uint8_t samples[4];
};

inline constexpr size_t SFX_DATA_HEADER_SIZE = offsetof(sfx_data_t, samples);

// Bytes of a data block holding length samples of the width; 64-bit, so the caller can refuse
// what no cache block can hold.
inline int64_t SFX_DataSize(int64_t length, int32_t width) {
    return static_cast<int64_t>(SFX_DATA_HEADER_SIZE) + length * width;
}
inline int8_t* SFX_Samples8(sfx_data_t* data) { return reinterpret_cast<int8_t*>(data->samples); }
inline int16_t* SFX_Samples16(sfx_data_t* data) { return reinterpret_cast<int16_t*>(data->samples); }

// What a WAV file holds. Positions and counts are 64-bit: they are compared with the file's
// size before anything is read.
struct wav_format_t {
    int32_t rate;
    int32_t width; // bytes per sample
    int32_t channels;
    int32_t loop_start; // -1: no cue point (or one outside the samples)
    int64_t samples;    // sample frames
    int64_t data_offset;
};

enum wav_status_t : int {
    WAV_OK = 0,
    WAV_NO_DATA,         // an empty file
    WAV_MISSING_RIFF,    // "Missing RIFF/WAVE chunks\n"
    WAV_MISSING_FMT,     // "Missing fmt chunk\n"
    WAV_NOT_PCM,         // "Microsoft PCM format only\n"
    WAV_MISSING_DATA,    // "Missing data chunk\n"
    WAV_BAD_LOOP_LENGTH, // "Sound %s has a bad loop length"
};

// The chunk walk over the first `present` bytes of a file of `file_size` bytes: every chunk
// header and field must lie in the present bytes; the samples are counted against the file
// size, so a stream can be read from its header alone. Prints nothing.
wav_status_t S_ReadWavHeader(const uint8_t* bytes, int64_t present, int64_t file_size, wav_format_t* format);

// The same over a whole file in memory, printing each failure's text; a bad loop length is an
// error by the model loader's rule (a host error inside a peer scope, else fatal). The format is
// all zero for any failure.
wav_format_t S_ParseWav(const char* name, const uint8_t* bytes, int64_t size);

extern sfx_t* known_sfx;
extern int num_sfx;
extern cvar_rec_t precache;
extern cvar_rec_t loadas8bit;

// Allocates the table on the low hunk and empties it.
void S_AllocateSfxTable();
// The record of that exact name (case matters), added when absent.
sfx_t* S_FindName(const char* name);
// The record of that name when it is in the table; never adds one and raises no error.
sfx_t* S_FindExisting(const char* name);
// None while sound is not started or "nosound" is set; loads the data at once with "precache".
sfx_t* S_RegisterSfx(const char* name);
void S_TouchSfx(const char* name);
// The cached data, loaded when absent; none (with a message) when the file cannot be used.
sfx_data_t* S_CacheSfxData(sfx_t* sfx);
// The same from a WAV file's bytes already in memory.
sfx_data_t* S_CacheSfxBytes(sfx_t* sfx, const uint8_t* bytes, int64_t size);
// Converts the file's samples to the output rate and width into the sound's cache block.
void S_ResampleIntoCache(sfx_t* sfx, int32_t file_rate, int32_t file_width, const uint8_t* first_sample);
// "soundlist".
void S_SoundList_f();
