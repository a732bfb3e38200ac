// The mixer: what reaches the ring for known samples, stereo placement, the choice of channels,
// merged static sounds, ambient fades, loops and the clocks, and stuffed volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <unistd.h>

#include "tests/devices/sound_fixture.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

namespace {

// Serves as sound origin and as each listener vector where position does not matter.
constexpr float ZERO[3] = {0, 0, 0};

// Deterministic loud samples across the whole range.
std::vector<int16_t> Noise(int n, uint32_t seed = 7) {
    std::vector<int16_t> values;
    for (int i = 0; i < n; i++) {
        // Unsigned arithmetic wraps, so a seed gives the same sequence on every run. The upper 16
        // bits are kept because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        values.push_back(static_cast<int16_t>(seed >> 16));
    }
    // Both extremes are forced in, so rounding and clipping at the ends of the range are covered
    // whatever the seed gives. This needs n to be at least 2.
    values[0] = 32767;
    values[1] = -32768;
    return values;
}

// Takes 64 bits so that a product of sample and volume can be limited after it is computed,
// without overflowing first.
int Clip(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }

class Mixer : public SoundTest {
protected:
    // A sound playing on the view entity (both sides at its level) from frame 0.
    sfx_t* PlayLocal(const std::string& name) {
        // Starting the sound hands back no handle here, so it is looked up again by name.
        S_LocalSound(name.c_str());
        return S_FindExisting(name.c_str());
    }
};

TEST_F(Mixer, A16BitSoundReachesTheRingAtTheVolumeScale) {
    std::vector<int16_t> s = Noise(1500);
    PutSound("t.wav", MonoSound(s, 22050));
    Start({"-simsound"});
    // Ring and sound must share one rate: then source sample i is ring frame i and the comparison
    // below needs no resampling.
    ASSERT_EQ(shm->speed, 22050);
    PlayLocal("t.wav");
    S_MixChannelsUntil(1500);
    const int16_t* ring = Ring();
    for (int i = 0; i < 1500; i++) {
        // Two scalings, each dropping its fraction, so they can't be merged into one: first the
        // channel level 255, then the volume scale 179. For 32767 that is 32639 and then 22821.
        int expected = Clip(((int64_t{s[i]} * 255 >> 8) * 179) >> 8);
        ASSERT_EQ(ring[2 * i], expected) << i;
        ASSERT_EQ(ring[2 * i + 1], expected) << i;
    }
}

TEST_F(Mixer, An8BitSoundGoesThroughTheScaleTable) {
    std::vector<int16_t> s = Noise(700);
    PutSound("t.wav", MonoSound(s, 22050, 8));
    Start({"-simsound"});
    PlayLocal("t.wav");
    S_MixChannelsUntil(700);
    for (int i = 0; i < 700; i++) {
        // An 8-bit sound keeps the high byte of each sample. The level is cut to a table row, 255
        // / 8 = 31, so a byte of 100 paints 100 * 31 * 8 = 24800, a little under the 25500 of an
        // exact 255. The cast to unsigned makes negative bytes valid indexes: -1 reads entry 255.
        int8_t byte = static_cast<int8_t>(s[i] >> 8);
        ASSERT_EQ(scale_table[31][static_cast<uint8_t>(byte)], byte * 31 * 8);
        ASSERT_EQ(Ring()[2 * i], Clip((int64_t{byte} * 31 * 8 * 179) >> 8)) << i;
    }
}

void AddMusic(paint_sample_t* paint, int frames, int) {
    for (int i = 0; i < frames; i++) {
        // Opposite signs on the two sides make a swapped or doubled side show up in the
        // comparison.
        paint[i].left += 1000;
        paint[i].right -= 1000;
    }
}

TEST_F(Mixer, MusicIsPaintedAfterTheChannelsAtUnitLevel) {
    std::vector<int16_t> s = Noise(600);
    PutSound("t.wav", MonoSound(s, 22050));
    Start({"-simsound"});
    PlayLocal("t.wav");
    S_SetMusicPainter(AddMusic);
    // Painting runs 200 frames past the end of the 600-sample sound, so the tail shows that music
    // goes on without any channel playing.
    S_MixChannelsUntil(800);
    for (int i = 0; i < 800; i++) {
        // The music's 1000 is added after the channel level and before the volume, so only the 179
        // scale applies to it. In the tail the left side is 699 and the right -700, since the
        // shift rounds down.
        int64_t paint = i < 600 ? int64_t{s[i]} * 255 >> 8 : 0;
        ASSERT_EQ(Ring()[2 * i], Clip(((paint + 1000) * 179) >> 8)) << i;
        ASSERT_EQ(Ring()[2 * i + 1], Clip(((paint - 1000) * 179) >> 8)) << i;
    }
}

// One volume setting and the factor it must give, in 1/256 steps: 1000 gives 256000 and -1 gives
// -256, which turns the wave upside down.
struct VolumeCase {
    const char* text;
    float value; // used when the text is empty
    int32_t scale;
};

TEST_F(Mixer, StuffedVolumesSaturate) {
    PutSound("t.wav", MonoSound({20000, -20000, 100}, 22050));
    Start({"-simsound"});
    const VolumeCase cases[] = {{"1000", 0, 256000}, {"-1", 0, -256}, {"", NAN, 0}, {"", INFINITY, INT32_MAX}};
    for (const VolumeCase& c : cases) {
        if (c.text[0]) {
            Cvar_Set("volume", c.text);
        } else {
            // Writes the number directly, so NaN and infinity reach the mixer without depending on
            // how text is parsed. NaN must count as 0 and infinity as the largest 32-bit factor.
            volume.number = c.value;
        }
        // Each round starts from silence at frame 0, so its three samples land at the start of the
        // ring again and nothing from the round before is mixed in.
        S_SilenceAll(true);
        painted_time = 0;
        PlayLocal("t.wav");
        S_MixChannelsUntil(3);
        for (int i = 0; i < 3; i++) {
            // The 64-bit type matters here: 20000 becomes 19921, and 19921 times INT32_MAX is far
            // beyond 32 bits.
            int64_t paint = int64_t{std::vector<int>{20000, -20000, 100}[i]} * 255 >> 8;
            EXPECT_EQ(Ring()[2 * i], Clip((paint * c.scale) >> 8)) << c.text << " " << i;
        }
    }
}

TEST_F(Mixer, PlacementAroundTheListener) {
    Start();
    std::memset(listener_origin, 0, sizeof(listener_origin));
    // The listener's right is -y, so a negative y origin lies on the right-hand side.
    const float right[3] = {0, -1, 0};
    std::memcpy(listener_right, right, sizeof(right));
    cl.view_ent_num = 1;

    mix_channel_t ch{};
    ch.master_volume = 200;
    ch.dist_scale = 1.0f / SOUND_NOMINAL_CLIP_DIST;
    ch.entity = 2;
    ch.origin[1] = -150; // at the listener's right, a tenth of the clip distance away
    S_ComputeChannelVolumes(&ch);
    // With a tenth of the distance used up the falloff is 0.9. A source fully to one side gets
    // twice that on the near side and nothing on the far side, so the right level is about 200 *
    // 1.8 = 360: levels are not capped at 255 here.
    float falloff = 1.0f - 150.0f * ch.dist_scale;
    EXPECT_EQ(ch.left_level, 0);
    EXPECT_EQ(ch.right_level, static_cast<int>(200 * (falloff * 2.0f)));

    ch.origin[1] = 0;
    ch.origin[0] = 150; // straight ahead: both sides alike
    S_ComputeChannelVolumes(&ch);
    EXPECT_EQ(ch.left_level, ch.right_level);

    ch.origin[0] = 1600; // beyond the clip distance
    S_ComputeChannelVolumes(&ch);
    EXPECT_EQ(ch.left_level, 0);
    EXPECT_EQ(ch.right_level, 0);

    // The origin still lies beyond the clip distance, so only the change of entity can bring the
    // sound back.
    ch.entity = 1; // the view entity hears itself at full level wherever it is
    S_ComputeChannelVolumes(&ch);
    EXPECT_EQ(ch.left_level, 200);
    EXPECT_EQ(ch.right_level, 200);
}

TEST_F(Mixer, ChannelChoice) {
    PutSound("a.wav", MonoSound(Ramp(100)));
    PutSound("b.wav", MonoSound(Ramp(200)));
    Start();
    sfx_t* a = S_RegisterSfx("a.wav");
    sfx_t* b = S_RegisterSfx("b.wav");
    cl.view_ent_num = 1;
    // Finds the dynamic slot that holds a given entity and channel, or -1. Free slots are skipped
    // by their null sfx, since their other fields may be left over from an earlier sound.
    auto slot_of = [](int entity, int entity_channel) {
        for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++)
            if (channels[i].sfx && channels[i].entity == entity && channels[i].entity_channel == entity_channel) return i;
        return -1;
    };

