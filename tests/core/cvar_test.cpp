// Console variables: registration, setting with its side effects, the commands and the writer
// of archived lines.
#include <cstdio>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "server/server.h"
#include "tests/core/cmd_fixture.h"

namespace {

// Registers variables, sets them by call or by command line, and checks the stored text and
// number, the printed answers and what is queued for clients or for a remote reply. The records
// are static because registration links them into a list through their own next field, and that
// list can outlast the test. RconReply and Initialized change global state for one scope and put
// it back at its end, so the order in which they are created and the sets are made decides what a
// test sees.
int change_calls;
void CountChange() { change_calls++; }

// Captures what a remote console command would be answered with.
class RconReply {
public:
    RconReply() {
        reply_.data = storage_.data();
        reply_.capacity = static_cast<int>(storage_.size());
        SZ_AppendText(&reply_, "");
        saved_ = sys_remote_reply;
        // The hook is a plain function pointer and its lambda can capture nothing, so the buffer
        // is reached through a static pointer. That pointer is set before the hook goes in and
        // cleared after it comes out. Only one RconReply may exist at a time.
        Active() = &reply_;
        sys_remote_reply = [] { return Active(); };
    }
    ~RconReply() {
        sys_remote_reply = saved_;
        Active() = nullptr;
    }
    std::string Text() const { return reinterpret_cast<const char*>(storage_.data()); }

private:
    static sizebuf*& Active() {
        static sizebuf* active;
        return active;
    }
    std::vector<uint8_t> storage_ = std::vector<uint8_t>(RCON_REPLY_SIZE);
    sizebuf reply_{};
    sizebuf* (*saved_)() = nullptr;
};

std::string SaveArchived() {
    FILE* stream = std::tmpfile();
    Cvar_SaveArchived(stream);
    // The position after the last write is the length. tmpfile opens in binary mode, so no newline
    // translation upsets the count.
    long size = std::ftell(stream);
    std::rewind(stream);
    std::string text(static_cast<size_t>(size), '\0');
    size_t got = std::fread(text.data(), 1, text.size(), stream);
    text.resize(got);
    std::fclose(stream);
    return text;
}

// Host start-up is over for the duration.
struct Initialized {
    // The tests otherwise run with the flag at 0, as if the host were still starting, and the
    // destructor returns to that.
    Initialized() { host_initialized = 1; }
    ~Initialized() { host_initialized = 0; }
};

using Variables = ConsoleLanguage;

TEST_F(Variables, SetCallsBackOnlyOnChangeButAlwaysAnswersRcon) {
    static cvar_rec_t watched = CVAR("watched", "1");
    Cvar_RegisterVariable(&watched, CountChange);
    change_calls = 0;
    RconReply reply;
    Cvar_Set("watched", "1");
    EXPECT_EQ(change_calls, 0);
    Cvar_Set("watched", "2.5");
    EXPECT_EQ(change_calls, 1);
    EXPECT_FLOAT_EQ(watched.number, 2.5f);
    // The variable's own text as the new value.
    Cvar_Set("watched", watched.text);
    EXPECT_EQ(change_calls, 1);
    EXPECT_STREQ(watched.text, "2.5");
    // Three answers for one real change: the reply reports every set, even one that leaves the
    // value as it was.
    EXPECT_EQ(reply.Text(), "\"watched\" set to \"1\"\n\"watched\" set to \"2.5\"\n\"watched\" set to \"2.5\"\n");
}

TEST_F(Variables, ServerVariablesAnnounceRealChangesWhileAServerRuns) {
    static cvar_rec_t announced = CVAR("announced", "1", 0, 1);
    static cvar_rec_t listed_only = CVAR("listed_only", "1", 0, 6); // listed by queries, not announced
    Cvar_RegisterVariable(&announced, nullptr);
    Cvar_RegisterVariable(&listed_only, nullptr);

    std::vector<uint8_t> storage(1024);
    client_slot_t slot{};
    // A slot has to be taken and in the game to stand for a client that hears announcements.
    slot.slot_taken = slot.in_game = 1;
    slot.reliable_out.data = storage.data();
    slot.reliable_out.capacity = static_cast<int>(storage.size());
    // The global is saved because it is about to point at a local slot, which is gone when the
    // test returns.
    server_persistent_t saved_persistent = server_persistent;
    server_persistent.player_slots = 1;
    server_persistent.client_slots = &slot;

    Cvar_Set("announced", "2"); // no server running
    server_level.running = 1;
    Cvar_Set("announced", "3");
    Cvar_Set("announced", "3"); // unchanged
    Cvar_Set("listed_only", "7");
    server_level.running = 0;
    server_persistent = saved_persistent;

    std::string sent(storage.begin(), storage.begin() + slot.reliable_out.length);
    // Only the set to "3" was sent. The message is the byte 8, then 27 characters of text, then a
    // terminating zero; the count of 28 covers the first two.
    EXPECT_EQ(sent, std::string("\x08\"announced\" changed to \"3\"\n", 28) + std::string(1, 0));
}

TEST_F(Variables, RconReplyStopsShortOfItsCapacity) {
    static cvar_rec_t long_var = CVAR("long_var", "");
    Cvar_RegisterVariable(&long_var, nullptr);
    RconReply reply;
    std::string value(3000, 'v');
    for (int i = 0; i < 5; i++) Cvar_Set("long_var", value.c_str());
    // Two lines of 3020 bytes fit in 8192; a third would pass capacity - 64.
    EXPECT_EQ(reply.Text().size(), 2 * (value.size() + 21));
}

TEST_F(Variables, ChangeProcedureSettingItsOwnVariableEnds) {
    static cvar_rec_t clamped = CVAR("clamped", "0");
    Cvar_RegisterVariable(&clamped, [] {
        change_calls++;
        // Setting 50 calls this once, and the set to 10 inside calls it again. 10 is not above 10,
        // so the second call sets nothing and the chain ends at two.
        if (clamped.number > 10) Cvar_Set("clamped", "10");
    });
    change_calls = 0;
    Cvar_Set("clamped", "50");
    EXPECT_STREQ(clamped.text, "10");
    EXPECT_EQ(change_calls, 2);
}

TEST_F(Variables, DefaultsFollowSetsOnlyDuringStartUp) {
    static cvar_rec_t startup = CVAR("startup_var", "a");
    Cvar_RegisterVariable(&startup, nullptr);
    // Until the host is initialized a set moves the default as well, so "b" becomes the value that
    // later resets return to.
    Cvar_Set("startup_var", "b"); // still starting up
    {
        Initialized done;
        Cvar_Set("startup_var", "c");
        EXPECT_STREQ(startup.default_text, "b");
        Cvar_ResetToDefault("startup_var");
        EXPECT_STREQ(startup.text, "b");
        RunText("startup_var d\ncvar_reset_one startup_var\n");
        EXPECT_STREQ(startup.text, "b");
        RunText("startup_var e\ncvar_reset_all\n");
        EXPECT_STREQ(startup.text, "b");
    }
    // Before start-up ends a reset hands the default to itself.
    Cvar_ResetToDefault("startup_var");
    EXPECT_STREQ(startup.default_text, "b");
}

TEST_F(Variables, CommandsAndTheirMessages) {
    static cvar_rec_t flag = CVAR("flag_var", "0x10");
    Cvar_RegisterVariable(&flag, nullptr);
    // Hexadecimal text is read as a number: 0x10 is 16.
    EXPECT_FLOAT_EQ(flag.number, 16.0f);
    RunText("toggle flag_var\n");
    // A toggle turns a value that is not zero into "0", and zero into "1"; the old 16 is not
    // remembered.
    EXPECT_STREQ(flag.text, "0");
    RunText("toggle flag_var\n");
    EXPECT_STREQ(flag.text, "1");

    // The cases run in order on one variable, which the toggles left at "1". The line with two
    // words stores only the first, as the next case and the listing show.
    struct Case {
        const char* line;
        const char* printed;
    } cases[] = {
        {"toggle\n", "toggle <cvar> : toggle cvar\n"},
        {"cvar_reset_one\n", "reset <cvar> : reset cvar to default\n"},
        {"cvar_reset_one no_such_var\n", "variable \"no_such_var\" not found\n"},
        {"toggle no_such_var\n", "Cvar_Set: variable no_such_var not found\n"},
        {"flag_var\n", "\"flag_var\" is \"1\"\n"},
        {"flag_var two words\n", ""},
        {"flag_var\n", "\"flag_var\" is \"two\"\n"},
        {"cvarlist flag_v\n", "\nflag_var is [two]\n\n1 cvar(s) beginning with \"flag_v\"\n\n"},
        {"cvarlist host_mapname\n", "\nhost_mapname is []\n\n1 cvar(s) beginning with \"host_mapname\"\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunText(c.line), c.printed) << c.line;

    int registered = 0;
    // The count comes from walking the list, so the total in the unfiltered listing is checked
    // whatever else the program has registered.
    for (cvar_rec_t* var = Cvar_FirstVariable(); var; var = var->next) registered++;
    std::string all = RunText("cvarlist\n");
    EXPECT_NE(all.find("\n" + std::to_string(registered) + " cvar(s)\n\n"), std::string::npos) << all;
}

TEST_F(Variables, RegistrationRefusals) {
    static cvar_rec_t first = CVAR("dup_var", "1");
    static cvar_rec_t second = CVAR("dup_var", "2");
    static cvar_rec_t command_named = CVAR("echo", "1");
    TestEngine_BeginCapture();
    Cvar_RegisterVariable(&first, nullptr);
    Cvar_RegisterVariable(&second, nullptr);
    Cvar_RegisterVariable(&command_named, nullptr);
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(out, "Can't register variable dup_var, already defined\nCvar_RegisterVariable: echo is a command\n");
    EXPECT_EQ(Cvar_Lookup("dup_var"), &first);
    // A refused record is not linked into the list, and the first one stays the answer to a
    // lookup.
    EXPECT_EQ(second.next, nullptr);
    // Reading an unknown name gives an empty string and 0, so callers get no null pointer.
    EXPECT_STREQ(Cvar_StringOf("nothing_here"), "");
    EXPECT_EQ(Cvar_ValueOf("nothing_here"), 0.0f);
}

TEST_F(Variables, RegistryIsInByteOrder) {
    static cvar_rec_t b = CVAR("order_b", "");
    static cvar_rec_t a = CVAR("order_a", "");
    static cvar_rec_t upper = CVAR("Order_c", "");
    Cvar_RegisterVariable(&b, nullptr);
    Cvar_RegisterVariable(&a, nullptr);
    Cvar_RegisterVariable(&upper, nullptr);
    std::string previous;
    for (cvar_rec_t* var = Cvar_FirstVariable(); var; var = var->next) {
        // Strictly less, so a name registered twice would fail here as well. Capitals come first:
        // 'O' is 79 and 'o' is 111.
        EXPECT_LT(previous, var->name);
        previous = var->name;
    }
    EXPECT_EQ(Cvar_Lookup("order_a"), &a);
    EXPECT_EQ(Cvar_Lookup("Order_c"), &upper);
    // Lookup is exact about case, so the lower-case spelling does not find "Order_c".
    EXPECT_EQ(Cvar_Lookup("order_c"), nullptr);
}

TEST_F(Variables, SetFloatFormatsLikePrintf) {
    static cvar_rec_t f = CVAR("float_var", "0");
    Cvar_RegisterVariable(&f, nullptr);
    Cvar_SetFloat("float_var", 1.5f);
    // Six decimals are written even when they are zeros.
    EXPECT_STREQ(f.text, "1.500000");
    Cvar_SetFloat("float_var", -0.1f);
    EXPECT_STREQ(f.text, "-0.100000");
}

TEST_F(Variables, LagIsClampedAndAnnounced) {
    static cvar_rec_t lag = CVAR("cx_lag", "0");
    // The procedure sits in the record itself, and the null passed to the registration must leave
    // it there, since every case below depends on it.
    lag.on_set = Cvar_MovementLagSet;
    Cvar_RegisterVariable(&lag, nullptr);
    // Runs whatever is already queued, so the first case sees only the text it caused.
    RunAll();
    struct Case {
        const char* value;
        const char* result;
        std::string said;
    } cases[] = {
        {"1000", "400", "say \"\x9dping +400\x9f\"\n"},
        {"-5", "0", "say \"\x9dping +0\x9f\"\n"},
        {"abc", "abc", "say \"\x9dping +0\x9f\"\n"}, // reads as 0
        {"120", "120", "say \"\x9dping +120\x9f\"\n"},
        {"120", "120", "say \"\x9dping +120\x9f\"\n"}, // every set in range says it
    };
    for (const auto& c : cases) {
        Cvar_Set("cx_lag", c.value);
        EXPECT_STREQ(lag.text, c.result) << c.value;
        // The pending text is compared before RunAll, which would use it up. 1000 is announced
        // once, as 400, even though the value is corrected on the way.
        EXPECT_EQ(PendingText(), c.said) << c.value;
        RunAll();
    }
}

TEST_F(Variables, ArchivedLinesStayInsideTheirQuotes) {
    static cvar_rec_t plain = CVAR("arch_plain", "hello world", 1);
    static cvar_rec_t hostile = CVAR("arch_hostile", "", 1);
    static cvar_rec_t not_saved = CVAR("arch_not_saved", "x");
    Cvar_RegisterVariable(&plain, nullptr);
    Cvar_RegisterVariable(&hostile, nullptr);
    Cvar_RegisterVariable(&not_saved, nullptr);
    // The quotes would end the quoted value in a written file, and the text between the semicolons
    // would then be a command of its own.
    Cvar_Set("arch_hostile", "x\";probe;\"\nprobe\r");
    EXPECT_STREQ(hostile.text, "x\";probe;\"\nprobe\r"); // memory keeps the value

    std::string written = SaveArchived();
    EXPECT_EQ(written.rfind("\n// Variables\n\n", 0), 0u);
    // In the file a double quote becomes a single one, and the newline and the carriage return are
    // dropped, which keeps the entry on one line. The two entries follow the order of their names.
    EXPECT_NE(written.find("\narch_hostile \"x';probe;'probe\"\narch_plain \"hello world\"\n"), std::string::npos)
        << written;
    EXPECT_EQ(written.find("arch_not_saved"), std::string::npos);

    // Running the written file again restores the values and runs nothing else.
    Cvar_Set("arch_plain", "changed");
    RunText(written);
    EXPECT_TRUE(ProbeCalls().empty());
    EXPECT_STREQ(plain.text, "hello world");
    // The replaced characters do not come back: after a reload the variable holds the text as
    // written in the file.
    EXPECT_STREQ(hostile.text, "x';probe;'probe");
}

TEST_F(Variables, LocalOnlyVariablesRefuseRemoteLines) {
    static cvar_rec_t secret = CVAR("secret_password", "hunter2", 0, 0, CVAR_LOCAL_ONLY);
    Cvar_RegisterVariable(&secret, nullptr);

    // The local owner sees and sets it.
    EXPECT_EQ(RunText("secret_password\n"), "\"secret_password\" is \"hunter2\"\n");
    EXPECT_EQ(RunText("cvarlist secret_p\n"), "\nsecret_password is [hunter2]\n\n1 cvar(s) beginning with \"secret_p\"\n\n");
    RunText("secret_password local\n");
    EXPECT_STREQ(secret.text, "local");

    const std::string refused = "\"secret_password\" can only be used from the local console\n";
    for (const char* line : {"secret_password\n", "secret_password stolen\n", "toggle secret_password\n",
                             "cvar_reset_one secret_password\n"}) {
        Cbuf_AddTextFrom(line, CMD_SOURCE_REMOTE);
        EXPECT_EQ(RunAll(), refused) << line;
        // Checked after each line, so a refusal that still changed the value would show at the
        // command that did it.
        EXPECT_STREQ(secret.text, "local") << line;
    }
    Cbuf_AddTextFrom("cvarlist secret_p\n", CMD_SOURCE_REMOTE);
    // A remote listing still shows the name and counts the variable, but stars stand in place of
    // the value.
    EXPECT_EQ(RunAll(), "\nsecret_password is [********]\n\n1 cvar(s) beginning with \"secret_p\"\n\n");
    Cbuf_AddTextFrom("cvar_reset_all\n", CMD_SOURCE_REMOTE);
    RunAll();
    // The reset passes over this variable; otherwise its text would be back at the default given
    // at registration.
    EXPECT_STREQ(secret.text, "local");

    // Through an alias stuffed text defined, run later from a local line.
    Cbuf_AddTextFrom("alias grab \"secret_password\"\n", CMD_SOURCE_REMOTE);
    RunAll();
    // The body of the alias keeps the source of the text that defined it, so calling it from a
    // local line does not lift the refusal.
    EXPECT_EQ(RunText("grab\n"), refused);
}

} // namespace
