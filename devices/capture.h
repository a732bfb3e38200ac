// AVI capture: what the player sees as 24-bit frames at a fixed rate and what they hear as
// 16-bit stereo PCM or MP3, into "capture_dir". While a capture runs the host steps one frame
// time per frame and the sound clock one frame of samples, so the file plays at the right
// speed however slowly it was made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cvar.h"

struct avi_file_t;
struct avi_stream_t;
struct mp3_encoder_t;

// Sound collected between audio writes, in stereo frames.
constexpr int CAPTURE_AUDIO_BUFFER_FRAMES = 22050;
// Longest file name under "capture_dir", extension included.
constexpr int CAPTURE_NAME_MAX = 127;
constexpr int CAPTURE_DEFAULT_FPS = 30;
constexpr int CAPTURE_MIN_FPS = 10;
constexpr int CAPTURE_MAX_FPS = 1000;
constexpr int CAPTURE_BITMAP_HEADER_BYTES = 40;
constexpr int CAPTURE_PCM_FORMAT_BYTES = 18;
constexpr int CAPTURE_MP3_FORMAT_BYTES = 30;
constexpr int CAPTURE_MP3_CODEC_DELAY = 1393;

struct capture_state_t {
    avi_file_t* file;
    avi_stream_t* video_stream;
    avi_stream_t* compressed_stream; // never made: there are no codecs
    avi_stream_t* audio_stream;      // none without a 16-bit stereo sound output
    uint32_t codec;                  // four-character code, 0 for none
    std::string name;                // as the messages give it, ".avi" added
    // Fixed at the start.
    int32_t width;
    int32_t height;
    int64_t row_bytes; // 3 x width rounded up to 4
    int64_t frame_bytes;
    int32_t rate;        // frames a second in the file
    int32_t hack;        // host frames a kept frame stands for, less one
    int32_t audio_block; // sound frames of one video frame
    int32_t speed;       // the sound output's rate
    // Counters.
    int32_t video_frames;
    int32_t audio_writes;
    int32_t frame_skip;
    int64_t clock_frames;   // host frames the sound clock has stepped
    int64_t clock_advanced; // sound frames it has added
    int32_t clock_paused;   // the device has the clock while the capture pauses
    // Sound.
    uint8_t pcm_format[CAPTURE_PCM_FORMAT_BYTES];
    uint8_t mp3_format[CAPTURE_MP3_FORMAT_BYTES];
    int32_t mp3;
    mp3_encoder_t* encoder;
    int32_t audio_frames; // collected in audio_buffer
    int16_t audio_buffer[CAPTURE_AUDIO_BUFFER_FRAMES * 2];
    std::vector<uint8_t> mp3_buffer;
    std::vector<uint8_t> frame_buffer;
    // A write was refused: the rest of the capture writes nothing.
    int32_t write_failed;
    // The size the finished file may not pass; tests lower it.
    int64_t max_file_bytes;
};

extern capture_state_t capture_state;
extern int capture_active;

extern cvar_rec_t capture_codec;
extern cvar_rec_t capture_fps;
extern cvar_rec_t capture_dir;
extern cvar_rec_t capture_console;
extern cvar_rec_t capture_hack;
extern cvar_rec_t capture_mp3;
extern cvar_rec_t capture_mp3_kbps;

// From the screen's start-up: the commands and variables.
void Capture_Init();
// False while paused (the console down with "capture_console" 0, the loading plaque).
bool Capture_IsActive();
// The host's frame time while capturing.
double Capture_FrameTime();
// At the end of each screen update: the frame, when a capture runs.
void Capture_VideoFrame();
// Each run of 16-bit stereo frames the mixer has just written to the output ring.
void Capture_SoundTransfer(const int16_t* frames, int frame_count);
// True when the capture supplied the sound clock this frame (advancing sound_time itself).
bool Capture_AdvanceSoundTime();
// Ends a capture (any running one): the sound collected is written and the file finished.
void Capture_EndSession();
// The end of a demo that "capturedemo" is capturing.
void Capture_StopDemoCapture();

bool Capture_LoadAviModule();
bool Capture_LoadAcmModule();
// Creates the file at the path and its streams; false (nothing left behind) on failure.
bool Capture_OpenAvi(const std::string& path);
void Capture_CloseAvi();
// One frame of frame_bytes (padded rows, bottom row first); false when the write failed.
bool Capture_AppendVideoFrame(const uint8_t* pixels);
bool Capture_AppendAudio(int frames, const int16_t* samples);
avi_stream_t* Capture_CurrentVideoStream();
// Opens the MP3 encoder for the capture's format; false when none could be opened.
bool Capture_FindMp3Codec();
void Capture_DirChanged();
