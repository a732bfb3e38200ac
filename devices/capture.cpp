#include "devices/capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "devices/sound.h"
#include "devices/whole.h"
#include "platform/avi_file.h"
#include "platform/mp3_encoder.h"
#include "render/renderer.h"
#include "render/screen.h"

capture_state_t capture_state = {.max_file_bytes = AVI_MAX_FILE_BYTES};
int capture_active;

cvar_rec_t capture_codec = CVAR("capture_codec", "0", 1);
cvar_rec_t capture_fps = CVAR("capture_fps", "30.0");
// The one setting that says where files go: only the local user may choose it.
cvar_rec_t capture_dir = CVAR("capture_dir", "capture", 0, 0, CVAR_LOCAL_ONLY);
cvar_rec_t capture_console = CVAR("capture_console", "1");
cvar_rec_t capture_hack = CVAR("capture_hack", "0");
cvar_rec_t capture_mp3 = CVAR("capture_mp3", "0");
cvar_rec_t capture_mp3_kbps = CVAR("capture_mp3_kbps", "128");

namespace {

capture_state_t& S = capture_state;

// "capture_dir" as last accepted; a change while capturing goes back to it.
std::string accepted_dir;
bool restoring_dir;

constexpr uint16_t kPcmFormatTag = 1;

void PutU16(uint8_t*& at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at += 2;
}

void PutU32(uint8_t*& at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
    at += 4;
}

// The extension is the part after the last dot of the last path element.
bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string WithoutExtension(const std::string& name) {
    return HasExtension(name) ? name.substr(0, name.find_last_of('.')) : name;
}

// Rounded half up, as the frame rate and audio block counts want, for non-negative operands.
int64_t RoundedQuotient(int64_t numerator, int64_t denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

// The file's frame rate from "capture_fps": anything that is no finite number above 0 gives
// the default, the rest is rounded and kept within what the host's frame clamp allows.
int32_t ChooseRate() {
    double fps = capture_fps.number;
    if (!std::isfinite(fps) || fps <= 0) return CAPTURE_DEFAULT_FPS;
    int32_t rounded = WholeSaturated(fps + 0.5);
    int32_t rate = std::clamp(rounded, CAPTURE_MIN_FPS, CAPTURE_MAX_FPS);
    if (rate != rounded) {
        Console_Print("capture_fps %s: capturing at %i frames per second\n", capture_fps.text, static_cast<int>(rate));
    }
    return rate;
}

// Host frames one kept frame stands for, less one. The host's frame time cannot go below
// 1/1000 s, so neither can a kept frame's share of it.
int32_t ChooseHack(int32_t rate) {
    int32_t hack = std::max(0, WholeSaturated(capture_hack.number));
    int32_t most = CAPTURE_MAX_FPS / rate - 1;
    if (hack > most) {
        Console_Print("capture_hack %s: keeping one frame in %i\n", capture_hack.text, static_cast<int>(most + 1));
        hack = most;
    }
    return hack;
}

uint32_t CodecCode() {
    const char* text = capture_codec.text;
    if (text[0] == '0') return 0;
    uint32_t code = 0;
    for (int i = 0; i < 4 && text[i]; i++) code |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

void BuildBitmapHeader(uint8_t* out) {
    PutU32(out, CAPTURE_BITMAP_HEADER_BYTES);
    PutU32(out, static_cast<uint32_t>(S.width));
    PutU32(out, static_cast<uint32_t>(S.height)); // positive: bottom row first
    PutU16(out, 1);                                // planes
    PutU16(out, 24);                               // bits a pixel
    PutU32(out, 0);                                // no compression
    PutU32(out, static_cast<uint32_t>(S.frame_bytes));
    PutU32(out, 0); // pixels a metre, across
    PutU32(out, 0); // and down
    PutU32(out, 0); // colours used
    PutU32(out, 0); // colours important
}

void BuildPcmFormat() {
    uint8_t* out = S.pcm_format;
    PutU16(out, kPcmFormatTag);
    PutU16(out, 2);
    PutU32(out, static_cast<uint32_t>(S.speed));
    PutU32(out, static_cast<uint32_t>(S.speed) * 4);
    PutU16(out, 4);  // bytes a frame
    PutU16(out, 16); // bits a sample
    PutU16(out, 0);  // no extra bytes
}

void BuildMp3Format(int kbps) {
    uint32_t bytes_per_second = static_cast<uint32_t>(kbps) * 125;
    uint8_t* out = S.mp3_format;
    PutU16(out, MP3_FORMAT_TAG);
    PutU16(out, 2);
    PutU32(out, static_cast<uint32_t>(S.speed));
    PutU32(out, bytes_per_second);
    PutU16(out, 1);  // block align
    PutU16(out, 0);  // bits a sample
    PutU16(out, 12); // extra bytes
    PutU16(out, 1);  // MPEG layer-3 identifier
    PutU32(out, 2);  // flags: no padding
    // Truncated, as readers of these files have always found it.
    PutU16(out, bytes_per_second / static_cast<uint32_t>(S.rate));
    PutU16(out, 1); // frames a block
    PutU16(out, CAPTURE_MP3_CODEC_DELAY);
}

uint32_t Mp3BytesPerSecond() {
    return static_cast<uint32_t>(S.mp3_format[8]) | static_cast<uint32_t>(S.mp3_format[9]) << 8 |
           static_cast<uint32_t>(S.mp3_format[10]) << 16 | static_cast<uint32_t>(S.mp3_format[11]) << 24;
}

// Everything the start made, given back; the file is removed.
void AbandonStart() {
    Mp3Encoder_Close(S.encoder);
    S.encoder = nullptr;
    AviFile_Discard(S.file);
    S.file = nullptr;
    S.video_stream = S.compressed_stream = S.audio_stream = nullptr;
    AviFile_Exit();
}

// One chunk to a stream. A refusal prints why and leaves the capture to be ended.
bool WriteChunk(avi_stream_t* stream, int64_t samples, const uint8_t* data, size_t size, const char* kind) {
    if (S.write_failed) return false;
    avi_write_result_t result = AviStream_Write(stream, samples, {data, size}, AVI_KEYFRAME);
    if (result == AVI_WRITE_OK) return true;
    S.write_failed = result;
    if (result == AVI_WRITE_LIMIT) {
        Console_Print("ERROR: %s reached the 2 GB limit, stopped capturing\n", S.name.c_str());
    } else {
        Console_Print("ERROR: Couldn't write %s stream\n", kind);
    }
    return false;
}

void EndAfterFailure() {
    bool limit = S.write_failed == AVI_WRITE_LIMIT;
    cl_conn.demo_capture = 0;
    Capture_EndSession();
    if (!limit) Console_Print("Stopped capturing\n");
}

// The collected sound as one audio write.
bool FlushAudio() {
    int frames = S.audio_frames;
    S.audio_frames = 0;
    if (frames == 0) return true;
    S.audio_writes++;
    return Capture_AppendAudio(frames, S.audio_buffer);
}

void EndRunningCapture() {
    cl_conn.demo_capture = 0;
    Capture_EndSession();
    Console_Print("Stopped capturing\n");
}

// Starts a capture into "capture_dir"/name; false (with the reason printed) when it did not.
bool StartCapture(const std::string& requested) {
    if (S.file) EndRunningCapture();
    if (!COM_PathIsSafe(requested.c_str())) {
        Console_Print("Refusing unsafe path %s\n", requested.c_str());
        return false;
    }
    std::string name = HasExtension(requested) ? requested : requested + ".avi";
    if (static_cast<int>(name.size()) > CAPTURE_NAME_MAX) {
        Console_Print("ERROR: Couldn't open %s\n", name.c_str());
        return false;
    }
    S.name = name;
    S.rate = ChooseRate();
    S.hack = ChooseHack(S.rate);
    S.frame_skip = S.hack;
    if (!Capture_OpenAvi(std::string(capture_dir.text) + "/" + name)) return false;
    capture_active = 1;
    return true;
}

void Capture_Start_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("capture_start <filename> : Start capturing to named file\n");
        return;
    }
    if (Cmd_FromRemote()) {
        Console_Print("capture_start can only be used from the local console\n");
        return;
    }
    StartCapture(Cmd_ArgValue(1));
}

void Capture_Stop_f() {
    if (!S.file) {
        Console_Print("Not capturing\n");
        return;
    }
    EndRunningCapture();
}

void Capture_Demo_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("Usage: capturedemo <demoname>\n");
        return;
    }
    if (Cmd_FromRemote()) {
        Console_Print("capturedemo can only be used from the local console\n");
        return;
    }
    // Copied: the nested line below replaces the argument vector while it runs.
    std::string demo = Cmd_ArgValue(1);
    Console_Print("Capturing %s.dem\n", demo.c_str());
    Cmd_RunString(COM_FormatTemp("playdemo \"%s\"", demo.c_str()), CMD_SOURCE_LOCAL);
    if (!cl_conn.playing_back) return;
    // The movie never takes the demo's own name: "t.dem" would be overwritten while it plays.
    if (StartCapture(WithoutExtension(demo) + ".avi")) {
        cl_conn.demo_capture = 1;
    } else {
        Capture_StopDemoCapture();
    }
}

