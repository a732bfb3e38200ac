// AVI files from arbitrary bytes, as avidump and the tests read them: the walk must never read
// outside the bytes, and a file it accepts must hold what it says: chunks inside the file,
// one index entry each, counts that match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/lib/avi_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tool::AviFile avi;
    std::span<const uint8_t> bytes(data, size);
    if (!tool::ReadAvi(bytes, &avi).empty()) return 0;
    if (avi.has_index && avi.index.size() < avi.chunks.size()) std::abort();
    uint64_t sum = 0;
    for (const tool::AviChunk& chunk : avi.chunks) {
        if (chunk.at + 8 + uint64_t{chunk.size} > size) std::abort();
        if (chunk.stream < 0 || static_cast<size_t>(chunk.stream) >= avi.streams.size()) std::abort();
        for (uint8_t b : avi.Data(chunk)) sum += b;
    }
    for (const tool::AviStream& stream : avi.streams) {
        if (stream.type == "vids" && stream.length != stream.chunk_count) std::abort();
    }
    return static_cast<int>(sum & 0);
}
