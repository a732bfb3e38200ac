/*
 * Mixes the playing sounds into a paint buffer and moves the result into the output ring, a little
 * ahead of the play position. S_PlaySound and S_AddStaticSound fill channels, S_UpdateListener
 * sets their levels from the listener's place, and S_MixAhead reads the clock and paints up to a
 * target time. One array holds the ambient, dynamic and static channels in that order.
 * painted_time and sound_time, both in frames, tell how far mixing and output have come. S_Setup
 * has to run first, and the entry points do nothing useful until sound_started is set.
 */
#include "devices/sound.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <optional>
#include <string>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/zone.h"
#include "devices/capture.h"
#include "devices/input.h"
#include "devices/sfx.h"
#include "devices/sound_output.h"
#include "devices/whole.h"

// Null while there is no output; S_Close drops it, so code that reads it has to test it or be
// reached only through a caller that did.
sound_output_t* shm;
mix_channel_t channels[MAX_CHANNELS];
// One past the last slot in use. S_SilenceAll sets it back to FIRST_STATIC_CHANNEL and
// S_AddStaticSound raises it.
int total_channels;
// The frame up to which sound has been mixed; channel end times are measured on this clock.
int32_t painted_time;
// The frame the output has reached, rebuilt from the ring position and the count of wraps.
int32_t sound_time;
int sound_buffer_wraps;
paint_sample_t paint_buffer[PAINT_CHUNK];
// Indexed by a level divided by 8, then by the raw sample byte.
int32_t scale_table[SCALE_TABLE_ROWS][256];
sfx_t* ambient_sfx[AMBIENT_CHANNELS];
float listener_origin[3];
float listener_forward[3];
float listener_right[3];
float listener_up[3];
// Set by S_Setup and kept through S_Close, which clears only sound_started; S_StartOutput needs it
// before it will open the output again.
int sound_initialized;
int sound_started;
int sound_simulated;

cvar_rec_t nosound = CVAR("nosound", "0");
cvar_rec_t volume = CVAR("volume", "0.7", 1);
cvar_rec_t bgmvolume = CVAR("bgmvolume", "1", 1);
cvar_rec_t bgmbuffer = CVAR("bgmbuffer", "4096");
cvar_rec_t ambient_level = CVAR("ambient_level", "0.3", 1);
cvar_rec_t ambient_fade = CVAR("ambient_fade", "100");
cvar_rec_t snd_noextraupdate = CVAR("snd_noextraupdate", "0");
cvar_rec_t snd_show = CVAR("snd_show", "0");
// In seconds: 0.1 at 22050 Hz mixes 2205 frames ahead.
cvar_rec_t snd_mixahead = CVAR("_snd_mixahead", "0.1", 1);

