/*
 * Plays CD audio from numbered wav files behind the cd_device_t function table. A scan notes which
 * tracks exist and which are playable; a play opens one of them and sets its range, and the mixer
 * then pulls samples through PaintMusic, which refills a small decoded window from the file. How a
 * play ended is posted as an SDL event carrying the play's serial, and CDDevice_TakeNotice turns
 * that event back into a code and device. Nearly everything works on the one shared stream, and
 * the Files functions return CD_ERROR_NOT_OPEN until FilesOpen has succeeded.
 */
#include "platform/cd_device.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/filesys.h"
#include "devices/sfx.h"
#include "devices/sound.h"

namespace {

constexpr int DEVICE_ID = 1;
constexpr int64_t WINDOW_FRAMES = 4096; // decoded ahead of the mixer at a time

struct track_info_t {
    bool audio;
    wav_format_t format;
};

// Indexed directly by track number, so slot 0 stays unused.
track_info_t disc[CD_LAST_TRACK + 1];
int disc_tracks; // the highest track file found
bool scanned;
bool opened;
bool door_open;
// Zero until the first successful open registers a type; it is then kept for later opens.
Uint32 notice_event;

// The track being played, read from its file as the mixer asks for it.
struct track_stream_t {
    FILE* file = nullptr;
    long base = 0; // where the track's file starts in the stream (a pack's entry offset)
    int track = 0;
    wav_format_t format{};
    // The low 8 bits are a fraction of a source frame, which lets the mixer step at rates that are
    // not whole multiples.
    int64_t position = 0;  // source frames x 256
    int64_t end_frame = 0; // the play stops here
    bool playing = false;
    // True from the start of a play until its notice is posted. A pause leaves it set.
    bool notice_pending = false;
    uint32_t serial = 0; // of the latest play; older notices arrive as superseded
    std::vector<int16_t> window; // stereo frames decoded from the file
    // The window holds source frames from window_first up to window_first + window_frames; a count
    // of zero marks it empty.
    int64_t window_first = 0;
    int64_t window_frames = 0;
};
track_stream_t stream;

void TrackName(int track, char* name, size_t size) { std::snprintf(name, size, "cd/track%02d.wav", track); }

// Opens a track's file and reads its header; false for a missing or unusable file.
bool OpenTrack(int track, FILE** file, long* base, wav_format_t* format) {
    char name[32];
    TrackName(track, name, sizeof(name));
    FILE* f = nullptr;
    int size = COM_OpenFileStream(name, &f);
    if (!f) return false;
    *base = std::ftell(f);
    std::vector<uint8_t> head(static_cast<size_t>(std::clamp(size, 0, CD_TRACK_SCAN_BYTES)));
    size_t got = std::fread(head.data(), 1, head.size(), f);
    wav_status_t status = S_ReadWavHeader(head.data(), static_cast<int64_t>(got), size, format);
    if (status != WAV_OK || (format->channels != 1 && format->channels != 2)) {
        std::fclose(f);
        return false;
    }
    *file = f;
    return true;
}

// A file that exists but cannot be played still counts towards disc_tracks, as a track that is not
// audio. Gaps count too: with only tracks 2 and 5 present, disc_tracks is 5 and tracks 1, 3 and 4
// report no audio.
void ScanDisc() {
    disc_tracks = 0;
    for (int track = 1; track <= CD_LAST_TRACK; track++) {
        disc[track] = {};
        char name[32];
        TrackName(track, name, sizeof(name));
        FILE* f = nullptr;
        COM_OpenFileStream(name, &f);
        if (!f) continue;
        std::fclose(f);
        disc_tracks = track;
        FILE* audio = nullptr;
        long base = 0;
        if (OpenTrack(track, &audio, &base, &disc[track].format)) {
            disc[track].audio = true;
            std::fclose(audio);
        }
    }
    scanned = true;
}

void PostNotice(int code, uint32_t serial) {
    if (!notice_event) return;
    SDL_Event event{};
    event.type = notice_event;
    event.user.code = code;
    // The serial travels as a number inside the pointer field, so there is nothing to free.
    event.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(serial));
    SDL_PushEvent(&event);
}

void CloseStream() {
    if (stream.file) std::fclose(stream.file);
    stream.file = nullptr;
    stream.track = 0;
    stream.playing = false;
    // The window must be emptied with the file, or the next track would be served samples decoded
    // from this one.
    stream.window_frames = 0;
}

void Finish() {
    stream.playing = false;
    if (stream.notice_pending) {
        stream.notice_pending = false;
        PostNotice(CD_NOTIFY_SUCCESSFUL, stream.serial);
    }
}

int64_t TotalFrames() { return stream.format.samples; }

