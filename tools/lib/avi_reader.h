// Reads and checks AVI files: the RIFF layout, the main and stream headers and formats, the
// 'movi' chunks and the 'idx1' index against the place of every chunk, the counts the headers
// give against what the file holds, and the size of every uncompressed frame. Written from the
// file layout alone, for tests and avidump; it shares nothing with the engine's writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tool {

struct AviBitmapFormat {
    int32_t width = 0;
    int32_t height = 0; // positive: bottom row first
    uint16_t planes = 0;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t image_size = 0;
};

struct AviWaveFormat {
    uint16_t tag = 0; // 1 PCM, 0x55 MP3
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    uint16_t extra_size = 0;
    // MP3's extra fields, when the tag is 0x55 and they are there.
    uint16_t mp3_id = 0;
    uint32_t mp3_flags = 0;
    uint16_t mp3_block_size = 0;
    uint16_t mp3_frames_per_block = 0;
    uint16_t mp3_codec_delay = 0;
};

struct AviStream {
    std::string type; // "vids", "auds", ...
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggested_buffer = 0;
    uint32_t quality = 0;
    uint32_t sample_size = 0;
    int16_t frame[4] = {}; // left, top, right, bottom
    std::vector<uint8_t> format; // the whole 'strf' block
    AviBitmapFormat bitmap;      // for "vids"
    AviWaveFormat wave;          // for "auds"
    // From the chunks.
    int64_t chunk_count = 0;
    int64_t byte_count = 0;
};

struct AviChunk {
    uint32_t code = 0;
    int stream = -1;
    size_t at = 0; // of the chunk's code in the file
    uint32_t size = 0;
};

struct AviIndexEntry {
    uint32_t code = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct AviFile {
    uint32_t microseconds_per_frame = 0;
    uint32_t max_bytes_per_second = 0;
    uint32_t flags = 0;
    uint32_t total_frames = 0;
    uint32_t stream_count = 0;
    uint32_t suggested_buffer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<AviStream> streams;
    std::vector<AviChunk> chunks; // in file order
    std::vector<AviIndexEntry> index;
    bool has_index = false;
    size_t movi_code_at = 0; // of the 'movi' list type
    std::span<const uint8_t> bytes;

    // The chunk's bytes (they point into the file given to ReadAvi).
    std::span<const uint8_t> Data(const AviChunk& chunk) const { return bytes.subspan(chunk.at + 8, chunk.size); }
    // The first stream of the type, or -1.
    int FindStream(const std::string& type) const;
};

// "" when the file is sound and consistent; else what is wrong with it. The file's bytes must
// outlive the result.
std::string ReadAvi(std::span<const uint8_t> bytes, AviFile* out);

// Four-character codes as text, unprintable bytes as '?'.
std::string FourCCText(uint32_t code);

} // namespace tool