namespace {

// The simulated output: what "-simsound" mixes into instead of a device.
constexpr int SIMULATED_SPEED = 22050;
constexpr int SIMULATED_SAMPLES = 32768;
// Two bytes for each of the 32768 samples, which make 16384 stereo frames.
constexpr int SIMULATED_RING_BYTES = 65536;

// The last ring position read; a smaller one next time means the ring has wrapped.
int old_position;
music_painter_t music_painter;
bool clock_handed_back;

int32_t SaturatedSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

int16_t Clip16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

// The transfer's scale from "volume", which a server can stuff with anything.
int32_t VolumeScale() { return WholeSaturated(static_cast<double>(volume.number) * 256.0); }

void BuildScaleTable() {
    for (int row = 0; row < SCALE_TABLE_ROWS; row++) {
        // The byte is taken as signed: 0xFF is -1. Row 31 multiplies by 248, so sample 127 becomes
        // 31496, close to full 16-bit scale.
        for (int byte = 0; byte < 256; byte++) scale_table[row][byte] = static_cast<int8_t>(byte) * row * 8;
    }
}

// Both mixers paint `count` frames at `offset` into the paint buffer from the channel's position.
void S_MixChannel8Bit(mix_channel_t* ch, sfx_data_t* sc, int count, int offset) {
    // Summed static levels can pass 255, so the clamp keeps the row inside the table. Level 100
    // picks row 12, a factor of 96.
    const int32_t* left_scale = scale_table[std::clamp(ch->left_level, 0, 255) >> 3];
    const int32_t* right_scale = scale_table[std::clamp(ch->right_level, 0, 255) >> 3];
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(SFX_Samples8(sc)) + ch->sample_position;
    paint_sample_t* paint = paint_buffer + offset;
    for (int i = 0; i < count; i++) {
        uint8_t data = samples[i];
        paint[i].left += left_scale[data];
        paint[i].right += right_scale[data];
    }
    ch->sample_position += count;
}

void S_MixChannel16Bit(mix_channel_t* ch, sfx_data_t* sc, int count, int offset) {
    // The levels are 64-bit so that the product with a sample cannot overflow. Level 255 turns
    // sample 32767 into 32639.
    int64_t left = std::clamp(ch->left_level, 0, MIX_LEVEL_LIMIT);
    int64_t right = std::clamp(ch->right_level, 0, MIX_LEVEL_LIMIT);
    const int16_t* samples = SFX_Samples16(sc) + ch->sample_position;
    paint_sample_t* paint = paint_buffer + offset;
    for (int i = 0; i < count; i++) {
        int64_t data = samples[i];
        paint[i].left += static_cast<int32_t>((data * left) >> 8);
        paint[i].right += static_cast<int32_t>((data * right) >> 8);
    }
    ch->sample_position += count;
}

void S_WriteStereo16Block(int16_t* out, const paint_sample_t* paint, int frames, int32_t scale) {
    for (int i = 0; i < frames; i++) {
        // A scale of 256 leaves the value alone. Volume 0.7 gives 179, which turns 10000 into
        // 6992; clipping happens only here, after all channels are summed.
        out[2 * i] = Clip16((int64_t{paint[i].left} * scale) >> 8);
        out[2 * i + 1] = Clip16((int64_t{paint[i].right} * scale) >> 8);
    }
}

// The ring a transfer or clear writes: the device's, locked, or the layer's own buffer.
struct RingAccess {
    uint8_t* bytes = nullptr;
    bool locked = false;
    RingAccess() {
        bytes = SNDDMA_LockRing();
        // Remembered so that the destructor unlocks only what was locked. bytes can still be null
        // when neither source has a ring, and users test for that.
        locked = bytes != nullptr;
        if (!bytes && shm) bytes = shm->buffer;
    }
    ~RingAccess() {
        if (locked) SNDDMA_UnlockRing();
    }
    // A copy would unlock the same ring a second time.
    RingAccess(const RingAccess&) = delete;
    RingAccess& operator=(const RingAccess&) = delete;
};

// A "play" or "playvol" name: ".wav" added when it has no '.'.
std::string PlayName(const char* word) {
    std::string name = word;
    if (name.find('.') == std::string::npos) name += ".wav";
    return name;
}

// The sound a "play" line names. A line from a server or a demo plays only what the level has
// already registered, so it can neither fill the table nor load files of its own choosing.
sfx_t* PlaySound(const std::string& name, bool remote) {
    if (!remote) return S_RegisterSfx(name.c_str());
    if (name.size() >= static_cast<size_t>(SFX_NAME_SIZE)) Mod_Error("Sound name too long: %s", name.c_str());
    // The remote path does not go through S_RegisterSfx, so it repeats that function's checks.
    if (!sound_started || nosound.number != 0) return nullptr;
    return S_FindExisting(name.c_str());
}

void S_Play_f() {
    static int entity = PLAY_FIRST_ENTITY;
    bool remote = Cmd_FromRemote();
    // Errors of a remote line disconnect instead of ending the program.
    std::optional<mod_peer_scope_t> scope;
    if (remote) scope.emplace();
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        sfx_t* sfx = PlaySound(PlayName(Cmd_ArgValue(i)), remote);
        // A new entity number each time, with channel 0, keeps one played sound from replacing
        // another by entity match in S_ChooseChannel.
        S_PlaySound(entity++, 0, sfx, listener_origin, 1.0f, 1.0f);
    }
}

