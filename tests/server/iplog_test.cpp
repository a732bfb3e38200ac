// The IP log in process: recording, the ring, the tree, the record files under a base directory
// of its own, and the "ipmerge" and "ipdump" commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "server/iplog.h"
#include "tests/core/filesys_fixture.h"

namespace {

// The log keeps the upper three bytes of an address, so one number stands for 256 addresses.
constexpr int32_t PREFIX = 10 << 16 | 11 << 8 | 12; // 10.11.12

// One record of a log file: the prefix little-endian, then the 16 name bytes (padded with zeros).
std::string Record(int32_t prefix, const std::string& name) {
    std::string bytes(IPLOG_RECORD_SIZE, '\0');
    // Taking bytes from the lowest up fixes the file order whatever the machine's own: this prefix
    // gives 0c 0b 0a 00.
    for (int i = 0; i < 4; i++) bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(prefix) >> (8 * i));
    // At most 16 name bytes replace as many zeros, so the record keeps its length and a shorter
    // name stays padded. A 16-byte name is left without a terminator.
    bytes.replace(4, std::min<size_t>(name.size(), IPLOG_NAME_SIZE), name, 0, IPLOG_NAME_SIZE);
    return bytes;
}

std::string Printed(const std::function<void()>& run) {
    TestEngine_BeginCapture();
    run();
    return TestEngine_EndCapture();
}

// Gives each test a base directory of its own. The log itself is global state, so entries are read
// back through its functions and the fixture resets it afterwards.
class IPLog : public FileSystemTest {
protected:
    void SetUp() override {
        // The commands' records go on the hunk, below the mark each test returns to.
        TestEngine_Init();
        // Commands stay registered for the life of the process, so only the first test to get here
        // adds them.
        if (!Cmd_IsCommand("ipmerge")) {
            Cmd_AddCommand("ipmerge", IPLog_Merge_f);
            Cmd_AddCommand("ipdump", IPLog_Dump_f);
        }
        FileSystemTest::SetUp();
        MakeDirs(base_ / "zu1");
        // Shortens the wait between tries for the lock file while a test runs; TearDown sets it to
        // 1000 again.
        Sys_SetLockRetryDelay(5);
        // The dump test changes this variable, so its value is kept and put back for the tests
        // that follow.
        saved_demorvek_ = cx_demorvek.number;
        Host_BuildDemorvekTable();
    }
    void TearDown() override {
        // Without this, the entries and ring position of one test would still be there for the
        // next.
        IPLog_Reset();
        cx_demorvek.number = saved_demorvek_;
        Sys_SetLockRetryDelay(1000);
        FileSystemTest::TearDown();
    }
    // The search path mounted on the temporary base directory, then a ring of `capacity`.
    void Start(int32_t capacity) {
        // Must come before IPLog_Start, which reads an existing log file from the base directory.
        // A test that wants such a file writes it before calling Start.
        Mount();
        IPLog_Start(capacity);
    }
    static std::string Aliases(int32_t prefix) {
        return Printed([prefix] { IPLog_ListAliases(prefix); });
    }
    // What the command printed, without the file system's reports of its searches.
    static std::string Run(const std::string& line, cmd_source_t source = CMD_SOURCE_LOCAL) {
        std::istringstream out(Printed([&] { Cmd_RunString(line.c_str(), source); }));
        std::string kept;
        for (std::string text; std::getline(out, text);) {
            // Asking rfind to match at position 0 only makes it a test for a prefix, so the same
            // words later in a line are kept.
            if (text.rfind("FindFile: ", 0) != 0 && text.rfind("PackFile: ", 0) != 0) kept += text + "\n";
        }
        return kept;
    }
    std::string DataFile() { return base_.Read("zu1/iplog.dat"); }

    float saved_demorvek_ = 0;
};

