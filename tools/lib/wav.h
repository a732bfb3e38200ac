// RIFF/WAVE sounds: "fmt " (PCM tag 1, mono or stereo, 8 or 16 bits), "data" and, for a loop, "cue " with
// one point (its sample offset 32 bytes into the chunk) and optionally "LIST"/"adtl" with an
// "ltxt" whose purpose "mark" (bytes 28-31 of the chunk) carries the loop length at byte 24.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/bytes.h"

namespace tool {

struct Sound {
    int rate = 11025;
    int bits = 16;                // 8 (unsigned samples) or 16 (signed)
    int channels = 1;             // 1, or 2 with the samples interleaved left, right
    std::vector<int16_t> samples; // 16-bit values; 8-bit files keep value / 256 + 128
    int loop_start = -1;          // -1: no loop; in sample frames
    int loop_length = 0;          // 0: loops to the end (no "mark" list)
};

Bytes BuildWav(const Sound& sound);

} // namespace tool
