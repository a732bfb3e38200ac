// Sound devices on SDL2 audio, as the output layer drives them: a ring driver (one device
// playing a looping byte ring from its callback, written ahead of its read cursor), a queue
// driver (blocks handed over one at a time) and an in-memory ring whose read cursor tests set.
#pragma once

#include <cstdint>

struct sound_device_format_t {
    int rate;
    int channels;
    int bits; // 8 or 16
};

struct sound_ring_driver_t {
    const char* name;
    // Opens the device on a ring of `bytes` bytes (a multiple of the frame size), stopped and
    // zero-filled; false with the reason in *error.
    bool (*open)(const sound_device_format_t& format, int bytes, const char** error);
    void (*close)();
    // The ring, held from the device's reader until unlock.
    uint8_t* (*lock)();
    void (*unlock)();
    // The byte the device reads next, 0 .. bytes - 1.
    uint32_t (*play_cursor)();
    void (*play)();
    void (*stop)();
    bool (*playing)();
};

extern const sound_ring_driver_t sound_ring_sdl;
extern const sound_ring_driver_t sound_ring_memory;

// The memory ring's read cursor (taken modulo its size) and its bytes, for tests.
void SoundRing_SetMemoryCursor(uint32_t cursor);
uint8_t* SoundRing_MemoryBytes();
int SoundRing_MemorySize();

// The queue driver: playing from the moment it opens.
bool SoundQueue_Open(const sound_device_format_t& format, const char** error);
bool SoundQueue_Write(const uint8_t* block, int bytes);
uint32_t SoundQueue_QueuedBytes();
void SoundQueue_Clear();
void SoundQueue_Close();