// Makes the frame readable in the window; false at a read failure (the track then ends).
bool Window(int64_t frame) {
    if (frame >= stream.window_first && frame < stream.window_first + stream.window_frames) return true;
    const wav_format_t& f = stream.format;
    int64_t frame_bytes = int64_t{f.width} * f.channels;
    int64_t count = std::min(WINDOW_FRAMES, stream.end_frame - frame);
    if (count <= 0) return false;
    if (std::fseek(stream.file, stream.base + static_cast<long>(f.data_offset + frame * frame_bytes), SEEK_SET) != 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(count * frame_bytes));
    int64_t got = static_cast<int64_t>(std::fread(bytes.data(), 1, bytes.size(), stream.file)) / frame_bytes;
    if (got <= 0) return false;
    stream.window.resize(static_cast<size_t>(got * 2));
    for (int64_t i = 0; i < got; i++) {
        for (int c = 0; c < 2; c++) {
            // Mono reads the same sample for both sides. Unsigned 8-bit is centred and scaled, so
            // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
            const uint8_t* p = bytes.data() + i * frame_bytes + (f.channels == 2 ? c : 0) * f.width;
            int16_t value = f.width == 2 ? static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8))
                                         : static_cast<int16_t>((p[0] - 128) * 256);
            stream.window[static_cast<size_t>(i * 2 + c)] = value;
        }
    }
    stream.window_first = frame;
    stream.window_frames = got;
    return true;
}

// The mixer's music source: the track at unit level, stepped to the output rate.
void PaintMusic(paint_sample_t* paint, int frames, int speed) {
    if (!stream.playing || speed <= 0) return;
    // A 22050 Hz track at an output speed of 44100 steps by 128, so each source frame is used
    // twice. The minimum of 1 keeps the position moving when the division gives zero.
    int64_t step = std::max<int64_t>(1, int64_t{stream.format.rate} * 256 / speed);
    for (int i = 0; i < frames; i++) {
        int64_t frame = stream.position >> 8;
        if (frame >= stream.end_frame || !Window(frame)) {
            Finish();
            return;
        }
        const int16_t* sample = &stream.window[static_cast<size_t>((frame - stream.window_first) * 2)];
        // Added rather than stored, so what is already in the paint buffer is kept.
        paint[i].left += sample[0];
        paint[i].right += sample[1];
        stream.position += step;
    }
    // Ends the play in the same call that used its last frame, instead of waiting for the next
    // paint.
    if ((stream.position >> 8) >= stream.end_frame) Finish();
}

int64_t SourceFrameOf(uint32_t tmsf) { return int64_t{CD_TMSFFrames(tmsf)} * stream.format.rate / CD_FRAMES_PER_SECOND; }

uint32_t FilesOpen(int* device) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return CD_ERROR_NOT_OPEN;
    if (!notice_event) {
        Uint32 type = SDL_RegisterEvents(1);
        if (type == static_cast<Uint32>(-1)) {
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
            return CD_ERROR_NOT_OPEN;
        }
        notice_event = type;
    }
    opened = true;
    door_open = false;
    scanned = false;
    *device = DEVICE_ID;
    S_SetMusicPainter(PaintMusic);
    return 0;
}

uint32_t FilesSetTimeFormat() { return opened ? 0 : CD_ERROR_NOT_OPEN; }

uint32_t FilesStatusReady(int* ready) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (door_open) {
        *ready = 0;
        return 0;
    }
    // Rescans on every ready query, so track files added or removed since the last one are
    // noticed; the track count reuses an earlier scan.
    ScanDisc();
    *ready = disc_tracks > 0;
    return 0;
}

uint32_t FilesStatusTracks(int* count) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (door_open) return CD_ERROR_NOT_READY;
    if (!scanned) ScanDisc();
    *count = disc_tracks;
    return 0;
}

uint32_t FilesStatusTrackAudio(int track, int* audio) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (door_open) return CD_ERROR_NOT_READY;
    if (track < 1 || track > disc_tracks) return CD_ERROR_OUT_OF_RANGE;
    *audio = disc[track].audio;
    return 0;
}

uint32_t FilesStatusLength(int track, uint32_t* msf) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (door_open) return CD_ERROR_NOT_READY;
    if (track < 1 || track > disc_tracks) return CD_ERROR_OUT_OF_RANGE;
    const wav_format_t& f = disc[track].format;
    // Rounded up, so that playing to the length plays every sample.
    *msf = disc[track].audio ? CD_FramesToMSF((f.samples * CD_FRAMES_PER_SECOND + f.rate - 1) / f.rate) : 0;
    return 0;
}

