// The command buffer, the tokenizer's argument vector, commands, aliases and dispatch.
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "tests/core/cmd_fixture.h"

namespace {

using Args = std::vector<std::string>;

// Reduces the recorded calls to their argument vectors, in the order they ran, so a test can
// compare a whole run in one expectation. Element 0 of each vector is the command name as it was
// typed.
std::vector<Args> ProbeArgs() {
    std::vector<Args> out;
    for (const auto& call : ProbeCalls()) out.push_back(call.args);
    return out;
}

// Replaces the command line for one test and puts the test engine's back afterwards.
class CommandLine {
public:
    // The program name goes in front so the given words start at index 1. It must be inserted
    // before the pointers are taken: inserting moves the strings, and pointers collected earlier
    // would dangle.
    explicit CommandLine(std::vector<std::string> words) : texts_(std::move(words)) {
        texts_.insert(texts_.begin(), "morvek-test");
        for (auto& t : texts_) pointers_.push_back(t.data());
        COM_SetupArgs(static_cast<int>(pointers_.size()), pointers_.data());
    }
    // The replacement vector is static, so its pointers stay valid after this object and its
    // strings are gone.
    ~CommandLine() {
        static char program[] = "morvek-test";
        static char* original[] = {program};
        COM_SetupArgs(1, original);
    }

private:
    // Owns the characters that pointers_ refers to. Changing this vector after the constructor
    // would leave the argument vector pointing at freed text, so the object has to outlive each
    // use of those arguments.
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

TEST_F(ConsoleLanguage, LinesSplitAtSemicolonsOutsideQuotes) {
    // Three commands come out of two lines: the bare semicolon splits the first line, while the
    // one inside quotes stays part of the argument a;b.
    RunText("probe a;probe b\nprobe \"a;b\"\n");
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "a"}, {"probe", "b"}, {"probe", "a;b"}}));

    // A line end ends a line even inside quotes.
    ProbeCalls().clear();
    // The text after the line end, y and a closing quote, becomes a line of its own that does not
    // name the probe, so just one call is recorded.
    RunText("probe \"x\ny\"\n");
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "x"}}));
}

TEST_F(ConsoleLanguage, ForwardedLineKeepsItsSemicolons) {
    // The lambda captures nothing, so the counter it raises has to be static. The assignment below
    // starts it at zero even when the test is repeated in one process.
    static int b_runs;
    b_runs = 0;
    Cmd_AddCommand("fwd_b", [] { b_runs++; });
    // A line that starts with cmd is taken up to its line end, so fwd_b is part of the forwarded
    // text and does not run here.
    RunText("cmd say a;fwd_b\n");
    EXPECT_EQ(b_runs, 0);
    // Only the start of the buffer counts.
    RunText("probe cmd say a;fwd_b\n");
    // Here the line starts with probe, so the semicolon splits as usual and fwd_b runs as a second
    // command, although the words cmd say appear earlier in the line.
    EXPECT_EQ(b_runs, 1);
}

TEST_F(ConsoleLanguage, LongLinesAreCutTo1023Characters) {
    std::string word(1100, 'x');
    RunText("probe " + word + "\nprobe after\n");
    ASSERT_EQ(ProbeCalls().size(), 2u);
    // The limit covers the whole line: "probe " uses 6 of the 1023 characters, which leaves 1017
    // for the word. The cut tail is dropped rather than run as another line, hence exactly two
    // calls.
    EXPECT_EQ(ProbeCalls()[0].args[1], std::string(1023 - 6, 'x'));
    EXPECT_EQ(ProbeCalls()[1].args[1], "after");
}

