// The CD device the CD player drives, as a table of commands (tests supply their own), and the
// one this platform has: a "disc" of track files "cd/track01.wav" .. "cd/track99.wav" on the
// search path, played through the mixer. The highest track found is the last on the disc; a lower
// number without a usable file is a data track; no track file at all is no disc.
//
// Positions are TMSF (track in the low byte, then minutes, seconds and frames of 1/75 s),
// lengths MSF (minutes, seconds, frames). Every command returns 0 or an error number.
#pragma once

#include <cstdint>

union SDL_Event;

constexpr uint32_t CD_FRAMES_PER_SECOND = 75;
constexpr int CD_LAST_TRACK = 99;
constexpr int CD_TRACK_SCAN_BYTES = 65536; // a track's chunks before its samples must fit in these

// Completion notices (what the window procedure hands to the player).
enum : int {
    CD_NOTIFY_SUCCESSFUL = 1,
    CD_NOTIFY_SUPERSEDED = 2,
    CD_NOTIFY_ABORTED = 4,
    CD_NOTIFY_FAILURE = 8,
};

// Error numbers of this platform's device.
constexpr uint32_t CD_ERROR_NOT_OPEN = 257;
constexpr uint32_t CD_ERROR_NOT_READY = 276;
constexpr uint32_t CD_ERROR_OUT_OF_RANGE = 282;
constexpr uint32_t CD_ERROR_NOT_AUDIO = 283;
constexpr uint32_t CD_ERROR_READ = 348;

inline constexpr uint32_t CD_MakeTMSF(uint32_t track, uint32_t minutes, uint32_t seconds, uint32_t frames) {
    return (track & 0xFF) | (minutes & 0xFF) << 8 | (seconds & 0xFF) << 16 | (frames & 0xFF) << 24;
}
inline constexpr uint32_t CD_MakeMSF(uint32_t minutes, uint32_t seconds, uint32_t frames) {
    return (minutes & 0xFF) | (seconds & 0xFF) << 8 | (frames & 0xFF) << 16;
}
inline constexpr uint32_t CD_Track(uint32_t tmsf) { return tmsf & 0xFF; }
// The frames of 1/75 s a TMSF position or an MSF length stands for.
inline constexpr uint32_t CD_MSFFrames(uint32_t msf) {
    return ((msf & 0xFF) * 60 + ((msf >> 8) & 0xFF)) * CD_FRAMES_PER_SECOND + ((msf >> 16) & 0xFF);
}
inline constexpr uint32_t CD_TMSFFrames(uint32_t tmsf) { return CD_MSFFrames(tmsf >> 8); }
uint32_t CD_FramesToMSF(uint64_t frames);

struct cd_device_t {
    uint32_t (*open)(int* device);
    uint32_t (*set_time_format)();
    uint32_t (*status_ready)(int* ready);
    uint32_t (*status_tracks)(int* count);
    uint32_t (*status_track_audio)(int track, int* audio);
    uint32_t (*status_length)(int track, uint32_t* msf);
    uint32_t (*status_position)(uint32_t* tmsf);
    // Plays from `from` (or from where the last play or pause left off) to `to`, with a
    // completion notice when `to` is reached.
    uint32_t (*play)(bool from_current, uint32_t from, uint32_t to);
    uint32_t (*stop)();
    uint32_t (*pause)();
    uint32_t (*set_door)(bool open);
    uint32_t (*close)();
};

extern const cd_device_t cd_device_files;

// A completion notice of the track-file disc: true with its code and device number. A notice
// of a play that another play replaced after it was posted arrives as superseded.
bool CDDevice_TakeNotice(const SDL_Event* event, int* code, int* device);
