// MP3 encoding of 16-bit stereo sound, on LAME: the one MP3 driver the capture can find.
// Constant bit rate, input and output at the same rate, no information frame (the container
// carries the length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t MP3_FORMAT_TAG = 0x55;
// Open results besides 0: the parameters cannot be encoded, no encoder could be made, and
// LAME refusing the settings.
constexpr int MP3_OPEN_INVALID_PARAMETERS = 11;
constexpr int MP3_OPEN_NO_ENCODER = 512;
constexpr int MP3_OPEN_REFUSED = 1;

struct mp3_encoder_t;

// "LAME MP3 encoder " and the library's version.
std::string Mp3Encoder_DriverName();
// A stereo encoder at `rate` frames a second. The bit rate is the nearest the rate's MPEG
// version has to `kbps`; *actual_kbps gets it. 0 or one of the codes above.
int Mp3Encoder_Open(int rate, int kbps, mp3_encoder_t** encoder, int* actual_kbps);
// The most bytes encoding `frames` frames can give (LAME's own bound).
size_t Mp3Encoder_OutputBound(int frames);
// Encodes interleaved left/right frames: the bytes it gave (0 while LAME collects a frame), or
// a negative number on failure.
int Mp3Encoder_Encode(mp3_encoder_t* encoder, const int16_t* frames, int frame_count, uint8_t* out,
                      size_t out_size);
// The rest, with the last frame padded out; the bytes it gave or a negative number.
int Mp3Encoder_Flush(mp3_encoder_t* encoder, uint8_t* out, size_t out_size);
// Room Flush may need.
constexpr size_t MP3_FLUSH_BYTES = 7200;
void Mp3Encoder_Close(mp3_encoder_t* encoder);