void S_PlayVol_f() {
    static int entity = PLAYVOL_FIRST_ENTITY;
    bool remote = Cmd_FromRemote();
    std::optional<mod_peer_scope_t> scope;
    if (remote) scope.emplace();
    // Arguments are taken in pairs, a name and then its volume.
    for (int i = 1; i < Cmd_ArgCount(); i += 2) {
        sfx_t* sfx = PlaySound(PlayName(Cmd_ArgValue(i)), remote);
        float level = Str_ToFloat(Cmd_ArgValue(i + 1));
        S_PlaySound(entity++, 0, sfx, listener_origin, level, 1.0f);
    }
}

void S_StopSound_f() { S_SilenceAll(true); }

void S_SoundInfo_f() {
    if (!sound_started || !shm) {
        Console_Print("sound system not started\n");
        return;
    }
    Console_Print("%5d stereo\n", shm->channels - 1);
    Console_Print("%5d samples\n", shm->samples);
    Console_Print("%5d samplepos\n", shm->samplepos);
    Console_Print("%5d samplebits\n", shm->samplebits);
    Console_Print("%5d submission_chunk\n", shm->submission_chunk);
    Console_Print("%5d speed\n", shm->speed);
    Console_Print("0x%" PRIxPTR " dma buffer\n", reinterpret_cast<uintptr_t>(shm->buffer));
    Console_Print("%5d total_channels\n", total_channels);
}

void ChangeVolume(float step) {
    S_LocalSound("misc/menu3.wav");
    // A step past either end stops there: 0.95 raised by 0.1 gives 1.
    float level = std::clamp(volume.number + step, 0.0f, 1.0f);
    Cvar_SetFloat("volume", level);
    volume_changed = 1;
}

void S_VolumeDown_f() { ChangeVolume(-0.1f); }
void S_VolumeUp_f() { ChangeVolume(0.1f); }

void RegisterOnce() {
    // S_Setup may be called again; the commands and variables are added only the first time.
    static bool registered;
    if (registered) return;
    registered = true;
    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopSound_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    Cmd_AddCommand("volumedown", S_VolumeDown_f);
    Cmd_AddCommand("volumeup", S_VolumeUp_f);
    for (cvar_rec_t* v : {&nosound, &volume, &precache, &loadas8bit, &bgmvolume, &bgmbuffer, &ambient_level,
                          &ambient_fade, &snd_noextraupdate, &snd_show, &snd_mixahead}) {
        Cvar_RegisterVariable(v, nullptr);
    }
}

} // namespace

// The order matters: the variables are registered before loadas8bit is set, and the output and the
// sfx table exist before the ambient sounds are registered. With "-nosound" sound_initialized is
// left unset here, so a later S_StartOutput does nothing.
void S_Setup() {
    if (COM_FindArg("-nosound")) return;
    Console_Print("\nSound Initialization\n");
    sound_simulated = COM_FindArg("-simsound") != 0;
    RegisterOnce();
    if (memory_state.heap_size < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Console_Print("loading all sounds as 8bit\n");
    }

    painted_time = sound_time = 0;
    clock_handed_back = false;
    sound_buffer_wraps = 0;
    old_position = 0;
    sound_initialized = 1;
    S_StartOutput();
    BuildScaleTable();
    S_AllocateSfxTable();

    // S_StartOutput skips the device for a simulated output, so the record and ring it would mix
    // into are made here.
    if (sound_simulated) {
        shm = static_cast<sound_output_t*>(Hunk_Alloc(sizeof(sound_output_t), "shm"));
        shm->channels = 2;
        shm->samplebits = 16;
        shm->speed = SIMULATED_SPEED;
        shm->samples = SIMULATED_SAMPLES;
        shm->samplepos = 0;
        shm->submission_chunk = 1;
        shm->buffer = static_cast<uint8_t*>(Hunk_Alloc(SIMULATED_RING_BYTES, "shmbuf"));
    }
    if (shm) Console_Print("Sound sampling rate: %i\n", shm->speed);

    ambient_sfx[0] = S_RegisterSfx("ambience/water1.wav");
    ambient_sfx[1] = S_RegisterSfx("ambience/wind2.wav");
    ambient_sfx[2] = ambient_sfx[3] = nullptr;
    // Besides clearing the ring, this gives total_channels its first value.
    S_SilenceAll(true);
}

