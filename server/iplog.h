// The IP log: the player names seen from each /24 address prefix, kept across runs in
// "iplog.dat" under the base directory's "zu1" and shared by every copy of the program running
// there (merged under the lock file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

constexpr int32_t IPLOG_DEFAULT_ENTRIES = 65536;
constexpr int IPLOG_NAMES_PER_ADDRESS = 64;
constexpr int IPLOG_NAME_SIZE = 16;   // 15 characters and the terminator
constexpr int IPLOG_RECORD_SIZE = 20; // one record of a log file: prefix (little-endian) and name
constexpr int IPLOG_ENTRY_SIZE = 32;  // what "-iplogsize" kilobytes are divided by
constexpr int64_t IPLOG_SIZE_MAX_KB = 65536;
constexpr int32_t IPLOG_NO_ENTRY = -1;

// One ring element, also a node of the search tree by address.
struct iplog_entry_t {
    int32_t address_prefix; // first octet x 65536 + second x 256 + third
    char logged_name[IPLOG_NAME_SIZE];
    int32_t parent_entry;
    int32_t child_entries[2]; // [0] addresses lower or equal, [1] higher
};
static_assert(sizeof(iplog_entry_t) == IPLOG_ENTRY_SIZE);

struct iplog_state_t {
    iplog_entry_t* entries; // iplog_capacity of them, on the hunk
    int32_t ring_position;  // next entry to fill
    int32_t ring_full;      // the ring wrapped at least once
    int32_t root;
};

extern iplog_state_t iplog;
// Entries in the ring; 0 while the log is off (never set up, or "-noiplog").
extern int32_t iplog_capacity;

// Host start-up: the ring sized from the command line, filled from "iplog.dat".
void IPLog_Setup();
// The ring size "-iplogsize <KB>" asks for (fatal out of range), the default without it.
int32_t IPLog_CapacityFromCommandLine();
// A ring of `capacity` entries (0: off) filled from "iplog.dat"; what IPLog_Setup runs.
void IPLog_Start(int32_t capacity);
// Switches the log off and forgets the ring (its hunk block is left to the hunk's owner).
void IPLog_Reset();

void IPLog_Record(int32_t prefix, const char* name);
// Prints every name logged for the prefix, then the count.
void IPLog_ListAliases(int32_t prefix);
// Host shutdown: merges what other copies wrote meanwhile, then rewrites "iplog.dat". Safe
// before IPLog_Setup.
void IPLog_Write();

void IPLog_DropEntry(int32_t entry);
// Joins two subtrees where every address in `a` is at most those in `b`; returns the top.
int32_t IPLog_JoinSubtrees(int32_t a, int32_t b);
// The lines of the subtree under `entry`, in address order.
void IPLog_WriteTreeText(int32_t entry, std::FILE* file);
// Records every whole record of a log file's bytes; a partial record at the end is ignored.
void IPLog_MergeRecords(std::span<const uint8_t> bytes);

// Prints that the log is off and returns true when it is ("ipmerge", "ipdump", "identify").
bool IPLog_RefuseWhenOff();
// The handlers of "ipmerge <file>" and "ipdump"; the host command set registers them.
void IPLog_Merge_f();
void IPLog_Dump_f();