// Moves each tight row of 3 x width bytes to its padded place, last row first so that no row
// is overwritten before it has moved, and zeroes the padding.
void PadRows(uint8_t* frame) {
    const int64_t tight = int64_t{S.width} * 3;
    const int64_t padded = S.row_bytes;
    if (tight == padded) return;
    for (int64_t row = S.height - 1; row >= 0; row--) {
        std::memmove(frame + row * padded, frame + row * tight, static_cast<size_t>(tight));
        std::memset(frame + row * padded + tight, 0, static_cast<size_t>(padded - tight));
    }
}

} // namespace

void Capture_Init() {
    if (!Capture_LoadAviModule()) return;
    Cmd_AddCommand("capture_start", Capture_Start_f);
    Cmd_AddCommand("capture_stop", Capture_Stop_f);
    Cmd_AddCommand("capturedemo", Capture_Demo_f);
    for (cvar_rec_t* v : {&capture_codec, &capture_fps, &capture_console, &capture_hack}) {
        Cvar_RegisterVariable(v, nullptr);
    }
    Cvar_RegisterVariable(&capture_dir, Capture_DirChanged);
    Cvar_Set("capture_dir", COM_FormatTemp("%s/%s", com_basedir, "capture"));
    accepted_dir = capture_dir.text;
    if (!Capture_LoadAcmModule()) return;
    Cvar_RegisterVariable(&capture_mp3, nullptr);
    Cvar_RegisterVariable(&capture_mp3_kbps, nullptr);
}

