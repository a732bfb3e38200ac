/*
 * Turns a Sound into a complete RIFF file in memory. BuildWav rejects unsupported formats first,
 * converts the samples, then assembles the chunks in a separate body, so that their total size is
 * known when the RIFF header is written. The loop chunks follow the samples and are written only
 * for a sound that loops.
 */
#include "tools/lib/wav.h"

#include <stdexcept>

namespace tool {

Bytes BuildWav(const Sound& sound) {
    if (sound.bits != 8 && sound.bits != 16) throw std::invalid_argument("WAV samples are 8 or 16 bits");
    if (sound.rate <= 0) throw std::invalid_argument("WAV rate must be positive");
    if (sound.channels != 1 && sound.channels != 2) throw std::invalid_argument("WAV sounds are mono or stereo");
    if (sound.samples.size() % static_cast<size_t>(sound.channels))
        throw std::invalid_argument("WAV stereo samples come in pairs");
    int width = sound.bits / 8;
    Bytes data;
    for (int16_t s : sound.samples) {
        if (width == 2) {
            PutLE16(data, static_cast<uint16_t>(s));
        } else {
            // Signed 16-bit to unsigned 8-bit: -32768 becomes 0, 0 becomes 128 and 32767 becomes
            // 255.
            data.push_back(static_cast<uint8_t>((s >> 8) + 128));
        }
    }

    Bytes body;
    PutTag(body, "WAVE");
    PutTag(body, "fmt ");
    PutLE32(body, 16);
    PutLE16(body, 1); // PCM
    PutLE16(body, static_cast<uint16_t>(sound.channels));
    PutLE32(body, static_cast<uint32_t>(sound.rate));
    // 16-bit stereo at 11025 gives 11025 * 2 * 2 = 44100 bytes per second, in blocks of 4.
    PutLE32(body, static_cast<uint32_t>(sound.rate * width * sound.channels)); // bytes per second
    PutLE16(body, static_cast<uint16_t>(width * sound.channels));              // block alignment
    PutLE16(body, static_cast<uint16_t>(sound.bits));

    PutTag(body, "data");
    PutLE32(body, static_cast<uint32_t>(data.size()));
    PutBytes(body, data);
    // RIFF chunks start on even offsets; the pad byte is left out of the chunk size written above.
    if (data.size() % 2) body.push_back(0);

    if (sound.loop_start >= 0) {
        PutTag(body, "cue ");
        // 4 bytes for the count and 24 for the one point.
        PutLE32(body, 28);
        PutLE32(body, 1);                                        // points
        PutLE32(body, 1);                                        // point id
        PutLE32(body, static_cast<uint32_t>(sound.loop_start));  // play order position
        PutTag(body, "data");                                    // chunk holding the point
        PutLE32(body, 0);                                        // chunk start
        PutLE32(body, 0);                                        // block start
        PutLE32(body, static_cast<uint32_t>(sound.loop_start));  // sample offset
        if (sound.loop_length > 0) {
            PutTag(body, "LIST");
            // 4 bytes for "adtl", 8 for the ltxt tag and size, 20 for its content.
            PutLE32(body, 32);
            PutTag(body, "adtl");
            PutTag(body, "ltxt");
            PutLE32(body, 20);
            PutLE32(body, 1);                                        // point id
            PutLE32(body, static_cast<uint32_t>(sound.loop_length)); // sample length
            PutTag(body, "mark");                                    // purpose
            PutLE16(body, 0);                                        // country
            PutLE16(body, 0);                                        // language
            PutLE16(body, 0);                                        // dialect
            PutLE16(body, 0);                                        // code page
        }
    }

    Bytes out;
    PutTag(out, "RIFF");
    // Counts from "WAVE" on, without the 8 bytes of tag and size before it.
    PutLE32(out, static_cast<uint32_t>(body.size()));
    PutBytes(out, body);
    return out;
}

} // namespace tool
