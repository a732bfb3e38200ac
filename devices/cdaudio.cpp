/*
 * Plays audio tracks from a CD drive as background music, driven by the "cd" console command, play
 * requests and the bgmvolume variable. Each path works on one shared player record and reaches the
 * drive through a table of device calls that return non-zero on failure. CDAudio_Init must succeed
 * first, since it opens the device, fills the remap table and sets the enabled flag that playback
 * checks. A play request is remapped, checked against the disc and started; the device's later
 * notification marks its end or starts it again.
 */
#include "devices/cdaudio.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "devices/sound.h"
#include "platform/cd_device.h"

cd_player_t cd_player;
const cd_device_t* cd_device = &cd_device_files;

namespace {

// With each entry equal to its index, a requested track plays as itself.
void IdentityRemap() {
    for (int i = 0; i < CD_REMAP_SIZE; i++) cd_player.remap[i] = static_cast<uint8_t>(i);
}

// Keeps the index inside the remap table; 0 is refused because tracks count from 1.
bool ValidTrack(int track) { return track >= 1 && track < CD_REMAP_SIZE; }

bool TrackLength(int track, uint32_t* length) {
    if (uint32_t error = cd_device->status_length(track, length)) {
        Console_DevPrint("MCI_STATUS failed (%i)\n", static_cast<int>(error));
        return false;
    }
    return true;
}

// Plays from the track's start, or from where it was paused, to the end of the track.
bool PlayToTrackEnd(int track, uint32_t length, bool from_current) {
    uint32_t from = CD_MakeTMSF(static_cast<uint32_t>(track), 0, 0, 0);
    // The end position holds the track in its low byte and the length's bytes shifted up above it:
    // track 2 with length 0x0403 gives 0x040302.
    uint32_t to = static_cast<uint32_t>(track) | length << 8;
    if (uint32_t error = cd_device->play(from_current, from, to)) {
        Console_DevPrint("CDAudio: MCI_PLAY failed (%i)\n", static_cast<int>(error));
        return false;
    }
    return true;
}

// Reads the disc again only when none is known, so a disc put in since the last look is found by
// the next command.
bool NeedDisc() {
    if (!cd_player.disc_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd_player.disc_valid) {
            Console_Print("No CD in player.\n");
            return false;
        }
    }
    return true;
}

void CD_f() {
    if (Cmd_ArgCount() < 2) return;
    const char* command = Cmd_ArgValue(1);
    auto is = [command](const char* word) { return Str_CompareNoCase(command, word) == 0; };

    if (is("on")) {
        cd_player.enabled = 1;
        return;
    }
    if (is("off")) {
        // The stop has to come before the flag is cleared, because CDAudio_StopTrack does nothing
        // while disabled.
        if (cd_player.playing) CDAudio_StopTrack();
        cd_player.enabled = 0;
        return;
    }
    if (is("reset")) {
        // Enabling first lets the stop below take effect even after "cd off".
        cd_player.enabled = 1;
        if (cd_player.playing) CDAudio_StopTrack();
        IdentityRemap();
        CDAudio_ReadDiscInfo();
        return;
    }
    if (is("remap")) {
        int count = Cmd_ArgCount() - 2;
        if (count <= 0) {
            for (int i = 1; i < CD_REMAP_SIZE; i++) {
                if (cd_player.remap[i] != i) Console_Print("  %u -> %u\n", i, cd_player.remap[i]);
            }
            return;
        }
        // Values wrap in a byte, as the table holds them.
        for (int i = 1; i <= count && i < CD_REMAP_SIZE; i++)
            cd_player.remap[i] = static_cast<uint8_t>(Str_ToInt(Cmd_ArgValue(i + 1)));
        return;
    }
    if (is("close")) {
        if (uint32_t error = cd_device->set_door(false))
            Console_DevPrint("MCI_SET_DOOR_CLOSED failed (%i)\n", static_cast<int>(error));
        return;
    }

    // The words handled above work without a disc; everything from here on, unknown words
    // included, first needs one.
    if (!NeedDisc()) return;
    if (is("play")) {
        CDAudio_PlayTrack(Str_ToInt(Cmd_ArgValue(2)), false);
    } else if (is("loop")) {
        CDAudio_PlayTrack(Str_ToInt(Cmd_ArgValue(2)), true);
    } else if (is("stop")) {
        CDAudio_StopTrack();
    } else if (is("pause")) {
        CDAudio_PauseTrack();
    } else if (is("resume")) {
        CDAudio_ResumeTrack();
    } else if (is("eject")) {
        if (cd_player.playing) CDAudio_StopTrack();
        if (uint32_t error = cd_device->set_door(true))
            Console_DevPrint("MCI_SET_DOOR_OPEN failed (%i)\n", static_cast<int>(error));
        // Forces the next command or play request to query the drive again instead of relying on
        // the old track count.
        cd_player.disc_valid = 0;
    } else if (is("info")) {
        Console_Print("%u tracks\n", cd_player.max_track);
        const char* how = cd_player.play_looping ? "looping" : "playing";
        if (cd_player.playing) {
            Console_Print("Currently %s track %u\n", how, cd_player.play_track);
        } else if (cd_player.was_playing) {
            Console_Print("Paused %s track %u\n", how, cd_player.play_track);
        }
        Console_Print("Volume is %f\n", cd_player.cd_volume);
    }
}

} // namespace