bool Capture_LoadAviModule() {
    AviFile_Init();
    Console_Print("Avi capturing module initialized\n");
    return true;
}

bool Capture_LoadAcmModule() {
    Console_Print("ACM module initialized\n");
    return true;
}

bool Capture_IsActive() {
    if (!capture_active) return false;
    if (capture_console.number == 0 && key_dest == KEYDEST_CONSOLE) return false;
    if (scr_disabled_for_loading) return false;
    return true;
}

double Capture_FrameTime() {
    if (S.file) return 1.0 / (static_cast<double>(S.rate) * (S.hack + 1));
    // Outside a capture: what the variables say now, as a capture would start with them.
    double fps = capture_fps.number;
    if (!std::isfinite(fps) || fps <= 0) fps = CAPTURE_DEFAULT_FPS;
    int32_t hack = std::max(0, WholeSaturated(capture_hack.number));
    return std::clamp(1.0 / (fps * (1.0 + hack)), 0.001, 1.0);
}

void Capture_VideoFrame() {
    if (!Capture_IsActive() || !S.file) return;
    if (S.hack) {
        if (S.frame_skip != S.hack) {
            S.frame_skip = S.frame_skip == 0 ? S.hack : S.frame_skip - 1;
            return;
        }
        S.frame_skip--;
    }
    int width = 0, height = 0;
    R_CaptureFrameSize(&width, &height);
    if (width != S.width || height != S.height) {
        Console_Print("ERROR: Frame size changed\n");
        return;
    }
    uint8_t* frame = S.frame_buffer.data();
    R_ReadCaptureFrame(frame);
    PadRows(frame);
    if (!Capture_AppendVideoFrame(frame)) EndAfterFailure();
}