TEST_F(ConsoleLanguage, ArgumentVector) {
    // The name and 80 words make 81 tokens, one more than the vector holds. The count stops at 80,
    // so index 79 is w79 and w80 is lost. An index outside the vector, negative ones included,
    // gives an empty string rather than a null pointer.
    std::string line = "probe";
    for (int i = 1; i <= 80; i++) line += " w" + std::to_string(i);
    Cmd_SplitLine(line.c_str());
    EXPECT_EQ(Cmd_ArgCount(), 80);
    EXPECT_STREQ(Cmd_ArgValue(79), "w79");
    EXPECT_STREQ(Cmd_ArgValue(80), "");
    EXPECT_STREQ(Cmd_ArgValue(99), "");
    EXPECT_STREQ(Cmd_ArgValue(-1), "");

    Cmd_SplitLine("  first   rest of \"the\" line");
    // The rest of the line is the raw text after the first word: the blanks before it are skipped,
    // but its quotes stay, unlike in the argument values.
    EXPECT_STREQ(Cmd_ArgsLine(), "rest of \"the\" line");
    Cmd_SplitLine("single   ");
    EXPECT_EQ(Cmd_ArgCount(), 1);
    EXPECT_STREQ(Cmd_ArgsLine(), "");
    // Tokenizing stops at a line end; high bytes are blanks.
    Cmd_SplitLine("one\xa0two\nthree");
    EXPECT_EQ(Cmd_ArgCount(), 2);
    EXPECT_STREQ(Cmd_ArgValue(1), "two");
    // A null line is accepted and leaves an empty vector, so no words of the line before remain
    // visible.
    Cmd_SplitLine(nullptr);
    EXPECT_EQ(Cmd_ArgCount(), 0);
}

TEST_F(ConsoleLanguage, CommandBeforeAliasBeforeVariable) {
    // The record is static because nothing here unregisters it when the test body returns.
    static cvar_rec_t order_var = CVAR("order_var", "");
    Cvar_RegisterVariable(&order_var, nullptr);
    // Each name now has two meanings. probe is a command and an alias, and the command must win;
    // order_var is a variable and an alias, and the alias must win. The alias texts differ from
    // what the losing meaning would do, so the output shows which one ran.
    RunText("alias probe \"echo alias-ran\"\nalias order_var \"probe from-alias\"\n");
    std::string out = RunText("probe direct\norder_var\n");
    EXPECT_EQ(out.find("alias-ran"), std::string::npos);
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "direct"}, {"probe", "from-alias"}}));
}

TEST_F(ConsoleLanguage, AliasNamesDifferingInCase) {
    RunText("alias CaseAlias \"probe first\"\nalias casealias \"probe second\"\n");
    // Calling ignores case and both aliases match; the one defined last is found first, so the
    // probe gets "second".
    RunText("CASEALIAS\n");
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "second"}}));
    // Both exist: the listing of one name is exact.
    std::string listed = RunText("alias CaseAlias\n");
    // Seeing the first text still in place also proves that the second definition, which differs
    // only in case, made a new alias instead of replacing this one.
    EXPECT_EQ(listed, "   CaseAlias: probe first\n");
}

TEST_F(ConsoleLanguage, VariablesMatchOnlyTheirExactName) {
    static cvar_rec_t exact_var = CVAR("exact_var", "5");
    Cvar_RegisterVariable(&exact_var, nullptr);
    // Unlike aliases, a variable is not found under another spelling, and the line falls through
    // to the unknown-command message.
    EXPECT_EQ(RunText("Exact_Var\n"), "Unknown command \"Exact_Var\"\n");
    EXPECT_EQ(RunText("exact_var\n"), "\"exact_var\" is \"5\"\n");
}