void S_StartOutput() {
    if (!sound_initialized) return;
    // The device is not started at all when the output is simulated.
    sound_started = sound_simulated || SNDDMA_Start() ? 1 : 0;
}

void S_Close() {
    if (!sound_started) return;
    // Marked not alive before the pointer is dropped, as the record cannot be reached through shm
    // afterwards.
    if (shm) shm->alive = 0;
    shm = nullptr;
    sound_started = 0;
    if (!sound_simulated) SNDDMA_Close();
}

// Picks a dynamic channel for a new sound. A channel already playing for the same entity and
// entity channel is replaced at once; otherwise the one with the least time left goes. At
// painted_time 5000 an idle slot with end_time 0 counts as -5000 and beats one ending at 6000.
mix_channel_t* S_ChooseChannel(int entity, int entity_channel) {
    int chosen = -1;
    int64_t least_left = INT64_MAX;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        mix_channel_t* ch = &channels[i];
        // Entity channel 0 never replaces by match, while -1 matches any channel of the entity.
        if (entity_channel != 0 && ch->entity == entity &&
            (ch->entity_channel == entity_channel || entity_channel == -1)) {
            chosen = i;
            break;
        }
        // The player's own sounds are never cut off by anyone else's.
        if (ch->entity == cl.view_ent_num && entity != cl.view_ent_num && ch->sfx) continue;
        int64_t left = int64_t{ch->end_time} - painted_time;
        if (left < least_left) {
            least_left = left;
            chosen = i;
        }
    }
    if (chosen == -1) return nullptr;
    // Emptied now, so the slot stays silent if the caller gives up before setting a sound.
    channels[chosen].sfx = nullptr;
    return &channels[chosen];
}

void S_ComputeChannelVolumes(mix_channel_t* ch) {
    // The view entity's own sounds have no place in the world: both sides get the full master
    // volume.
    if (ch->entity == cl.view_ent_num) {
        ch->left_level = ch->right_level = ch->master_volume;
        return;
    }
    float direction[3] = {ch->origin[0] - listener_origin[0], ch->origin[1] - listener_origin[1],
                          ch->origin[2] - listener_origin[2]};
    // dist_scale turns the length into a share of the hearing distance, so 1 or more is silent.
    float distance = VectorMakeUnit(direction) * ch->dist_scale;
    float dot = DotProduct(listener_right, direction);
    float right_scale = 1.0f, left_scale = 1.0f;
    // A mono output keeps both factors at 1, so direction has no effect there.
    if (shm && shm->channels != 1) {
        right_scale = 1.0f + dot;
        left_scale = 1.0f - dot;
    }
    float falloff = 1.0f - distance;
    // With master volume 200, distance 0.25 and dot 0.5, the right level is 200 * 0.75 * 1.5 = 225
    // and the left 75. Past the hearing distance the product turns negative and is held at 0.
    ch->right_level = std::max(0, WholeSaturated(ch->master_volume * (falloff * right_scale)));
    ch->left_level = std::max(0, WholeSaturated(ch->master_volume * (falloff * left_scale)));
}

