// Loading sounds: the WAV reader on good and broken files, the conversion to the output rate and
// width, the sound table's limits and the commands that list and play sounds.
#include <gtest/gtest.h>

#include <functional>

#include "client/view.h"
#include "core/model.h"
#include "tests/devices/sound_fixture.h"

namespace {

using Bytes = tool::Bytes;

// Offset of a chunk's tag in a file the writer made, or -1.
int ChunkAt(const Bytes& file, const char* tag) {
    // The first chunk follows the 12 bytes of "RIFF", length and "WAVE". The loop needs eight
    // readable bytes, since each step reads a four-byte tag and a four-byte length.
    for (size_t at = 12; at + 8 <= file.size();) {
        if (std::memcmp(file.data() + at, tag, 4) == 0) return static_cast<int>(at);
        // Chunks start at even offsets, so an odd length is rounded up: 5 bytes of 8-bit data take
        // 6, and the next tag is 14 bytes on.
        at += 8 + ((static_cast<uint32_t>(tool::GetLE32(file.data() + at + 4)) + 1) & ~1u);
    }
    // The patches below add their offset to the result without testing it, so they must name a
    // chunk that the writer produced for that sound.
    return -1;
}

// Stores the low byte first, as WAV fields are; both bytes must already exist, for nothing here
// grows the file.
void Set16(Bytes& file, size_t at, uint16_t value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
}

// When `loads` is false, only `what`, `sound`, `patch` and `printed` count: the test returns
// before it reads the remaining fields.
struct WavCase {
    const char* what;
    tool::Sound sound;
    std::function<void(Bytes&)> patch; // what the writer refuses to write
    std::string printed;               // the one message, "" for none
    bool loads;
    int32_t length;    // at 11025 Hz
    int32_t loop_from; // -1: none
    int32_t width;
    std::vector<int> first; // the first samples at the output rate
};

// GoogleTest finds this by argument type and shows the description for a failing case instead of
// the struct's raw bytes.
void PrintTo(const WavCase& c, std::ostream* out) { *out << c.what; }

// Patch offsets count from a chunk's tag, so the body starts at +8: in "fmt " the format tag is at
// +8, channels at +10, rate at +12 and bits at +22. For 5512 Hz the step is 5512 * 256 / 11025 =
// 127 units; positions 0, 127, 254 and 381 fall in samples 0, 0, 0 and 1, hence 1000 three times
// and then -2000. The 200000 samples at 1 Hz would become 2,205,000,000, more than a signed 32-bit
// count can hold.
std::vector<WavCase> WavCases() {
    return {
        {"8-bit at the output rate: each byte minus 128",
         MonoSound({0, 256, -256, 32767, -32768}, 11025, 8), nullptr, "", true, 5, -1, 1, {0, 1, -1, 127, -128}},
        {"16-bit at twice the rate: every second sample", MonoSound(Ramp(10, 0, 100), 22050), nullptr, "", true, 5, -1,
         2, {0, 200, 400, 600, 800}},
        {"16-bit at about half the rate: the step is whole 1/256 units", MonoSound({1000, -2000}, 5512), nullptr, "",
         true, 4, -1, 2, {1000, 1000, 1000, -2000}},
        {"a cue without a mark loops from the cue to the end", MonoSound(Ramp(8), 11025, 16, 3), nullptr, "", true, 8,
         3, 2, {0, 100}},
        {"a cue with a mark ends at the loop's end", MonoSound(Ramp(8), 11025, 16, 2, 4), nullptr, "", true, 6, 2, 2,
         {0}},
        {"a loop starting at the sample count is no loop", MonoSound(Ramp(8), 11025, 16, 8), nullptr, "", true, 8, -1,
         2, {0}},
        {"a negative cue is no loop", MonoSound(Ramp(8), 11025, 16, 0),
         [](Bytes& b) { tool::SetLE32(b, ChunkAt(b, "cue ") + 32, 0xFFFFFFF0u); }, "", true, 8, -1, 2, {0}},
        {"data longer than the file: the samples that are there", MonoSound(Ramp(6)),
         [](Bytes& b) { tool::SetLE32(b, ChunkAt(b, "data") + 4, 1000000); }, "", true, 6, -1, 2, {0, 100}},
        {"stereo", MonoSound(Ramp(8)), [](Bytes& b) { Set16(b, ChunkAt(b, "fmt ") + 10, 2); },
         " is a stereo sample\n", false, 0, 0, 0, {}},
        {"format tag 3", MonoSound(Ramp(8)), [](Bytes& b) { Set16(b, ChunkAt(b, "fmt ") + 8, 3); },
         "Microsoft PCM format only\n", false, 0, 0, 0, {}},
        {"4 bits a sample", MonoSound(Ramp(8)), [](Bytes& b) { Set16(b, ChunkAt(b, "fmt ") + 22, 4); },
         "Microsoft PCM format only\n", false, 0, 0, 0, {}},
        {"24 bits a sample", MonoSound(Ramp(8)), [](Bytes& b) { Set16(b, ChunkAt(b, "fmt ") + 22, 24); },
         "Microsoft PCM format only\n", false, 0, 0, 0, {}},
        {"rate 0", MonoSound(Ramp(8)), [](Bytes& b) { tool::SetLE32(b, ChunkAt(b, "fmt ") + 12, 0); },
         "Microsoft PCM format only\n", false, 0, 0, 0, {}},
        {"no data chunk", MonoSound(Ramp(8)), [](Bytes& b) { std::memcpy(b.data() + ChunkAt(b, "data"), "junk", 4); },
         "Missing data chunk\n", false, 0, 0, 0, {}},
        {"no fmt chunk", MonoSound(Ramp(8)), [](Bytes& b) { std::memcpy(b.data() + ChunkAt(b, "fmt "), "junk", 4); },
         "Missing fmt chunk\n", false, 0, 0, 0, {}},
        {"not RIFF", MonoSound(Ramp(8)), [](Bytes& b) { std::memcpy(b.data(), "RIFX", 4); },
         "Missing RIFF/WAVE chunks\n", false, 0, 0, 0, {}},
        {"more samples at the output rate than a cache block can hold", MonoSound(std::vector<int16_t>(200000), 1, 8),
         nullptr, "", false, 0, 0, 0, {}},
        {"a negative chunk length ends the walk", MonoSound(Ramp(8)),
         [](Bytes& b) { tool::SetLE32(b, ChunkAt(b, "fmt ") + 4, 0x80000000u); }, "Missing fmt chunk\n", false, 0, 0,
         0, {}},
    };
}

// Each case runs as a test of its own with the fixture's full set-up and tear-down, so no file or
// cached sound carries over to the next.
class WavLoading : public SoundTest, public testing::WithParamInterface<WavCase> {};

TEST_P(WavLoading, GivesTheSamplesOrItsMessage) {
    const WavCase& c = GetParam();
    Bytes file = tool::BuildWav(c.sound);
    // The patch works on the finished bytes, because its offsets come from the chunks the writer
    // laid out.
    if (c.patch) c.patch(file);
    Put("sound/t.wav", tool::ToString(file));
    Start();
    sfx_data_t* data = nullptr;
    // Only the load is captured here; what the start printed went to `start_output_` and cannot
    // disturb the comparison.
    std::string out = Printed([&] { data = Data("t.wav"); });
    if (!c.loads) {
        EXPECT_EQ(data, nullptr);
        // A message that begins with a space follows the sound's name: " is a stereo sample" is
        // expected as "t.wav is a stereo sample".
        std::string expected = !c.printed.empty() && c.printed[0] == ' ' ? "t.wav" + c.printed : c.printed;
        EXPECT_EQ(out, expected);
        return;
    }
    ASSERT_NE(data, nullptr) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(data->length, c.length);
    EXPECT_EQ(data->loop_from, c.loop_from);
    EXPECT_EQ(data->width, c.width);
    EXPECT_EQ(data->rate, 11025);
    for (size_t i = 0; i < c.first.size(); i++) {
        int value = c.width == 2 ? SFX_Samples16(data)[i] : SFX_Samples8(data)[i];
        EXPECT_EQ(value, c.first[i]) << "sample " << i;
    }
}

// Test names may hold only letters, digits and underscores, so cases are named by index, not
// description. A case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Files, WavLoading, testing::ValuesIn(WavCases()), [](const auto& info) {
    return "case" + std::to_string(info.index);
});

