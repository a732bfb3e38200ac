/*
 * Plays sound through SDL in two ways, a looping ring and a queue of blocks, and offers a memory
 * ring with the same function table but no device. In the SDL ring the caller writes between lock
 * and unlock while RingCallback copies bytes out and advances the cursor. The queue has no
 * callback; SDL keeps the blocks itself. Each driver keeps its state in file-wide variables, so it
 * has one device or ring at a time.
 */
#include "platform/sound_device.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Frames SDL asks for at a time: a small part of the mixer's 0.1 s lead.
constexpr Uint16 CALLBACK_FRAMES = 256;

SDL_AudioSpec Spec(const sound_device_format_t& format) {
    SDL_AudioSpec want{};
    want.freq = format.rate;
    // Eight-bit samples are unsigned with silence at 0x80; 16-bit ones are signed in the machine's
    // byte order with silence at 0.
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = CALLBACK_FRAMES;
    return want;
}

// Each open holds one reference on SDL's audio subsystem, released by its close.
bool StartAudio(const char** error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    *error = SDL_GetError();
    return false;
}

// Ring storage without a declared element type of its own, so the mixer may write 16-bit
// values into it and the device copy bytes out.
struct Ring {
    std::unique_ptr<int16_t[]> storage;
    uint32_t size = 0;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.get()); }
    void Allocate(int bytes) {
        size = static_cast<uint32_t>(bytes);
        // The element count rounds up, so 5 bytes get three 16-bit elements; the trailing
        // parentheses zero them.
        storage.reset(new int16_t[(size + 1) / 2]());
    }
    void Free() {
        storage.reset();
        size = 0;
    }
};

// ---------------------------------------------------------------------------------------------
// SDL ring: the callback runs on SDL's audio thread; the mixer writes the ring under the device
// lock, and the cursor is the only other thing both threads touch.

SDL_AudioDeviceID ring_device;
Ring sdl_ring;
// A byte offset below the ring's size. Once the device is open only the callback stores it.
std::atomic<uint32_t> sdl_cursor;
uint8_t silence_byte;

void RingCallback(void*, Uint8* stream, int length) {
    uint32_t cursor = sdl_cursor.load(std::memory_order_relaxed);
    while (length > 0) {
        // Copies up to the ring's end, then goes on from its start. With a 1000-byte ring, the
        // cursor at 900 and 256 bytes wanted, it copies 100, then 156, and leaves the cursor at
        // 156. The ring must not be empty, or the loop could not advance.
        uint32_t run = std::min<uint32_t>(static_cast<uint32_t>(length), sdl_ring.size - cursor);
        std::memcpy(stream, sdl_ring.bytes() + cursor, run);
        stream += run;
        length -= static_cast<int>(run);
        cursor = (cursor + run) % sdl_ring.size;
    }
    // Published once the whole request is copied; the release pairs with the acquire in
    // SdlRingCursor.
    sdl_cursor.store(cursor, std::memory_order_release);
}

