// The CD player against a recording device, then against the track-file disc through the mixer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "devices/cdaudio.h"
#include "platform/cd_device.h"
#include "platform/device_events.h"
#include "tests/devices/sound_fixture.h"

namespace {

// A disc of nine tracks whose answers a test sets; every command is written down.
struct FakeDisc {
    int ready = 1;
    int tracks = 9;
    // Indexed directly by track number, so slot 0 goes unused and 99 is the highest track it can
    // describe. It has no initialiser of its own: FakeDisc{} leaves it all false, and SetUp turns
    // the entries true.
    bool audio[100];
    uint32_t length = CD_MakeMSF(3, 20, 5);
    uint32_t play_error = 0;
    std::vector<std::string> calls;
} disc;

// Unpacks a position whose lowest byte is the track, followed upwards by minutes, seconds and
// frames. A bare 5 therefore prints as "5 00:00:00", the start of track 5.
std::string Position(uint32_t tmsf) {
    char text[32];
    std::snprintf(text, sizeof(text), "%u %02u:%02u:%02u", tmsf & 0xFF, (tmsf >> 8) & 0xFF, (tmsf >> 16) & 0xFF,
                  tmsf >> 24);
    return text;
}

// The 7 handed out here is the device number that the notice tests pass back to
// CDAudio_OnMciNotify.
uint32_t FakeOpen(int* device) {
    disc.calls.push_back("open");
    *device = 7;
    return 0;
}
// Leaves no entry in disc.calls, as do FakeTracks and FakePosition, so the exact call lists
// expected below don't mention these three.
uint32_t FakeTimeFormat() { return 0; }
uint32_t FakeReady(int* ready) {
    disc.calls.push_back("ready");
    *ready = disc.ready;
    return 0;
}
uint32_t FakeTracks(int* count) {
    *count = disc.tracks;
    return 0;
}
uint32_t FakeAudio(int track, int* audio) {
    disc.calls.push_back("type " + std::to_string(track));
    *audio = disc.audio[track];
    return 0;
}
uint32_t FakeLength(int track, uint32_t* msf) {
    disc.calls.push_back("length " + std::to_string(track));
    *msf = disc.length;
    return 0;
}
uint32_t FakePosition(uint32_t* tmsf) {
    *tmsf = 0;
    return 0;
}
// The command is written down before the error is returned, so a play that fails still shows in
// disc.calls. With from_current set, the start is logged as "here" and the from value is ignored.
uint32_t FakePlay(bool from_current, uint32_t from, uint32_t to) {
    disc.calls.push_back("play " + (from_current ? std::string("here") : Position(from)) + " to " + Position(to));
    return disc.play_error;
}
uint32_t FakeStop() {
    disc.calls.push_back("stop");
    return 0;
}
uint32_t FakePause() {
    disc.calls.push_back("pause");
    return 0;
}
uint32_t FakeDoor(bool open) {
    disc.calls.push_back(open ? "door open" : "door closed");
    return 0;
}
uint32_t FakeClose() {
    disc.calls.push_back("close");
    return 0;
}

// The entries are matched to the fields of cd_device_t by position, so their order has to follow
// that struct.
const cd_device_t fake_device = {FakeOpen,  FakeTimeFormat, FakeReady, FakeTracks, FakeAudio, FakeLength,
                                 FakePosition, FakePlay,    FakeStop,  FakePause,  FakeDoor,  FakeClose};

class CdPlayer : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // disc is a global shared by all the tests, so it is rebuilt here. A test that wants
        // another disc changes it after this point, before or after Open, which leaves the answers
        // alone.
        disc = FakeDisc{};
        for (bool& a : disc.audio) a = true;
        developer.number = 1;
    }
    void TearDown() override {
        // The player is shut down while cd_device still points at the table it was opened with.
        // Switching the pointer back first would send the shutdown to a device that never opened.
        CDAudio_Shutdown();
        cd_device = &cd_device_files;
        developer.number = 0;
        SoundTest::TearDown();
    }
    // Sound and the player started on the recording device; the calls so far forgotten.
    void Open() {
        Start({"-cdaudio", "-simsound"});
        // The table has to be in place before CDAudio_Init, which opens the device and reads the
        // disc through it.
        cd_device = &fake_device;
        init_output_ = Printed([this] { init_result_ = CDAudio_Init(); });
        disc.calls.clear();
    }
    std::string Run(const std::string& line) {
        return Printed([&] { Cmd_RunString(line.c_str(), CMD_SOURCE_LOCAL); });
    }
    // The player as the first frame leaves it: music switched on.
    void MusicOn() {
        // The volume reads 0 after Open and 1 after this call, as the "cd info" test shows.
        // Clearing afterwards drops any command the switch itself caused.
        CDAudio_FollowVolume();
        disc.calls.clear();
    }
    // Starts at a value the tests don't expect from CDAudio_Init, so a missed start can't pass for
    // success.
    int init_result_ = -2;
    std::string init_output_;
};

