/*
 * Loads a WAD2 archive into hunk memory and finds its lumps by name. The file is checked in full
 * while still in temporary memory, then copied to a permanent block with a table of its entries in
 * host form. Lookups search that table and return pointers into the block, so W_LoadWadFile must
 * run first. A later load replaces the shared base and table, and lookups then see only the newest
 * archive. A damaged file or an unknown name ends the program through Sys_FatalError.
 */
#include "core/wad.h"

#include <cstring>

#include "core/byte_reader.h"
#include "core/filesys.h"
#include "core/sys/sys.h"
#include "core/zone.h"

namespace {
// Lump positions are offsets from here, including those of the aligned copies placed behind the
// file image.
uint8_t* wad_base;
int wad_numlumps;
wad_lumpinfo_t* wad_lumps;

std::string Damaged(const char* path) { return std::string("Wad file ") + path + " is damaged\n"; }

// The name field may fill all its bytes without a zero, so it is copied and terminated before it
// joins the message.
std::string DamagedLump(const char* path, const uint8_t* raw_name) {
    char name[WAD_NAME_SIZE + 1];
    std::memcpy(name, raw_name, WAD_NAME_SIZE);
    name[WAD_NAME_SIZE] = 0;
    return std::string("Wad file ") + path + " is damaged: lump " + name + "\n";
}

// Gives 8 for both 5 and 8; 64-bit arithmetic keeps sizes near the int limit from overflowing.
int64_t RoundUp4(int64_t n) { return (n + 3) & ~int64_t{3}; }
} // namespace

// Returns an empty string for a usable file, otherwise the error message. W_LoadWadFile relies on
// these checks and reads entries and picture headers without testing their bounds again.
std::string W_CheckWadFile(const char* path, std::span<const uint8_t> file) {
    if (file.size() < 4 || std::memcmp(file.data(), "WAD2", 4) != 0) {
        return std::string("Wad file ") + path + " doesn't have WAD2 id\n";
    }
    auto size = static_cast<int64_t>(file.size());
    if (size < WAD_HEADER_SIZE) return Damaged(path);
    byte_reader_t header(file, 4);
    int32_t count = header.I32();
    int32_t directory = header.I32();
    // The sum is done in 64 bits, since a large count times the entry size could wrap in 32 bits
    // and appear to fit.
    if (count < 0 || directory < 0 || directory + int64_t{count} * WAD_DISK_ENTRY_SIZE > size) return Damaged(path);

    for (int32_t i = 0; i < count; i++) {
        const uint8_t* entry = file.data() + directory + static_cast<int64_t>(i) * WAD_DISK_ENTRY_SIZE;
        byte_reader_t fields(entry, WAD_DISK_ENTRY_SIZE);
        int32_t filepos = fields.I32();
        int32_t disksize = fields.I32();
        if (filepos < 0 || disksize < 0 || int64_t{filepos} + disksize > size) return DamagedLump(path, entry + 16);
        if (entry[12] != WAD_TYPE_PICTURE) continue;
        // The width and height are read next, so the lump must at least hold a picture header.
        if (disksize < PIC_HEADER_SIZE) return DamagedLump(path, entry + 16);
        byte_reader_t picture(file, static_cast<size_t>(filepos));
        int32_t width = picture.I32();
        int32_t height = picture.I32();
        // The pixels must fit in the lump behind the header: a 320 by 200 picture needs 64000
        // bytes beyond it.
        if (width < 0 || height < 0 || width > WAD_MAX_PICTURE_SIDE || height > WAD_MAX_PICTURE_SIDE ||
            PIC_HEADER_SIZE + int64_t{width} * height > disksize) {
            return DamagedLump(path, entry + 16);
        }
    }
    return {};
}