    S_PlaySound(5, 1, a, ZERO, 1, 0);
    int first = slot_of(5, 1);
    ASSERT_EQ(first, FIRST_DYNAMIC_CHANNEL);
    // The same entity and channel again: the new sound replaces the old one in its slot although
    // other slots are free.
    S_PlaySound(5, 1, b, ZERO, 1, 0);
    EXPECT_EQ(slot_of(5, 1), first);
    EXPECT_EQ(channels[first].sfx, b);

    // Channel -1 takes any channel of the entity; 0 never replaces.
    S_PlaySound(5, -1, a, ZERO, 1, 0);
    EXPECT_EQ(channels[first].sfx, a);
    EXPECT_EQ(channels[first].entity_channel, -1);
    // The slot keeps its -1 mark, which shows the channel 0 sound went to another slot.
    S_PlaySound(5, 0, a, ZERO, 1, 0);
    EXPECT_EQ(channels[first].entity_channel, -1);

    // The least time left goes, the first on ties.
    S_SilenceAll(false);
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        channels[i].sfx = a;
        channels[i].entity = 100 + i;
        // Slots 7 and 9 have 20 frames left and the others 50, so 7 and 9 tie for the least and
        // the lower one must be taken.
        channels[i].end_time = painted_time + 50 + (i == 9 || i == 7 ? -30 : 0);
    }
    S_PlaySound(6, 0, b, ZERO, 1, 0);
    EXPECT_EQ(channels[7].sfx, b);
    EXPECT_EQ(channels[7].entity, 6);

    // A monster never cuts off the player's own sounds; the player cuts off anything.
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        channels[i].sfx = a;
        channels[i].entity = 1;
        // All slots now belong to entity 1, the view entity, and the first dynamic slot has the
        // least time left, so it is the one the player's own sound takes below.
        channels[i].end_time = painted_time + i;
    }
    // No slot may be taken, so the choice is null and the sound started next is dropped without
    // disturbing the others.
    EXPECT_EQ(S_ChooseChannel(6, 0), nullptr);
    S_PlaySound(6, 0, b, ZERO, 1, 0);
    EXPECT_EQ(slot_of(6, 0), -1);
    S_PlaySound(1, 0, b, ZERO, 1, 0);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, b);

    // svc_stopsound finds whichever dynamic slot holds the sound.
    channels[10].entity = 9;
    channels[10].entity_channel = 3;
    S_StopEntitySound(9, 3);
    EXPECT_EQ(channels[10].sfx, nullptr);
    EXPECT_EQ(channels[10].end_time, 0);
}