// The text Position gives for disc.length, without the track. The two have to change together.
const std::string LENGTH = "03:20:05";

TEST_F(CdPlayer, OpensAndReadsTheDisc) {
    Open();
    EXPECT_EQ(init_result_, 0);
    EXPECT_EQ(init_output_, "CD Audio Initialized\n");
    EXPECT_EQ(cd_player.max_track, 9);
    EXPECT_TRUE(cd_player.disc_valid);
}

TEST_F(CdPlayer, RemapAsksTheDiscForTheMappedTracks) {
    Open();
    MusicOn();
    // Arguments are assigned from track 1 upwards: track 1 now asks the disc for 5, track 2 for 3.
    // The checks on the second track come before the "stop" of the first, so the old track runs
    // until the new one is known to be playable.
    Run("cd remap 5 3");
    Run("cd play 1");
    Run("cd play 2");
    EXPECT_EQ(disc.calls, (std::vector<std::string>{"type 5", "length 5", "play 5 00:00:00 to 5 " + LENGTH, "type 3",
                                                    "length 3", "stop", "play 3 00:00:00 to 3 " + LENGTH}));
    EXPECT_EQ(Run("cd remap"), "  1 -> 5\n  2 -> 3\n");
    // Only the first entry is given, so track 2 keeps its 3. Track 1 is mapped to itself again and
    // drops out of the listing, which shows changed entries only.
    Run("cd remap 257");
    EXPECT_EQ(Run("cd remap"), "  2 -> 3\n"); // a value wraps in the table's byte: 257 is 1
}

TEST_F(CdPlayer, TrackNumbersOutsideTheDiscAskNothing) {
    Open();
    MusicOn();
    // Maps track 1 to 0 and track 2 to 12, one below and one above the nine tracks, so that good
    // requests turn bad after mapping.
    Run("cd remap 0 12");
    for (const char* line : {"cd play 0", "cd play 100", "cd play 255", "cd play -1", "cd play 1", "cd play 2"}) {
        std::string out = Run(line);
        // Skips the eight characters of "cd play ". The cast turns -1 into 4294967295, the number
        // the message is expected to show.
        unsigned asked = static_cast<unsigned>(Str_ToInt(line + 8));
        unsigned shown = asked == 1 ? 0 : asked == 2 ? 12 : asked;
        EXPECT_EQ(out, "CDAudio: Bad track number " + std::to_string(shown) + ".\n") << line;
    }
    EXPECT_TRUE(disc.calls.empty());
    CDAudio_PlayTrack(-1, true);
    EXPECT_TRUE(disc.calls.empty());
    EXPECT_FALSE(cd_player.playing);
}

TEST_F(CdPlayer, ADataTrackIsNotPlayed) {
    // Set before Open but after SetUp has filled the array. The refusal comes straight after the
    // type query: neither length nor play is asked for.
    disc.audio[1] = false;
    Open();
    EXPECT_EQ(Run("cd play 1"), "CDAudio: track 1 is not audio\n");
    EXPECT_EQ(disc.calls, (std::vector<std::string>{"type 1"}));
}

// Track 9 is the last one, so there is no track 10 whose start could serve as the end. The resumed
// play has to stop at track 9's own length.
TEST_F(CdPlayer, AResumedLastTrackRunsToItsEnd) {
    Open();
    MusicOn();
    Run("cd play 9");
    Run("cd pause");
    EXPECT_FALSE(cd_player.playing);
    Run("cd resume");
    EXPECT_TRUE(cd_player.playing);
    EXPECT_EQ(disc.calls.back(), "play here to 9 " + LENGTH);
}

TEST_F(CdPlayer, AFailedPlayLeavesThePlayerStopped) {
    Open();
    MusicOn();
    disc.play_error = 999;
    EXPECT_EQ(Run("cd play 4"), "CDAudio: MCI_PLAY failed (999)\n");
    EXPECT_FALSE(cd_player.playing);
    EXPECT_EQ(disc.calls.back(), "play 4 00:00:00 to 4 " + LENGTH);
    disc.play_error = 0;
    Run("cd play 4");
    Run("cd pause");
    // The second half covers the resume path: the play and the pause succeed, then the resume
    // alone fails and the player must stay stopped.
    disc.play_error = 998;
    EXPECT_EQ(Run("cd resume"), "CDAudio: MCI_PLAY failed (998)\n");
    EXPECT_FALSE(cd_player.playing);
}