TEST_F(SoundTest, LoadAs8BitKeepsTheHighByte) {
    PutSound("t.wav", MonoSound({0x1234, -0x1234, 127, -1}));
    Start();
    // The width is chosen while loading, so the variable must be set before the first `Data` call;
    // the next test's `SetUp` puts it back to 0.
    Cvar_Set("loadas8bit", "1");
    sfx_data_t* data = Data("t.wav");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->width, 1);
    EXPECT_EQ(SFX_Samples8(data)[0], 0x12);
    // The shift rounds down, not toward zero: -0x1234 is -4660 and gives -19, and -1 stays -1
    // where a division by 256 would give 0.
    EXPECT_EQ(SFX_Samples8(data)[1], static_cast<int8_t>(-0x1234 >> 8));
    EXPECT_EQ(SFX_Samples8(data)[2], 0);
    EXPECT_EQ(SFX_Samples8(data)[3], -1);
}

// An empty sound is a successful load of length 0, distinct from the null that a refused file
// gives.
TEST_F(SoundTest, AZeroLengthSoundLoadsEmpty) {
    PutSound("t.wav", MonoSound({}));
    Start();
    sfx_data_t* data = Data("t.wav");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->length, 0);
}

// The loop starts at 4 and lasts 10, so it would end at sample 14 of 8.
TEST_F(SoundTest, AMarkPastTheDataIsAHostErrorFromAServer) {
    PutSound("t.wav", MonoSound(Ramp(8), 11025, 16, 4, 10));
    Start();
    sfx_t* sfx = S_FindName("t.wav");
    host_frame_active = 1;
    bool aborted = false;
    std::string out = Printed([&] {
        // Declared outside the try block, the scope lasts until the lambda ends. It marks the load
        // as done for a server; the next test loads the same file without it and the program
        // exits.
        mod_peer_scope_t scope;
        try {
            S_CacheSfxData(sfx);
        } catch (const host_abort_t&) {
            aborted = true;
        }
    });
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(Contains(out, "Host_Error: Sound t.wav has a bad loop length\n")) << out;
    // The failed load must leave no entry behind, or a later lookup would find a sound that was
    // never completed.
    EXPECT_EQ(Cache_Lookup(&sfx->cache), nullptr);
}

