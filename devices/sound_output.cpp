/*
 * Opens one of two 16-bit stereo outputs and tells the mixer, through the description shm points
 * at, how large the ring is and where playback stands in it. A looping ring device is written
 * under a lock, while the block queue is fed 1024-byte pieces of a static buffer. SNDDMA_Start
 * must succeed first; after that the mixer reads SNDDMA_Position, paints ahead of it, and calls
 * SNDDMA_SubmitBlocks, which does work only for the queue. The two active flags decide which path
 * each call takes, and SNDDMA_Close clears both.
 */
#include "devices/sound_output.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "devices/sound.h"
#include "platform/sound_device.h"

int direct_output_active;
int wave_output_active;
int direct_output_chosen;
int wave_output_chosen;
int first_output_start = 1;
int sound_block_count;
uint32_t wave_blocks_sent;
uint32_t wave_blocks_done;
const sound_ring_driver_t* sound_ring_driver = &sound_ring_sdl;

namespace {

// Turns bytes into samples: 16 / 8 - 1 = 1, so 1024 bytes become 512 samples.
constexpr int POSITION_SHIFT = SOUND_OUTPUT_BITS / 8 - 1;

// The layer's own description, which shm points at while a device is in use.
sound_output_t output;
uint32_t ring_start_cursor;
const sound_ring_driver_t* open_ring; // the driver the ring device was opened with

// The queue's blocks: the mixer paints here and whole blocks are handed to the device. Static,
// so the mixer never writes freed memory after a failed write closed the output.
alignas(16) int16_t wave_storage[WAVE_BUFFER_BYTES / 2];
uint8_t* WaveBuffer() { return reinterpret_cast<uint8_t*>(wave_storage); }

sound_device_format_t RequestedFormat() { return {SOUND_OUTPUT_RATE, SOUND_OUTPUT_CHANNELS, SOUND_OUTPUT_BITS}; }

// Runs before the device is opened, so shm is set even when the open then fails; device_alive is
// raised only after a successful open.
void DescribeRequestedFormat() {
    shm = &output;
    output.channels = SOUND_OUTPUT_CHANNELS;
    output.samplebits = SOUND_OUTPUT_BITS;
    output.speed = SOUND_OUTPUT_RATE;
}

// 0 success, 1 failure (2, hardware taken, cannot happen on this platform).
int SNDDMA_InitDirect() {
    DescribeRequestedFormat();
    const char* error = "";
    if (!sound_ring_driver->open(RequestedFormat(), DIRECT_BUFFER_BYTES, &error)) {
        Console_Print("DirectSound create failed\n");
        Console_DevPrint("%s\n", error);
        return 1;
    }
    open_ring = sound_ring_driver;

    // These arguments change only the messages; the format requested above is the same either way.
    bool format_set = false;
    if (!COM_FindArg("-snoforceformat")) {
        format_set = true;
        if (first_output_start) Console_Print("Set primary sound buffer format: yes\n");
    }
    if (format_set && COM_FindArg("-primarysound")) {
        Console_Print("Using primary sound buffer\n");
    } else if (first_output_start) {
        Console_Print("Using secondary sound buffer\n");
    }

    open_ring->play();
    if (first_output_start) {
        Console_Print("   %d channel(s)\n   %d bits/sample\n   %d bytes/sec\n", output.channels, output.samplebits,
                      output.speed);
    }

    uint8_t* ring = open_ring->lock();
    std::memset(ring, 0, DIRECT_BUFFER_BYTES);
    open_ring->unlock();
    open_ring->stop();
    // Read between stop and play, this cursor becomes the zero point that SNDDMA_Position
    // subtracts.
    ring_start_cursor = open_ring->play_cursor();
    open_ring->play();

    output.device_alive = 1;
    output.split = 0;
    output.samples = DIRECT_BUFFER_BYTES / (output.samplebits / 8);
    output.samplepos = 0;
    output.submission_chunk = 1;
    output.buffer = nullptr;
    direct_output_active = 1;
    return 0;
}

bool SNDDMA_InitWaveOut() {
    wave_blocks_sent = wave_blocks_done = 0;
    DescribeRequestedFormat();
    const char* error = "";
    if (!SoundQueue_Open(RequestedFormat(), &error)) {
        Console_Print("waveOutOpen failed\n");
        Console_DevPrint("%s\n", error);
        return false;
    }
    std::memset(wave_storage, 0, sizeof(wave_storage));
    output.device_alive = 1;
    output.split = 0;
    output.samples = WAVE_BUFFER_BYTES / 2;
    output.samplepos = 0;
    output.submission_chunk = 1;
    output.buffer = WaveBuffer();
    wave_output_active = 1;
    return true;
}

} // namespace

