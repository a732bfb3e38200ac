// IP log record files ("iplog.dat", what "ipmerge" reads) of any bytes, into a small ring so that
// wraps, drops and full addresses happen often. The first byte picks the ring's size; the rest is
// the file. Afterwards the tree must still hold every live entry once, in address order, each
// with a terminated, non-empty name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/filesys.h"
#include "core/zone.h"
#include "server/iplog.h"
#include "tests/support/harness.h"

namespace {

char program[] = "fuzz";
int low_mark;
std::FILE* sink;

void Init() {
    Harness_BootCore(program, 4 * 1024 * 1024, true);
    // The lock file and a missing "iplog.dat" in a directory of the fuzzer's own.
    static char directory[] = "/tmp/fuzz-iplog-XXXXXX";
    if (!mkdtemp(directory)) std::abort();
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", directory);
    std::snprintf(com_basedir, sizeof(com_basedir), "%s", directory);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    sink = std::fopen("/dev/null", "w");
    if (!sink) std::abort();
    low_mark = Hunk_GetLowUsed();
}

void Check() {
    int32_t live = iplog.ring_full ? iplog_capacity - 1 : iplog.ring_position;
    int32_t seen = 0;
    int64_t previous = INT64_MIN;
    // In order by hand, with a bound: a broken link must not loop.
    int32_t at = iplog.root;
    int32_t came_from = IPLOG_NO_ENTRY;
    if (at != IPLOG_NO_ENTRY && iplog.entries[at].parent_entry != IPLOG_NO_ENTRY) std::abort();
    for (int64_t steps = 0; at != IPLOG_NO_ENTRY; steps++) {
        if (steps > 4 * int64_t{iplog_capacity}) std::abort();
        const iplog_entry_t& e = iplog.entries[at];
        for (int side = 0; side < 2; side++) {
            int32_t child = e.child_entries[side];
            if (child != IPLOG_NO_ENTRY && (child < 0 || child >= iplog_capacity)) std::abort();
            if (child != IPLOG_NO_ENTRY && iplog.entries[child].parent_entry != at) std::abort();
        }
        int32_t next;
        if (came_from == e.parent_entry && e.child_entries[0] != IPLOG_NO_ENTRY) {
            next = e.child_entries[0];
        } else if (came_from == e.parent_entry || came_from == e.child_entries[0]) {
            // Visit: left side done.
            if (e.address_prefix < previous) std::abort();
            previous = e.address_prefix;
            if (std::memchr(e.logged_name, 0, IPLOG_NAME_SIZE) == nullptr || e.logged_name[0] == 0) std::abort();
            seen++;
            next = e.child_entries[1] != IPLOG_NO_ENTRY ? e.child_entries[1] : e.parent_entry;
        } else {
            next = e.parent_entry;
        }
        came_from = at;
        at = next;
    }
    if (seen != live) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialized = (Init(), true);
    (void)initialized;
    if (size == 0) return 0;
    Hunk_FreeToLowMark(low_mark);
    IPLog_Start(1 + data[0] % 96);
    IPLog_MergeRecords(std::span<const uint8_t>(data + 1, size - 1));
    Check();
    IPLog_WriteTreeText(iplog.root, sink);
    if (size >= 5) {
        int32_t prefix = static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint32_t>(data[4]) << 24);
        IPLog_ListAliases(prefix);
    }
    IPLog_Reset();
    return 0;
}