bool Capture_AppendVideoFrame(const uint8_t* pixels) {
    avi_stream_t* stream = Capture_CurrentVideoStream();
    if (!stream) {
        Console_Print("ERROR: Video stream is NULL\n");
        return true;
    }
    if (!WriteChunk(stream, 1, pixels, static_cast<size_t>(S.frame_bytes), "video")) return false;
    S.video_frames++;
    return true;
}

avi_stream_t* Capture_CurrentVideoStream() { return S.compressed_stream ? S.compressed_stream : S.video_stream; }

void Capture_SoundTransfer(const int16_t* frames, int frame_count) {
    if (!Capture_IsActive() || !S.audio_stream) return;
    while (frame_count > 0) {
        // What is collected goes out before a run that would not fit behind it.
        if (S.audio_frames + frame_count > CAPTURE_AUDIO_BUFFER_FRAMES && !FlushAudio()) return EndAfterFailure();
        int take = std::min(frame_count, CAPTURE_AUDIO_BUFFER_FRAMES - S.audio_frames);
        std::memcpy(S.audio_buffer + 2 * S.audio_frames, frames, static_cast<size_t>(take) * 4);
        S.audio_frames += take;
        frames += 2 * take;
        frame_count -= take;
        if (S.audio_frames >= S.audio_block && !FlushAudio()) return EndAfterFailure();
    }
}

bool Capture_AppendAudio(int frames, const int16_t* samples) {
    if (!S.audio_stream) {
        Console_Print("ERROR: Audio stream is NULL\n");
        return true;
    }
    if (!S.mp3) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
        std::vector<uint8_t> swapped;
        if constexpr (std::endian::native == std::endian::big) {
            swapped.resize(static_cast<size_t>(frames) * 4);
            for (size_t i = 0; i < swapped.size(); i += 2) {
                uint16_t v = static_cast<uint16_t>(samples[i / 2]);
                swapped[i] = static_cast<uint8_t>(v);
                swapped[i + 1] = static_cast<uint8_t>(v >> 8);
            }
            bytes = swapped.data();
        }
        return WriteChunk(S.audio_stream, frames, bytes, static_cast<size_t>(frames) * 4, "audio");
    }
    size_t room = Mp3Encoder_OutputBound(frames);
    if (S.mp3_buffer.size() < room) S.mp3_buffer.resize(room);
    int made = Mp3Encoder_Encode(S.encoder, samples, frames, S.mp3_buffer.data(), room);
    if (made < 0) {
        Console_Print("ERROR: Couldn't convert audio stream\n");
        return true;
    }
    if (made == 0) return true;
    return WriteChunk(S.audio_stream, made, S.mp3_buffer.data(), static_cast<size_t>(made), "audio");
}

bool Capture_AdvanceSoundTime() {
    if (!shm || !S.file) return false;
    if (!Capture_IsActive()) {
        // Paused: the player hears the game in real time again, and none of it goes to the file.
        if (!S.clock_paused) S_HandBackClock();
        S.clock_paused = 1;
        return false;
    }
    if (S.clock_paused || S.clock_frames == 0) {
        // Painting takes up where it stands, the clock one mix-ahead behind it: from here on
        // each frame gets one frame time of sound, and the file as much sound as pictures.
        S.clock_paused = 0;
        sound_time = painted_time - std::max(0, S_MixAheadFrames());
    }
    // The remainder is kept: after n frames the clock has moved n frame times of sound, rounded.
    S.clock_frames++;
    int64_t total = RoundedQuotient(S.clock_frames * shm->speed, int64_t{S.rate} * (S.hack + 1));
    sound_time = static_cast<int32_t>(int64_t{sound_time} + total - S.clock_advanced);
    S.clock_advanced = total;
    return true;
}