TEST_F(ConsoleLanguage, AliasDefinitionAndListing) {
    EXPECT_EQ(RunText("alias " + std::string(32, 'n') + " echo\n"), "Alias name is too long\n");
    RunText("alias list_a echo one   two\nalias list_b \"echo three\"\n");
    // Unquoted words are joined again with single blanks, so the three blanks typed between one
    // and two do not survive.
    EXPECT_EQ(RunText("alias list_a\n"), "   list_a: echo one two\n");
    std::string listing = RunText("alias\n");
    // Newest first; the count covers every alias of the run.
    EXPECT_EQ(listing.rfind("   list_b: echo three\n   list_a: echo one two\n", 0), 0u) << listing;
    int listed = 0;
    // The first entry has no line end before it, so it is found by its three blanks alone. Later
    // entries are searched with the line end included, which keeps blanks inside an alias text
    // from being counted.
    for (size_t at = listing.find("   "); at != std::string::npos; at = listing.find("\n   ", at + 1)) listed++;
    EXPECT_NE(listing.find("\n" + std::to_string(listed) + " alias command(s)\n"), std::string::npos) << listing;

    // Redefining replaces the text.
    RunText("alias list_a probe replaced\nlist_a\n");
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "replaced"}}));

    // 1023 characters in all, the line end included (a buffered line is shorter, so run the
    // definition directly).
    std::string word(500, 'y');
    TestEngine_BeginCapture();
    Cmd_RunString(("alias list_long probe " + word + " " + word + " " + word).c_str(), CMD_SOURCE_LOCAL);
    TestEngine_EndCapture();
    // Drops the call recorded by list_a above, so that the size check below sees list_long alone.
    ProbeCalls().clear();
    RunText("list_long\n");
    ASSERT_EQ(ProbeCalls().size(), 1u);
    // Of the 1023 characters one is the line end, leaving 1022. "probe " takes 6 and two words
    // with their blanks take 1002, so the third word keeps 14 of its 500 characters.
    EXPECT_EQ(ProbeCalls()[0].args, (Args{"probe", word, word, std::string(1022 - 6 - 1002, 'y')}));
}

TEST_F(ConsoleLanguage, EchoAndUnknown) {
    // Each word is printed with a blank after it, which explains the blank before the line end.
    // The quotes only group; they are not printed.
    EXPECT_EQ(RunText("echo a  \"b c\"\n"), "a b c \n");
    // The words are printed as data: percent signs in them are not read as a format.
    EXPECT_EQ(RunText("echo %s%n\n"), "%s%n \n");
    EXPECT_EQ(RunText("nosuchcommand x\n"), "Unknown command \"nosuchcommand\"\n");
}

TEST_F(ConsoleLanguage, ExecUsageAndMissingFile) {
    EXPECT_EQ(RunText("exec\n"), "exec <filename> : execute a script file\n");
    // The file system's own miss line reaches the dedicated console the tests run as.
    EXPECT_EQ(RunText("exec nosuchfile.cfg\n"), "FindFile: can't find nosuchfile.cfg\ncouldn't exec nosuchfile.cfg\n");
    // Compared with the missing file above, the path that climbs out with .. gets no FindFile
    // line, only the message of exec itself.
    EXPECT_EQ(RunText("exec ../outside.cfg\n"), "couldn't exec ../outside.cfg\n");
}

TEST_F(ConsoleLanguage, CmdListGolden) {
    EXPECT_EQ(RunText("cmdlist ec\n"), "\necho\n\n1 command(s) beginning with \"ec\"\n\n");
    std::string all = RunText("cmdlist\n");
    int names = 0;
    for (char c : all) names += c == '\n';
    // "\n", a line per name, then "\n%i command(s)\n\n".
    names -= 4;
    // With N names the output holds 1 + N + 3 line ends, so taking off 4 gives N. The printed
    // total has to match the number of lines actually listed.
    EXPECT_NE(all.find("\n" + std::to_string(names) + " command(s)\n\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\nstuffcmds\n"), std::string::npos);
}

TEST_F(ConsoleLanguage, BufferCapacityIsStrict) {
    // Semicolons end empty commands, so they fill the buffer to an exact length and can be drained
    // without running anything. CBUF_SIZE - 1 bytes fit; a single byte more is refused and the
    // pending text stays.
    std::string fits(CBUF_SIZE - 1, ';');
    TestEngine_BeginCapture();
    Cbuf_AddText(fits.c_str());
    EXPECT_EQ(TestEngine_EndCapture(), "");
    EXPECT_EQ(Cbuf_PendingLength(), CBUF_SIZE - 1);
    TestEngine_BeginCapture();
    Cbuf_AddText(";");
    EXPECT_EQ(TestEngine_EndCapture(), "Cbuf_AddText: overflow\n");
    RunAll();

    std::string full(CBUF_SIZE, ';');
    TestEngine_BeginCapture();
    Cbuf_AddText(full.c_str());
    // Text too long even for an empty buffer is refused whole, not cut, and the front insert
    // reports it under the name of Cbuf_AddText. InsertThatDoesNotFitKeepsPendingText sees the
    // other message, where pending text takes up the room.
    Cbuf_InsertTextFront(full.c_str());
    EXPECT_EQ(TestEngine_EndCapture(), "Cbuf_AddText: overflow\nCbuf_AddText: overflow\n");
    EXPECT_EQ(Cbuf_PendingLength(), 0);
}