// Fills exactly WAD_NAME_SIZE bytes, padding with zeros, so names can be compared with memcmp.
// "Menu" becomes "menu" and 12 zeros; a 16-character name has no terminator.
void W_LowerCaseName(const char* name, char* out) {
    int i = 0;
    for (; i < WAD_NAME_SIZE && name[i]; i++) {
        char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    for (; i < WAD_NAME_SIZE; i++) out[i] = 0;
}

void W_SwapPicHeader(pic_header_t* picture) {
    auto* bytes = reinterpret_cast<uint8_t*>(picture);
    byte_reader_t in(bytes, PIC_HEADER_SIZE);
    // Braced initialisers run left to right, so the width is read before the height, and both are
    // read before the bytes are overwritten.
    int32_t size[2] = {in.I32(), in.I32()};
    std::memcpy(bytes, size, sizeof(size));
}

void W_LoadWadFile(const char* path) {
    unsigned char* file = COM_LoadToTempHunk(path);
    if (!file) Sys_FatalError("W_LoadWadFile: couldn't load %s", path);
    int size = com_filesize;
    std::string error = W_CheckWadFile(path, std::span<const uint8_t>(file, static_cast<size_t>(size)));
    // The message goes through "%s" because a path or lump name may contain percent signs.
    if (!error.empty()) Sys_FatalError("%s", error.c_str());

    byte_reader_t header(file, static_cast<size_t>(size));
    header.Seek(4);
    int32_t count = header.I32();
    int32_t directory = header.I32();

    // Lumps whose data is not 4-aligned get an aligned copy behind the file, so that picture
    // headers can be read in place by every drawer.
    int64_t total = RoundUp4(size);
    // This pass only adds up the space and must use the same rule as the copying loop below. A
    // 1001-byte file takes 1004; a 10-byte lump at offset 14 adds 12, making 1016.
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* entry = file + directory + static_cast<int64_t>(i) * WAD_DISK_ENTRY_SIZE;
        byte_reader_t fields(entry, WAD_DISK_ENTRY_SIZE);
        int32_t filepos = fields.I32();
        int32_t disksize = fields.I32();
        if (filepos % 4 != 0) total += RoundUp4(disksize);
        if (total > 0x7FFFFFF0) Sys_FatalError("%s", Damaged(path).c_str());
    }
    // Names the allocation after the bare file name: "gfx/menu.wad" gives "menu". Without a slash,
    // npos + 1 wraps to 0 and the whole path is kept.
    std::string base_name = path;
    base_name = base_name.substr(base_name.find_last_of('/') + 1);
    base_name = base_name.substr(0, base_name.find('.'));
    wad_base = static_cast<uint8_t*>(Hunk_Alloc(static_cast<int>(total), base_name.c_str()));
    std::memcpy(wad_base, file, static_cast<size_t>(size));
    Hunk_GetHighUsed(); // releases the temporary load

    int64_t table_size = int64_t{count} * static_cast<int64_t>(sizeof(wad_lumpinfo_t));
    if (table_size > 0x7FFFFFF0) Sys_FatalError("%s", Damaged(path).c_str());
    wad_numlumps = count;
    wad_lumps = static_cast<wad_lumpinfo_t*>(Hunk_Alloc(static_cast<int>(table_size), "wadlumps"));
    // Aligned copies start at the rounded file end and advance by the amounts counted above, so
    // they stay within the allocated total.
    int64_t tail = RoundUp4(size);
    for (int32_t i = 0; i < count; i++) {
        // Entries are now read from the permanent copy, as the temporary load has been released.
        const uint8_t* entry = wad_base + directory + static_cast<int64_t>(i) * WAD_DISK_ENTRY_SIZE;
        wad_lumpinfo_t& lump = wad_lumps[i];
        byte_reader_t fields(entry, WAD_DISK_ENTRY_SIZE);
        lump.filepos = fields.I32();
        lump.disksize = fields.I32();
        lump.size = fields.I32();
        lump.type = entry[12];
        lump.compression = entry[13];
        char raw_name[WAD_NAME_SIZE];
        std::memcpy(raw_name, entry + 16, WAD_NAME_SIZE);
        // The raw field need not be terminated; lowering stops at 16 either way.
        W_LowerCaseName(raw_name, lump.name);
        if (lump.filepos % 4 != 0) {
            std::memcpy(wad_base + tail, wad_base + lump.filepos, static_cast<size_t>(lump.disksize));
            lump.filepos = static_cast<int32_t>(tail);
            tail += RoundUp4(lump.disksize);
        }
        // Done after any move, so the header converted is the aligned one that lookups will
        // return.
        if (lump.type == WAD_TYPE_PICTURE) W_SwapPicHeader(reinterpret_cast<pic_header_t*>(wad_base + lump.filepos));
    }
}

// Ignores ASCII case and never returns null. If two lumps share a name, the first in the directory
// wins.
wad_lumpinfo_t* W_GetLumpinfo(const char* name) {
    // A longer name would match a lump on its first 16 characters.
    if (std::strlen(name) <= WAD_NAME_SIZE) {
        char clean[WAD_NAME_SIZE];
        W_LowerCaseName(name, clean);
        for (int i = 0; i < wad_numlumps; i++) {
            if (std::memcmp(wad_lumps[i].name, clean, WAD_NAME_SIZE) == 0) return &wad_lumps[i];
        }
    }
    Sys_FatalError("W_GetLumpinfo: %s not found", name);
}

// Points into the loaded block rather than to a copy, so writes through it change what later
// lookups see.
void* W_GetLumpData(const char* name) { return wad_base + W_GetLumpinfo(name)->filepos; }
