/*
 * Finds, loads and writes game files through an ordered list of directories and mounted pack
 * files. COM_SetupSearchPath builds the list from the command line and host parameters, putting
 * each new element at the head so that later ones override earlier ones. Reads go through
 * COM_FindFile, which yields either a handle or a stream and records the length in com_filesize;
 * COM_LoadFile then brings the bytes into the chosen memory region with a zero after them. Writes
 * go under com_gamedir, either directly with errors being fatal, or through a temporary file that
 * is renamed when complete. List elements and pack directories live on the low hunk, so the list
 * has to be built before anything searches it.
 */
#include "core/filesys.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/byte_reader.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "render/renderer.h"

// Holds the directory pushed last. The "-path" option rebuilds the search list but leaves this as
// it was, so writes still go to the last game directory.
char com_gamedir[COM_PATH_SIZE];
char com_basedir[COM_PATH_SIZE];
char com_cachedir[COM_PATH_SIZE];
// Overwritten by each search, so read it before anything else looks for a file.
int com_filesize = -1;
search_path_t* com_searchpaths;

namespace {
// When set, a search for "progs.dat" skips the first element of the search path.
bool com_proghack;

// Lengths are 32-bit signed and a load adds a terminator, so the longest file, loose or in a
// pack, is 2^31 - 2 bytes.
constexpr int64_t COM_MAX_FILE_LENGTH = 0x7FFFFFFE;
constexpr int COPY_BLOCK_SIZE = 4096;

// A copy of a text on the low hunk: the search path lives there and has no length limit.
const char* HunkString(const std::string& text) {
    char* copy = static_cast<char*>(Hunk_Alloc(static_cast<int>(text.size()) + 1, "path"));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Too long a path is fatal rather than cut short, since a truncated path would name some other
// place. The longest that fits is 1023 bytes plus the terminator.
void CopyPathField(char* field, const std::string& text, const char* what) {
    if (text.size() >= COM_PATH_SIZE) Sys_FatalError("%s is too long: %s", what, text.c_str());
    std::memcpy(field, text.c_str(), text.size() + 1);
}

// Adds at the head, so the latest push is searched first. The directory pointer is stored as it
// is, so callers pass text that lives as long as the list.
void PushElement(const char* directory, pack_rec_t* pack) {
    auto* element = static_cast<search_path_t*>(Hunk_Alloc(sizeof(search_path_t), "searchpa"));
    element->directory = directory;
    element->pack = pack;
    element->next = com_searchpaths;
    com_searchpaths = element;
}

// The value after an option, or null when the option is absent or last.
const char* OptionValue(const char* option) {
    // Index 0 stands for "not found". The word after the option is taken whatever it looks like,
    // even another option.
    int i = COM_FindArg(option);
    if (i == 0 || i + 1 >= com_argc) return nullptr;
    return com_argv[i + 1];
}

// Tells a pack's shared handle from one opened for a single loose file.
bool IsPackHandle(int handle) {
    for (search_path_t* s = com_searchpaths; s; s = s->next) {
        if (s->pack && s->pack->handle == handle) return true;
    }
    return false;
}

// Puts the whole source path below the cache directory, without a drive prefix. With cache
// "/cache", "C:/g/zu1/a.lmp" becomes "/cache/g/zu1/a.lmp", and "./zu1/a.lmp" becomes
// "/cache/./zu1/a.lmp".
std::string CachePathFor(const std::string& path) {
    std::string tail = path;
    if (tail.size() >= 2 && tail[1] == ':') tail.erase(0, 2);
    std::string cache = com_cachedir;
    if (tail.empty() || tail[0] != '/') cache += '/';
    return cache + tail;
}

// Opens a stream of its own, so reading it does not move a mounted pack's handle. The caller
// closes it.
FILE* OpenStreamAt(const char* path, int32_t offset) {
    FILE* stream = std::fopen(path, "rb");
    if (stream && offset) std::fseek(stream, offset, SEEK_SET);
    return stream;
}

// Hands a found file to the caller's one output.
int ReturnMiss(int* handle, FILE** stream) {
    // Whichever output the caller passed is reset along with com_filesize, so a miss shows in the
    // output, the global and the return value alike.
    if (handle) *handle = -1;
    if (stream) *stream = nullptr;
    com_filesize = -1;
    return -1;
}
} // namespace

// Null and empty names are refused too. The ".." test matches anywhere, so even "a..b" fails, and
// the unsigned cast keeps bytes from 0x80 up from counting as control bytes.
bool COM_PathIsSafe(const char* name) {
    if (!name || !name[0]) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::strstr(name, "..")) return false;
    for (const char* c = name; *c; c++) {
        if (*c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
    }
    return true;
}

// The outputs are optional and are written only when the header passes.
std::string COM_CheckPackHeader(const char* path, std::span<const uint8_t> header, int64_t file_size,
                                int* entry_count, int32_t* directory_offset) {
    if (header.size() < PACK_HEADER_SIZE || std::memcmp(header.data(), "PACK", 4) != 0) {
        return std::string(path) + " is not a packfile";
    }
    byte_reader_t in(header, 4);
    int32_t offset = in.I32();
    int32_t length = in.I32();
    // A leftover part of an entry is ignored: a length of 130 gives 2 entries.
    int count = length / PACK_DISK_ENTRY_SIZE;
    if (count > PACK_MAX_FILES) return std::string(path) + " has " + std::to_string(count) + " files";
    // A negative length passes the count test above and is caught here. The sum is made in 64 bits
    // so that two large values cannot wrap; offset 12 with length 128 needs a file of at least 140
    // bytes.
    if (offset < 0 || length < 0 || int64_t{offset} + length > file_size) {
        return std::string(path) + " is damaged: directory outside the file";
    }
    if (entry_count) *entry_count = count;
    if (directory_offset) *directory_offset = offset;
    return {};
}

// Each entry must lie inside the file, so a later seek and read by offset and length stays within
// the pack. Directory bytes beyond the counted entries are allowed.
std::string COM_CheckPackEntries(const char* path, std::span<const uint8_t> directory, int entry_count,
                                 int64_t file_size) {
    if (entry_count < 0 || directory.size() < static_cast<size_t>(entry_count) * PACK_DISK_ENTRY_SIZE) {
        return std::string(path) + " is damaged: directory outside the file";
    }
    byte_reader_t in(directory);
    for (int i = 0; i < entry_count; i++) {
        // Taking 56 name bytes and two 4-byte numbers moves the reader on by exactly one 64-byte
        // entry.
        const uint8_t* entry = in.Take(PACK_DISK_NAME_SIZE).data();
        int32_t offset = in.I32();
        int32_t length = in.I32();
        if (offset < 0 || length < 0 || int64_t{offset} + length > file_size) {
            // The name on disk may fill its field without a terminator, so it is cut to 55 bytes
            // before going into the message.
            char name[PACK_DISK_NAME_SIZE];
            std::memcpy(name, entry, PACK_DISK_NAME_SIZE - 1);
            name[PACK_DISK_NAME_SIZE - 1] = 0;
            return std::string(path) + " is damaged: entry " + name + " outside the file";
        }
    }
    return {};
}

std::string COM_CheckPackFile(const char* path, std::span<const uint8_t> file) {
    int count = 0;
    int32_t offset = 0;
    auto size = static_cast<int64_t>(file.size());
    std::string error = COM_CheckPackHeader(path, file, size, &count, &offset);
    if (!error.empty()) return error;
    // The offset is a valid start for subspan only because the header check has passed, hence the
    // early return above.
    return COM_CheckPackEntries(path, file.subspan(static_cast<size_t>(offset)), count, size);
}

// Returns null only when the file cannot be opened; a pack that opens but fails a check is fatal.
// On success the handle stays open inside the returned record.
pack_rec_t* COM_OpenPackFile(const char* path) {
    int handle;
    if (Sys_FileOpenForRead(path, &handle) < 0 || handle < 0) return nullptr;
    int64_t size = Sys_FileHandleSize(handle);

    uint8_t header[PACK_HEADER_SIZE] = {};
    int got = Sys_FileReadBytes(handle, header, PACK_HEADER_SIZE);
    int count = 0;
    int32_t offset = 0;
    // The span covers just the bytes that were read, so a file shorter than 12 bytes is reported
    // as not being a packfile.
    std::string error = COM_CheckPackHeader(path, std::span<const uint8_t>(header, static_cast<size_t>(got)),
                                            size, &count, &offset);
    if (!error.empty()) Sys_FatalError("%s", error.c_str());

    // The directory is read into temporary memory and checked first; the low hunk is used only for
    // a pack that passed.
    std::vector<uint8_t> directory(static_cast<size_t>(count) * PACK_DISK_ENTRY_SIZE);
    Sys_FileSetPosition(handle, offset);
    int want = static_cast<int>(directory.size());
    if (Sys_FileReadBytes(handle, directory.data(), want) != want) {
        Sys_FatalError("%s is damaged: directory outside the file", path);
    }
    error = COM_CheckPackEntries(path, directory, count, size);
    if (!error.empty()) Sys_FatalError("%s", error.c_str());

    // Entries in memory are larger than on disk (72 bytes against 64) because the name field is
    // wider, so they are converted one by one instead of read in place.
    auto* entries = static_cast<pack_entry_t*>(Hunk_Alloc(count * static_cast<int>(sizeof(pack_entry_t)), "packfile"));
    byte_reader_t in(directory);
    for (int i = 0; i < count; i++) {
        std::memcpy(entries[i].name, in.Take(PACK_DISK_NAME_SIZE).data(), PACK_DISK_NAME_SIZE - 1);
        entries[i].name[PACK_DISK_NAME_SIZE - 1] = 0;
        entries[i].offset = in.I32();
        entries[i].length = in.I32();
    }
    auto* pack = static_cast<pack_rec_t*>(Hunk_Alloc(sizeof(pack_rec_t), "pack"));
    pack->filename = HunkString(path);
    pack->handle = handle;
    pack->entry_count = count;
    pack->entries = entries;
    Console_Print("Added packfile %s (%i files)\n", path, count);
    return pack;
}

// Pushes the directory first and its packs after it, so packs win over loose files and higher
// numbers over lower ones. With pak0 and pak1 the search order is pak1, pak0, the directory, then
// whatever was pushed earlier.
void COM_PushGameDir(const char* directory) {
    CopyPathField(com_gamedir, directory, "Game directory");
    PushElement(HunkString(directory), nullptr);
    for (int i = 0;; i++) {
        std::string name = std::string(directory) + "/pak" + std::to_string(i) + ".pak";
        pack_rec_t* pack = COM_OpenPackFile(name.c_str());
        // The first missing number ends the scan: with pak0 and pak2 present, pak2 is not mounted.
        if (!pack) break;
        PushElement(pack->filename, pack);
    }
}

void COM_SetupSearchPath() {
    std::string base;
    if (const char* value = OptionValue("-basedir")) {
        base = value;
    } else if (host_params.basedir) {
        base = host_params.basedir;
    } else {
        base = ".";
    }
    // One trailing separator is dropped because "/zu1" and the like are appended below. A base of
    // "/" becomes empty and still gives "/zu1".
    if (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    CopyPathField(com_basedir, base, "Base directory");

    std::string cache;
    // An option followed by a word starting with '-' leaves the cache off, and the host's cache
    // directory is not consulted. The host's value is used when the option is absent or last.
    if (int i = COM_FindArg("-cachedir"); i && i + 1 < com_argc) {
        if (com_argv[i + 1][0] != '-') cache = com_argv[i + 1];
    } else if (host_params.cachedir) {
        cache = host_params.cachedir;
    }
    CopyPathField(com_cachedir, cache, "Cache directory");

    // Pushed from lowest to highest priority. With "-game" given, that directory is searched first
    // and, being pushed last, also becomes com_gamedir.
    COM_PushGameDir((base + "/zu1").c_str());
    if (COM_FindArg("-harlune")) COM_PushGameDir((base + "/harlune").c_str());
    if (COM_FindArg("-wendel")) COM_PushGameDir((base + "/wendel").c_str());
    if (const char* game = OptionValue("-game")) COM_PushGameDir((base + "/" + game).c_str());

    // An explicit list replaces everything mounted so far. Items run up to the first word starting
    // with '+' or '-', and the last one is searched first: "-path a b.pak +map x" looks in b.pak,
    // then in a.
    if (int i = COM_FindArg("-path")) {
        COM_ShutdownSearchPath();
        for (i++; i < com_argc; i++) {
            const char* item = com_argv[i];
            if (!item || item[0] == '+' || item[0] == '-') break;
            if (std::strcmp(COM_ExtensionOf(item), "pak") == 0) {
                pack_rec_t* pack = COM_OpenPackFile(item);
                // A pack named by the user must exist, unlike the numbered packs probed by
                // COM_PushGameDir.
                if (!pack) Sys_FatalError("Couldn't load packfile: %s", item);
                PushElement(pack->filename, pack);
            } else {
                PushElement(HunkString(item), nullptr);
            }
        }
    }

    com_proghack = COM_FindArg("-proghack") != 0;
}

void COM_ShutdownSearchPath() {
    // The handles are reached through the list, so they are closed before its head is cleared.
    for (search_path_t* s = com_searchpaths; s; s = s->next) {
        if (s->pack) Sys_FileCloseHandle(s->pack->handle);
    }
    com_searchpaths = nullptr;
}

void COM_PrintSearchPath() {
    Console_Print("Current search path:\n");
    for (search_path_t* s = com_searchpaths; s; s = s->next) {
        if (s->pack) {
            Console_Print("%s (%i files)\n", s->pack->filename, s->pack->entry_count);
        } else {
            Console_Print("%s\n", s->directory);
        }
    }
}

// Walks the search path from its head and returns the length of the first match, or -1. Exactly
// one of the two outputs must be given. A handle from a pack is the pack's own, positioned at the
// entry, so the caller must read no more than the returned length, and another find in the same
// pack moves it.
int COM_FindFile(const char* name, int* handle, FILE** stream) {
    if (handle && stream) Sys_FatalError("COM_FindFile: both handle and file set");
    if (!handle && !stream) Sys_FatalError("COM_FindFile: neither handle or file set");
    if (!COM_PathIsSafe(name)) {
        Console_Print("Refusing unsafe path %s\n", name ? name : "");
        return ReturnMiss(handle, stream);
    }

    search_path_t* s = com_searchpaths;
    // Only the head element is skipped; the others are searched as usual.
    if (com_proghack && s && std::strcmp(name, "progs.dat") == 0) s = s->next;

    for (; s; s = s->next) {
        if (pack_rec_t* pack = s->pack) {
            for (int i = 0; i < pack->entry_count; i++) {
                const pack_entry_t& entry = pack->entries[i];
                // The match is exact, case included, against the full name stored in the pack.
                if (std::strcmp(entry.name, name) != 0) continue;
                if (entry.length > COM_MAX_FILE_LENGTH) {
                    Console_Print("%s : %s is too large\n", pack->filename, name);
                    // Leaves just the entry loop; the `continue` after it then moves on to the
                    // next search path element.
                    break;
                }
                Sys_ConsolePrint("PackFile: %s : %s\n", pack->filename, name);
                if (handle) {
                    *handle = pack->handle;
                    Sys_FileSetPosition(pack->handle, entry.offset);
                } else {
                    *stream = OpenStreamAt(pack->filename, entry.offset);
                    // The pack matched but could not be reopened as a stream: the search ends as a
                    // miss instead of trying later elements.
                    if (!*stream) return ReturnMiss(handle, stream);
                }
                com_filesize = entry.length;
                return entry.length;
            }
            continue;
        }

        std::string path = std::string(s->directory) + "/" + name;
        int64_t size = Sys_RegularFileSize(path.c_str());
        // A negative size means there is no regular file at that path, so a directory with the
        // same name does not match.
        if (size < 0) continue;
        if (size > COM_MAX_FILE_LENGTH) {
            Console_Print("%s is too large\n", path.c_str());
            continue;
        }
        if (com_cachedir[0]) {
            std::string cache = CachePathFor(path);
            // The copy is made the first time a file is wanted. An existing cached copy is used
            // without comparing it with the source.
            if (Sys_RegularFileSize(cache.c_str()) < 0) COM_DuplicateFile(path.c_str(), cache.c_str());
            path = cache;
        }
        Sys_ConsolePrint("FindFile: %s\n", path.c_str());
        int opened;
        int length = Sys_FileOpenForRead(path.c_str(), &opened);
        if (length < 0 || opened < 0) continue;
        // The file may have grown since it was measured.
        if (length > COM_MAX_FILE_LENGTH) {
            Sys_FileCloseHandle(opened);
            Console_Print("%s is too large\n", path.c_str());
            continue;
        }
        if (handle) {
            *handle = opened;
        } else {
            // The handle served to obtain the length; the stream opens the path again by itself.
            Sys_FileCloseHandle(opened);
            *stream = OpenStreamAt(path.c_str(), 0);
            if (!*stream) return ReturnMiss(handle, stream);
        }
        com_filesize = length;
        return length;
    }

    Sys_ConsolePrint("FindFile: can't find %s\n", name);
    return ReturnMiss(handle, stream);
}

int COM_OpenFileHandle(const char* name, int* handle) { return COM_FindFile(name, handle, nullptr); }

int COM_OpenFileStream(const char* name, FILE** stream) { return COM_FindFile(name, nullptr, stream); }

// A pack's handle is shared by its entries and later searches, so it stays open until the search
// path is shut down. Pass handles from COM_FindFile through here rather than closing them
// directly.
void COM_CloseFileHandle(int handle) {
    if (IsPackHandle(handle)) return;
    Sys_FileCloseHandle(handle);
}

// Returns the file's bytes followed by a zero, so text can be parsed as a C string; an empty file
// gives just that zero. Null means the file was not found or came up short, while a bad mode or a
// lack of memory is fatal.
unsigned char* COM_LoadFile(const char* name, int mode, cache_handle_t* cache, unsigned char* buffer,
                            int buffer_size) {
    if (mode < COM_LOAD_ZONE || mode > COM_LOAD_BUFFER) Sys_FatalError("COM_LoadFile: bad usehunk");

    int handle;
    int length = COM_OpenFileHandle(name, &handle);
    if (handle == -1) return nullptr;

    // The base name is never longer than the name itself.
    std::vector<char> base(std::strlen(name) + 16);
    COM_BaseNameOf(name, base.data(), base.size());

    // Added in 64 bits: the longest accepted file, 2^31 - 2 bytes, gives exactly INT_MAX with its
    // terminator.
    int64_t size = int64_t{length} + 1;
    if (length < 0 || size > INT_MAX) Sys_FatalError("COM_LoadFile: bad length %i for %s", length, name);
    // Taken before the allocation so that a failed hunk load can be rolled back to this point.
    int low_mark = Hunk_GetLowUsed();
    bool temporary = false;
    unsigned char* data = nullptr;
    switch (mode) {
    case COM_LOAD_ZONE:
        data = static_cast<unsigned char*>(Z_Malloc(static_cast<int>(size)));
        break;
    case COM_LOAD_HUNK:
        data = static_cast<unsigned char*>(Hunk_Alloc(static_cast<int>(size), base.data()));
        break;
    case COM_LOAD_TEMP_HUNK:
        data = static_cast<unsigned char*>(Hunk_AllocTemp(static_cast<int>(size)));
        temporary = true;
        break;
    case COM_LOAD_CACHE:
        data = static_cast<unsigned char*>(Cache_Alloc(cache, static_cast<int>(size), base.data()));
        break;
    case COM_LOAD_BUFFER:
        // The terminator counts, so a 100-byte file needs a buffer of 101. A missing or smaller
        // buffer falls back to the temporary hunk, so callers must use the returned pointer and
        // not assume it is their buffer.
        if (buffer && size <= buffer_size) {
            data = buffer;
        } else {
            data = static_cast<unsigned char*>(Hunk_AllocTemp(static_cast<int>(size)));
            temporary = true;
        }
        break;
    }
    if (!data) Sys_FatalError("COM_LoadFile: not enough space for %s", name);

    data[length] = 0;
    Draw_ShowDiskIcon();
    int got = Sys_FileReadBytes(handle, data, length);
    // Closed before the result is examined, so the good and the short read both release the
    // handle.
    COM_CloseFileHandle(handle);
    Draw_HideDiskIcon();

    // Each region is released in its own way, and a caller's own buffer is left alone.
    // com_filesize is then reset so that it agrees with the null result.
    if (got != length) {
        // A truncated file would hand out zeros or stale bytes as its data.
        switch (mode) {
        case COM_LOAD_ZONE: Z_Free(data); break;
        case COM_LOAD_HUNK: Hunk_FreeToLowMark(low_mark); break;
        case COM_LOAD_CACHE: Cache_Free(cache); break;
        default:
            // Reading the high mark releases the pending temporary block.
            if (temporary) Hunk_GetHighUsed();
            break;
        }
        Console_Print("COM_LoadFile: short read on %s\n", name);
        com_filesize = -1;
        return nullptr;
    }
    return data;
}

unsigned char* COM_LoadToHunk(const char* name) { return COM_LoadFile(name, COM_LOAD_HUNK); }

unsigned char* COM_LoadToTempHunk(const char* name) { return COM_LoadFile(name, COM_LOAD_TEMP_HUNK); }

// The returned pointer is dropped; the caller reaches the data through the cache handle.
void COM_LoadToCache(const char* name, cache_handle_t* handle) { COM_LoadFile(name, COM_LOAD_CACHE, handle); }

unsigned char* COM_LoadToBuffer(const char* name, unsigned char* buffer, int size) {
    return COM_LoadFile(name, COM_LOAD_BUFFER, nullptr, buffer, size);
}

unsigned char* COM_LoadRequiredFile(const char* name, int needed) {
    unsigned char* data = COM_LoadToHunk(name);
    if (!data) Sys_FatalError("Couldn't load %s", name);
    // com_filesize still describes the load just made. A file longer than needed is accepted: with
    // 768 needed, 700 bytes is fatal and 800 passes.
    if (com_filesize < needed) Sys_FatalError("Couldn't load %s: %i bytes, %i needed", name, com_filesize, needed);
    return data;
}

// Writes straight to the final path and creates no folders, unlike COM_TryWriteFile.
bool COM_WriteFile(const char* name, const void* data, int length) {
    if (!COM_PathIsSafe(name)) {
        Console_Print("Refusing unsafe path %s\n", name ? name : "");
        return false;
    }
    if (length < 0) Sys_FatalError("COM_WriteFile: bad length %i for %s", length, name);
    std::string path = std::string(com_gamedir) + "/" + name;
    Sys_ConsolePrint("COM_WriteFile: %s\n", path.c_str());
    int handle = Sys_FileOpenForWrite(path.c_str());
    int written = Sys_FileWriteBytes(handle, data, length);
    if (written != length) {
        // The text is copied before the close, so that closing cannot alter the error that gets
        // reported.
        std::string error = Sys_FileErrorText();
        Sys_FileCloseWritten(handle);
        Sys_FatalError("Error writing %s: %s", path.c_str(), error.c_str());
    }
    // A write can also fail as late as the close, so its result counts as part of the write.
    if (!Sys_FileCloseWritten(handle)) Sys_FatalError("Error writing %s: %s", path.c_str(), Sys_FileErrorText());
    return true;
}

namespace {
// Opening, committing and cleaning up must agree on this name, so they all build it here.
std::string ReplacementPath(const char* path) { return std::string(path) + ".tmp"; }
} // namespace

FILE* COM_OpenReplacement(const char* path) {
    std::string temporary = ReplacementPath(path);
    // Created afresh, never through whatever a stale temporary is (a link included).
    std::remove(temporary.c_str());
    // The "x" makes fopen fail if the name exists again after the removal, which gives the caller
    // null.
    return std::fopen(temporary.c_str(), "wx");
}

bool COM_CommitReplacement(FILE* stream, const char* path) {
    std::string temporary = ReplacementPath(path);
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    // fclose stands on the left of && so that the stream is closed even after a failed flush. The
    // rename waits for a successful close, so the final name never refers to partly written data.
    ok = std::fclose(stream) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

bool COM_TryWriteFile(const char* name, const void* data, int length) {
    if (!COM_PathIsSafe(name) || length < 0) return false;
    std::string path = std::string(com_gamedir) + "/" + name;
    // Folders come first because fopen does not create them.
    COM_MakeDirs(path.c_str());
    FILE* stream = COM_OpenReplacement(path.c_str());
    if (!stream) return false;
    // A length of 0 skips the write, so `data` may then be null, and an empty file is still
    // committed.
    if (length > 0 && std::fwrite(data, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length)) {
        // The stream is closed before its temporary is removed; the file at the final path has not
        // been touched.
        std::fclose(stream);
        std::remove(ReplacementPath(path.c_str()).c_str());
        return false;
    }
    return COM_CommitReplacement(stream, path.c_str());
}

// Creates each parent of the path in turn: "a/b/c.txt" makes "a" and then "a/b", and the last part
// is left as the file name. Starting at index 1 skips a leading '/'. Results are not checked, so
// folders that already exist do not stop the walk.
void COM_MakeDirs(const char* path) {
    std::string partial = path;
    for (size_t i = 1; i < partial.size(); i++) {
        if (partial[i] != '/') continue;
        // The zero ends the string at this separator for the call, and the '/' is put back before
        // going deeper.
        partial[i] = 0;
        Sys_MakeDirectory(partial.c_str());
        partial[i] = '/';
    }
}

// Returns quietly when the source cannot be opened, but a failure once copying has begun is fatal.
// The length comes from the opening, so bytes added to the source later are not copied.
void COM_DuplicateFile(const char* source, const char* destination) {
    int in;
    int remaining = Sys_FileOpenForRead(source, &in);
    if (remaining < 0 || in < 0) return;
    COM_MakeDirs(destination);
    int out = Sys_FileOpenForWrite(destination);
    unsigned char block[COPY_BLOCK_SIZE];
    while (remaining > 0) {
        // The last block is the remainder: 10000 bytes go as 4096, 4096 and 1808. An empty source
        // skips the loop and leaves an empty destination.
        int count = remaining < COPY_BLOCK_SIZE ? remaining : COPY_BLOCK_SIZE;
        // A short copy would be read in place of the source from then on.
        if (Sys_FileReadBytes(in, block, count) != count) {
            Sys_FileCloseHandle(in);
            Sys_FileCloseWritten(out);
            Sys_FatalError("Error reading %s", source);
        }
        if (Sys_FileWriteBytes(out, block, count) != count) {
            std::string error = Sys_FileErrorText();
            Sys_FileCloseHandle(in);
            Sys_FileCloseWritten(out);
            Sys_FatalError("Error writing %s: %s", destination, error.c_str());
        }
        remaining -= count;
    }
    Sys_FileCloseHandle(in);
    // Checked so that a write error surfacing at the close does not leave a bad copy unnoticed.
    if (!Sys_FileCloseWritten(out)) Sys_FatalError("Error writing %s: %s", destination, Sys_FileErrorText());
}