TEST_F(ConsoleLanguage, WaitDefersTheRestAFrame) {
    Cbuf_AddText("alias waiter \"probe one;wait;probe two\"\nwaiter\nprobe three\n");
    // Runs one frame only. RunAll would go on through the wait and hide where the frame ended.
    Cbuf_RunText();
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "one"}}));
    Cbuf_RunText();
    // The alias text was put in front of the rest of the buffer, so after the wait its second half
    // still runs before probe three.
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "one"}, {"probe", "two"}, {"probe", "three"}}));
}

TEST_F(ConsoleLanguage, RunawayScriptIsCutOff) {
    // The alias expands to itself without a wait, so the buffer never empties within the frame.
    // The limit on commands per frame ends it and throws the pending text away.
    Cbuf_AddText("alias loop_a loop_a\nloop_a\n");
    TestEngine_BeginCapture();
    Cbuf_RunText();
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(out, "Cbuf_RunText: runaway script, more than 10000 commands in one frame; buffer cleared\n");
    EXPECT_EQ(Cbuf_PendingLength(), 0);
    // The next frame runs normally.
    RunText("probe alive\n");
    EXPECT_EQ(ProbeArgs(), (std::vector<Args>{{"probe", "alive"}}));
}

TEST_F(ConsoleLanguage, WaitBrokenCycleRunsOncePerFrame) {
    Cbuf_AddText("alias loop_b \"probe;wait;loop_b\"\nloop_b\n");
    TestEngine_BeginCapture();
    for (int frame = 0; frame < 100; frame++) Cbuf_RunText();
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(out, "");
    // Each frame runs the probe once, stops at the wait and leaves the next loop_b pending, so 100
    // frames give 100 calls and never come near the limit for one frame.
    EXPECT_EQ(ProbeCalls().size(), 100u);
    // Stop the cycle: the redefinition runs before the pending call.
    Cbuf_InsertTextFront("alias loop_b \"\"\n");
    RunAll();
    EXPECT_EQ(Cbuf_PendingLength(), 0);
}

TEST_F(ConsoleLanguage, InsertThatDoesNotFitKeepsPendingText) {
    // About 8000 bytes of pending probe lines behind an alias of 300 bytes.
    std::string alias_text(290, 'z');
    RunText("alias big_alias \"echo " + alias_text + "\"\n");
    std::string pending = "big_alias\n";
    int lines = 0;
    // The loop ends at 1332 probe lines: 10 bytes for the first line plus 6 for each make 8002,
    // the first length of at least 8000.
    while (pending.size() < 8000) {
        pending += "probe\n";
        lines++;
    }
    Cbuf_AddText(pending.c_str());
    std::string out = RunAll();
    // The overflow message is the whole output, so the expansion was dropped completely and its
    // echo never ran. The count below shows that none of the pending probe lines was lost with it.
    EXPECT_EQ(out, "Cbuf_InsertTextFront: overflow\n");
    EXPECT_EQ(ProbeCalls().size(), static_cast<size_t>(lines));
}

