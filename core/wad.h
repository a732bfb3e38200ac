// The WAD2 picture library "gfx.wad": lumps found by name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_DISK_ENTRY_SIZE = 32;
constexpr int WAD_NAME_SIZE = 16;
constexpr int WAD_MAX_PICTURE_SIDE = 4096;
constexpr uint8_t WAD_TYPE_PICTURE = 'B';
constexpr int PIC_HEADER_SIZE = 8;

// A picture: width, height, then width x height palette indices row by row (255 transparent
// where the drawer supports it). The header of 'B' lumps and LMP files.
struct pic_header_t {
    int32_t width;
    int32_t height;
    uint8_t data[]; // width x height bytes
};

// One lump of the loaded file, in host order, its name lower-cased and zero-filled.
struct wad_lumpinfo_t {
    int32_t filepos; // from the start of the loaded data
    int32_t disksize;
    int32_t size;
    uint8_t type;
    uint8_t compression;
    uint8_t pad[2];
    char name[WAD_NAME_SIZE]; // not terminated when 16 long
};

void W_LoadWadFile(const char* path);
// Lower-cases up to 16 characters into the 16-byte `out`, zero-filling after the first zero.
void W_LowerCaseName(const char* name, char* out);
wad_lumpinfo_t* W_GetLumpinfo(const char* name);
void* W_GetLumpData(const char* name);
void W_SwapPicHeader(pic_header_t* picture);

// Checks a whole WAD2 file in memory; returns the error text ("" when sound), which the load
// makes fatal.
std::string W_CheckWadFile(const char* path, std::span<const uint8_t> file);
