// Demo files: a first line (the forced CD track, any text up to a newline), then blocks of an
// int32 length, three float32 view angles and the message bytes, all little-endian.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/lib/bytes.h"

namespace tool {

struct DemoBlock {
    int64_t offset = 0; // of the block's length field in the file
    int32_t length = 0; // as written; the bytes may be fewer when the file was cut
    std::array<float, 3> angles{};
    Bytes bytes;
};

struct DemoFile {
    std::string track_line; // without its newline
    std::vector<DemoBlock> blocks;
    // Set when the blocks stop at one whose length is negative or above `max_length`, or at a
    // block cut short; `bad_offset` and `bad_length` name it.
    bool damaged = false;
    int64_t bad_offset = 0;
    int32_t bad_length = 0;
};

Bytes BuildDemo(const std::string& track_line, const std::vector<DemoBlock>& blocks);
// Reads every block it can; stops at the first damaged one.
DemoFile ReadDemo(const Bytes& file, int32_t max_length = 8000);

} // namespace tool