void S_PlaySound(int entity, int entity_channel, sfx_t* sfx, const float origin[3], float volume_scale,
                 float attenuation) {
    if (!sound_started || !sfx || nosound.number != 0) return;
    mix_channel_t* target = S_ChooseChannel(entity, entity_channel);
    if (!target) return;

    std::memset(target, 0, sizeof(*target));
    std::memcpy(target->origin, origin, sizeof(target->origin));
    // An attenuation of 0 gives a sound that does not fade with distance.
    target->dist_scale = attenuation / SOUND_NOMINAL_CLIP_DIST;
    target->master_volume = WholeSaturated(volume_scale * 255.0);
    target->entity = entity;
    target->entity_channel = entity_channel;
    S_ComputeChannelVolumes(target);
    // Out of earshot: the sound is dropped before its data is loaded, and the slot stays empty.
    if (target->left_level == 0 && target->right_level == 0) return;

    sfx_data_t* sc = S_CacheSfxData(sfx);
    if (!sc) return;
    target->sfx = sfx;
    target->sample_position = 0;
    target->end_time = painted_time + sc->length;

    // The same sound started again this frame on another entity starts a little way into its
    // data, so the two do not sum into one loud copy.
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        mix_channel_t* other = &channels[i];
        // A sample_position of 0 means that nothing of the other copy has been painted yet.
        if (other == target || other->sfx != sfx || other->sample_position != 0) continue;
        int spread = WholeSaturated(0.1 * shm->speed);
        if (sc->length > 1 && spread > 0) {
            // The spread is a tenth of a second, 2205 samples at 22050 Hz. The bound by length - 1
            // leaves at least one sample to play, and end_time moves back by the same offset to
            // match.
            int offset = std::min(COM_Rand() % spread, sc->length - 1);
            target->sample_position += offset;
            target->end_time -= offset;
        }
        break;
    }
}

void S_StopEntitySound(int entity, int entity_channel) {
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        // Both numbers have to match exactly; -1 is no wildcard here, and only the first match
        // stops.
        if (channels[i].entity == entity && channels[i].entity_channel == entity_channel) {
            channels[i].sfx = nullptr;
            channels[i].end_time = 0;
            return;
        }
    }
}

void S_AddStaticSound(sfx_t* sfx, const float origin[3], float volume_level, float attenuation) {
    if (!sfx) return;
    if (total_channels == MAX_CHANNELS) {
        Console_Print("total_channels == MAX_CHANNELS\n");
        return;
    }
    mix_channel_t* ch = &channels[total_channels++];
    sfx_data_t* sc = S_CacheSfxData(sfx);
    if (!sc) return;
    // A static sound has to carry a loop point, since the mixer would otherwise free its channel
    // at the end of the data.
    if (sc->loop_from == -1) {
        Console_Print("Sound %s not looped\n", sfx->name);
        return;
    }
    ch->sfx = sfx;
    std::memcpy(ch->origin, origin, sizeof(ch->origin));
    // The level is already on the 0 to 255 scale, unlike the 0 to 1 scale of S_PlaySound.
    ch->master_volume = WholeSaturated(volume_level);
    // Attenuation comes in 64ths here: 64 means 1.0.
    ch->dist_scale = (attenuation / 64.0f) / SOUND_NOMINAL_CLIP_DIST;
    ch->end_time = painted_time + sc->length;
    S_ComputeChannelVolumes(ch);
}

void S_LocalSound(const char* name) {
    if (nosound.number != 0 || !sound_started) return;
    sfx_t* sfx = S_RegisterSfx(name);
    if (!sfx) {
        Console_Print("S_LocalSound: can't cache %s\n", name);
        return;
    }
    static const float zero[3] = {0, 0, 0};
    // The view entity makes the origin irrelevant, and channel -1 lets the new sound replace one
    // the player already has on a dynamic channel.
    S_PlaySound(cl.view_ent_num, -1, sfx, zero, 1.0f, 1.0f);
}

void S_SilenceAll(bool clear_buffer) {
    if (!sound_started) return;
    // Static sounds are forgotten too and have to be added again.
    total_channels = FIRST_STATIC_CHANNEL;
    std::memset(channels, 0, sizeof(channels));
    if (clear_buffer) S_ClearBuffer();
}