// A name keeps at most 15 characters. Cutting has to come before trimming: "fifteen chars  x"
// loses its x as the 16th character, and only then are the two blanks at the end and can go.
// Trimming first would leave them in the name.
TEST_F(IPLog, RecordingCutsTrimsAndKeepsOneOfEachPair) {
    struct Row {
        const char* what;
        std::vector<std::string> names;
        const char* listed;
        int32_t entries_used;
    } rows[] = {
        {"20 characters", {"abcdefghijklmnopqrst"}, "abcdefghijklmno\n1 entry found\n", 1},
        {"trailing blanks", {"bob   ", "bob"}, "bob\n1 entry found\n", 1},
        {"cut, then trimmed", {"fifteen chars  x"}, "fifteen chars\n1 entry found\n", 1},
        {"blank and empty", {"   ", ""}, "0 entries found\n", 0},
        {"a pair twice", {"alice", "bob", "alice"}, "alice\nbob\n2 entries found\n", 2},
        {"case differs", {"Alice", "alice"}, "Alice\nalice\n2 entries found\n", 2},
    };
    for (const Row& row : rows) {
        Start(64);
        for (const auto& name : row.names) IPLog_Record(PREFIX, name.c_str());
        EXPECT_EQ(Aliases(PREFIX), row.listed) << row.what;
        // As long as the ring has not wrapped, its position equals the number of entries taken, so
        // a repeated pair or a blank name must not move it.
        EXPECT_EQ(iplog.ring_position, row.entries_used) << row.what;
        COM_ShutdownSearchPath();
    }
}

// The prefixes one above and one below are the nearest that could be mixed up with the asked one,
// and the listing must also reach the second name recorded after them.
TEST_F(IPLog, ListingShowsOnlyTheAskedPrefix) {
    Start(64);
    IPLog_Record(PREFIX + 1, "above");
    IPLog_Record(PREFIX, "mid");
    IPLog_Record(PREFIX - 1, "below");
    IPLog_Record(PREFIX, "mid2");
    EXPECT_EQ(Aliases(PREFIX), "mid\nmid2\n2 entries found\n");
    EXPECT_EQ(Aliases(PREFIX - 1), "below\n1 entry found\n");
    EXPECT_EQ(Aliases(0x7F0000), "0 entries found\n");
}

TEST_F(IPLog, TheSixtyFifthNameOfAnAddressRotatesTheNamesInPlace) {
    Start(256);
    std::string before, after;
    // The other addresses alternate around the prefix: PREFIX - 1, then PREFIX + 2, then PREFIX -
    // 3, and so on.
    for (int i = 0; i < IPLOG_NAMES_PER_ADDRESS; i++) {
        // Other addresses between them put the names on one path with detours.
        IPLog_Record(PREFIX + (i % 2 ? 1 : -1) * (i + 1), "other");
        std::string name = "n" + std::to_string(i);
        IPLog_Record(PREFIX, name.c_str());
        before += name + "\n";
        // Leaves out n0, the oldest name, which the 65th is expected to push out.
        if (i > 0) after += name + "\n";
    }
    EXPECT_EQ(Aliases(PREFIX), before + "64 entries found\n");
    int32_t used = iplog.ring_position;

    // With 64 names held, the new one is fitted into the entries this address already owns. The
    // order stays oldest to newest, and the ring gives up no entry of another address.
    IPLog_Record(PREFIX, "newest");
    EXPECT_EQ(Aliases(PREFIX), after + "newest\n64 entries found\n");
    EXPECT_EQ(iplog.ring_position, used) << "no entry is taken";
    IPLog_Record(PREFIX, "n5"); // still held: nothing moves
    EXPECT_EQ(Aliases(PREFIX), after + "newest\n64 entries found\n");
}