TEST_F(Mixer, TheSameSoundTwiceInAFrameStartsAtARandomOffset) {
    PutSound("a.wav", MonoSound(Ramp(3000, 0, 1)));
    Start();
    sfx_t* a = S_RegisterSfx("a.wav");
    COM_SeedRand(99);
    // Works out the offset in advance from the same seed: a remainder by 1102, a tenth of a second
    // at 11025, so 0 to 1101 samples. The seed is then set again so that the mixer draws this same
    // number; another random draw in between would break the match.
    int expected = COM_Rand() % static_cast<int>(0.1 * 11025);
    COM_SeedRand(99);
    S_PlaySound(10, 0, a, ZERO, 1, 0);
    S_PlaySound(11, 0, a, ZERO, 1, 0);
    // The two sounds take the first two dynamic slots, 4 and 5. Only the second one is shifted, so
    // that two copies don't add up to one louder sound.
    EXPECT_EQ(channels[4].sample_position, 0);
    EXPECT_EQ(channels[5].sample_position, expected);
    // Skipped samples are not played, so the end comes earlier by the same amount.
    EXPECT_EQ(channels[5].end_time, painted_time + 3000 - expected);
}

TEST_F(Mixer, ASoundOfOneSampleStartsAtItsBeginningEvenTwice) {
    PutSound("a.wav", MonoSound({5}));
    Start();
    sfx_t* a = S_RegisterSfx("a.wav");
    S_PlaySound(10, 0, a, ZERO, 1, 0);
    S_PlaySound(11, 0, a, ZERO, 1, 0);
    // The offset must stay inside the sound, and with one sample only 0 does. The end time is then
    // still one frame ahead.
    EXPECT_EQ(channels[5].sample_position, 0);
    EXPECT_EQ(channels[5].end_time, painted_time + 1);
}