bool SdlRingOpen(const sound_device_format_t& format, int bytes, const char** error) {
    if (!StartAudio(error)) return false;
    SDL_AudioSpec want = Spec(format);
    want.callback = RingCallback;
    sdl_ring.Allocate(bytes);
    silence_byte = format.bits == 8 ? 0x80 : 0;
    // The ring is filled with silence and the cursor reset before the device exists, so the
    // callback finds both ready.
    std::memset(sdl_ring.bytes(), silence_byte, sdl_ring.size);
    sdl_cursor.store(0);
    SDL_AudioSpec have{};
    // The final 0 allows no change of format: SDL converts if the hardware differs, and the
    // callback keeps getting the layout of the ring.
    ring_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (ring_device == 0) {
        *error = SDL_GetError();
        sdl_ring.Free();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void SdlRingClose() {
    // The device goes first, since closing it ends the callback that reads the ring freed below.
    if (ring_device) SDL_CloseAudioDevice(ring_device);
    ring_device = 0;
    sdl_ring.Free();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint8_t* SdlRingLock() {
    // Holds off the callback until the unlock, so a long hold can starve the device.
    SDL_LockAudioDevice(ring_device);
    return sdl_ring.bytes();
}

void SdlRingUnlock() { SDL_UnlockAudioDevice(ring_device); }
uint32_t SdlRingCursor() { return sdl_cursor.load(std::memory_order_acquire); }
void SdlRingPlay() { SDL_PauseAudioDevice(ring_device, 0); }
void SdlRingStop() { SDL_PauseAudioDevice(ring_device, 1); }
bool SdlRingPlaying() { return SDL_GetAudioDeviceStatus(ring_device) == SDL_AUDIO_PLAYING; }

// ---------------------------------------------------------------------------------------------
// Memory ring.

Ring memory_ring;
uint32_t memory_cursor;
bool memory_playing;

bool MemoryOpen(const sound_device_format_t& format, int bytes, const char**) {
    memory_ring.Allocate(bytes);
    std::memset(memory_ring.bytes(), format.bits == 8 ? 0x80 : 0, memory_ring.size);
    memory_cursor = 0;
    memory_playing = false;
    return true;
}

void MemoryClose() {
    memory_ring.Free();
    memory_playing = false;
}

uint8_t* MemoryLock() { return memory_ring.bytes(); }
void MemoryUnlock() {}
// Reduced on reading because the setter stores any value; a closed ring has size 0 and reports 0.
uint32_t MemoryCursor() { return memory_ring.size ? memory_cursor % memory_ring.size : 0; }
void MemoryPlay() { memory_playing = true; }
void MemoryStop() { memory_playing = false; }
bool MemoryPlaying() { return memory_playing; }

// ---------------------------------------------------------------------------------------------
// Queue.

SDL_AudioDeviceID queue_device;

} // namespace

const sound_ring_driver_t sound_ring_sdl = {"sdl",         SdlRingOpen, SdlRingClose, SdlRingLock,   SdlRingUnlock,
                                            SdlRingCursor, SdlRingPlay, SdlRingStop,  SdlRingPlaying};
const sound_ring_driver_t sound_ring_memory = {"memory",     MemoryOpen, MemoryClose, MemoryLock,   MemoryUnlock,
                                               MemoryCursor, MemoryPlay, MemoryStop,  MemoryPlaying};

void SoundRing_SetMemoryCursor(uint32_t cursor) { memory_cursor = cursor; }
uint8_t* SoundRing_MemoryBytes() { return memory_ring.bytes(); }
int SoundRing_MemorySize() { return static_cast<int>(memory_ring.size); }

bool SoundQueue_Open(const sound_device_format_t& format, const char** error) {
    if (!StartAudio(error)) return false;
    SDL_AudioSpec want = Spec(format);
    SDL_AudioSpec have{};
    // With the callback left null, SDL opens the device in queue mode, which SDL_QueueAudio needs.
    queue_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (queue_device == 0) {
        *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused.
    SDL_PauseAudioDevice(queue_device, 0);
    return true;
}

bool SoundQueue_Write(const uint8_t* block, int bytes) {
    // SDL copies the block, so the caller may reuse its buffer at once.
    return queue_device && SDL_QueueAudio(queue_device, block, static_cast<Uint32>(bytes)) == 0;
}

// Counts what SDL has yet to hand to the device, not sound the hardware already holds.
uint32_t SoundQueue_QueuedBytes() { return queue_device ? SDL_GetQueuedAudioSize(queue_device) : 0; }

void SoundQueue_Clear() {
    if (queue_device) SDL_ClearQueuedAudio(queue_device);
}

void SoundQueue_Close() {
    // Without this test a second close would drop a reference on the audio subsystem that this
    // driver does not hold.
    if (!queue_device) return;
    SDL_CloseAudioDevice(queue_device);
    queue_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
