/*
 * Keeps a fixed table of named sounds and loads their WAV data on demand into the cache, converted
 * to the output's rate. S_CacheSfxData reads the file, S_CacheSfxBytes parses it through the chunk
 * walk and allocates a block, and S_ResampleIntoCache fills that block. Table records stay in
 * place, while their samples may be evicted and are loaded again on request. The table has to be
 * allocated before a name is added, and shm has to be set before data loads.
 */
#include "devices/sfx.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "devices/sound.h"

sfx_t* known_sfx;
int num_sfx;
cvar_rec_t precache = CVAR("precache", "1");
cvar_rec_t loadas8bit = CVAR("loadas8bit", "0");

namespace {

// Joins the bytes one at a time, so p needs no alignment and the host's byte order does not
// matter. A set top bit gives a negative value, which the chunk walk relies on to refuse a length.
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int32_t Le16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// The chunk walk: a chunk is a tag, a 32-bit length and its data padded to an even length.
struct ChunkWalk {
    const uint8_t* bytes;
    int64_t present;
    int64_t next; // the next chunk looked at

    // The tag's position, or -1 when the walk reaches the end, meets a negative length, or the
    // chunk found lacks the `needed` bytes from its tag on.
    int64_t Seek(const char* tag, int64_t needed) {
        for (;;) {
            int64_t at = next;
            if (at < 0 || at + 8 > present) return -1;
            int32_t length = Le32(bytes + at + 4);
            if (length < 0) return -1;
            // Odd lengths are padded: 5 moves on by 8 + 6, 4 by 8 + 4. The 64-bit sum cannot
            // overflow, and moving on by at least 8 bytes ends the loop.
            next = at + 8 + ((static_cast<int64_t>(length) + 1) & ~int64_t{1});
            // next is already past the match, so a further Seek goes on behind it unless the
            // caller resets next.
            if (std::memcmp(bytes + at, tag, 4) == 0) return at + needed <= present ? at : -1;
        }
    }
};

constexpr int64_t WAV_INNER_START = 12;
constexpr int64_t FMT_NEEDED = 24;  // through bits per sample
constexpr int64_t CUE_NEEDED = 36;  // through the first point's sample offset
constexpr int64_t LIST_NEEDED = 32; // through the purpose "mark"

// Whether a block of this many bytes fits the cache once everything else is evicted.
bool CacheCanHold(int64_t size) {
    int64_t block = (size + CACHE_HEADER_SIZE + CACHE_ALIGN - 1) / CACHE_ALIGN * CACHE_ALIGN;
    int64_t room = static_cast<int64_t>(memory_state.heap_size) - memory_state.low_used - memory_state.high_used;
    // The INT32_MAX bound keeps the caller's cast to int exact.
    return size <= INT32_MAX && block <= room;
}

} // namespace