// One entry, the one at ring_position, stays empty, so four hold three. Storing d in entry 3 wraps
// the position to 0 and drops a, which lay there; e then goes into entry 0 and b is dropped from
// entry 1.
TEST_F(IPLog, ARingOfFourKeepsThreeEntries) {
    Start(4);
    for (const char* name : {"a", "b", "c"}) IPLog_Record(PREFIX, name);
    EXPECT_EQ(Aliases(PREFIX), "a\nb\nc\n3 entries found\n");
    IPLog_Record(PREFIX, "d");
    EXPECT_EQ(Aliases(PREFIX), "b\nc\nd\n3 entries found\n");
    EXPECT_EQ(iplog.ring_full, 1);
    EXPECT_EQ(iplog.ring_position, 0);
    IPLog_Record(PREFIX, "e");
    EXPECT_EQ(Aliases(PREFIX), "c\nd\ne\n3 entries found\n");
    IPLog_Record(PREFIX, "a"); // forgotten, so new again
    EXPECT_EQ(Aliases(PREFIX), "d\ne\na\n3 entries found\n");
}

TEST_F(IPLog, SaveWritesOldestFirstAndTheNextRunReadsItBack) {
    Start(4);
    // "exactly15chars!" is the longest name that is stored uncut.
    for (const char* name : {"a", "b", "c", "d", "exactly15chars!"}) IPLog_Record(PREFIX, name);
    IPLog_Record(1, "one");
    EXPECT_EQ(Printed(IPLog_Write), "");
    // a, b and c are gone; the full ring writes from after its position round to before it.
    EXPECT_EQ(DataFile(), Record(PREFIX, "d") + Record(PREFIX, "exactly15chars!") + Record(1, "one"));
    EXPECT_TRUE(base_.Exists("zu1/lock.dat"));

    // The reset and second start stand in for a new run of the program. The ring is larger this
    // time, so reading the file drops nothing.
    IPLog_Reset();
    IPLog_Start(64);
    EXPECT_EQ(Aliases(PREFIX), "d\nexactly15chars!\n2 entries found\n");
    EXPECT_EQ(Aliases(1), "one\n1 entry found\n");
    // A save takes in the file's records before writing. They are all held already, so the file
    // comes out the same and not doubled.
    IPLog_Write();
    EXPECT_EQ(DataFile(), Record(PREFIX, "d") + Record(PREFIX, "exactly15chars!") + Record(1, "one"));
}

TEST_F(IPLog, SaveKeepsWhatAnotherCopyWroteMeanwhile) {
    base_.Write("zu1/iplog.dat", Record(PREFIX, "old"));
    Start(64);
    IPLog_Record(PREFIX, "mine");
    // Stands for another server that saved between this one's start and its save. The file is read
    // again at the save, so "theirs" lands behind "mine", while "old" is known and not added
    // twice.
    base_.Write("zu1/iplog.dat", Record(PREFIX, "old") + Record(PREFIX, "theirs"));
    IPLog_Write();
    EXPECT_EQ(DataFile(), Record(PREFIX, "old") + Record(PREFIX, "mine") + Record(PREFIX, "theirs"));
    EXPECT_EQ(Aliases(PREFIX), "old\nmine\ntheirs\n3 entries found\n");
}

TEST_F(IPLog, UnterminatedNamesAndAPartialRecordAreReadSafely) {
    // 27 bytes: one full record whose 16 name bytes have no terminating zero, and 7 bytes that are
    // too few for a second. The name is expected to be cut to 15 characters and the rest to be
    // ignored.
    std::string hostile = std::string(4, '\x01') + std::string(16, 'x') + std::string(7, 'y');
    base_.Write("zu1/iplog.dat", hostile);
    base_.Write("zu1/hostile.dat", hostile);
    Start(64);
    EXPECT_EQ(Aliases(0x01010101), "xxxxxxxxxxxxxxx\n1 entry found\n");
    EXPECT_EQ(Run("ipmerge hostile.dat"), "Merged hostile.dat\n");
    // The merged file holds the same pair as the log, so no second entry is taken.
    EXPECT_EQ(iplog.ring_position, 1);
    IPLog_Write();
    EXPECT_EQ(DataFile(), Record(0x01010101, "xxxxxxxxxxxxxxx"));
}