TEST_F(Mixer, IdenticalStaticSoundsMixOnceAtTheirSummedLevel) {
    std::vector<int16_t> s = Noise(400);
    PutSound("torch.wav", MonoSound(s, 11025, 8, 0));
    Start();
    sfx_t* torch = S_RegisterSfx("torch.wav");
    for (int i = 0; i < 5; i++) S_AddStaticSound(torch, ZERO, 255, 0);
    S_UpdateListener(ZERO, ZERO, ZERO, ZERO);
    // The first of the five slots carries the sum, 1275, and the others drop to 0, so the samples
    // are mixed only once.
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].left_level, 5 * 255);
    for (int i = 1; i < 5; i++) EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + i].left_level, 0);

    // The 8-bit mixer stops at level 255: the five sound as loud as one at full level.
    S_SilenceAll(true);
    // The merged channel is rebuilt by hand on a silent mixer at frame 0, so that ring frame i is
    // sample i at a known level.
    painted_time = 0;
    sfx_data_t* data = S_CacheSfxData(torch);
    mix_channel_t& ch = channels[FIRST_STATIC_CHANNEL];
    ch.sfx = torch;
    ch.left_level = ch.right_level = 5 * 255;
    ch.end_time = data->length;
    // The count must reach past this slot, as static channels lie above the dynamic ones.
    total_channels = FIRST_STATIC_CHANNEL + 1;
    S_MixChannelsUntil(400);
    for (int i = 0; i < 400; i++) {
        int8_t byte = SFX_Samples8(data)[i];
        // Level 1275 gives the same row 31 as level 255; a row taken from the sum unchecked would
        // lie beyond those used for normal levels.
        ASSERT_EQ(Ring()[2 * i], Clip((int64_t{byte} * 31 * 8 * 179) >> 8)) << i;
    }
}

TEST_F(Mixer, StaticSoundLimits) {
    PutSound("once.wav", MonoSound(Ramp(10)));
    PutSound("loop.wav", MonoSound(Ramp(10), 11025, 16, 0));
    Start();
    // A static sound has to loop. One without a loop start is refused with a message.
    EXPECT_EQ(Printed([] { S_AddStaticSound(S_RegisterSfx("once.wav"), ZERO, 255, 1); }), "Sound once.wav not looped\n");
    sfx_t* loop = S_RegisterSfx("loop.wav");
    while (total_channels < MAX_CHANNELS) S_AddStaticSound(loop, ZERO, 255, 1);
    // With the table full a further sound is reported and dropped, and the count stays at the
    // limit.
    EXPECT_EQ(Printed([&] { S_AddStaticSound(loop, ZERO, 255, 1); }), "total_channels == MAX_CHANNELS\n");
    EXPECT_EQ(total_channels, MAX_CHANNELS);
}