TEST_F(CdPlayer, CompletionNotices) {
    Open();
    MusicOn();
    Run("cd loop 3");
    disc.calls.clear();
    // A successful end of a looping track starts the same track from its beginning; the
    // non-looping track 4 below just stops. The return value is 0 for a notice that was handled
    // and 1 for one that wasn't.
    EXPECT_EQ(CDAudio_OnMciNotify(CD_NOTIFY_SUCCESSFUL, 7), 0);
    EXPECT_EQ(disc.calls.back(), "play 3 00:00:00 to 3 " + LENGTH);
    EXPECT_TRUE(cd_player.playing);

    Run("cd play 4");
    EXPECT_EQ(CDAudio_OnMciNotify(CD_NOTIFY_SUCCESSFUL, 7), 0);
    EXPECT_FALSE(cd_player.playing);

    for (int code : {CD_NOTIFY_SUPERSEDED, CD_NOTIFY_ABORTED}) EXPECT_EQ(CDAudio_OnMciNotify(code, 7), 0);
    // Device 8 is not the one FakeOpen gave out, so even a successful notice is turned down.
    EXPECT_EQ(CDAudio_OnMciNotify(CD_NOTIFY_SUCCESSFUL, 8), 1);

    std::string out = Printed([] { EXPECT_EQ(CDAudio_OnMciNotify(16, 7), 1); });
    EXPECT_EQ(out, "Unexpected MM_MCINOTIFY type (16)\n");

    // A failure counts as handled, yet it does more than stop the track: the disc is marked
    // invalid too, which makes the next play begin with "ready".
    Run("cd play 4");
    out = Printed([] { EXPECT_EQ(CDAudio_OnMciNotify(CD_NOTIFY_FAILURE, 7), 0); });
    EXPECT_EQ(out, "MCI_NOTIFY_FAILURE\n");
    EXPECT_FALSE(cd_player.playing);
    EXPECT_FALSE(cd_player.disc_valid);
    disc.calls.clear();
    CDAudio_PlayTrack(4, false); // the disc is read again first
    EXPECT_EQ(disc.calls.front(), "ready");
    EXPECT_TRUE(cd_player.playing);
}

// The number is not used as a level. Any difference from the current setting flips the music and
// writes back 0 or 1: 0.5 against 1 gives "0" and a pause, then 0.2 against 0 gives "1" and a
// resume.
TEST_F(CdPlayer, AnyVolumeChangeSwitchesTheMusic) {
    Open();
    MusicOn();
    Run("cd play 2");
    Cvar_Set("bgmvolume", "0.5");
    CDAudio_FollowVolume();
    EXPECT_STREQ(bgmvolume.text, "0");
    EXPECT_FALSE(cd_player.playing);
    EXPECT_EQ(disc.calls.back(), "pause");
    Cvar_Set("bgmvolume", "0.2");
    CDAudio_FollowVolume();
    EXPECT_STREQ(bgmvolume.text, "1");
    EXPECT_TRUE(cd_player.playing);
    EXPECT_EQ(disc.calls.back(), "play here to 2 " + LENGTH);
}

TEST_F(CdPlayer, InfoAndTheOtherCommands) {
    Open();
    EXPECT_EQ(Run("cd info"), "9 tracks\nVolume is 0.000000\n");
    Run("cd loop 6"); // with the music off it waits paused
    EXPECT_EQ(Run("cd info"), "9 tracks\nPaused looping track 6\nVolume is 0.000000\n");
    MusicOn();
    EXPECT_EQ(Run("cd info"), "9 tracks\nCurrently looping track 6\nVolume is 1.000000\n");
    Run("CD off");
    EXPECT_FALSE(cd_player.enabled);
    EXPECT_EQ(disc.calls.back(), "stop");
    Run("cd on");
    Run("cd eject");
    EXPECT_EQ(disc.calls.back(), "door open");
    EXPECT_FALSE(cd_player.disc_valid);
    // Ejecting made the disc invalid, so the next play reads it again. The drive now answers not
    // ready, and both messages come from that one command.
    disc.ready = 0;
    EXPECT_EQ(Run("cd play 1"), "CDAudio: drive not ready\nNo CD in player.\n");
    Run("cd close");
    EXPECT_EQ(disc.calls.back(), "door closed");
}