void Capture_EndSession() {
    capture_active = 0;
    if (!S.file) return;
    if (S.audio_stream && !S.write_failed) {
        bool written = FlushAudio();
        if (written && S.mp3) {
            if (S.mp3_buffer.size() < MP3_FLUSH_BYTES) S.mp3_buffer.resize(MP3_FLUSH_BYTES);
            int made = Mp3Encoder_Flush(S.encoder, S.mp3_buffer.data(), S.mp3_buffer.size());
            if (made > 0) WriteChunk(S.audio_stream, made, S.mp3_buffer.data(), static_cast<size_t>(made), "audio");
        }
    }
    S.audio_frames = 0;
    Capture_CloseAvi();
    // The capture ran the clock at its own pace; live sound goes on from the device's.
    if (shm) S_HandBackClock();
}

void Capture_CloseAvi() {
    AviStream_Release(S.video_stream);
    AviStream_Release(S.compressed_stream);
    AviStream_Release(S.audio_stream);
    S.video_stream = S.compressed_stream = S.audio_stream = nullptr;
    Mp3Encoder_Close(S.encoder);
    S.encoder = nullptr;
    if (!AviFile_Release(S.file)) Console_Print("ERROR: Couldn't finish %s, removed it\n", S.name.c_str());
    S.file = nullptr;
    AviFile_Exit();
}

void Capture_StopDemoCapture() {
    if (!cl_conn.demo_capture) return;
    cl_conn.demo_capture = 0;
    Capture_EndSession();
}

bool Capture_FindMp3Codec() {
    std::string driver = Mp3Encoder_DriverName();
    Console_DevPrint("MP3-capable ACM codec found: %s\n", driver.c_str());
    int requested = WholeSaturated(capture_mp3_kbps.number);
    int kbps = 0;
    int result = Mp3Encoder_Open(S.speed, requested, &S.encoder, &kbps);
    if (result == MP3_OPEN_INVALID_PARAMETERS) {
        Console_DevPrint("ERROR: Invalid parameters passed to acmStreamOpen\n");
    } else if (result == MP3_OPEN_NO_ENCODER) {
        Console_DevPrint("ERROR: No ACM filter found capable of encoding MP3\n");
    } else if (result != 0) {
        Console_DevPrint("ERROR: Couldn't open ACM encoding stream\n");
    }
    if (result != 0) return false;
    if (kbps != requested) {
        Console_Print("capture_mp3_kbps %i is not available at %i Hz; using %i\n", requested, static_cast<int>(S.speed),
                      kbps);
    }
    BuildMp3Format(kbps);
    return true;
}