void S_ClearBuffer() {
    if (!sound_started || !shm) return;
    RingAccess ring;
    if (!ring.bytes) return;
    // Unsigned 8-bit silence is 0x80, 16-bit silence is 0. samples counts single values, not
    // frames, so it is not multiplied by the channel count.
    std::memset(ring.bytes, shm->samplebits == 8 ? 0x80 : 0,
                static_cast<size_t>(shm->samples) * static_cast<size_t>(shm->samplebits / 8));
}

void S_FadeAmbientChannels() {
    if (!cl.world) return;
    world_leaf_t* leaf = Mod_PointInLeaf(listener_origin, cl.world);
    if (!leaf || ambient_level.number == 0) {
        for (int i = 0; i < AMBIENT_CHANNELS; i++) channels[i].sfx = nullptr;
        return;
    }
    // At a fade of 100 and a frame of 0.05 seconds the level moves by 5.
    double step = host_frame_delta * ambient_fade.number;
    for (int i = 0; i < AMBIENT_CHANNELS; i++) {
        mix_channel_t* ch = &channels[i];
        ch->sfx = ambient_sfx[i];
        double target = static_cast<double>(ambient_level.number) * leaf->ambient_level[i];
        // Faint levels go to silence: 0.3 * 20 = 6 becomes 0, while 0.3 * 200 = 60 stands.
        if (target < 8) target = 0;
        // Toward the leaf's level at "ambient_fade" a second, never past it.
        if (ch->master_volume < target) {
            ch->master_volume = WholeSaturated(ch->master_volume + step);
            if (ch->master_volume > target) ch->master_volume = WholeSaturated(target);
        } else if (ch->master_volume > target) {
            ch->master_volume = WholeSaturated(ch->master_volume - step);
            if (ch->master_volume < target) ch->master_volume = WholeSaturated(target);
        }
        ch->left_level = ch->right_level = ch->master_volume;
    }
}

// A blocked output (an inactive window) stops mixing, except while a capture takes the sound:
// the file must not lose what the player would have heard. The device stays blocked.
static bool MixingStopped() { return sound_block_count > 0 && !Capture_IsActive(); }

void S_UpdateListener(const float origin[3], const float forward[3], const float right[3], const float up[3]) {
    if (!sound_started || MixingStopped()) return;
    // Copied first, because the ambient leaf and all the levels below are worked out from the
    // stored listener.
    std::memcpy(listener_origin, origin, sizeof(listener_origin));
    std::memcpy(listener_forward, forward, sizeof(listener_forward));
    std::memcpy(listener_right, right, sizeof(listener_right));
    std::memcpy(listener_up, up, sizeof(listener_up));

    S_FadeAmbientChannels();

    // Identical static sounds mix once, at their summed levels, in the first slot that has them.
    mix_channel_t* combine = nullptr;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < total_channels; i++) {
        mix_channel_t* ch = &channels[i];
        if (!ch->sfx) continue;
        // Levels are computed afresh here, so the sums made below in an earlier update do not pile
        // up.
        S_ComputeChannelVolumes(ch);
        if (ch->left_level == 0 && ch->right_level == 0) continue;
        if (i < FIRST_STATIC_CHANNEL) continue;
        if (!combine || combine->sfx != ch->sfx) {
            // The search stops at ch itself at the latest. The slot found may be inaudible on its
            // own and is heard through the levels added to it.
            combine = &channels[FIRST_STATIC_CHANNEL];
            while (combine < ch && combine->sfx != ch->sfx) combine++;
        }
        if (combine != ch) {
            combine->left_level = SaturatedSum(combine->left_level, ch->left_level);
            combine->right_level = SaturatedSum(combine->right_level, ch->right_level);
            // At zero level the mixer skips this copy.
            ch->left_level = ch->right_level = 0;
        }
    }

    if (snd_show.number != 0) {
        int playing = 0;
        for (int i = 0; i < total_channels; i++) {
            if (channels[i].sfx && (channels[i].left_level || channels[i].right_level)) playing++;
        }
        Console_Print("----(%i)----\n", playing);
    }

    S_MixAhead();
}

