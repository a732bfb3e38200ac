// Sound output: the looping ring the mixer paints into and where the device plays in it. The
// ring device is tried first, then the block queue ("-wavonly" goes straight to the queue).
#pragma once

#include <cstdint>

struct sound_ring_driver_t;

constexpr int SOUND_OUTPUT_RATE = 11025;
constexpr int SOUND_OUTPUT_CHANNELS = 2;
constexpr int SOUND_OUTPUT_BITS = 16;
constexpr int DIRECT_BUFFER_BYTES = 65536;
constexpr int WAVE_BLOCKS = 64;
constexpr int WAVE_BLOCK_SIZE = 1024;
constexpr int WAVE_BUFFER_BYTES = WAVE_BLOCKS * WAVE_BLOCK_SIZE;
// Blocks in flight, in 16-bit samples shifted by the position shift (8 blocks).
constexpr uint32_t WAVE_BLOCKS_AHEAD = 4;

extern int direct_output_active;
extern int wave_output_active;
extern int direct_output_chosen;
extern int wave_output_chosen;
extern int first_output_start;
extern int sound_block_count;
extern uint32_t wave_blocks_sent;
extern uint32_t wave_blocks_done;
// The ring device: SDL audio unless a test picks the in-memory ring.
extern const sound_ring_driver_t* sound_ring_driver;

bool SNDDMA_Start();
// The play position in samples (all channels), modulo shm->samples.
int SNDDMA_Position();
void SNDDMA_SubmitBlocks();
void SNDDMA_Close();
// Deactivation stops the block queue; with the ring device both do nothing.
void SNDDMA_Block();
void SNDDMA_Unblock();

// The ring held for one transfer or clear; null when the ring device is not in use.
uint8_t* SNDDMA_LockRing();
void SNDDMA_UnlockRing();
// Mixing ahead's status query: a ring device that stopped plays again.
void SNDDMA_EnsurePlaying();