// The track-file disc: a 22050 Hz stereo track plays into the simulated ring at unit level and
// its end, posted as an event, restarts the loop.
class TrackDisc : public SoundTest {
protected:
    void TearDown() override {
        CDAudio_Shutdown();
        SoundTest::TearDown();
    }
};

TEST_F(TrackDisc, NoTrackFilesNoDisc) {
    Start({"-cdaudio", "-simsound"});
    // An absent disc is not a failed start: the result is still 0.
    std::string out = Printed([] { EXPECT_EQ(CDAudio_Init(), 0); });
    EXPECT_EQ(out, "CDAudio_Init: No CD in player.\nCD Audio Initialized\n");
}

TEST_F(TrackDisc, ALoopingTrackPlaysThroughTheMixerAndRestarts) {
    tool::Sound track;
    track.rate = 22050;
    track.channels = 2;
    // A ramp that peaks at 999 * 30 = 29970, within 16 bits. The right channel is the negated
    // left, so swapped channels would be noticed.
    for (int i = 0; i < 1000; i++) {
        track.samples.push_back(static_cast<int16_t>(i * 30));
        track.samples.push_back(static_cast<int16_t>(-i * 30));
    }
    Put("cd/track02.wav", WavText(track));
    // An unreadable file still counts towards max_track, giving 4, but it is refused as not audio
    // just like the absent track 1.
    Put("cd/track04.wav", "not a wave file");
    Start({"-cdaudio", "-simsound"});
    ASSERT_EQ(CDAudio_Init(), 0);
    EXPECT_EQ(cd_player.max_track, 4);
    EXPECT_EQ(Printed([] { CDAudio_PlayTrack(1, false); }), "CDAudio: track 1 is not audio\n");
    EXPECT_EQ(Printed([] { CDAudio_PlayTrack(4, false); }), "CDAudio: track 4 is not audio\n");
    CDAudio_FollowVolume();
    Cmd_RunString("cd loop 2", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(cd_player.playing);

    // Unit level: the ring holds the track's values at the volume scale.
    S_MixChannelsUntil(1200);
    for (int i = 0; i < 1000; i++) {
        // For i = 100 the left value is 3000 * 179 >> 8 = 2097. The right one is -2098, because
        // the shift rounds downwards.
        ASSERT_EQ(Ring()[2 * i], (i * 30 * 179) >> 8) << i;
        ASSERT_EQ(Ring()[2 * i + 1], (-i * 30 * 179) >> 8) << i;
    }
    // Past the 1000 frames there is silence, since the loop restarts only once the posted event is
    // routed below.
    EXPECT_EQ(Ring()[2 * 1100], 0);

    // The end's notice comes through the window events and plays the track again.
    SDL_Event event;
    int notices = 0;
    while (SDL_PollEvent(&event)) notices += DeviceEvents_Route(&event);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(cd_player.playing);
    S_MixChannelsUntil(1300);
    // The restart begins at frame 1200, where mixing had stopped. Frame 1200 holds the ramp's 0,
    // so 1201 is checked: 30 * 179 >> 8 = 20.
    EXPECT_EQ(Ring()[2 * 1201], (30 * 179) >> 8);
}

TEST_F(TrackDisc, AReplacedPlaysNoticeArrivesSuperseded) {
    tool::Sound track;
    track.channels = 2;
    track.samples.assign(200, 1000);
    Put("cd/track01.wav", WavText(track));
    Put("cd/track02.wav", WavText(track));
    Start({"-cdaudio", "-simsound"});
    ASSERT_EQ(CDAudio_Init(), 0);
    CDAudio_FollowVolume();
    CDAudio_PlayTrack(1, false);
    S_MixChannelsUntil(400); // the end is posted
    // Starts while the first track's end notice is still queued. Taking that notice afterwards
    // must give superseded, so that it can't be read as the end of track 2. Nothing is mixed after
    // this, so track 2 adds no notice.
    CDAudio_PlayTrack(2, true);
    SDL_Event event;
    std::vector<int> codes;
    while (SDL_PollEvent(&event)) {
        int code, device;
        if (CDDevice_TakeNotice(&event, &code, &device)) codes.push_back(code);
    }
    EXPECT_EQ(codes, (std::vector<int>{CD_NOTIFY_SUPERSEDED}));
}

} // namespace