void S_MixExtra() {
    if (Capture_IsActive()) return;
    // Runs even when snd_noextraupdate turns the extra mixing off.
    IN_AccumulateCursor();
    if (snd_noextraupdate.number != 0) return;
    S_MixAhead();
}

void S_UpdateSoundTime() {
    // A capture that sets the time itself leaves the ring position unread.
    if (Capture_AdvanceSoundTime()) return;
    int32_t frames_per_buffer = shm->samples / shm->channels;
    int position = SNDDMA_Position();
    // Only one wrap can be seen between two calls, so calls have to come more often than the ring
    // plays through.
    if (position < old_position) {
        sound_buffer_wraps++;
        // Restart the clocks long before they could overflow; what plays now is cut off once.
        if (painted_time > SOUND_TIME_RESTART) {
            sound_buffer_wraps = 0;
            painted_time = frames_per_buffer;
            S_SilenceAll(true);
        }
    }
    old_position = position;
    // With 16384 frames in a stereo ring, 2 wraps and position 1000 give 32768 + 500 = 33268.
    sound_time = static_cast<int32_t>(int64_t{sound_buffer_wraps} * frames_per_buffer + position / shm->channels);
    if (clock_handed_back) {
        clock_handed_back = false;
        int32_t ahead = painted_time - sound_time;
        // painted_time can be ahead of the output's clock at the handover. Pulling it back from
        // 50000 to 48000 takes 2000 off each playing channel's end_time, so its remaining length
        // is unchanged.
        if (ahead > 0) {
            for (int i = 0; i < total_channels; i++) {
                if (channels[i].sfx) channels[i].end_time -= ahead;
            }
            painted_time = sound_time;
        }
    }
}

// Only leaves a note; the next S_UpdateSoundTime that reads the ring position does the shift.
void S_HandBackClock() { clock_handed_back = true; }

int32_t S_MixAheadFrames() {
    if (!shm) return 0;
    int32_t ahead = WholeSaturated(static_cast<double>(snd_mixahead.number) * shm->speed);
    // The shift gives the ring's length in frames, 32768 >> 1 = 16384 for stereo. Mixing further
    // ahead would overwrite sound not yet played.
    return std::min(ahead, shm->samples >> (shm->channels - 1));
}

void S_MixAhead() {
    if (!sound_started || MixingStopped() || !shm) return;
    bool blocked = sound_block_count > 0;
    S_UpdateSoundTime();
    // After a stall the missed stretch is skipped, not mixed late.
    if (painted_time < sound_time) painted_time = sound_time;

    int64_t end = int64_t{sound_time} + S_MixAheadFrames();

    // Blocked here means that a capture is running: sound is still mixed for it, but the device is
    // left alone.
    if (!blocked) SNDDMA_EnsurePlaying();
    S_MixChannelsUntil(static_cast<int32_t>(end));
    if (!blocked) SNDDMA_SubmitBlocks();
}

