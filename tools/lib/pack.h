// Pack files: a 12-byte header ("PACK", directory offset, directory length), the entries' data,
// then the directory of 64-byte entries (56-byte name, offset, length).
#pragma once

#include <string>
#include <vector>

#include "tools/lib/bytes.h"

namespace tool {

constexpr size_t PACK_NAME_MAX = 55;

struct PackEntry {
    std::string name; // '/' separated, at most 55 characters
    Bytes data;
};

// Entries in the given order; a name that is empty, too long or given twice throws
// std::invalid_argument.
Bytes BuildPack(const std::vector<PackEntry>& entries);
// Reads a pack back; a damaged one throws std::runtime_error.
std::vector<PackEntry> ReadPack(const Bytes& pack);

} // namespace tool