bool Capture_OpenAvi(const std::string& path) {
    S.mp3 = WholeSaturated(capture_mp3.number) != 0;
    S.video_frames = S.audio_writes = 0;
    S.audio_frames = 0;
    S.clock_frames = S.clock_advanced = 0;
    S.clock_paused = 0;
    S.write_failed = 0;
    S.video_stream = S.compressed_stream = S.audio_stream = nullptr;
    S.encoder = nullptr;
    S.codec = CodecCode();

    AviFile_Init();
    S.file = AviFile_Open(path, S.max_file_bytes);
    if (!S.file) {
        COM_MakeDirs(path.c_str());
        S.file = AviFile_Open(path, S.max_file_bytes);
    }
    if (!S.file) {
        Console_Print("ERROR: Couldn't open %s\n", S.name.c_str());
        AviFile_Exit();
        return false;
    }

    int width = 0, height = 0;
    R_CaptureFrameSize(&width, &height);
    S.width = width;
    S.height = height;
    S.row_bytes = (int64_t{width} * 3 + 3) & ~int64_t{3};
    S.frame_bytes = S.row_bytes * height;
    avi_stream_info_t video = {};
    video.type = AviFourCC("vids");
    video.handler = S.codec;
    video.scale = 1;
    video.rate = static_cast<uint32_t>(S.rate);
    // No frame to take (no video mode), or one no AVI header can describe.
    bool describable = width > 0 && height > 0 && width <= INT16_MAX && height <= INT16_MAX &&
                       S.frame_bytes <= S.max_file_bytes;
    if (describable) {
        video.frame_right = static_cast<int16_t>(width);
        video.frame_bottom = static_cast<int16_t>(height);
        video.suggested_buffer = static_cast<uint32_t>(S.frame_bytes);
        S.video_stream = AviFile_CreateStream(S.file, video);
    }
    if (!S.video_stream) {
        Console_Print("ERROR: Couldn't create video stream\n");
        AbandonStart();
        return false;
    }
    if (S.codec) {
        S.compressed_stream = AviFile_MakeCompressedStream(S.video_stream, S.codec);
        if (!S.compressed_stream) {
            Console_Print("ERROR: Couldn't make compressed video stream\n");
            AbandonStart();
            return false;
        }
    }
    uint8_t bitmap[CAPTURE_BITMAP_HEADER_BYTES];
    BuildBitmapHeader(bitmap);
    if (!AviStream_SetFormat(Capture_CurrentVideoStream(), bitmap)) {
        Console_Print("ERROR: Couldn't set video stream format\n");
        AbandonStart();
        return false;
    }
    S.frame_buffer.assign(static_cast<size_t>(S.frame_bytes), 0);

    // Sound is captured from the 16-bit stereo transfer; any other output gives a silent film.
    if (shm && shm->samplebits == 16 && shm->channels == 2 && shm->speed > 0) {
        S.speed = shm->speed;
        S.audio_block = static_cast<int32_t>(RoundedQuotient(S.speed, S.rate));
        BuildPcmFormat();
        bool have_mp3 = S.mp3 && Capture_FindMp3Codec();
        if (S.mp3 && !have_mp3) {
            Console_Print("ERROR: Couldn't find any MP3 encoder\n");
            AbandonStart();
            return false;
        }
        avi_stream_info_t audio = {};
        audio.type = AviFourCC("auds");
        if (S.mp3) {
            // MP3 is a stream of bytes: a sample is one byte, the rate its bytes a second.
            audio.scale = 1;
            audio.rate = Mp3BytesPerSecond();
            audio.sample_size = 1;
        } else {
            audio.scale = 4;
            audio.rate = static_cast<uint32_t>(S.speed) * 4;
            audio.sample_size = 4;
            audio.suggested_buffer = static_cast<uint32_t>(S.audio_block) * 4;
        }
        S.audio_stream = AviFile_CreateStream(S.file, audio);
        if (!S.audio_stream) {
            Console_Print("ERROR: Couldn't create audio stream\n");
            AbandonStart();
            return false;
        }
        std::span<const uint8_t> format = S.mp3 ? std::span<const uint8_t>(S.mp3_format) : std::span<const uint8_t>(S.pcm_format);
        if (!AviStream_SetFormat(S.audio_stream, format)) {
            Console_Print("ERROR: Couldn't set audio stream format\n");
            AbandonStart();
            return false;
        }
    } else {
        S.speed = 0;
        S.mp3 = 0;
    }
    return true;
}

void Capture_DirChanged() {
    if (restoring_dir) return;
    if (!S.file) {
        accepted_dir = capture_dir.text;
        return;
    }
    Console_Print("Cannot change capture_dir whilst capturing. Use `capture_stop` to cease capturing first.\n");
    restoring_dir = true;
    Cvar_Set("capture_dir", accepted_dir.c_str());
    restoring_dir = false;
}
