/*
 * Turns demo blocks into file bytes and parses such bytes back with the same layout. The writer
 * stores each length as given, without comparing it with the bytes that follow, so damaged files
 * can be built. The reader moves one offset through the file and returns the blocks before the
 * first damaged one.
 */
#include "tools/lib/demo_file.h"

#include <cstring>

namespace tool {

Bytes BuildDemo(const std::string& track_line, const std::vector<DemoBlock>& blocks) {
    Bytes out;
    PutTag(out, track_line);
    PutByte(out, '\n');
    for (const DemoBlock& block : blocks) {
        PutLE32(out, static_cast<uint32_t>(block.length));
        for (float angle : block.angles) {
            uint32_t bits;
            std::memcpy(&bits, &angle, 4);
            PutLE32(out, bits);
        }
        PutBytes(out, block.bytes);
    }
    return out;
}

DemoFile ReadDemo(const Bytes& file, int32_t max_length) {
    DemoFile demo;
    size_t at = 0;
    while (at < file.size() && file[at] != '\n') demo.track_line += static_cast<char>(file[at++]);
    // Steps over the newline; a file without one is all track line, with no blocks and no damage.
    if (at < file.size()) at++;
    while (at < file.size()) {
        DemoBlock block;
        block.offset = static_cast<int64_t>(at);
        // A tail shorter than the 16-byte block header is reported with length 0.
        if (file.size() - at < 16) {
            demo.damaged = true;
            demo.bad_offset = block.offset;
            demo.bad_length = 0;
            return demo;
        }
        block.length = static_cast<int32_t>(GetLE32(&file[at]));
        for (int i = 0; i < 3; i++) {
            uint32_t bits = GetLE32(&file[at + 4 + 4 * i]);
            std::memcpy(&block.angles[i], &bits, 4);
        }
        at += 16;
        // The offset is already past the header here, so a length equal to the bytes left is still
        // a whole block.
        if (block.length < 0 || block.length > max_length || file.size() - at < static_cast<size_t>(block.length)) {
            demo.damaged = true;
            demo.bad_offset = block.offset;
            demo.bad_length = block.length;
            return demo;
        }
        block.bytes.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + block.length);
        at += static_cast<size_t>(block.length);
        demo.blocks.push_back(std::move(block));
    }
    return demo;
}

} // namespace tool