TEST_F(SoundTest, AMarkPastTheDataOfLocalDataIsFatal) {
    PutSound("t.wav", MonoSound(Ramp(8), 11025, 16, 4, 10));
    Start();
    // The exit happens in a child process, so this process goes on to its normal tear-down.
    EXPECT_EXIT(Data("t.wav"), testing::ExitedWithCode(1), "Morvek Error: Sound t.wav has a bad loop length");
}

// Every cut of the header chunks is read within the bytes there are.
TEST_F(SoundTest, HeadersCutAtEveryOffsetReadNothingOutside) {
    Bytes file = tool::BuildWav(MonoSound(Ramp(8), 11025, 16, 2, 4));
    // The LIST chunk takes 40 bytes with its tag and length. The assertion confirms that it comes
    // last, so the loop covers each length from 0 to the whole file.
    int list_end = ChunkAt(file, "LIST") + 40;
    ASSERT_EQ(list_end, static_cast<int>(file.size()));
    for (int size = 0; size <= list_end; size++) {
        wav_format_t format;
        wav_status_t status = S_ReadWavHeader(file.data(), size, size, &format);
        if (status == WAV_OK) {
            // A cut inside the data may still be accepted, but with fewer samples: at two bytes
            // each they must end within the cut.
            EXPECT_LE(format.data_offset + format.samples * 2, size) << size;
        } else {
            EXPECT_EQ(format.samples, 0) << size;
        }
    }
    wav_format_t whole;
    ASSERT_EQ(S_ReadWavHeader(file.data(), list_end, list_end, &whole), WAV_OK);
    EXPECT_EQ(whole.loop_start, 2);
    // The mark ends the sound at 2 + 4 = 6, although the data holds 8 samples.
    EXPECT_EQ(whole.samples, 6);
}

TEST_F(SoundTest, NamesAreExactAndBounded) {
    Start();
    sfx_t* a = S_FindName("misc/a.wav");
    EXPECT_EQ(S_FindName("misc/a.wav"), a);
    EXPECT_NE(S_FindName("misc/A.wav"), a);
    // Two ambient names plus the two spellings make 4; asking for the first spelling again added
    // nothing.
    EXPECT_EQ(num_sfx, 4); // the two ambient sounds come first
    std::string long_name(SFX_NAME_SIZE, 'x');
    EXPECT_EXIT(S_FindName(long_name.c_str()), testing::ExitedWithCode(1),
                "Morvek Error: Sound name too long: " + long_name);
    // The table is filled in the child process only, so the lookup below still finds a free slot
    // here.
    EXPECT_EXIT(
        {
            for (int i = 0; i <= SFX_SLOTS; i++) S_FindName(("n" + std::to_string(i)).c_str());
        },
        testing::ExitedWithCode(1), "Morvek Error: S_FindName: out of sfx_t");
    // One character less than the array leaves room for the terminating zero.
    std::string longest(SFX_NAME_SIZE - 1, 'y');
    EXPECT_STREQ(S_FindName(longest.c_str())->name, longest.c_str());
}

TEST_F(SoundTest, PlayRefusesAPathOutOfTheGameDirectory) {
    base_.Write("x.wav", WavText(MonoSound(Ramp(8))));
    Start();
    std::string out = Printed([] { Cmd_RunString("play ../x.wav", CMD_SOURCE_LOCAL); });
    EXPECT_TRUE(Contains(out, "Couldn't load sound/../x.wav\n")) << out;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) EXPECT_EQ(channels[i].sfx, nullptr);
}