TEST_F(IPLog, AFailedSaveLeavesTheOldFile) {
    base_.Write("zu1/iplog.dat", Record(PREFIX, "old"));
    // A directory with the temporary file's name makes opening that file for writing fail. The
    // save therefore stops while the old log is still whole.
    MakeDirs(base_ / "zu1/iplog.dat.tmp");
    Start(64);
    IPLog_Record(PREFIX, "new");
    EXPECT_EQ(Printed(IPLog_Write), "Could not write iplog.dat\n");
    EXPECT_EQ(DataFile(), Record(PREFIX, "old"));
    EXPECT_TRUE(base_.Exists("zu1/iplog.dat.tmp"));
}

// -game changes the game directory, but the log is still read from and written to zu1, so games
// share one log.
TEST_F(IPLog, TheLogLiesUnderTheBaseDirectoryWhateverTheGame) {
    base_.Write("zu1/iplog.dat", Record(PREFIX, "shared"));
    MakeDirs(base_ / "mod");
    Mount({"-game", "mod"});
    IPLog_Start(64);
    EXPECT_EQ(Aliases(PREFIX), "shared\n1 entry found\n");
    IPLog_Record(PREFIX, "modder");
    IPLog_Write();
    EXPECT_EQ(DataFile(), Record(PREFIX, "shared") + Record(PREFIX, "modder"));
    EXPECT_FALSE(base_.Exists("mod/iplog.dat"));
}

TEST_F(IPLog, DumpListsEveryEntryInAddressOrderWithPrintableNames) {
    Start(64);
    IPLog_Record(PREFIX, "alice");
    // The dump puts one entry on a line, so line feeds and carriage returns inside a name are
    // written as blanks.
    IPLog_Record(1 << 16 | 2 << 8 | 3, "line\nfeed\rcr");
    IPLog_Record(PREFIX, "\x10gold\x11 \xc1");
    IPLog_Record(200 << 16 | 255 << 8 | 7, "last");

    // With 1 the special bytes become plain characters: 0x10 and 0x11 turn into brackets, and 0xc1
    // without its high bit is 0x41, "A". With 0 below, the bytes are written as they are, but line
    // breaks are still replaced.
    cx_demorvek.number = 1;
    EXPECT_EQ(Run("ipdump"), "Wrote iplog.txt\n");
    // The later of two names of one address lies on the earlier one's lower side.
    EXPECT_EQ(base_.Read("zu1/iplog.txt"), "1.2.3.xxx         line feed cr\n"
                                           "10.11.12.xxx      [gold] A\n"
                                           "10.11.12.xxx      alice\n"
                                           "200.255.7.xxx     last\n");
    cx_demorvek.number = 0;
    Run("ipdump");
    EXPECT_EQ(base_.Read("zu1/iplog.txt"), "1.2.3.xxx         line feed cr\n"
                                           "10.11.12.xxx      \x10gold\x11 \xc1\n"
                                           "10.11.12.xxx      alice\n"
                                           "200.255.7.xxx     last\n");

    std::remove((base_ / "zu1/iplog.txt").c_str());
    // A directory with the output file's name makes the open fail, which has to be reported and
    // not taken for success.
    MakeDirs(base_ / "zu1/iplog.txt");
    EXPECT_EQ(Run("ipdump"), "Couldn't write iplog.txt.\n");
}

TEST_F(IPLog, MergeReadsAFileThroughTheSearchPath) {
    base_.Write("zu1/seed.dat", Record(PREFIX, "alice") + Record(PREFIX, "bob"));
    // In a pack the handle reads on past the entry: only the entry's records count.
    base_.Write("zu1/pak0.pak", PackOf({{"packed.dat", Record(PREFIX, "carol")}, {"after", Record(PREFIX, "eve")}}));
    Start(64);
    EXPECT_EQ(Run("ipmerge seed.dat"), "Merged seed.dat\n");
    EXPECT_EQ(Run("ipmerge packed.dat"), "Merged packed.dat\n");
    // eve, whose record follows in the pack, must not be listed.
    EXPECT_EQ(Aliases(PREFIX), "alice\nbob\ncarol\n3 entries found\n");
}

