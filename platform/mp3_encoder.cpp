/*
 * Wraps a LAME encoder in a handle that Open creates and Close frees. Sound goes through Encode in
 * runs of any length, and Flush then drains what LAME still holds, so it belongs after the last
 * Encode and before Close.
 */
#include "platform/mp3_encoder.h"

#include <climits>

#include <lame/lame.h>

struct mp3_encoder_t {
    lame_t lame;
};

std::string Mp3Encoder_DriverName() { return std::string("LAME MP3 encoder ") + get_lame_version(); }

int Mp3Encoder_Open(int rate, int kbps, mp3_encoder_t** encoder, int* actual_kbps) {
    *encoder = nullptr;
    if (kbps < 1 || rate < 1) return MP3_OPEN_INVALID_PARAMETERS;
    lame_t lame = lame_init();
    if (!lame) return MP3_OPEN_NO_ENCODER;
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, kbps);
    lame_set_bWriteVbrTag(lame, 0);
    // LAME checks the settings together here and may adjust the bit rate, so the actual rate is
    // read only afterwards.
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return MP3_OPEN_REFUSED;
    }
    *encoder = new mp3_encoder_t{lame};
    *actual_kbps = lame_get_brate(lame);
    return 0;
}

size_t Mp3Encoder_OutputBound(int frames) {
    if (frames < 0) frames = 0;
    // One and a quarter bytes a frame plus 7200: 1152 frames give 1152 + 288 + 7200 = 8640.
    return static_cast<size_t>(frames) + static_cast<size_t>(frames) / 4 + 7200;
}

int Mp3Encoder_Encode(mp3_encoder_t* encoder, const int16_t* frames, int frame_count, uint8_t* out,
                      size_t out_size) {
    // LAME takes the room as an int, so a larger buffer is reported as INT_MAX.
    int room = out_size > INT_MAX ? INT_MAX : static_cast<int>(out_size);
    // LAME does not write the samples; its interface predates const.
    return lame_encode_buffer_interleaved(encoder->lame, const_cast<short*>(frames), frame_count, out, room);
}

int Mp3Encoder_Flush(mp3_encoder_t* encoder, uint8_t* out, size_t out_size) {
    int room = out_size > INT_MAX ? INT_MAX : static_cast<int>(out_size);
    return lame_encode_flush(encoder->lame, out, room);
}

void Mp3Encoder_Close(mp3_encoder_t* encoder) {
    if (!encoder) return;
    lame_close(encoder->lame);
    delete encoder;
}