TEST_F(Mixer, AmbientLevelsFadeTowardTheLeafsLevelNeverPast) {
    PutSound("ambience/water1.wav", MonoSound(Ramp(100), 11025, 16, 0));
    Start();
    map_source_t source;
    std::string error;
    // Six boxes form a sealed room: a floor, a ceiling and four walls around a hollow 128 units
    // wide and 64 high. The start at height 24 lies inside, so the point looked up below falls in
    // an open leaf.
    ASSERT_TRUE(MAP_Parse("{\n\"spawn_class\" \"world\"\nbox -64 -64 -16 64 64 0 floor\nbox -64 -64 64 64 64 80 floor\n"
                          "box -80 -80 0 -64 80 64 floor\nbox 64 -80 0 80 80 64 floor\nbox -80 -80 0 80 -64 64 floor\n"
                          "box -80 64 0 80 80 64 floor\n}\n{\n\"spawn_class\" \"player_start\"\n\"position\" \"0 0 24\"\n}\n",
                          "room.box", &source, &error))
        << error;
    map_compile_options_t options;
    map_palette_t palette = MAP_DefaultPalette();
    options.textures = [palette](const std::string& name, bsp_miptex_rec* out) {
        return MAP_MakeTexture(name, palette, out);
    };
    bsp_file_t bsp;
    ASSERT_TRUE(MAP_Compile(source, options, &bsp, nullptr, &error)) << error;
    std::vector<uint8_t> bytes = BSP_Write(bsp);
    cl.world = Mod_LoadFromBytes(Mod_ForName("maps/room.bsp"), bytes.data(), static_cast<int>(bytes.size()));
    const float inside[3] = {0, 0, 24};
    world_leaf_t* leaf = Mod_PointInLeaf(inside, cl.world);
    ASSERT_NE(leaf, nullptr);
    // Clears what the compiler may have stored, so only ambient 0 has a level and channel 1 can be
    // checked to stay silent.
    std::memset(leaf->ambient_level, 0, sizeof(leaf->ambient_level));
    leaf->ambient_level[0] = 200;

    // The fade moves by 10 in each frame of a tenth of a second.
    host_frame_delta = 0.1;
    std::memcpy(listener_origin, inside, sizeof(inside));
    std::vector<int> levels;
    for (int i = 0; i < 8; i++) {
        S_FadeAmbientChannels();
        levels.push_back(channels[0].master_volume);
    }
    // The target is 0.3 * 200 = 60: six steps reach it and the last two stay there.
    EXPECT_EQ(levels, (std::vector<int>{10, 20, 30, 40, 50, 60, 60, 60}));
    EXPECT_EQ(channels[0].sfx, ambient_sfx[0]);
    EXPECT_EQ(channels[0].left_level, 60);
    EXPECT_EQ(channels[1].master_volume, 0);

    leaf->ambient_level[0] = 20; // 0.3 x 20 is under 8: silence
    S_FadeAmbientChannels();
    // The target fell to 0, but the level still comes down by one step, from 60 to 50.
    EXPECT_EQ(channels[0].master_volume, 50);
    // Turning the setting to 0 takes the sound off the channel at once, with no fade.
    Cvar_Set("ambient_level", "0");
    S_FadeAmbientChannels();
    EXPECT_EQ(channels[0].sfx, nullptr);

    // The room was entered in the global model table, so the table is emptied to keep it from
    // later tests.
    std::memset(mod_known, 0, sizeof(mod_known));
    mod_numknown = 0;
}