// Alias definitions that would eat the zone's reserve are refused, for the local console as for
// text a server stuffed; everything else goes on working.
TEST_F(ConsoleLanguage, AliasFloodStopsAtTheZoneReserve) {
    const std::string body(200, 'x');
    for (cmd_source_t origin : {CMD_SOURCE_LOCAL, CMD_SOURCE_REMOTE}) {
        std::string out;
        bool refused = false;
        // The names differ, so each definition needs new memory. A batch of 30 lines of at most
        // 220 bytes is 6600 bytes, which is queued and run before the next one is built. The bound
        // of 8000 ends the loop if no refusal ever comes.
        for (int n = 0; n < 8000 && !refused; n += 30) {
            std::string lines;
            for (int k = n; k < n + 30; k++) lines += "alias a" + std::to_string(k) + " \"echo " + body + "\"\n";
            Cbuf_AddTextFrom(lines.c_str(), origin);
            out = RunAll();
            refused = out.find("not defined: out of memory for aliases\n") != std::string::npos;
        }
        EXPECT_TRUE(refused) << "origin " << origin;
        EXPECT_NE(out.find("Alias a"), std::string::npos) << out;
        EXPECT_GE(Z_FreeBytes(), CMD_ALIAS_ZONE_RESERVE);
        Cbuf_AddTextFrom("echo alive\n", origin);
        EXPECT_EQ(RunAll(), "alive \n");
        // Gives the memory back, so that the second origin starts with room again and later tests
        // can define aliases.
        Cmd_ClearAliases();
    }
}

TEST_F(ConsoleLanguage, CompletionWrapsInByteOrder) {
    Cmd_AddCommand("map", Probe_f);
    Cmd_AddCommand("maxplayers", Probe_f);
    // The result is the first name at or after the given text in byte order. "map " with its blank
    // sorts after map and before matrix, so adding a blank to the current name steps to the next
    // one.
    EXPECT_STREQ(Cmd_CompleteName("ma"), "map");
    EXPECT_STREQ(Cmd_CompleteName("map"), "map");
    EXPECT_STREQ(Cmd_CompleteName("map "), "matrix");
    EXPECT_STREQ(Cmd_CompleteName("matrix "), "maxplayers");
    // Past the end of every name: the first name of all.
    std::string first = Cmd_CompleteName("");
    EXPECT_EQ(Cmd_CompleteName("\x7f"), first);
    EXPECT_EQ(Cmd_CompleteName("zzzzzz"), first);

    // Aliases take part, variables only when asked.
    RunText("alias mb_alias echo\n");
    EXPECT_STREQ(Cmd_CompleteName("mb"), "mb_alias");
    static cvar_rec_t complete_var = CVAR("ma_var", "1");
    Cvar_RegisterVariable(&complete_var, nullptr);
    // The result need not begin with the given text: the underscore sorts before p, so map is the
    // next name after ma_. Once variables take part, ma_var lies between the two and wins.
    EXPECT_STREQ(Cmd_CompleteName("ma_"), "map");
    EXPECT_STREQ(Cmd_CompleteName("ma_", true), "ma_var");
}

TEST_F(ConsoleLanguage, RegistrationRules) {
    TestEngine_BeginCapture();
    Cmd_AddCommand("probe", Probe_f);
    static cvar_rec_t reg_var = CVAR("reg_var", "x");
    Cvar_RegisterVariable(&reg_var, nullptr);
    Cmd_AddCommand("reg_var", Probe_f);
    static cvar_rec_t empty_var = CVAR("reg_empty", "");
    Cvar_RegisterVariable(&empty_var, nullptr);
    Cmd_AddCommand("reg_empty", Probe_f); // an empty variable does not block the name
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(out, "Cmd_AddCommand: probe already defined\nCmd_AddCommand: reg_var already defined as a var\n");
    EXPECT_TRUE(Cmd_IsCommand("reg_empty"));
    EXPECT_FALSE(Cmd_IsCommand("Reg_Empty"));
    // The refused registration left nothing behind. Names of commands are matched with their exact
    // case, as the line above shows.
    EXPECT_FALSE(Cmd_IsCommand("reg_var"));
}

TEST_F(ConsoleLanguage, AddCommandAfterStartUpIsFatal) {
    // The block runs in a child process, so the flag it sets and the exit it causes do not reach
    // the other tests.
    EXPECT_EXIT(
        {
            host_initialized = 1;
            Cmd_AddCommand("too_late", Probe_f);
        },
        testing::ExitedWithCode(1), "Cmd_AddCommand after host_initialized");
}

