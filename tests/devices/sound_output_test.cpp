// The output on SDL's own drivers: the disk driver writes what the device played to a file, so
// a known mix can be found in it; the dummy driver stands in for a device that plays in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/devices/sound_fixture.h"

namespace {

class SoundOutput : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        sound_ring_driver = &sound_ring_sdl;
        UseDriver("dummy");
    }
    void TearDown() override {
        SoundTest::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    void UseDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
    // Host frames of mixing for about the given time.
    void Frames(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            S_MixAhead();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(SoundOutput, TheDiskDriverWritesTheMix) {
    std::string file = base_ / "out.raw";
    UseDriver("disk");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::vector<int16_t> s;
    for (int i = 0; i < 3000; i++) s.push_back(static_cast<int16_t>((i % 200) * 150 - 15000 + i));
    PutSound("t.wav", MonoSound(s));
    Start();
    ASSERT_TRUE(direct_output_active) << start_output_;
    // The whole sound painted at once, so a slow machine cannot lose any of it; it starts where
    // the painting has got to, a second ahead of the device.
    Cvar_Set("_snd_mixahead", "1");
    S_MixAhead();
    S_LocalSound("t.wav");
    S_MixAhead();
    // Until the device has played three seconds (the sound lasts a quarter of one).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && ReadFileBytes(file).size() < 3u * 4 * 11025) Frames(0.1);
    S_Close();

    std::string raw = ReadFileBytes(file);
    std::vector<int16_t> played(raw.size() / 2);
    std::memcpy(played.data(), raw.data(), played.size() * 2);
    auto expected = [&](int i) { return ((int64_t{s[i]} * 255 >> 8) * 179) >> 8; };
    size_t start = 0;
    while (start + 1 < played.size() && std::abs(played[start] - expected(0)) > 1) start += 2;
    ASSERT_LT(start + 2 * s.size(), played.size()) << "the mix was not found in " << played.size() << " values";
    for (size_t i = 0; i < s.size(); i++) {
        ASSERT_LE(std::abs(played[start + 2 * i] - expected(i)), 1) << i;
        ASSERT_LE(std::abs(played[start + 2 * i + 1] - expected(i)), 1) << i;
    }
}

TEST_F(SoundOutput, ThePlayPositionAdvancesAroundTheRing) {
    Start();
    ASSERT_TRUE(direct_output_active);
    int previous = SNDDMA_Position();
    int64_t travelled = 0;
    // A quarter of a second of samples, however slowly this machine runs the device.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (travelled < 11025 / 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int position = SNDDMA_Position();
        ASSERT_GE(position, 0);
        ASSERT_LT(position, shm->samples);
        int step = (position - previous + shm->samples) % shm->samples;
        ASSERT_LT(step, shm->samples / 2) << previous << " to " << position;
        travelled += step;
        previous = position;
    }
    EXPECT_GE(travelled, 11025 / 2);
}

TEST_F(SoundOutput, TheBlockQueueStaysAtMostEightBlocksAhead) {
    Start({"-wavonly"});
    ASSERT_TRUE(wave_output_active) << start_output_;
    EXPECT_FALSE(direct_output_active);
    EXPECT_TRUE(Contains(start_output_, "Wave sound initialized\n")) << start_output_;
    uint32_t most = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end) {
        S_MixAhead();
        most = std::max(most, SoundQueue_QueuedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_LE(most, 8u * WAVE_BLOCK_SIZE);
    EXPECT_GT(wave_blocks_sent, 8u); // blocks went on being sent as the device took them
}

TEST_F(SoundOutput, AStrayUnblockDoesNotKeepTheNextBlockFromStoppingTheQueue) {
    Start({"-wavonly"});
    ASSERT_TRUE(wave_output_active);
    S_MixAhead();
    SNDDMA_Unblock();
    EXPECT_EQ(sound_block_count, 0);
    SNDDMA_Block();
    EXPECT_EQ(sound_block_count, 1);
    EXPECT_EQ(SoundQueue_QueuedBytes(), 0u);
    int32_t painted = painted_time;
    S_MixAhead();
    EXPECT_EQ(painted_time, painted);
    SNDDMA_Unblock();
    S_MixAhead();
    EXPECT_GT(SoundQueue_QueuedBytes(), 0u);
}

TEST_F(SoundOutput, TheRingDeviceIgnoresBlocking) {
    Start();
    SNDDMA_Block();
    EXPECT_EQ(sound_block_count, 0);
}

TEST_F(SoundOutput, WithoutAnyDeviceSoundRunsSilent) {
    UseDriver("no-such-driver");
    PutSound("t.wav", MonoSound(Ramp(10)));
    Start();
    EXPECT_TRUE(Contains(start_output_, "DirectSound create failed\nDirectSound failed to init\n")) << start_output_;
    EXPECT_TRUE(Contains(start_output_, "waveOutOpen failed\nWave sound failed to init\n")) << start_output_;
    EXPECT_FALSE(sound_started);
    S_LocalSound("t.wav");
    Cmd_RunString("play t", CMD_SOURCE_LOCAL);
    for (const mix_channel_t& ch : channels) EXPECT_EQ(ch.sfx, nullptr);
    EXPECT_EQ(Printed([] { Cmd_RunString("soundinfo", CMD_SOURCE_LOCAL); }), "sound system not started\n");
}

TEST_F(SoundOutput, OnlyTheFirstStartDescribesTheDevice) {
    Start();
    EXPECT_TRUE(Contains(start_output_, "DirectSound initialized\n")) << start_output_;
    EXPECT_TRUE(Contains(start_output_, "   2 channel(s)\n   16 bits/sample\n   11025 bytes/sec\n"));
    S_Close();
    std::string again = Printed([] { S_StartOutput(); });
    EXPECT_TRUE(direct_output_active);
    EXPECT_EQ(again, "");
}

TEST_F(SoundOutput, StartOptionsChangeOnlyWhatIsPrinted) {
    Start({"-snoforceformat", "-primarysound"});
    EXPECT_FALSE(Contains(start_output_, "Set primary sound buffer format")) << start_output_;
    EXPECT_TRUE(Contains(start_output_, "Using secondary sound buffer\n"));
    S_Close();
    first_output_start = 1;
    SetArgs({"-primarysound"});
    std::string primary = Printed([] { S_StartOutput(); });
    EXPECT_TRUE(Contains(primary, "Set primary sound buffer format: yes\nUsing primary sound buffer\n")) << primary;
    EXPECT_TRUE(direct_output_active);
}

} // namespace