// The first start tries the ring, then the queue. Later starts reopen only the output whose chosen
// flag is set, so if both failed the first time, later calls open nothing and return false.
bool SNDDMA_Start() {
    bool ring_forbidden = COM_FindArg("-wavonly") != 0;
    direct_output_active = 0;
    wave_output_active = 0;

    if (!ring_forbidden && (first_output_start || direct_output_chosen)) {
        if (SNDDMA_InitDirect() == 0) {
            direct_output_chosen = 1;
            if (first_output_start) Console_Print("DirectSound initialized\n");
        } else {
            direct_output_chosen = 0;
            Console_Print("DirectSound failed to init\n");
        }
    }

    if (!direct_output_active && (first_output_start || wave_output_chosen)) {
        wave_output_chosen = SNDDMA_InitWaveOut() ? 1 : 0;
        if (!wave_output_chosen) {
            Console_Print("Wave sound failed to init\n");
        } else if (first_output_start) {
            Console_Print("Wave sound initialized\n");
        }
    }

    first_output_start = 0;
    return direct_output_active || wave_output_active;
}

int SNDDMA_Position() {
    uint32_t bytes;
    if (direct_output_active) {
        // Adding the ring size before subtracting keeps the distance right after the cursor wraps:
        // start 60000 and cursor 1000 give 6536 bytes, which is sample 3268.
        bytes = (open_ring->play_cursor() + DIRECT_BUFFER_BYTES - ring_start_cursor) % DIRECT_BUFFER_BYTES;
    } else if (wave_output_active) {
        // The queue's position counts blocks handed over, not blocks heard. After 70 blocks, 71680
        // bytes are 35840 samples, which is 3072 modulo 32768.
        bytes = wave_blocks_sent * WAVE_BLOCK_SIZE;
    } else {
        return 0;
    }
    return static_cast<int>((bytes >> POSITION_SHIFT) % static_cast<uint32_t>(output.samples));
}

void SNDDMA_SubmitBlocks() {
    if (!wave_output_active) return;

    // A block is done once the device has taken it from the queue.
    uint32_t queued = (SoundQueue_QueuedBytes() + WAVE_BLOCK_SIZE - 1) / WAVE_BLOCK_SIZE;
    // Rounding up keeps a partly taken block in flight. With 10 sent, 6 done and 2100 bytes
    // queued, 3 blocks remain and the limit is 7. The signed difference below stays correct when
    // the counters wrap.
    uint32_t done_limit = wave_blocks_sent - queued;
    for (;;) {
        if (wave_blocks_done == wave_blocks_sent) {
            Console_DevPrint("Sound overrun\n");
            break;
        }
        if (static_cast<int32_t>(done_limit - wave_blocks_done) <= 0) break;
        wave_blocks_done++;
    }

    // The shift halves the count, so writing goes on until 8 blocks are in flight: from 15 sent
    // and 7 done, 8 >> 1 is 4 and the loop ends.
    while (((wave_blocks_sent - wave_blocks_done) >> POSITION_SHIFT) < WAVE_BLOCKS_AHEAD) {
        const uint8_t* block = WaveBuffer() + (wave_blocks_sent % WAVE_BLOCKS) * WAVE_BLOCK_SIZE;
        wave_blocks_sent++;
        if (!SoundQueue_Write(block, WAVE_BLOCK_SIZE)) {
            Console_Print("Failed to write block to device\n");
            SNDDMA_Close();
            return;
        }
    }
}

// Can be called again when already closed. The chosen flags stay as they are, so the next start
// returns to the same output.
void SNDDMA_Close() {
    if (open_ring) {
        open_ring->stop();
        open_ring->close();
        open_ring = nullptr;
    }
    if (wave_output_active) {
        SoundQueue_Clear();
        SoundQueue_Close();
    }
    output.buffer = nullptr;
    output.device_alive = 0;
    direct_output_active = 0;
    wave_output_active = 0;
}

void SNDDMA_Block() {
    if (!wave_output_active) return;
    // Blocks nest: only the step from 0 to 1 empties the queue, and each further block needs its
    // own unblock.
    if (++sound_block_count == 1) SoundQueue_Clear();
}

void SNDDMA_Unblock() {
    if (!wave_output_active) return;
    // A stray unblock must not leave a debt that makes the next block fail to stop the device.
    if (sound_block_count > 0) sound_block_count--;
}

uint8_t* SNDDMA_LockRing() { return direct_output_active && open_ring ? open_ring->lock() : nullptr; }

void SNDDMA_UnlockRing() {
    if (open_ring) open_ring->unlock();
}

void SNDDMA_EnsurePlaying() {
    if (direct_output_active && open_ring && !open_ring->playing()) open_ring->play();
}