int CDAudio_ReadDiscInfo() {
    // Cleared first so that each early return below leaves the disc marked invalid.
    cd_player.disc_valid = 0;
    int ready = 0;
    if (cd_device->status_ready(&ready)) {
        Console_DevPrint("CDAudio: drive ready test - get status failed\n");
        return -1;
    }
    if (!ready) {
        Console_DevPrint("CDAudio: drive not ready\n");
        return -1;
    }
    int tracks = 0;
    if (cd_device->status_tracks(&tracks)) {
        Console_DevPrint("CDAudio: get tracks - status failed\n");
        return -1;
    }
    if (tracks < 1) {
        Console_DevPrint("CDAudio: no music tracks\n");
        return -1;
    }
    cd_player.max_track = tracks;
    cd_player.disc_valid = 1;
    return 0;
}

int CDAudio_Init() {
    if (cl_conn.state == CONN_DEDICATED || !COM_FindArg("-cdaudio")) return -1;
    int device = 0;
    if (uint32_t error = cd_device->open(&device)) {
        Console_Print("CDAudio_Init: MCI_OPEN failed (%i)\n", static_cast<int>(error));
        return -1;
    }
    // Kept so that CDAudio_OnMciNotify can tell this device's notifications from others.
    cd_player.device = device;
    if (uint32_t error = cd_device->set_time_format()) {
        Console_Print("MCI_SET_TIME_FORMAT failed (%i)\n", static_cast<int>(error));
        cd_device->close();
        return -1;
    }
    IdentityRemap();
    cd_player.initialized = 1;
    cd_player.enabled = 1;
    // A missing disc does not fail the start-up: the player stays enabled and the disc is looked
    // for again when needed.
    if (CDAudio_ReadDiscInfo()) {
        Console_Print("CDAudio_Init: No CD in player.\n");
        cd_player.disc_valid = 0;
    }
    // Outlives CDAudio_Shutdown, which clears only the player record, so a second start-up does
    // not add the command twice.
    static bool registered;
    if (!registered) {
        registered = true;
        Cmd_AddCommand("cd", CD_f);
    }
    Console_Print("CD Audio Initialized\n");
    return 0;
}

void CDAudio_Shutdown() {
    if (!cd_player.initialized) return;
    CDAudio_StopTrack();
    if (cd_device->close()) Console_DevPrint("CDAudio_Shutdown: MCI_CLOSE failed\n");
    // Also clears the enabled and initialized flags, so a second shutdown returns at once.
    cd_player = {};
}

