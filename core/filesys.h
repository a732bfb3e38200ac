// File system: the search path of game directories and pack files, loading files into any of
// the heap's regions, and writing files into the game directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "core/zone.h"

constexpr int PACK_HEADER_SIZE = 12;
constexpr int PACK_DISK_ENTRY_SIZE = 64;
constexpr int PACK_DISK_NAME_SIZE = 56;   // 55 characters and the terminator
constexpr int PACK_MAX_FILES = 2048;
constexpr int COM_PATH_SIZE = 1024;       // com_gamedir and com_cachedir
constexpr int PALETTE_FILE_SIZE = 768;    // gfx/palette.lmp: 256 RGB triples
constexpr int COLORMAP_FILE_SIZE = 16384; // gfx/colormap.lmp: 64 light rows of 256

// LoadFile's regions.
enum : int {
    COM_LOAD_ZONE = 0,
    COM_LOAD_HUNK = 1,
    COM_LOAD_TEMP_HUNK = 2,
    COM_LOAD_CACHE = 3,
    COM_LOAD_BUFFER = 4,
};

// One directory entry of a mounted pack (low hunk).
struct pack_entry_t {
    char name[64];
    int32_t offset;
    int32_t length;
};

// A mounted pack file; its handle stays open for the run (low hunk).
struct pack_rec_t {
    const char* filename;
    int handle;
    int entry_count;
    pack_entry_t* entries;
};

// One element of the search path: a directory, or a pack when `pack` is set (low hunk).
struct search_path_t {
    const char* directory;
    pack_rec_t* pack;
    search_path_t* next;
};

// The game directory files are written into; the cache directory, empty when none.
extern char com_gamedir[COM_PATH_SIZE];
// The base directory the game directories lie under ("-basedir" or the program's), no trailing
// separator; files shared by every game directory live below it.
extern char com_basedir[COM_PATH_SIZE];
extern char com_cachedir[COM_PATH_SIZE];
// Length of the file most recently found, -1 after a miss.
extern int com_filesize;
// Head of the search path, searched first.
extern search_path_t* com_searchpaths;

void COM_SetupSearchPath();
void COM_PushGameDir(const char* directory);
pack_rec_t* COM_OpenPackFile(const char* path);
int COM_FindFile(const char* name, int* handle, FILE** stream);
int COM_OpenFileHandle(const char* name, int* handle);
int COM_OpenFileStream(const char* name, FILE** stream);
void COM_CloseFileHandle(int handle);
unsigned char* COM_LoadFile(const char* name, int mode, cache_handle_t* cache = nullptr,
                            unsigned char* buffer = nullptr, int buffer_size = 0);
unsigned char* COM_LoadToHunk(const char* name);
unsigned char* COM_LoadToTempHunk(const char* name);
void COM_LoadToCache(const char* name, cache_handle_t* handle);
unsigned char* COM_LoadToBuffer(const char* name, unsigned char* buffer, int size);
// Writes into the game directory; false (with a print) when the name is refused. A failed
// write is fatal.
bool COM_WriteFile(const char* name, const void* data, int length);
// The same for files the engine can do without (caches): false, silently and leaving nothing
// behind, when the name is refused or anything fails; folders are made, and the file appears
// only once it is whole.
bool COM_TryWriteFile(const char* name, const void* data, int length);
// Writing a file in place without losing the old one: the text goes to "<path>.tmp" (a stale one
// is replaced), and only a complete write replaces the file. Open returns null when the temporary
// cannot be created. Commit flushes and closes the stream; on any write error it removes the
// temporary and returns false, leaving the old file as it was.
FILE* COM_OpenReplacement(const char* path);
bool COM_CommitReplacement(FILE* stream, const char* path);
void COM_MakeDirs(const char* path);
void COM_DuplicateFile(const char* source, const char* destination);
// Names that come from outside or from console text: relative, no "..", no ':', no control bytes.
bool COM_PathIsSafe(const char* name);
// The console command "path".
void COM_PrintSearchPath();

// A file the host cannot start without, onto the low hunk: missing is fatal "Couldn't load %s",
// shorter than `needed` bytes fatal "Couldn't load %s: %i bytes, %i needed". For the palette and
// the colour map (PALETTE_FILE_SIZE, COLORMAP_FILE_SIZE).
unsigned char* COM_LoadRequiredFile(const char* name, int needed);

// Pack checks over bytes; each returns the error text ("" when sound), which the mount makes
// fatal. The header check needs the first 12 bytes and the file's size and gives the entry count
// and the directory's place; the entry check takes the directory bytes.
std::string COM_CheckPackHeader(const char* path, std::span<const uint8_t> header, int64_t file_size,
                                int* entry_count, int32_t* directory_offset);
std::string COM_CheckPackEntries(const char* path, std::span<const uint8_t> directory, int entry_count,
                                 int64_t file_size);
// Both checks over a whole pack file held in memory.
std::string COM_CheckPackFile(const char* path, std::span<const uint8_t> file);

// Closes every mounted pack and empties the search path (the hunk blocks stay where they are).
void COM_ShutdownSearchPath();
