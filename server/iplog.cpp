#include "server/iplog.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"

iplog_state_t iplog = {nullptr, 0, 0, IPLOG_NO_ENTRY};
int32_t iplog_capacity;

namespace {
// Records read from a file at a time.
constexpr size_t READ_BLOCK_RECORDS = 512;

iplog_entry_t& Entry(int32_t index) { return iplog.entries[index]; }

// The log lies in the first game directory under the base directory, whatever "-game" adds,
// so every mod shares one log.
std::string LogPath(const char* name) { return std::string(com_basedir) + "/zu1/" + name; }

// Feeds whole records from `read` (which fills up to the count asked and returns what it gave,
// 0 at the end) to the log; a partial record left at the end is dropped.
void MergeFrom(const std::function<size_t(uint8_t*, size_t)>& read) {
    std::array<uint8_t, READ_BLOCK_RECORDS * IPLOG_RECORD_SIZE> block;
    size_t kept = 0;
    for (;;) {
        size_t got = read(block.data() + kept, block.size() - kept);
        if (got == 0) break;
        size_t have = kept + got;
        size_t whole = have - have % IPLOG_RECORD_SIZE;
        IPLog_MergeRecords(std::span<const uint8_t>(block.data(), whole));
        kept = have - whole;
        std::memmove(block.data(), block.data() + whole, kept);
    }
}

// A missing file is no error: the first run has none.
void MergeDataFile() {
    std::FILE* file = std::fopen(LogPath("iplog.dat").c_str(), "rb");
    if (!file) return;
    MergeFrom([file](uint8_t* out, size_t count) { return std::fread(out, 1, count, file); });
    std::fclose(file);
}

bool PutRecord(std::FILE* file, const iplog_entry_t& e) {
    uint8_t record[IPLOG_RECORD_SIZE];
    Bytes_PutI32(record, 0, e.address_prefix);
    std::memcpy(record + 4, e.logged_name, IPLOG_NAME_SIZE);
    return std::fwrite(record, 1, sizeof(record), file) == sizeof(record);
}

// Oldest first. A reader (another copy, or this one next run) never sees a half-written file:
// the records go to a temporary file that replaces the old one only once it is complete.
bool WriteDataFile() {
    std::string path = LogPath("iplog.dat");
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool ok = true;
    // In a full ring the entry at the ring position is already out of the tree.
    if (iplog.ring_full) {
        for (int32_t i = iplog.ring_position + 1; ok && i < iplog_capacity; i++) ok = PutRecord(file, Entry(i));
    }
    for (int32_t i = 0; ok && i < iplog.ring_position; i++) ok = PutRecord(file, Entry(i));
    if (std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

int32_t Leftmost(int32_t index) {
    while (Entry(index).child_entries[0] != IPLOG_NO_ENTRY) index = Entry(index).child_entries[0];
    return index;
}

void WriteEntryLine(std::FILE* file, const iplog_entry_t& e) {
    char address[32];
    std::snprintf(address, sizeof(address), "%d.%d.%d.xxx", e.address_prefix / 65536, (e.address_prefix / 256) & 255,
                  e.address_prefix & 255);
    char name[IPLOG_NAME_SIZE];
    bool translate = cx_demorvek.number != 0;
    for (int i = 0; i < IPLOG_NAME_SIZE; i++) {
        auto c = static_cast<uint8_t>(e.logged_name[i]);
        if (translate) c = demorvek_table[c];
        if (c == '\r' || c == '\n') c = ' ';
        name[i] = static_cast<char>(c);
    }
    name[IPLOG_NAME_SIZE - 1] = 0;
    std::fprintf(file, "%-16s  %s\n", address, name);
}
} // namespace

int32_t IPLog_CapacityFromCommandLine() {
    int i = COM_FindArg("-iplogsize");
    if (i == 0 || i + 1 >= com_argc) return IPLOG_DEFAULT_ENTRIES;
    const char* value = com_argv[i + 1];
    int64_t kilobytes = Sys_TextToInt64(value);
    if (kilobytes == 0) return IPLOG_DEFAULT_ENTRIES;
    if (kilobytes < 1 || kilobytes > IPLOG_SIZE_MAX_KB)
        Sys_FatalError("Bad -iplogsize value: %s (1 to %lld KB)", value, static_cast<long long>(IPLOG_SIZE_MAX_KB));
    return static_cast<int32_t>(kilobytes * 1024 / IPLOG_ENTRY_SIZE);
}

void IPLog_Setup() { IPLog_Start(COM_FindArg("-noiplog") ? 0 : IPLog_CapacityFromCommandLine()); }

void IPLog_Start(int32_t capacity) {
    IPLog_Reset();
    if (capacity <= 0) return;
    iplog.entries = static_cast<iplog_entry_t*>(
        Hunk_Alloc(static_cast<int>(int64_t{capacity} * IPLOG_ENTRY_SIZE), "iplog"));
    for (int32_t i = 0; i < capacity; i++) {
        iplog_entry_t& e = Entry(i);
        e.parent_entry = e.child_entries[0] = e.child_entries[1] = IPLOG_NO_ENTRY;
    }
    iplog_capacity = capacity;

    Sys_OpenLockFile();
    MergeDataFile();
    Sys_CloseLockFile();
}

void IPLog_Reset() {
    iplog = {nullptr, 0, 0, IPLOG_NO_ENTRY};
    iplog_capacity = 0;
}

void IPLog_Record(int32_t prefix, const char* name) {
    if (iplog_capacity == 0 || !name) return;
    char text[IPLOG_NAME_SIZE] = {};
    int length = 0;
    while (length < IPLOG_NAME_SIZE - 1 && name[length]) {
        text[length] = name[length];
        length++;
    }
    while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
    if (length == 0) return;

    std::array<int32_t, IPLOG_NAMES_PER_ADDRESS> noted;
    int noted_count = 0;
    int32_t parent = IPLOG_NO_ENTRY;
    int side = 0;
    for (int32_t at = iplog.root; at != IPLOG_NO_ENTRY; at = Entry(at).child_entries[side]) {
        iplog_entry_t& e = Entry(at);
        if (e.address_prefix == prefix) {
            if (std::strcmp(e.logged_name, text) == 0) return;
            noted[static_cast<size_t>(noted_count++)] = at;
            if (noted_count == IPLOG_NAMES_PER_ADDRESS) {
                // A full address forgets the name met first, each other name moves one entry
                // toward the root, and the one met last takes the new name.
                for (int i = 0; i + 1 < noted_count; i++) {
                    std::memcpy(Entry(noted[static_cast<size_t>(i)]).logged_name,
                                Entry(noted[static_cast<size_t>(i) + 1]).logged_name, IPLOG_NAME_SIZE);
                }
                std::memcpy(Entry(noted[static_cast<size_t>(noted_count) - 1]).logged_name, text, IPLOG_NAME_SIZE);
                return;
            }
        }
        parent = at;
        side = e.address_prefix < prefix ? 1 : 0;
    }

    int32_t index = iplog.ring_position;
    iplog_entry_t& e = Entry(index);
    e.address_prefix = prefix;
    std::memcpy(e.logged_name, text, IPLOG_NAME_SIZE);
    e.parent_entry = parent;
    e.child_entries[0] = e.child_entries[1] = IPLOG_NO_ENTRY;
    if (parent == IPLOG_NO_ENTRY) {
        iplog.root = index;
    } else {
        Entry(parent).child_entries[side] = index;
    }

    if (++iplog.ring_position == iplog_capacity) {
        iplog.ring_position = 0;
        iplog.ring_full = 1;
    }
    // The slot filled next must be free, so a full ring keeps one entry fewer than it holds.
    if (iplog.ring_full) IPLog_DropEntry(iplog.ring_position);
}

void IPLog_ListAliases(int32_t prefix) {
    int count = 0;
    for (int32_t at = iplog_capacity ? iplog.root : IPLOG_NO_ENTRY; at != IPLOG_NO_ENTRY;) {
        const iplog_entry_t& e = Entry(at);
        if (e.address_prefix == prefix) {
            Console_Print("%s\n", e.logged_name);
            count++;
        }
        at = e.child_entries[e.address_prefix < prefix ? 1 : 0];
    }
    Console_Print("%d %s found\n", count, count == 1 ? "entry" : "entries");
}

void IPLog_Write() {
    if (iplog_capacity == 0) return;
    Sys_OpenLockFile();
    MergeDataFile();
    if (!WriteDataFile()) Console_Print("Could not write iplog.dat\n");
    Sys_CloseLockFile();
}

void IPLog_DropEntry(int32_t entry) {
    if (entry < 0 || entry >= iplog_capacity) return;
    iplog_entry_t& e = Entry(entry);
    int32_t joined = IPLog_JoinSubtrees(e.child_entries[0], e.child_entries[1]);
    int32_t parent = e.parent_entry;
    if (parent == IPLOG_NO_ENTRY) {
        if (iplog.root == entry) iplog.root = joined;
    } else {
        iplog_entry_t& p = Entry(parent);
        p.child_entries[p.child_entries[1] == entry ? 1 : 0] = joined;
    }
    if (joined != IPLOG_NO_ENTRY) Entry(joined).parent_entry = parent;
    e.parent_entry = e.child_entries[0] = e.child_entries[1] = IPLOG_NO_ENTRY;
}

// A loop, not recursion: sorted addresses make the tree a chain as long as the ring, and the
// join walks down both sides' spines. Each step draws one random number, as a recursive join
// would at each level.
int32_t IPLog_JoinSubtrees(int32_t a, int32_t b) {
    int32_t top = IPLOG_NO_ENTRY;
    int32_t owner = IPLOG_NO_ENTRY; // whose child slot takes the next piece
    int side = 0;
    auto attach = [&](int32_t piece) {
        if (owner == IPLOG_NO_ENTRY) {
            top = piece;
        } else {
            Entry(owner).child_entries[side] = piece;
        }
        if (piece != IPLOG_NO_ENTRY) Entry(piece).parent_entry = owner;
    };
    for (;;) {
        if (a == IPLOG_NO_ENTRY) {
            attach(b);
            return top;
        }
        if (b == IPLOG_NO_ENTRY) {
            attach(a);
            return top;
        }
        if (COM_Rand() & 1) {
            attach(a);
            owner = a;
            side = 1;
            a = Entry(a).child_entries[1];
        } else {
            attach(b);
            owner = b;
            side = 0;
            b = Entry(b).child_entries[0];
        }
    }
}

// In order by parent links, so the walk needs no stack however deep the tree is.
void IPLog_WriteTreeText(int32_t entry, std::FILE* file) {
    if (entry == IPLOG_NO_ENTRY) return;
    int32_t at = Leftmost(entry);
    for (;;) {
        WriteEntryLine(file, Entry(at));
        if (Entry(at).child_entries[1] != IPLOG_NO_ENTRY) {
            at = Leftmost(Entry(at).child_entries[1]);
            continue;
        }
        // Up past every entry whose right side is done.
        for (;;) {
            if (at == entry) return;
            int32_t parent = Entry(at).parent_entry;
            bool from_left = Entry(parent).child_entries[0] == at;
            at = parent;
            if (from_left) break;
        }
    }
}

void IPLog_MergeRecords(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at + IPLOG_RECORD_SIZE <= bytes.size(); at += IPLOG_RECORD_SIZE) {
        char name[IPLOG_NAME_SIZE];
        std::memcpy(name, bytes.data() + at + 4, IPLOG_NAME_SIZE);
        // A file's name field need not be terminated.
        name[IPLOG_NAME_SIZE - 1] = 0;
        IPLog_Record(Bytes_I32(bytes, at), name);
    }
}

bool IPLog_RefuseWhenOff() {
    if (iplog_capacity != 0) return false;
    Console_Print("IP logging not available\nRemove -noiplog command line option\n");
    return true;
}

void IPLog_Merge_f() {
    // What it merges is written to iplog.dat at exit: only the local user may.
    if (Cmd_FromRemote()) {
        Console_Print("ipmerge can only be used from the local console\n");
        return;
    }
    if (IPLog_RefuseWhenOff()) return;
    if (Cmd_ArgCount() < 2) {
        Console_Print("Usage: ipmerge <filename>\n");
        return;
    }
    const char* name = Cmd_ArgValue(1);
    int handle = -1;
    int length = COM_PathIsSafe(name) ? COM_OpenFileHandle(name, &handle) : -1;
    if (handle == -1) {
        Console_Print("Could not open %s\n", name);
        return;
    }
    // A pack's handle goes on past this file: read its length and no further.
    auto left = static_cast<size_t>(length);
    MergeFrom([handle, &left](uint8_t* out, size_t count) {
        size_t want = count < left ? count : left;
        auto got = static_cast<size_t>(Sys_FileReadBytes(handle, out, static_cast<int>(want)));
        left -= got;
        return got;
    });
    COM_CloseFileHandle(handle);
    Console_Print("Merged %s\n", name);
}

void IPLog_Dump_f() {
    if (Cmd_FromRemote()) {
        Console_Print("ipdump can only be used from the local console\n");
        return;
    }
    if (IPLog_RefuseWhenOff()) return;
    std::FILE* file = std::fopen(LogPath("iplog.txt").c_str(), "w");
    if (!file) {
        Console_Print("Couldn't write iplog.txt.\n");
        return;
    }
    IPLog_WriteTreeText(iplog.root, file);
    bool ok = !std::ferror(file);
    if (std::fclose(file) != 0) ok = false;
    Console_Print("%s", ok ? "Wrote iplog.txt\n" : "Couldn't write iplog.txt.\n");
}
