/*
 * Writes named blobs into one pack and reads them back. BuildPack lays down the data first,
 * remembering each offset, and then the directory; ReadPack goes from the header to the directory
 * and copies each entry out.
 */
#include "tools/lib/pack.h"

#include <set>
#include <stdexcept>

namespace tool {

Bytes BuildPack(const std::vector<PackEntry>& entries) {
    std::set<std::string> seen;
    Bytes out;
    PutTag(out, "PACK");
    PutLE32(out, 0); // directory offset, set below
    PutLE32(out, static_cast<uint32_t>(entries.size() * 64));
    std::vector<uint32_t> offsets;
    for (const PackEntry& e : entries) {
        if (e.name.empty() || e.name.size() > PACK_NAME_MAX) {
            throw std::invalid_argument("pack entry name must be 1 to 55 characters: " + e.name);
        }
        if (!seen.insert(e.name).second) throw std::invalid_argument("pack entry given twice: " + e.name);
        offsets.push_back(static_cast<uint32_t>(out.size()));
        PutBytes(out, e.data);
    }
    // The directory's place is known only now. One entry of 5 bytes has its data at 12 and the
    // directory at 17, in a file of 81 bytes.
    SetLE32(out, 4, static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        PutName(out, entries[i].name, 56);
        PutLE32(out, offsets[i]);
        PutLE32(out, static_cast<uint32_t>(entries[i].data.size()));
    }
    return out;
}

std::vector<PackEntry> ReadPack(const Bytes& pack) {
    if (pack.size() < 12 || pack[0] != 'P' || pack[1] != 'A' || pack[2] != 'C' || pack[3] != 'K') {
        throw std::runtime_error("not a pack file");
    }
    // Offsets and lengths are widened to 64 bits so that their sums below cannot overflow.
    int64_t offset = GetLE32(&pack[4]);
    int64_t length = GetLE32(&pack[8]);
    auto size = static_cast<int64_t>(pack.size());
    if (offset < 0 || length < 0 || offset + length > size) throw std::runtime_error("directory outside the file");
    std::vector<PackEntry> entries;
    for (int64_t at = offset; at + 64 <= offset + length; at += 64) {
        const uint8_t* e = &pack[static_cast<size_t>(at)];
        std::string name;
        // The name ends at the first zero or after 56 bytes, so an unterminated one does not run
        // into the offset.
        for (int i = 0; i < 56 && e[i]; i++) name += static_cast<char>(e[i]);
        int64_t data_offset = GetLE32(e + 56);
        int64_t data_length = GetLE32(e + 60);
        if (data_offset < 0 || data_length < 0 || data_offset + data_length > size) {
            throw std::runtime_error("entry " + name + " outside the file");
        }
        entries.push_back({name, Bytes(pack.begin() + data_offset, pack.begin() + data_offset + data_length)});
    }
    return entries;
}

} // namespace tool