// ---------------------------------------------------------------------------------------------
// Origins of lines

void Queuer_f() { Cbuf_AddText("probe queued\n"); }

// Records three words: the name and first argument as read after the nested run, then the argument
// as read before it. The last two are equal only if the outer line was restored. The inner probe
// has recorded its call by then, so it comes first in the list.
void Nester_f() {
    // Copied into a string because the nested run puts its own words in the argument vector.
    std::string before = Cmd_ArgValue(1);
    Cmd_RunString("probe inner words", CMD_SOURCE_LOCAL);
    // The outer line is back, with its source and origin.
    ProbeCall call;
    call.args = {Cmd_ArgValue(0), Cmd_ArgValue(1), before};
    call.rest = Cmd_ArgsLine();
    call.source = cmd_source;
    call.origin = cmd_origin;
    ProbeCalls().push_back(call);
}

void Thrower_f() { throw host_abort_t{}; }

// Stops the exception inside the handler and then records the current line through Probe_f. That
// has to be the line of catcher itself, not the one that threw.
void Catcher_f() {
    try {
        Cmd_RunString("thrower a b c", CMD_SOURCE_LOCAL);
    } catch (const host_abort_t&) {
    }
    Probe_f();
}

class LineOrigins : public ConsoleLanguage {
protected:
    void SetUp() override {
        // The base goes first, because the engine has to be up before commands are added. The flag
        // below is static since each test gets a new fixture object, and adding a command twice
        // prints a message.
        ConsoleLanguage::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            Cmd_AddCommand("queuer", Queuer_f);
            Cmd_AddCommand("nester", Nester_f);
            Cmd_AddCommand("thrower", Thrower_f);
            Cmd_AddCommand("catcher", Catcher_f);
        }
    }
};

TEST_F(LineOrigins, LocalTextRunsLocal) {
    RunText("probe\n");
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_LOCAL);
    EXPECT_EQ(ProbeCalls()[0].source, CMD_SOURCE_LOCAL);
    EXPECT_EQ(cmd_origin, CMD_SOURCE_LOCAL);
}

TEST_F(LineOrigins, StuffedTextCountsAsLocalSourceButKeepsItsOrigin) {
    Cbuf_AddTextFrom("probe\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].source, CMD_SOURCE_LOCAL);
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_REMOTE);
    EXPECT_EQ(cmd_origin, CMD_SOURCE_LOCAL); // nothing runs any more
}

TEST_F(LineOrigins, AliasDefinedByStuffedTextStaysStuffed) {
    Cbuf_AddTextFrom("alias stuffed_alias probe\n", CMD_SOURCE_REMOTE);
    RunAll();
    // Later, typed by the user.
    RunText("stuffed_alias\n");
    ASSERT_EQ(ProbeCalls().size(), 1u);
    // The alias remembers the origin of its definition, so typing its name locally does not make
    // the text local.
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_REMOTE);

    // Redefined locally it is local again.
    RunText("alias stuffed_alias probe\nstuffed_alias\n");
    ASSERT_EQ(ProbeCalls().size(), 2u);
    EXPECT_EQ(ProbeCalls()[1].origin, CMD_SOURCE_LOCAL);

    // A local alias called from a stuffed line expands stuffed.
    Cbuf_InsertTextFrontFrom("stuffed_alias\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 3u);
    // Together with the first case this gives the rule: an expansion is local only if both the
    // alias and the line that calls it are local.
    EXPECT_EQ(ProbeCalls()[2].origin, CMD_SOURCE_REMOTE);
}