uint32_t FilesStatusPosition(uint32_t* tmsf) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (!stream.track) {
        *tmsf = CD_MakeTMSF(1, 0, 0, 0);
        return 0;
    }
    int64_t frames75 = (stream.position >> 8) * CD_FRAMES_PER_SECOND / stream.format.rate;
    *tmsf = static_cast<uint32_t>(stream.track) | CD_FramesToMSF(static_cast<uint64_t>(frames75)) << 8;
    return 0;
}

// Starts a play at a given position or resumes at the current one. The end counts only when it
// names the same track; otherwise the play runs to the end of the track. Resuming needs a stream
// that is still loaded, since track 0 is out of range.
uint32_t FilesPlay(bool from_current, uint32_t from, uint32_t to) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (door_open) return CD_ERROR_NOT_READY;
    int track = from_current ? stream.track : static_cast<int>(CD_Track(from));
    if (track < 1 || track > disc_tracks) return CD_ERROR_OUT_OF_RANGE;
    if (!disc[track].audio) return CD_ERROR_NOT_AUDIO;

    int64_t start = from_current ? stream.position >> 8 : -1;
    if (track != stream.track || !stream.file) {
        CloseStream();
        // On failure the stream stays closed with track 0, so a later resume is refused.
        if (!OpenTrack(track, &stream.file, &stream.base, &stream.format)) return CD_ERROR_READ;
        stream.track = track;
    }
    if (start < 0) start = SourceFrameOf(from);
    int64_t end = CD_Track(to) == static_cast<uint32_t>(track) ? SourceFrameOf(to) : TotalFrames();
    end = std::min(end, TotalFrames());

    // A play replaces the one before it; that one's notice says so.
    if (stream.notice_pending) PostNotice(CD_NOTIFY_SUPERSEDED, stream.serial);
    stream.serial++;
    stream.notice_pending = true;
    stream.position = start << 8;
    stream.end_frame = end;
    stream.playing = true;
    // An empty range, such as resuming at the very end, completes at once and still posts its
    // success notice.
    if (start >= end) Finish();
    return 0;
}

// The file and position are kept, so the position can still be queried and a play from the current
// place still works.
uint32_t FilesStop() {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (stream.notice_pending) PostNotice(CD_NOTIFY_ABORTED, stream.serial);
    stream.notice_pending = false;
    stream.playing = false;
    return 0;
}

// No notice is posted here; the paused play's notice goes out as superseded when it is resumed, or
// as aborted when it is stopped.
uint32_t FilesPause() {
    if (!opened) return CD_ERROR_NOT_OPEN;
    stream.playing = false;
    return 0;
}

uint32_t FilesSetDoor(bool open) {
    if (!opened) return CD_ERROR_NOT_OPEN;
    if (open) {
        // Stopping comes first so that the interrupted play gets its aborted notice before its
        // stream is closed.
        FilesStop();
        CloseStream();
    }
    door_open = open;
    return 0;
}

uint32_t FilesClose() {
    if (!opened) return CD_ERROR_NOT_OPEN;
    FilesStop();
    CloseStream();
    S_SetMusicPainter(nullptr);
    opened = false;
    // Balances the SDL_InitSubSystem call in FilesOpen; SDL counts these per subsystem.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    return 0;
}

} // namespace

uint32_t CD_FramesToMSF(uint64_t frames) {
    uint64_t seconds = frames / CD_FRAMES_PER_SECOND;
    // Minutes are capped to fit one byte. As an example, 4576 frames at 75 a second are 61 seconds
    // and 1 frame, giving 1:01:01.
    uint64_t minutes = std::min<uint64_t>(seconds / 60, 255);
    return CD_MakeMSF(static_cast<uint32_t>(minutes), static_cast<uint32_t>(seconds % 60),
                      static_cast<uint32_t>(frames % CD_FRAMES_PER_SECOND));
}

// Filled by position, so the order must follow the fields of cd_device_t.
const cd_device_t cd_device_files = {FilesOpen,         FilesSetTimeFormat, FilesStatusReady, FilesStatusTracks,
                                     FilesStatusTrackAudio, FilesStatusLength, FilesStatusPosition, FilesPlay,
                                     FilesStop,         FilesPause,         FilesSetDoor,     FilesClose};

bool CDDevice_TakeNotice(const SDL_Event* event, int* code, int* device) {
    if (!notice_event || event->type != notice_event) return false;
    *code = event->user.code;
    auto serial = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event->user.data1));
    // A success notice may still be queued when a newer play starts. Its serial then no longer
    // matches, and reporting it as success would make the new play look finished.
    if (*code == CD_NOTIFY_SUCCESSFUL && serial != stream.serial) *code = CD_NOTIFY_SUPERSEDED;
    *device = DEVICE_ID;
    return true;
}