void CDAudio_PlayTrack(int track, bool looping) {
    if (!cd_player.enabled) return;
    if (!cd_player.disc_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd_player.disc_valid) return;
    }
    // A server's byte, a demo's header or a typed number: outside the table nothing is asked.
    if (!ValidTrack(track)) {
        Console_DevPrint("CDAudio: Bad track number %u.\n", static_cast<unsigned>(track));
        return;
    }
    track = cd_player.remap[track];
    // The remapped number needs its own check, since a table entry can be any byte: 0, or a track
    // beyond the end of this disc.
    if (track < 1 || track > cd_player.max_track) {
        Console_DevPrint("CDAudio: Bad track number %u.\n", static_cast<unsigned>(track));
        return;
    }

    int audio = 0;
    if (uint32_t error = cd_device->status_track_audio(track, &audio)) {
        Console_DevPrint("MCI_STATUS failed (%i)\n", static_cast<int>(error));
        return;
    }
    if (!audio) {
        Console_Print("CDAudio: track %i is not audio\n", track);
        return;
    }
    uint32_t length;
    if (!TrackLength(track, &length)) return;

    if (cd_player.playing) {
        // Asking for the track already playing leaves it running rather than restarting it.
        if (cd_player.play_track == track) return;
        CDAudio_StopTrack();
    }
    if (!PlayToTrackEnd(track, length, false)) return;

    cd_player.play_looping = looping;
    cd_player.play_track = track;
    cd_player.playing = 1;
    // At zero volume the track is started and at once paused, which sets was_playing so that
    // CDAudio_ResumeTrack can pick it up when the volume comes back.
    if (cd_player.cd_volume == 0) CDAudio_PauseTrack();
}

void CDAudio_StopTrack() {
    if (!cd_player.enabled || !cd_player.playing) return;
    if (uint32_t error = cd_device->stop()) Console_DevPrint("MCI_STOP failed (%i)", static_cast<int>(error));
    // Both flags are cleared even when the device reports an error, so a stopped track cannot be
    // resumed.
    cd_player.was_playing = 0;
    cd_player.playing = 0;
}

void CDAudio_PauseTrack() {
    if (!cd_player.enabled || !cd_player.playing) return;
    if (uint32_t error = cd_device->pause()) Console_DevPrint("MCI_PAUSE failed (%i)", static_cast<int>(error));
    // Recorded before playing is cleared; CDAudio_ResumeTrack refuses to act without it.
    cd_player.was_playing = cd_player.playing;
    cd_player.playing = 0;
}

void CDAudio_ResumeTrack() {
    if (!cd_player.enabled || !cd_player.disc_valid || !cd_player.was_playing) return;
    // To the end of the paused track (the next track may not exist), and playing only once the
    // device has taken the play.
    uint32_t length;
    if (!TrackLength(cd_player.play_track, &length)) return;
    if (!PlayToTrackEnd(cd_player.play_track, length, true)) return;
    cd_player.playing = 1;
}

// Returns 0 for a notification it handled and 1 for another device or an unknown code.
int CDAudio_OnMciNotify(int code, int device) {
    if (device != cd_player.device) return 1;
    switch (code) {
    case CD_NOTIFY_SUCCESSFUL:
        if (cd_player.playing) {
            // Must be cleared before the replay, or CDAudio_PlayTrack could take the track as
            // still playing and return without starting it.
            cd_player.playing = 0;
            if (cd_player.play_looping) CDAudio_PlayTrack(cd_player.play_track, true);
        }
        return 0;
    case CD_NOTIFY_SUPERSEDED:
    // The player's state is left as it is, because whatever replaced or ended the play keeps the
    // flags itself.
    case CD_NOTIFY_ABORTED:
        return 0;
    case CD_NOTIFY_FAILURE:
        Console_DevPrint("MCI_NOTIFY_FAILURE\n");
        CDAudio_StopTrack();
        // Makes the next play request read the disc afresh after a device failure.
        cd_player.disc_valid = 0;
        return 0;
    default:
        Console_DevPrint("Unexpected MM_MCINOTIFY type (%i)\n", code);
        return 1;
    }
}

void CDAudio_FollowVolume() {
    // cd_volume holds the last value acted on, so nothing happens until the variable differs from
    // it.
    if (!cd_player.enabled || bgmvolume.number == cd_player.cd_volume) return;
    // Any change switches the music: off when it was on, on when it was off.
    if (cd_player.cd_volume != 0) {
        // The variable is written back so both values match on the next call. Moving from 1 to 0.5
        // therefore ends at 0 and pauses, while moving from 0 to 0.3 ends at 1 and resumes.
        Cvar_Set("bgmvolume", "0");
        cd_player.cd_volume = 0;
        CDAudio_PauseTrack();
    } else {
        Cvar_Set("bgmvolume", "1");
        cd_player.cd_volume = 1;
        CDAudio_ResumeTrack();
    }
}
