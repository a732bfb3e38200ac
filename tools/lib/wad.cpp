/*
 * Packs named lumps into a WAD2 buffer and takes such a buffer apart again. BuildWad writes the
 * header with a blank directory offset, then the data while noting where each lump lands, and last
 * the directory, whose position is patched into the header. ReadWad goes from header to directory
 * to data and checks each range before it copies.
 */
#include "tools/lib/wad.h"

#include <set>
#include <stdexcept>

namespace tool {

WadLump PictureLump(const std::string& name, const Picture& picture) {
    return {name, WAD_TYPE_PICTURE, BuildLmp(picture)};
}

Bytes BuildWad(const std::vector<WadLump>& lumps, bool unaligned) {
    std::set<std::string> seen;
    Bytes out;
    PutTag(out, "WAD2");
    PutLE32(out, static_cast<uint32_t>(lumps.size()));
    PutLE32(out, 0); // directory offset, set below
    std::vector<uint32_t> offsets;
    for (const WadLump& lump : lumps) {
        if (lump.name.empty() || lump.name.size() > WAD_NAME_MAX) {
            throw std::invalid_argument("lump name must be 1 to 16 characters: " + lump.name);
        }
        if (!seen.insert(lump.name).second) throw std::invalid_argument("lump given twice: " + lump.name);
        // With a 5-byte first lump, aligned data starts at 12 and the second lump at 20;
        // unaligned, they start at 13 and 19.
        if (unaligned) {
            out.push_back(0);
        } else {
            while (out.size() % 4) out.push_back(0);
        }
        offsets.push_back(static_cast<uint32_t>(out.size()));
        PutBytes(out, lump.data);
    }
    while (out.size() % 4) out.push_back(0);
    SetLE32(out, 8, static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < lumps.size(); i++) {
        const WadLump& lump = lumps[i];
        PutLE32(out, offsets[i]);
        PutLE32(out, static_cast<uint32_t>(lump.data.size())); // on disk
        PutLE32(out, static_cast<uint32_t>(lump.data.size())); // in memory (no compression)
        PutByte(out, lump.type);
        PutByte(out, 0); // compression
        PutLE16(out, 0);
        PutName(out, lump.name, 16);
    }
    return out;
}

std::vector<WadLump> ReadWad(const Bytes& wad) {
    if (wad.size() < 12 || wad[0] != 'W' || wad[1] != 'A' || wad[2] != 'D' || wad[3] != '2') {
        throw std::runtime_error("not a WAD2 file");
    }
    // Held in 64 bits so that the sums in the range checks below cannot wrap and let a huge offset
    // pass.
    int64_t count = GetLE32(&wad[4]);
    int64_t directory = GetLE32(&wad[8]);
    auto size = static_cast<int64_t>(wad.size());
    if (count < 0 || directory < 0 || directory + count * 32 > size) throw std::runtime_error("directory outside the file");
    std::vector<WadLump> lumps;
    for (int64_t i = 0; i < count; i++) {
        const uint8_t* e = &wad[static_cast<size_t>(directory + 32 * i)];
        int64_t offset = GetLE32(e);
        int64_t length = GetLE32(e + 4);
        std::string name;
        // A 16-character name fills its field with no zero after it, so the loop must stop on the
        // length too.
        for (int k = 0; k < 16 && e[16 + k]; k++) name += static_cast<char>(e[16 + k]);
        if (offset < 0 || length < 0 || offset + length > size) throw std::runtime_error("lump " + name + " outside the file");
        lumps.push_back({name, e[12], Bytes(wad.begin() + offset, wad.begin() + offset + length)});
    }
    return lumps;
}

} // namespace tool