TEST_F(LineOrigins, TextAHandlerQueuesTakesTheLineOrigin) {
    Cbuf_AddTextFrom("queuer\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].args, (Args{"probe", "queued"}));
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_REMOTE);
    // Asking for local from inside a stuffed line does not raise it.
    Cbuf_AddTextFrom("nester x\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 3u);
    // Call 0 is the queued probe from above, call 1 the inner line of nester and call 2 its outer
    // line. The inner one asked for local and still ran as remote.
    EXPECT_EQ(ProbeCalls()[1].origin, CMD_SOURCE_REMOTE);
}

TEST_F(LineOrigins, OneLineMadeOfLocalAndStuffedTextIsStuffed) {
    // Without a line end the line stays open, so the next piece joins it and the probe runs once,
    // under the less privileged origin of the two.
    Cbuf_AddText("probe local-part ");
    Cbuf_AddTextFrom("stuffed-part\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_REMOTE);
}

TEST_F(LineOrigins, NestedRunRestoresTheOuterLine) {
    RunText("nester outer-arg and rest\n");
    ASSERT_EQ(ProbeCalls().size(), 2u);
    EXPECT_EQ(ProbeCalls()[0].args, (Args{"probe", "inner", "words"}));
    EXPECT_EQ(ProbeCalls()[1].args, (Args{"nester", "outer-arg", "outer-arg"}));
    EXPECT_EQ(ProbeCalls()[1].rest, "outer-arg and rest");
    EXPECT_EQ(ProbeCalls()[1].origin, CMD_SOURCE_LOCAL);

    // Also when a host error passes through the inner run.
    ProbeCalls().clear();
    Cbuf_AddTextFrom("catcher outer\n", CMD_SOURCE_REMOTE);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 1u);
    // thrower a b c was the current line when the exception left the inner run, so seeing the
    // outer words proves that unwinding restores them too.
    EXPECT_EQ(ProbeCalls()[0].args, (Args{"catcher", "outer"}));
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_REMOTE);
}

TEST_F(LineOrigins, ClientSourceReachesCommandsOnly) {
    static cvar_rec_t client_var = CVAR("client_var", "1");
    Cvar_RegisterVariable(&client_var, nullptr);
    RunText("alias client_alias probe\n");
    TestEngine_BeginCapture();
    Cmd_RunString("probe from-client", CMD_SOURCE_CLIENT);
    Cmd_RunString("client_alias", CMD_SOURCE_CLIENT);
    Cmd_RunString("client_var 5", CMD_SOURCE_CLIENT);
    std::string out = TestEngine_EndCapture();
    // For a client, dispatch stops after the commands: the alias and the variable exist, yet both
    // names count as unknown, and the value stays 1.
    EXPECT_EQ(out, "Unknown command \"client_alias\"\nUnknown command \"client_var\"\n");
    EXPECT_EQ(Cbuf_PendingLength(), 0);
    EXPECT_STREQ(client_var.text, "1");
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].source, CMD_SOURCE_CLIENT);
    EXPECT_EQ(ProbeCalls()[0].origin, CMD_SOURCE_CLIENT);
    EXPECT_EQ(cmd_source, CMD_SOURCE_LOCAL);

    // Text a client's command queues never runs as local.
    Cmd_RunString("queuer", CMD_SOURCE_CLIENT);
    RunAll();
    ASSERT_EQ(ProbeCalls().size(), 2u);
    EXPECT_EQ(ProbeCalls()[1].origin, CMD_SOURCE_REMOTE);
}

// ---------------------------------------------------------------------------------------------
// stuffcmds

class StuffCmds : public ConsoleLanguage {
protected:
    void SetUp() override {
        ConsoleLanguage::SetUp();
        // The state decides whether lines are injected: a dedicated one gets none, as
        // SwitchesAndHyphens shows. It is global, so it is saved here and put back in TearDown.
        saved_state_ = cl_conn.state;
        cl_conn.state = CONN_DISCONNECTED;
    }
    void TearDown() override {
        cl_conn.state = saved_state_;
        RunAll(); // the injected lines only define aliases or name unknown commands here
    }
    // Runs "stuffcmds" alone and returns what it printed; the buffer keeps what it queued.
    std::string Stuff() {
        TestEngine_BeginCapture();
        Cmd_RunString("stuffcmds", CMD_SOURCE_LOCAL);
        return TestEngine_EndCapture();
    }
    int32_t saved_state_ = 0;
};