// A loop that starts at the end of its samples holds nothing to paint: the channel is freed
// instead of restarting forever.
TEST_F(Mixer, ALoopWithoutSamplesEnds) {
    PutSound("t.wav", MonoSound(Ramp(100), 11025, 16, 50));
    Start();
    sfx_t* sfx = S_RegisterSfx("t.wav");
    // The statement runs in a child process, so a mixer that never returns can't hang the whole
    // run: the alarm kills the child after 10 seconds and the exit code no longer matches. The
    // loop start is moved in the cached data after loading. Exit code 0 means the channel was
    // freed, 2 that it still plays.
    EXPECT_EXIT(
        {
            alarm(10);
            sfx_data_t* data = S_CacheSfxData(sfx);
            data->loop_from = data->length;
            S_LocalSound("t.wav");
            S_MixChannelsUntil(2000);
            std::exit(channels[FIRST_DYNAMIC_CHANNEL].sfx == nullptr ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Mixer, LoopsRestartAtTheirStart) {
    PutSound("t.wav", MonoSound(Ramp(100, 1, 1), 11025, 16, 40));
    Start({"-simsound"});
    // The ring is set to the sound's own rate so that frames and samples match one to one, then
    // silenced and rewound before anything plays.
    shm->speed = 11025;
    S_SilenceAll(true);
    painted_time = 0;
    S_LocalSound("t.wav");
    S_MixChannelsUntil(250);
    // 100 samples, then 41..100 again from frame 100 on, then again from 160.
    auto at = [this](int frame) { return Ring()[2 * frame]; };
    // Sample 100 becomes 99 and then 69; the loop start, 41, becomes 40 and then 27.
    EXPECT_EQ(at(99), Clip(((100 * 255 >> 8) * 179) >> 8));
    EXPECT_EQ(at(100), Clip(((41 * 255 >> 8) * 179) >> 8));
    // The loop covers samples 40 to 99, 60 frames, so the second restart comes at 100 + 60 = 160.
    EXPECT_EQ(at(160), at(100));
    EXPECT_NE(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
}

TEST_F(Mixer, AZeroLengthSoundFreesItsChannel) {
    PutSound("t.wav", MonoSound({}));
    Start();
    S_LocalSound("t.wav");
    // Starting an empty sound still takes a channel; it is given back when the mixer first reaches
    // it.
    EXPECT_NE(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
    S_MixChannelsUntil(100);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
}

TEST_F(Mixer, ClocksRestartAfterAWrapPastTheLimit) {
    PutSound("t.wav", MonoSound(Ramp(100), 11025, 16, 0));
    Start();
    S_LocalSound("t.wav");
    // The cursor counts bytes, four to a stereo 16-bit frame. Moving from 40000 back to 0 is read
    // as a wrap of the ring, and only at a wrap are the clocks checked against the limit.
    SoundRing_SetMemoryCursor(40000);
    S_MixAhead();
    painted_time = SOUND_TIME_RESTART + 1;
    SoundRing_SetMemoryCursor(0);
    S_MixAhead();
    // Half of 32768 samples is 16384 stereo frames, one full buffer from the new zero. Sounds are
    // stopped too, since their end times belong to the old clock.
    EXPECT_EQ(painted_time, 32768 / 2);
    EXPECT_EQ(sound_buffer_wraps, 0);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
}

TEST_F(Mixer, NeverPaintsMoreThanOneBufferAhead) {
    Start();
    Cvar_Set("_snd_mixahead", "100");
    SoundRing_SetMemoryCursor(4000);
    S_MixAhead();
    EXPECT_EQ(sound_time, 1000);
    // The setting asks for 100 seconds, but the ring holds 16384 frames, so painting stops at
    // 17384. Going further would overwrite frames not yet played.
    EXPECT_EQ(painted_time, sound_time + 32768 / 2);
    Cvar_Set("_snd_mixahead", "0.1");
    SoundRing_SetMemoryCursor(8000);
    S_MixAhead();
    EXPECT_EQ(sound_time, 2000);
    // A tenth of a second past frame 2000 is well behind what is already painted, so the painted
    // time stays at 17384 and does not move back.
    EXPECT_EQ(painted_time, 1000 + 32768 / 2);
}

TEST_F(Mixer, OtherRingFormats) {
    Start({"-simsound"});
    sound_output_t* simulated = shm;
    // Copies the simulated output and changes only the format. Its buffer is a local array, so the
    // global pointer has to be put back before the test returns.
    sound_output_t mono8 = *shm;
    uint8_t bytes[8];
    mono8.channels = 1;
    mono8.samplebits = 8;
    mono8.samples = 8;
    mono8.buffer = bytes;
    shm = &mono8;
    painted_time = 6; // wraps after two frames
    // The right side holds a stray 7 to show that mono output takes the left side alone.
    paint_buffer[0] = {256 * 100, 7};
    paint_buffer[1] = {-256 * 300, 7};
    paint_buffer[2] = {256 * 2, 7};
    Cvar_Set("volume", "1");
    // Frames 6, 7 and 8 go to bytes 6, 7 and 0 of the eight-byte ring. Unsigned 8-bit output is
    // centred on 128: 100 becomes 228, and -300 is limited to -128, which gives 0.
    S_TransferPaintBuffer(9);
    EXPECT_EQ(bytes[6], 128 + 100);
    EXPECT_EQ(bytes[7], 0); // limited to -128
    EXPECT_EQ(bytes[0], 128 + 2);
    shm = simulated;
}

} // namespace
