// WAD2 files: "WAD2", lump count, directory offset; the lumps' data; then 32-byte directory
// entries (offset, size on disk, size in memory, type, compression, 2 pad bytes, 16-byte name).
#pragma once

#include <string>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/picture.h"

namespace tool {

constexpr uint8_t WAD_TYPE_PICTURE = 'B';
constexpr uint8_t WAD_TYPE_RAW = 'D';
constexpr size_t WAD_NAME_MAX = 16;

struct WadLump {
    std::string name; // 1 to 16 characters, stored as given
    uint8_t type = WAD_TYPE_RAW;
    Bytes data;
};

// A picture lump: width, height, texels.
WadLump PictureLump(const std::string& name, const Picture& picture);
// Lump data starts on 4-byte boundaries unless `unaligned`, which puts one byte before each.
// A bad or repeated name throws std::invalid_argument.
Bytes BuildWad(const std::vector<WadLump>& lumps, bool unaligned = false);
// Reads a WAD2 back (names as stored, without zero padding); a damaged one throws.
std::vector<WadLump> ReadWad(const Bytes& wad);

} // namespace tool