// "../zu1/seed.dat" leads to a file that does exist, so its refusal comes from the form of the
// path. Such paths get the same answer as a missing file, and a command that did not come from the
// local console is refused whatever its argument.
TEST_F(IPLog, CommandsRefuseWhatTheyMustNotDo) {
    base_.Write("zu1/seed.dat", Record(PREFIX, "alice"));
    Start(64);
    struct Row {
        const char* line;
        cmd_source_t source;
        const char* printed;
    } rows[] = {
        {"ipmerge", CMD_SOURCE_LOCAL, "Usage: ipmerge <filename>\n"},
        {"ipmerge missing.dat", CMD_SOURCE_LOCAL, "Could not open missing.dat\n"},
        {"ipmerge ../zu1/seed.dat", CMD_SOURCE_LOCAL, "Could not open ../zu1/seed.dat\n"},
        {"ipmerge /etc/passwd", CMD_SOURCE_LOCAL, "Could not open /etc/passwd\n"},
        {"ipmerge seed.dat", CMD_SOURCE_REMOTE, "ipmerge can only be used from the local console\n"},
        {"ipmerge seed.dat", CMD_SOURCE_CLIENT, "ipmerge can only be used from the local console\n"},
        {"ipdump", CMD_SOURCE_REMOTE, "ipdump can only be used from the local console\n"},
        {"ipdump", CMD_SOURCE_CLIENT, "ipdump can only be used from the local console\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(Run(row.line, row.source), row.printed) << row.line;
    // Checked once after all rows: none of them may have merged a record or written a dump.
    EXPECT_EQ(Aliases(PREFIX), "0 entries found\n");
    EXPECT_FALSE(base_.Exists("zu1/iplog.txt"));

    // A server's stuffed text runs later from the buffer, still remote.
    TestEngine_BeginCapture();
    Cbuf_AddTextFrom("ipdump\n", CMD_SOURCE_REMOTE);
    Cbuf_RunText();
    EXPECT_EQ(TestEngine_EndCapture(), "ipdump can only be used from the local console\n");
    EXPECT_FALSE(base_.Exists("zu1/iplog.txt"));
}

TEST_F(IPLog, SwitchedOffItRecordsNothingAndTouchesNoFile) {
    base_.Write("zu1/seed.dat", Record(PREFIX, "alice"));
    // A size of -5 is a fatal error when the log is on. Passing it together with -noiplog shows
    // that the size is not looked at when the log is off.
    SetArgs({"-noiplog", "-iplogsize", "-5"});
    host_params.basedir = base_.path().c_str();
    COM_SetupSearchPath();
    IPLog_Setup();
    EXPECT_EQ(iplog_capacity, 0);
    const char* off = "IP logging not available\nRemove -noiplog command line option\n";
    EXPECT_EQ(Run("ipmerge seed.dat"), off);
    EXPECT_EQ(Run("ipdump"), off);
    EXPECT_EQ(Printed([] { EXPECT_TRUE(IPLog_RefuseWhenOff()); }), off);
    IPLog_Record(PREFIX, "alice");
    EXPECT_EQ(Aliases(PREFIX), "0 entries found\n");
    // With no ring there is nothing to save, so neither the log nor the lock file may be created.
    IPLog_Write();
    EXPECT_FALSE(base_.Exists("zu1/iplog.dat"));
    EXPECT_FALSE(base_.Exists("zu1/lock.dat"));
}

// One KB holds 32 entries: "1" gives 32, and "0x10" is read as hexadecimal 16 and gives 512. A
// missing value, 0 or a word gives the default of 65536 entries. The number after another option
// must not be taken for the size.
TEST_F(IPLog, SizeComesOnlyFromItsOwnOption) {
    struct Row {
        std::vector<std::string> args;
        int32_t capacity;
    } rows[] = {
        {{}, 65536},
        {{"-dedicated", "16"}, 65536},
        {{"-iplogsize"}, 65536},
        {{"-iplogsize", "0"}, 65536},
        {{"-iplogsize", "many"}, 65536},
        {{"-iplogsize", "1"}, 32},
        {{"-iplogsize", "0x10"}, 512},
        {{"-iplogsize", "65536"}, 65536 * 32},
    };
    for (const Row& row : rows) {
        SetArgs(row.args);
        EXPECT_EQ(IPLog_CapacityFromCommandLine(), row.capacity) << (row.args.empty() ? "" : row.args.back());
    }
}

// ---------------------------------------------------------------------------------------------
// The tree

// The join as a recursive definition: the loop must make the same tree from the same numbers.
int32_t ReferenceJoin(std::vector<iplog_entry_t>& t, int32_t a, int32_t b) {
    // An empty side ends the join without drawing a random number. The loop under test has to do
    // the same, or the two would use different numbers from then on.
    if (a == IPLOG_NO_ENTRY) return b;
    if (b == IPLOG_NO_ENTRY) return a;
    auto at = [&](int32_t i) -> iplog_entry_t& { return t[static_cast<size_t>(i)]; };
    // An odd number keeps a on top and joins b into its right side; an even one keeps b and joins
    // a into its left side. All of a sorts before all of b, so either choice keeps the order.
    if (COM_Rand() & 1) {
        int32_t j = ReferenceJoin(t, at(a).child_entries[1], b);
        at(a).child_entries[1] = j;
        // Only links below the kept entry are set here. The parent of the returned top entry is
        // left for the caller, who knows where the result is hung.
        if (j != IPLOG_NO_ENTRY) at(j).parent_entry = a;
        return a;
    }
    int32_t j = ReferenceJoin(t, a, at(b).child_entries[0]);
    at(b).child_entries[0] = j;
    if (j != IPLOG_NO_ENTRY) at(j).parent_entry = b;
    return b;
}

// Turns the links into text, so the live ring and the expected copy can be compared in one step
// and a failure shows which entry differs.
std::string Links(const iplog_entry_t* entries, int32_t count) {
    std::ostringstream out;
    for (int32_t i = 0; i < count; i++) {
        const iplog_entry_t& e = entries[i];
        out << i << ":" << e.parent_entry << "," << e.child_entries[0] << "," << e.child_entries[1] << " ";
    }
    return out.str();
}

TEST_F(IPLog, DroppingAnEntryJoinsItsSidesAsTheRecursiveJoinWould) {
    constexpr int32_t count = 300;
    // One entry stays free, so count + 1 keeps all 300 without a drop.
    Start(count + 1);
    COM_SeedRand(7);
    // With 40 prefixes for 300 entries, many share an address, and the different names make each
    // pair a new entry.
    for (int32_t i = 0; i < count; i++) IPLog_Record(COM_Rand() % 40, ("p" + std::to_string(i)).c_str());
    // The drops build on one another: each works on the tree the last one left. The set includes
    // the first and last entries of the ring.
    for (int32_t victim : {0, 17, 150, 299, 42}) {
        std::vector<iplog_entry_t> expected(iplog.entries, iplog.entries + count);
        int32_t expected_root = iplog.root;
        iplog_entry_t& e = expected[static_cast<size_t>(victim)];
        // The same seed is set before the reference join and before the real drop, so both draw
        // the same numbers and must reach the same tree.
        COM_SeedRand(1000 + static_cast<uint32_t>(victim));
        int32_t joined = ReferenceJoin(expected, e.child_entries[0], e.child_entries[1]);
        // A victim without a parent was the root, so the joined tree becomes the new root;
        // otherwise it takes the victim's place under the parent, on the same side.
        if (e.parent_entry == IPLOG_NO_ENTRY) {
            expected_root = joined;
        } else {
            iplog_entry_t& p = expected[static_cast<size_t>(e.parent_entry)];
            p.child_entries[p.child_entries[1] == victim ? 1 : 0] = joined;
        }
        if (joined != IPLOG_NO_ENTRY) expected[static_cast<size_t>(joined)].parent_entry = e.parent_entry;
        // The comparison covers the victim too, so its links are expected to be cleared.
        e.parent_entry = e.child_entries[0] = e.child_entries[1] = IPLOG_NO_ENTRY;

        COM_SeedRand(1000 + static_cast<uint32_t>(victim));
        IPLog_DropEntry(victim);
        EXPECT_EQ(iplog.root, expected_root) << victim;
        EXPECT_EQ(Links(iplog.entries, count), Links(expected.data(), count)) << victim;
    }
}

// Sorted addresses make the tree a chain as long as the ring: the dump and the join must not
// need stack for it. Both run on a thread with a small stack.
struct DeepRun {
    // Filled on the small-stack thread and compared by the test only after that thread has ended.
    std::string dump_before, dump_after;
    int32_t root_after = 0;
};

void* BuildDumpAndDropDeepTree(void* arg) {
    auto* run = static_cast<DeepRun*>(arg);
    constexpr int32_t middle = 1 << 20;
    // 65536 / 2 - 1 = 32767 entries on each side, and the root, make 65535. That fills the ring up
    // to its one free entry without dropping anything.
    constexpr int32_t side = IPLOG_DEFAULT_ENTRIES / 2 - 1;
    // The root, a right spine below it and a left spine above it: the join walks both.
    IPLog_Record(middle, "root");
    // Counting i down makes the low addresses rise towards the middle, so each goes to the right
    // of the last. In the next loop the high ones fall towards it and each goes to the left.
    for (int32_t i = side; i >= 1; i--) IPLog_Record(middle - i, "low");
    for (int32_t i = side; i >= 1; i--) IPLog_Record(middle + i, "high");
    auto dump = [](std::string* out) {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* file = open_memstream(&text, &size);
        IPLog_WriteTreeText(iplog.root, file);
        // Closing the stream makes text and size final, so it comes before the copy. The buffer
        // belongs to the caller and is freed after it.
        std::fclose(file);
        out->assign(text, size);
        std::free(text);
    };
    dump(&run->dump_before);
    IPLog_Record(middle + side + 1, "wraps"); // fills the last entry and drops the root
    run->root_after = iplog.root;
    dump(&run->dump_after);
    return nullptr;
}

// Builds the line the dump is expected to write: the address padded to 16 columns, two blanks and
// the name. Prefix 1 << 20 gives "16.0.0.xxx".
std::string AddressLine(int32_t prefix, const char* name) {
    char line[64];
    char address[32];
    std::snprintf(address, sizeof(address), "%d.%d.%d.xxx", prefix / 65536, (prefix / 256) & 255, prefix & 255);
    std::snprintf(line, sizeof(line), "%-16s  %s\n", address, name);
    return line;
}

TEST_F(IPLog, ATreeAsDeepAsTheRingIsWalkedAndJoinedWithoutRecursion) {
    Start(IPLOG_DEFAULT_ENTRIES);
    DeepRun run;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KB is about 8 bytes for each of the 32767 levels of a side, too little for a call per
    // level, so a recursive walk would overflow.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, BuildDumpAndDropDeepTree, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    constexpr int32_t middle = 1 << 20;
    constexpr int32_t side = IPLOG_DEFAULT_ENTRIES / 2 - 1;
    std::string expected;
    // Rising addresses give the order of the dump: the low side, the root, then the high side.
    for (int32_t p = middle - side; p <= middle + side; p++) expected += AddressLine(p, p < middle ? "low" : p == middle ? "root" : "high");
    EXPECT_EQ(run.dump_before, expected);

    // The wrap fills the last entry and drops entry 0, the root, whose sides are the two spines.
    std::string root_line = AddressLine(middle, "root");
    expected.erase(expected.find(root_line), root_line.size());
    // The new address is higher than the others, so its line comes last.
    expected += AddressLine(middle + side + 1, "wraps");
    EXPECT_NE(run.root_after, 0);
    EXPECT_EQ(run.dump_after, expected);
}

} // namespace