wav_status_t S_ReadWavHeader(const uint8_t* bytes, int64_t present, int64_t file_size, wav_format_t* format) {
    *format = {};
    if (!bytes || present <= 0 || file_size <= 0) return WAV_NO_DATA;
    present = std::min(present, file_size);

    ChunkWalk walk{bytes, present, 0};
    if (walk.Seek("RIFF", WAV_INNER_START) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return WAV_MISSING_RIFF;

    walk.next = WAV_INNER_START;
    int64_t fmt = walk.Seek("fmt ", FMT_NEEDED);
    if (fmt < 0) return WAV_MISSING_FMT;
    int32_t tag = Le16(bytes + fmt + 8);
    int32_t channels = Le16(bytes + fmt + 10);
    int32_t rate = Le32(bytes + fmt + 12);
    int32_t bits = Le16(bytes + fmt + 22);
    int32_t width = bits / 8;
    // A rate of 0 must not pass: S_CacheSfxBytes divides by the rate and reads zero as failure.
    if (tag != 1 || (width != 1 && width != 2) || rate <= 0) return WAV_NOT_PCM;

    int64_t loop_start = -1;
    int64_t loop_end = 0; // 0: none
    walk.next = WAV_INNER_START;
    int64_t cue = walk.Seek("cue ", CUE_NEEDED);
    if (cue >= 0) {
        loop_start = Le32(bytes + cue + 32);
        int64_t list = walk.Seek("LIST", LIST_NEEDED);
        // The list is sought only behind the cue chunk. A cue at 1000 with a length of 500 gives a
        // loop end of 1500, which then replaces the sample count.
        if (list >= 0 && std::memcmp(bytes + list + 28, "mark", 4) == 0) loop_end = loop_start + Le32(bytes + list + 24);
    }

    walk.next = WAV_INNER_START;
    int64_t data = walk.Seek("data", 8);
    if (data < 0) return WAV_MISSING_DATA;
    int64_t length = Le32(bytes + data + 4);
    int64_t left = std::max<int64_t>(0, file_size - (data + 8));
    // A length claiming more than the file holds is cut to what is left. With 1000 bytes left,
    // 16-bit mono gives 500 frames; a channel count of 0 or less divides as 1.
    int64_t samples = std::min(length, left) / (static_cast<int64_t>(width) * std::max(channels, 1));
    if (loop_end != 0) {
        if (loop_end < 0 || loop_end > samples) return WAV_BAD_LOOP_LENGTH;
        samples = loop_end;
    }
    if (loop_start < 0 || loop_start >= samples) loop_start = -1;

    format->rate = rate;
    format->width = width;
    format->channels = channels;
    format->loop_start = static_cast<int32_t>(loop_start);
    format->samples = samples;
    format->data_offset = data + 8;
    return WAV_OK;
}

wav_format_t S_ParseWav(const char* name, const uint8_t* bytes, int64_t size) {
    wav_format_t format;
    switch (S_ReadWavHeader(bytes, size, size, &format)) {
    case WAV_OK: return format;
    case WAV_NO_DATA: break;
    case WAV_MISSING_RIFF: Console_Print("Missing RIFF/WAVE chunks\n"); break;
    case WAV_MISSING_FMT: Console_Print("Missing fmt chunk\n"); break;
    case WAV_NOT_PCM: Console_Print("Microsoft PCM format only\n"); break;
    case WAV_MISSING_DATA: Console_Print("Missing data chunk\n"); break;
    case WAV_BAD_LOOP_LENGTH: Mod_Error("Sound %s has a bad loop length", name);
    }
    return wav_format_t{};
}

void S_AllocateSfxTable() {
    known_sfx = static_cast<sfx_t*>(Hunk_Alloc(SFX_SLOTS * static_cast<int>(sizeof(sfx_t)), "sfx_t"));
    num_sfx = 0;
}

sfx_t* S_FindExisting(const char* name) {
    if (!name || !known_sfx) return nullptr;
    for (int i = 0; i < num_sfx; i++) {
        if (std::strcmp(known_sfx[i].name, name) == 0) return &known_sfx[i];
    }
    return nullptr;
}

sfx_t* S_FindName(const char* name) {
    if (!name) Sys_FatalError("S_FindName: NULL\n");
    // Checked before the bounded copy, which would otherwise shorten the name so that a later
    // lookup of the full one missed it.
    if (std::strlen(name) >= SFX_NAME_SIZE) Mod_Error("Sound name too long: %s", name);
    if (sfx_t* found = S_FindExisting(name)) return found;
    if (num_sfx == SFX_SLOTS || !known_sfx) Mod_Error("S_FindName: out of sfx_t");
    sfx_t* sfx = &known_sfx[num_sfx++];
    Str_CopyBounded(sfx->name, name, sizeof(sfx->name));
    sfx->cache.data = nullptr;
    return sfx;
}

sfx_t* S_RegisterSfx(const char* name) {
    if (!sound_started || nosound.number != 0) return nullptr;
    sfx_t* sfx = S_FindName(name);
    // The load's result is ignored: the name keeps its record, and playing it tries the load
    // again. With precache off, the first load waits until then.
    if (precache.number != 0) S_CacheSfxData(sfx);
    return sfx;
}

void S_TouchSfx(const char* name) {
    if (!sound_started) return;
    // Only a sound already known has a block to keep; touching adds no name.
    if (sfx_t* sfx = S_FindExisting(name)) Cache_Lookup(&sfx->cache);
}

sfx_data_t* S_CacheSfxData(sfx_t* sfx) {
    if (auto* cached = static_cast<sfx_data_t*>(Cache_Lookup(&sfx->cache))) return cached;
    // Without an output there is no rate to convert to.
    if (!shm || shm->speed <= 0) return nullptr;

    std::string path = std::string("sound/") + sfx->name;
    uint8_t buffer[SFX_LOAD_BUFFER_SIZE];
    uint8_t* data = COM_LoadToBuffer(path.c_str(), buffer, sizeof(buffer));
    if (!data) {
        Console_Print("Couldn't load %s\n", path.c_str());
        return nullptr;
    }

    // A failed read leaves com_filesize at -1: nothing to parse then.
    return S_CacheSfxBytes(sfx, data, std::max(com_filesize, 0));
}

sfx_data_t* S_CacheSfxBytes(sfx_t* sfx, const uint8_t* data, int64_t file_size) {
    if (!shm || shm->speed <= 0) return nullptr;
    wav_format_t info = S_ParseWav(sfx->name, data, file_size);
    // A file that failed to parse has said why.
    if (info.rate == 0) return nullptr;
    if (info.channels != 1) {
        Console_Print("%s is a stereo sample\n", sfx->name);
        return nullptr;
    }

    // 11025 samples at 11025 Hz become 22050 for an output at 22050 Hz.
    int64_t length = info.samples * shm->speed / info.rate;
    // Sized by the file's width, so the block is larger than needed when loadas8bit narrows 16-bit
    // samples. The lower bound keeps the whole struct inside the block even with no samples.
    int64_t size = std::max<int64_t>(SFX_DataSize(length, info.width), sizeof(sfx_data_t));
    if (!CacheCanHold(size)) return nullptr;
    auto* sc = static_cast<sfx_data_t*>(Cache_Alloc(&sfx->cache, static_cast<int>(size), sfx->name));
    // Length and loop start go in as counts at the file's rate; S_ResampleIntoCache reads them and
    // replaces them with counts at the output rate.
    sc->length = static_cast<int32_t>(info.samples);
    sc->loop_from = info.loop_start;
    sc->rate = info.rate;
    sc->width = info.width;
    sc->stereo = 0;
    S_ResampleIntoCache(sfx, info.rate, info.width, data + info.data_offset);
    return sc;
}

// Takes one file sample for each output sample, without blending neighbours. It may run only once
// on a freshly filled header, since a second pass would scale the length and loop start again.
void S_ResampleIntoCache(sfx_t* sfx, int32_t file_rate, int32_t file_width, const uint8_t* first_sample) {
    auto* sc = static_cast<sfx_data_t*>(Cache_Lookup(&sfx->cache));
    if (!sc || !shm || file_rate <= 0) return;
    int64_t out_rate = shm->speed;
    int64_t in_count = sc->length;
    // whole(length / step) with step = file rate / output rate, in exact integers.
    int64_t out_count = in_count * out_rate / file_rate;
    sc->length = static_cast<int32_t>(out_count);
    if (sc->loop_from != -1) sc->loop_from = static_cast<int32_t>(sc->loop_from * out_rate / file_rate);
    sc->rate = static_cast<int32_t>(out_rate);
    // Read at conversion time, so changing the variable leaves sounds already in the cache as they
    // are.
    sc->width = loadas8bit.number != 0 ? 1 : file_width;
    sc->stereo = 0;

    // With equal rates and 8 bits on both sides, only the sign convention changes: file byte 128
    // becomes 0.
    if (file_rate == out_rate && sc->width == 1 && file_width == 1) {
        int8_t* out = SFX_Samples8(sc);
        for (int64_t i = 0; i < out_count; i++) out[i] = static_cast<int8_t>(first_sample[i] - 128);
        return;
    }
    // The step is in 1/256 of a file sample: 11025 to 22050 gives 128, so each file sample is used
    // twice.
    int64_t step = static_cast<int64_t>(file_rate) * 256 / out_rate;
    int64_t position = 0;
    for (int64_t i = 0; i < out_count; i++) {
        int64_t source = std::min(position >> 8, in_count - 1);
        position += step;
        // Both widths meet at 16-bit scale: byte 200 becomes 72 * 256 = 18432, and the 8-bit
        // output shifts it back to 72.
        int32_t sample = file_width == 2 ? Le16(first_sample + 2 * source) : (first_sample[source] - 128) * 256;
        if (sc->width == 2) {
            SFX_Samples16(sc)[i] = static_cast<int16_t>(sample);
        } else {
            SFX_Samples8(sc)[i] = static_cast<int8_t>(sample >> 8);
        }
    }
}

void S_SoundList_f() {
    int64_t total = 0;
    for (int i = 0; i < num_sfx; i++) {
        sfx_t* sfx = &known_sfx[i];
        // Looks without loading, so only sounds now in the cache are listed and summed.
        auto* sc = static_cast<sfx_data_t*>(Cache_Lookup(&sfx->cache));
        if (!sc) continue;
        int64_t size = static_cast<int64_t>(sc->length) * sc->width * (sc->stereo + 1);
        total += size;
        Console_Print("%s(%2db) %6lld : %s\n", sc->loop_from >= 0 ? "L" : " ", sc->width * 8,
                      static_cast<long long>(size), sfx->name);
    }
    Console_Print("Total resident: %lld\n", static_cast<long long>(total));
}