// Paints in chunks that fit the paint buffer, each one cleared, mixed, given its music and
// transferred before painted_time moves on. A channel may loop several times or end within one
// chunk.
void S_MixChannelsUntil(int32_t end_time) {
    while (painted_time < end_time) {
        int32_t chunk_end = end_time - painted_time > PAINT_CHUNK ? painted_time + PAINT_CHUNK : end_time;
        int frames = chunk_end - painted_time;
        std::memset(paint_buffer, 0, static_cast<size_t>(frames) * sizeof(paint_sample_t));

        for (int i = 0; i < total_channels; i++) {
            mix_channel_t* ch = &channels[i];
            // A channel skipped for its level does not move its sample_position.
            if (!ch->sfx || (ch->left_level <= 0 && ch->right_level <= 0)) continue;
            // The data may have been evicted since the sound started, so it is requested again for
            // each chunk.
            sfx_data_t* sc = S_CacheSfxData(ch->sfx);
            if (!sc) continue;
            int32_t now = painted_time;
            while (now < chunk_end) {
                // Never past the data, whatever the clocks say.
                int32_t count = std::min({std::min(ch->end_time, chunk_end) - now, sc->length - ch->sample_position});
                // A count of 0 or less means that the channel's time or data is used up, and the
                // loop or stop below handles it.
                if (count > 0) {
                    if (sc->width == 1) {
                        S_MixChannel8Bit(ch, sc, count, now - painted_time);
                    } else {
                        S_MixChannel16Bit(ch, sc, count, now - painted_time);
                    }
                    now += count;
                }
                if (now < ch->end_time && ch->sample_position < sc->length) continue;
                // A loop that holds no samples would restart forever without painting.
                if (sc->loop_from >= 0 && sc->length - sc->loop_from > 0) {
                    // With length 1000 and loop_from 400, a restart at frame 5000 sets end_time to
                    // 5600.
                    ch->sample_position = sc->loop_from;
                    ch->end_time = now + sc->length - ch->sample_position;
                } else {
                    ch->sfx = nullptr;
                    break;
                }
            }
        }

        // Added before the transfer, so "volume" scales the music together with the effects.
        if (music_painter) music_painter(paint_buffer, frames, shm->speed);
        S_TransferPaintBuffer(chunk_end);
        // Moved only now, because the transfer takes painted_time as the chunk's first frame.
        painted_time = chunk_end;
    }
}

void S_TransferStereo16(int32_t end_time) {
    RingAccess ring;
    if (!ring.bytes) return;
    auto* out = reinterpret_cast<int16_t*>(ring.bytes);
    int32_t scale = VolumeScale();
    int32_t ring_frames = shm->samples / 2;
    const paint_sample_t* paint = paint_buffer;
    for (int32_t now = painted_time; now < end_time;) {
        int32_t position = now % ring_frames;
        // Splits the copy where the ring ends: with 16384 frames, writing 16000 to 17000 gives 384
        // frames at 16000 and then 616 at 0.
        int32_t run = std::min(ring_frames - position, end_time - now);
        S_WriteStereo16Block(out + 2 * position, paint, run, scale);
        // The capture gets the samples as written to the ring, with volume applied and values
        // clipped.
        Capture_SoundTransfer(out + 2 * position, run);
        paint += run;
        now += run;
    }
}

void S_TransferPaintBuffer(int32_t end_time) {
    if (shm->samplebits == 16 && shm->channels == 2) {
        S_TransferStereo16(end_time);
        return;
    }
    if (shm->channels != 1 && shm->channels != 2) return;
    RingAccess ring;
    if (!ring.bytes) return;
    int32_t scale = VolumeScale();
    // Counted in single samples, not frames, to match the ring's size in shm->samples.
    int64_t out = int64_t{painted_time} * shm->channels % shm->samples;
    int64_t count = int64_t{end_time - painted_time} * shm->channels;
    // Stereo takes left and right in turn; mono only the left values.
    int step = 3 - shm->channels;
    const int32_t* paint = &paint_buffer[0].left;
    for (int64_t i = 0; i < count; i++) {
        int64_t value = (int64_t{*paint} * scale) >> 8;
        paint += step;
        if (shm->samplebits == 16) {
            reinterpret_cast<int16_t*>(ring.bytes)[out] = Clip16(value);
        } else {
            // A second shift takes 16-bit scale down to 8 bits, and the offset makes it unsigned:
            // 5120 becomes 20, stored as 148.
            int8_t sample = static_cast<int8_t>(std::clamp<int64_t>(value >> 8, -128, 127));
            ring.bytes[out] = static_cast<uint8_t>(sample + 128);
        }
        if (++out == shm->samples) out = 0;
    }
}

// Null turns the music off; the painter is called once per chunk and adds to the buffer the
// channels were mixed into.
void S_SetMusicPainter(music_painter_t painter) { music_painter = painter; }
