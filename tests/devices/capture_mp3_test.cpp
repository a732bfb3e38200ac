// MP3 captures: the format and stream header, MPEG frames in the chunks, sound that LAME's own
// decoder gives back, the bit rates a sound rate allows, and a rate nothing can encode.
#include <gtest/gtest.h>

#include <cmath>

#include <lame/lame.h>

#include "tests/devices/capture_fixture.h"

namespace {

using CaptureMp3 = CaptureTest;

// Decodes MP3 bytes with LAME's decoder: the left channel, all of it.
std::vector<int16_t> Decode(const std::vector<uint8_t>& mp3) {
    hip_t hip = hip_decode_init();
    std::vector<int16_t> left;
    std::vector<short> l(1152 * 64), r(1152 * 64);
    std::vector<uint8_t> bytes = mp3;
    const size_t step = 1024;
    for (size_t at = 0; at <= bytes.size(); at += step) {
        size_t n = std::min(step, bytes.size() - at);
        int got = hip_decode(hip, bytes.data() + at, n, l.data(), r.data());
        // Drain what is left of frames already given.
        while (got > 0) {
            left.insert(left.end(), l.begin(), l.begin() + got);
            got = hip_decode(hip, bytes.data(), 0, l.data(), r.data());
        }
        if (n == 0) break;
    }
    hip_decode_exit(hip);
    return left;
}

TEST_F(CaptureMp3, WritesMpegFramesOfTheSoundInAByteStream) {
    // A tone, so that there is something to encode and find again.
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i) * 0.2));
    PutSound("misc/menu1.wav", MonoSound(tone, 22050));
    StartSound();
    Cvar_Set("capture_mp3", "1");
    EXPECT_EQ(Run("capture_start m"), "");
    Run("play misc/menu1.wav");
    Frames(45);
    Run("capture_stop");

    tool::AviFile avi = Read("m.avi");
    ASSERT_EQ(avi.streams.size(), 2u);
    const tool::AviStream& a = avi.streams[1];
    EXPECT_EQ(a.format, (std::vector<uint8_t>{0x55, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x80, 0x3E,
                                              0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x00,
                                              0x02, 0x00, 0x00, 0x00, 0x15, 0x02, 0x01, 0x00, 0x71, 0x05}));
    // A stream of bytes: the reader has checked that the length counts them.
    EXPECT_EQ(a.scale, 1u);
    EXPECT_EQ(a.rate, 16000u);
    EXPECT_EQ(a.sample_size, 1u);
    EXPECT_EQ(a.length, a.byte_count);
    EXPECT_GT(a.byte_count, 45 * 533 * 9 / 10);

    std::vector<uint8_t> mp3 = StreamBytes(avi, 1);
    ASSERT_GE(mp3.size(), 2u);
    EXPECT_EQ(mp3[0], 0xFF);
    EXPECT_EQ(mp3[1] & 0xE0, 0xE0);

    std::vector<int16_t> decoded = Decode(mp3);
    // What was captured, behind the encoder's delay of one granule (576) and before the padding
    // that fills out its last frames (less than two).
    const long captured = 45 * 735;
    const long extra = static_cast<long>(decoded.size()) - captured - 576;
    EXPECT_GE(extra, 0);
    EXPECT_LT(extra, 2 * 576);
    int loud = 0;
    for (int16_t v : decoded) loud += std::abs(v) > 3000;
    EXPECT_GT(loud, captured / 4);
}

TEST_F(CaptureMp3, TakesTheNearestBitRateTheSoundRateHas) {
    StartSound(false);
    Cvar_Set("capture_mp3", "1");
    EXPECT_EQ(Run("capture_start low"), "capture_mp3_kbps 128 is not available at 11025 Hz; using 64\n");
    ASSERT_TRUE(capture_active);
    Frames(3);
    Run("capture_stop");
    tool::AviFile avi = Read("low.avi");
    EXPECT_EQ(avi.streams[1].wave.rate, 11025u);
    EXPECT_EQ(avi.streams[1].wave.bytes_per_second, 8000u);
    EXPECT_EQ(avi.streams[1].rate, 8000u);
    EXPECT_EQ(avi.streams[1].wave.mp3_block_size, 266);

    S_Close();
    COM_ShutdownSearchPath();
    StartSound();
    Cvar_Set("capture_mp3_kbps", "320");
    EXPECT_EQ(Run("capture_start high"), "capture_mp3_kbps 320 is not available at 22050 Hz; using 160\n");
    Run("capture_stop");
    EXPECT_EQ(Read("high.avi").streams[1].wave.bytes_per_second, 20000u);
    // Beyond any whole number: the conversion saturates.
    Cvar_Set("capture_mp3_kbps", "99999999999");
    EXPECT_EQ(Run("capture_start huge"), "capture_mp3_kbps 2147483647 is not available at 22050 Hz; using 160\n");
    Run("capture_stop");
}

TEST_F(CaptureMp3, NoBitRateStartsNothing) {
    StartSound();
    Cvar_Set("capture_mp3", "1");
    for (const char* kbps : {"0", "-8", "nan"}) {
        Cvar_Set("capture_mp3_kbps", kbps);
        EXPECT_EQ(Run("capture_start none"), "ERROR: Couldn't find any MP3 encoder\n") << kbps;
        EXPECT_FALSE(capture_active);
        EXPECT_FALSE(out_.Exists("none.avi"));
    }
}

} // namespace