TEST_F(SoundTest, WithoutPrecacheASoundLoadsAtItsFirstPlay) {
    PutSound("t.wav", MonoSound(Ramp(50)));
    Start();
    Cvar_Set("precache", "0");
    // With precaching off, registering yields the record but no data, as the empty cache lookup
    // shows.
    sfx_t* sfx = S_RegisterSfx("t.wav");
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(Cache_Lookup(&sfx->cache), nullptr);
    // The command is given no extension; the channel holding the same record shows that "t" became
    // "t.wav".
    Cmd_RunString("play t", CMD_SOURCE_LOCAL);
    EXPECT_NE(Cache_Lookup(&sfx->cache), nullptr);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, sfx);
}

// Sizes are in bytes: 100 samples of 16 bits make 200 and 10 of 8 bits make 10, 210 together. The
// water sound is listed without being registered here because the start does that, and the L marks
// its loop from sample 0.
TEST_F(SoundTest, SoundListAndSoundInfo) {
    PutSound("ambience/water1.wav", MonoSound(Ramp(100), 11025, 16, 0));
    PutSound("b.wav", MonoSound(Ramp(10), 11025, 8));
    Start();
    S_RegisterSfx("b.wav");
    EXPECT_EQ(Printed([] { Cmd_RunString("soundlist", CMD_SOURCE_LOCAL); }),
              "L(16b)    200 : ambience/water1.wav\n"
              " ( 8b)     10 : b.wav\n"
              "Total resident: 210\n");
    EXPECT_EQ(Printed([] { Cmd_RunString("soundinfo", CMD_SOURCE_LOCAL); }),
              "    1 stereo\n"
              "32768 samples\n"
              "    0 samplepos\n"
              "   16 samplebits\n"
              "    1 submission_chunk\n"
              "11025 speed\n"
              "0x0 dma buffer\n"
              "   12 total_channels\n");
}

TEST_F(SoundTest, SoundInfoWithoutSound) {
    Start({"-nosound"});
    EXPECT_EQ(Printed([] { Cmd_RunString("soundinfo", CMD_SOURCE_LOCAL); }), "sound system not started\n");
}

TEST_F(SoundTest, VolumeUpAtFullStaysFullAndStillClicks) {
    PutSound("misc/menu3.wav", MonoSound(Ramp(50)));
    Start();
    Cvar_Set("volume", "1");
    // Cleared after the variable is set, so the 1 checked below can only come from the command.
    volume_changed = 0;
    Cmd_RunString("volumeup", CMD_SOURCE_LOCAL);
    EXPECT_EQ(volume.number, 1.0f);
    EXPECT_EQ(volume_changed, 1);
    sfx_t* click = S_FindExisting("misc/menu3.wav");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, click);
    Cmd_RunString("volumedown", CMD_SOURCE_LOCAL);
    EXPECT_FLOAT_EQ(volume.number, 0.9f);
    // A step is 0.1, so going down from 0.05 would pass zero; the result must stop at 0.
    Cvar_Set("volume", "0.05");
    Cmd_RunString("volumedown", CMD_SOURCE_LOCAL);
    EXPECT_EQ(volume.number, 0.0f);
}

// A server's "play" plays what the level registered, and nothing else.
TEST_F(SoundTest, RemotePlayOnlyPlaysRegisteredSounds) {
    PutSound("known.wav", MonoSound(Ramp(50)));
    PutSound("other.wav", MonoSound(Ramp(50)));
    Start();
    sfx_t* known = S_RegisterSfx("known.wav");
    // An unchanged count shows that a refused name takes no slot, so a server cannot fill the
    // table this way.
    int count = num_sfx;
    std::string out = Printed([&] { RunRemote("play other; playvol other 1"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(num_sfx, count);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
    // The same route with a registered name does play, so the silence above is due to the name and
    // not to the remote source.
    RunRemote("play known");
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, known);
}

TEST_F(SoundTest, ARemoteLongNameDisconnectsInsteadOfEndingTheProgram) {
    Start();
    host_frame_active = 1;
    bool aborted = false;
    std::string out = Printed([&] {
        try {
            // This length ends the program when looked up locally; from a server it must only
            // abort the frame.
            RunRemote("play " + std::string(SFX_NAME_SIZE, 'z'));
        } catch (const host_abort_t&) {
            aborted = true;
        }
    });
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(Contains(out, "Host_Error: Sound name too long: ")) << out;
    // The exception leaves through the running command, and the peer scope must close on that path
    // too, or later local errors would be handled as the server's.
    EXPECT_FALSE(Mod_InPeerScope());
}

} // namespace