// The texts are compared byte for byte and by position: entries 10 and 11 are the two key bindings
// that -nosoundkeys leaves out. The zoom entries are each one string written in two pieces.
const char* const kInjected[] = {
    "alias +quickgrenade \"-attack;wait;impulse 6;wait;+attack\"\n",
    "alias -quickgrenade \"-attack;wait;bestweapon 7 8 5 3 4 2 1\"\n",
    "alias +quickrocket \"-attack;wait;impulse 7;wait;+attack\"\n",
    "alias -quickrocket \"-attack;wait;bestweapon 8 5 3 4 2 7 1\"\n",
    "alias +quickshaft \"-attack;wait;impulse 8;wait;+attack\"\n",
    "alias -quickshaft \"-attack;wait;bestweapon 7 5 8 3 4 2 1\"\n",
    "alias +quickshot \"-attack;wait;impulse 2;wait;+attack\"\n",
    "alias -quickshot \"-attack;wait;bestweapon 7 8 5 3 4 2 1\"\n",
    "alias bestsafe \"bestweapon 8 5 3 4 2 1\"\n",
    "alias teamloc \"say_team I am at %l with %h health/%a armor\"\n",
    "bind \"-\" \"volumedown\"\n",
    "bind \"=\" \"volumeup\"\n",
    "alias +zoom \"savefov; savesensitivity; fov 70; sensitivity 4; wait; fov 58; sensitivity 3.25; wait; fov 45; "
    "sensitivity 2.50; wait; fov 32; sensitivity 1.74; wait; fov 20; sensitivity 14.0\"\n",
    "alias -zoom \"fov 32; sensitivity 1.75; wait; fov 45; sensitivity 2.50; wait; fov 58; sensitivity 3.25; wait; "
    "sensitivity 4; wait; restoresensitivity; restorefov\"\n",
};

std::string InjectedReversed(bool with_sound_keys) {
    std::string out;
    // Starts at the last index of the table, because the buffer holds the lines in reverse order,
    // from -zoom down to +quickgrenade. The 13 has to follow if the table grows.
    for (int i = 13; i >= 0; i--) {
        if (!with_sound_keys && (i == 10 || i == 11)) continue;
        out += kInjected[i];
    }
    return out;
}

TEST_F(StuffCmds, CommandLineFirstThenInjectedLinesThenTheRest) {
    CommandLine line({"+map", "mymap", "-nosound", "+skill", "2"});
    Cbuf_AddText("echo rest\n");
    std::string printed = Stuff();
    EXPECT_EQ(printed, "Extended aliases initialized\n");
    // A word starting with a hyphen ends the command before it, so -nosound is left out and the
    // blank after mymap remains. The echo was queued first but comes last, since all of the
    // stuffed text goes in front of it.
    EXPECT_EQ(PendingText(), "map mymap \nskill 2\n" + InjectedReversed(true) + "echo rest\n");
    RunAll();
}

TEST_F(StuffCmds, SwitchesAndHyphens) {
    {
        CommandLine line({"-nosoundkeys", "+name", "my-name"});
        EXPECT_EQ(Stuff(), "Automatic sound keys disabled\nExtended aliases initialized\n");
        // A hyphen ends the command even in the middle of a word, so my-name is cut to my.
        EXPECT_EQ(PendingText(), "name my\n" + InjectedReversed(false));
        RunAll();
    }
    {
        CommandLine line({"-noinjectaliases"});
        EXPECT_EQ(Stuff(), "Automatic aliases disabled\n");
        EXPECT_EQ(PendingText(), "");
    }
    {
        CommandLine line({"+connect", "local"});
        cl_conn.state = CONN_DEDICATED;
        // On a dedicated host only the command line is stuffed; there are neither injected lines
        // nor a message about them.
        EXPECT_EQ(Stuff(), "");
        EXPECT_EQ(PendingText(), "connect local\n");
        RunAll();
    }
    EXPECT_EQ(RunText("stuffcmds now\n"), "stuffcmds : execute command line parameters\n");
}

} // namespace
