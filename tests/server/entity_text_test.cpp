/*
 * Checks how entity text becomes live edicts and how edicts and globals are written back as text.
 * The first half passes blocks to ED_LoadFromFile or ED_ParseGlobals through Vm_InFrame, which
 * hands back the printed output and whether the run aborted, then inspects the edicts and globals
 * of a small test program. The second half writes to a temporary file, compares the text or parses
 * it again, and checks the console and raw forms of single values. Vm_Load comes first in each
 * test because edicts, strings and function numbers live in global engine state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "core/common.h"
#include "core/host.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/vm_fixture.h"

namespace {

// A block's class names the function to run, so "world" and "thing" are both spawnable here. Each
// call adds 1 to spawned and records its own edict in spawned_self, which lets a test tell how
// many blocks really ran their function and which came last.
const char* const kSpawnProgram = R"(
field light_lev float
field target_field field
global spawned float
global spawned_self entity
global on_use function
function world()
  ADD_F spawned 1 spawned
  STORE_ENT self_entity spawned_self
end
function thing()
  ADD_F spawned 1 spawned
  STORE_ENT self_entity spawned_self
end
)";

class EntityText : public testing::Test {
protected:
    // Known settings matter because these variables decide which blocks are inhibited. With
    // developer at 0 the "entities inhibited" line is not printed, so tests can compare the output
    // exactly.
    void SetUp() override {
        Vm_Load(kSpawnProgram);
        deathmatch.number = 0;
        level_skill = 1;
        developer.number = 0;
    }
    // The settings are globals that outlive the fixture, so a value set by one test would
    // otherwise reach later tests in the same process.
    void TearDown() override {
        deathmatch.number = 0;
        developer.number = 0;
    }
    // A Host_Error during the load comes back as run.aborted with its message in run.out, so check
    // aborted before looking at the edicts. A fatal exit does not come back at all and needs
    // EXPECT_EXIT.
    static vm_run_t Spawn(const std::string& text) {
        return Vm_InFrame([&text] { ED_LoadFromFile(text.c_str()); });
    }
    // Returns a std::string so that EXPECT_EQ compares characters and not pointers.
    static std::string Text(string_t s) { return PR_GetString(s); }
};

// The first block of a load goes into edict 0, so tests put this one in front and find their own
// block in edict 2.
const char* const kWorld = "{ \"spawn_class\" \"world\" }\n";

TEST_F(EntityText, EachBlockSpawnsThroughItsClassFunction) {
    // The text covers several parser rules at once: "angle" 90 turns into angles 0 90 0, "light"
    // fills light_lev, the comment between pairs is skipped, and the blanks after the second
    // "spawn_class" are trimmed before the field lookup. A backslash before a quote does not
    // escape it, so the message value ends there.
    vm_run_t run = Spawn(std::string(kWorld) +
                         "{ \"spawn_class\" \"thing\" \"angle\" \"90\" \"light\" \"200\" \"position\" \"1 -2 3.5\"\n"
                         "  // a comment\n  \"message_text\" \"a\\nb\\tc\\\" \"spawn_class  \" \"thing\" }\n");
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Vm_Global("spawned").f, 2);
    edict_rec_t* e = EDICT_NUM(2);
    EXPECT_EQ(Vm_Global("spawned_self").i, EDICT_TO_PROG(e));
    EXPECT_EQ(server_level.num_edicts, 3);
    EXPECT_EQ(e->v.angles[0], 0);
    EXPECT_EQ(e->v.angles[1], 90);
    EXPECT_EQ(e->v.angles[2], 0);
    EXPECT_EQ(Vm_Field(e, "light_lev").f, 200);
    EXPECT_EQ(e->v.position[1], -2);
    EXPECT_EQ(e->v.position[2], 3.5f);
    // Backslash and n become one newline, while backslash and t become a single backslash with the
    // t dropped.
    EXPECT_EQ(Text(e->v.message_text), "a\nb\\c\\"); // a closing backslash stays
    EXPECT_EQ(Text(e->v.spawn_class), "thing");
}

struct block_case_t {
    const char* name;
    const char* blocks; // after the world
    const char* out;
    // The opposite of is_free. An unknown key leaves the edict in use, whereas a missing class or
    // spawn function frees it.
    bool spawned_edict_in_use;
};
// GoogleTest finds this overload by argument type and shows the case name in failures; otherwise
// it would dump the struct's bytes.
void PrintTo(const block_case_t& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter, since EntityText already brings testing::Test;
// TestWithParam would bring in a second one.
class SpawnBlocks : public EntityText, public testing::WithParamInterface<block_case_t> {};

TEST_P(SpawnBlocks, PrintWhatTheyCannotSpawn) {
    const block_case_t& c = GetParam();
    vm_run_t run = Spawn(std::string(kWorld) + c.blocks);
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(EDICT_NUM(2)->is_free, c.spawned_edict_in_use ? 0 : 1);
}

// Keys with a leading underscore are skipped without a message but still count as data, so that
// block prints an "EDICT 2:" heading with no fields. The empty block is already free when printed
// and shows FREE. "angle " misses the special angle handling because its blank is trimmed only
// afterwards, and the trimmed name is no field.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SpawnBlocks,
    testing::Values(
        block_case_t{"only_comment_keys", "{ \"_note\" \"x\" \"_color\" \"1 0 0\" }", "No classname for:\n\nEDICT 2:\n",
                     false},
        block_case_t{"empty_block", "{ }", "No classname for:\nFREE\n", false},
        block_case_t{"no_spawn_function", "{ \"spawn_class\" \"lamp\" }",
                     "No spawn function for:\n\nEDICT 2:\nspawn_class    lamp\n", false},
        block_case_t{"not_a_field", "{ \"spawn_class\" \"thing\" \"wattage\" \"60\" }", "'wattage' is not a field\n",
                     true},
        block_case_t{"angle_with_a_blank_is_no_angle", "{ \"spawn_class\" \"thing\" \"angle \" \"60\" }",
                     "'angle' is not a field\n", true}),
    [](const testing::TestParamInfo<block_case_t>& info) { return std::string(info.param.name); });

// Edict 0 is the exception to the rule that a block without a class is freed: it prints the same
// complaint but keeps its fields, while the empty second block is still freed.
TEST_F(EntityText, AWorldWithoutClassStaysInUse) {
    vm_run_t run = Spawn("{ \"message_text\" \"Arena\" }\n{ }\n");
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, "No classname for:\n\nEDICT 0:\nmessage_text   Arena\nNo classname for:\nFREE\n");
    EXPECT_EQ(EDICT_NUM(0)->is_free, 0);
    EXPECT_EQ(Text(EDICT_NUM(0)->v.message_text), "Arena");

    // Nor does an empty world block free it.
    EDICT_NUM(0)->v.solid_kind = SOLID_BSP;
    run = Spawn("{ }");
    EXPECT_EQ(EDICT_NUM(0)->is_free, 0);
    // The value set before the second load is still there, so an empty block neither clears nor
    // frees edict 0.
    EXPECT_EQ(EDICT_NUM(0)->v.solid_kind, SOLID_BSP);
}

struct inhibit_case_t {
    int deathmatch;
    int skill;
    int bits;
    // True when the block must be removed before its spawn function runs, so spawned stays at 1
    // for the world alone.
    bool inhibited;
};
void PrintTo(const inhibit_case_t& c, std::ostream* os) {
    *os << "deathmatch " << c.deathmatch << " skill " << c.skill << " bits " << c.bits;
}

class Inhibit : public EntityText, public testing::WithParamInterface<inhibit_case_t> {};

TEST_P(Inhibit, FlagsRemoveEntitiesForTheSkillOrDeathmatch) {
    const inhibit_case_t& c = GetParam();
    deathmatch.number = static_cast<float>(c.deathmatch);
    level_skill = c.skill;
    // Makes the loader print the inhibited count that is compared below.
    developer.number = 1;
    vm_run_t run = Spawn(std::string(kWorld) + "{ \"spawn_class\" \"thing\" \"spawn_bits\" \"" +
                         std::to_string(c.bits) + "\" }");
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, c.inhibited ? "1 entities inhibited\n" : "0 entities inhibited\n");
    EXPECT_EQ(EDICT_NUM(2)->is_free, c.inhibited ? 1 : 0);
    EXPECT_EQ(Vm_Global("spawned").f, c.inhibited ? 1 : 2);
}

// Outside deathmatch, 256 removes at skill 0, 512 at skill 1 and 1024 at skills 2 and 3. In
// deathmatch only 2048 counts: 1024 at skill 3 stays in, and 2048 does nothing when deathmatch is
// 0.
INSTANTIATE_TEST_SUITE_P(Flags, Inhibit,
                         testing::Values(inhibit_case_t{1, 0, 2048, true}, inhibit_case_t{1, 3, 2048 | 256, true},
                                         inhibit_case_t{1, 3, 1024, false}, inhibit_case_t{0, 0, 256, true},
                                         inhibit_case_t{0, 1, 512, true}, inhibit_case_t{0, 1, 256, false},
                                         inhibit_case_t{0, 2, 1024, true}, inhibit_case_t{0, 3, 1024, true},
                                         inhibit_case_t{0, 3, 512, false}, inhibit_case_t{0, 0, 2048, false}));

// These errors end the process, so EXPECT_EXIT runs each statement in a child process and matches
// its stderr against a regular expression, hence the escaped brace. The two global cases report
// ED_ParseEntity too, and an edict number out of range is fatal instead of a parse error.
TEST_F(EntityText, MalformedTextIsFatal) {
    EXPECT_EXIT(Spawn("\"spawn_class\" \"world\""), testing::ExitedWithCode(1),
                "ED_LoadFromFile: found spawn_class when expecting \\{");
    EXPECT_EXIT(Spawn("{ \"spawn_class\" \"world\""), testing::ExitedWithCode(1),
                "ED_ParseEntity: EOF without closing brace");
    EXPECT_EXIT(Spawn("{ \"spawn_class\""), testing::ExitedWithCode(1), "ED_ParseEntity: EOF without closing brace");
    EXPECT_EXIT(Spawn("{ \"spawn_class\" }"), testing::ExitedWithCode(1),
                "ED_ParseEntity: closing brace without data");
    EXPECT_EXIT(Vm_InFrame([] { ED_ParseGlobals("\"spawned\" \"1\""); }), testing::ExitedWithCode(1),
                "ED_ParseEntity: EOF without closing brace");
    EXPECT_EXIT(Vm_InFrame([] { ED_ParseGlobals("\"spawned\" }"); }), testing::ExitedWithCode(1),
                "ED_ParseEntity: closing brace without data");
    EXPECT_EXIT(Spawn("{ \"chain_next\" \"2000\" }"), testing::ExitedWithCode(1), "EDICT_NUM: bad number 2000");
}

// A known key whose value names no field or function aborts the frame with Host_Error. An unknown
// key is milder: it is reported, its value is skipped and parsing goes on, so spawned still
// becomes 4. ED_ParseGlobals takes text that starts after the opening brace.
TEST_F(EntityText, ValuesNamingNothingAreParseErrors) {
    vm_run_t run = Spawn(std::string(kWorld) + "{ \"target_field\" \"wattage\" }");
    EXPECT_TRUE(run.aborted);
    EXPECT_EQ(run.out, "Can't find field wattage\nHost_Error: ED_ParseEdict: parse error\n");

    run = Vm_InFrame([] { ED_ParseGlobals("\"on_use\" \"switch_on\" }"); });
    EXPECT_TRUE(run.aborted);
    EXPECT_EQ(run.out, "Can't find function switch_on\nHost_Error: ED_ParseGlobals: parse error\n");

    run = Vm_InFrame([] { ED_ParseGlobals("\"nothing\" \"1\" \"spawned\" \"4\" }"); });
    EXPECT_FALSE(run.aborted);
    EXPECT_EQ(run.out, "'nothing' is not a global\n");
    EXPECT_EQ(Vm_Global("spawned").f, 4);
}

// The value is a field name in the text but a number in the edict: angles starts at word 19, the
// same offset that the Formats cases turn back into ".angles".
TEST_F(EntityText, AFieldValueStoresTheFieldsOffset) {
    vm_run_t run = Spawn(std::string(kWorld) + "{ \"spawn_class\" \"thing\" \"target_field\" \"angles\" }");
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(Vm_Field(EDICT_NUM(2), "target_field").i, 19);
}

// The vector text is 500 characters long, 5 of numbers and 495 blanks, so its numbers must survive
// whatever is cut from the end. Field keys are cut to 255 characters.
TEST_F(EntityText, OverlongTextsAreCutSafely) {
    const std::string key(300, 'k');
    const std::string vector = "1 2 3" + std::string(495, ' ');
    const std::string global_key(200, 'g');
    vm_run_t run = Spawn(std::string(kWorld) + "{ \"spawn_class\" \"thing\" \"" + key + "\" \"1\" \"position\" \"" +
                         vector + "\" }");
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, "'" + std::string(255, 'k') + "' is not a field\n");
    EXPECT_EQ(EDICT_NUM(2)->v.position[2], 3);

    // A key that only fits when cut is still no field, even when the cut names one.
    run = Spawn(std::string(kWorld) + "{ \"spawn_class\" \"thing\" \"" + std::string(255, ' ') + "x\" \"1\" }");
    // The cut drops the x at position 256, and trimming the remaining 255 blanks leaves an empty
    // name in the message.
    EXPECT_EQ(run.out, "'' is not a field\n");

    // Global names are cut much earlier, at 63 characters. The next case has 7 + 60 = 67, so 56 of
    // its x's remain, and the name must not match the global "spawned".
    run = Vm_InFrame([&] { ED_ParseGlobals(("\"" + global_key + "\" \"1\" }").c_str()); });
    EXPECT_EQ(run.out, "'" + std::string(63, 'g') + "' is not a global\n");
    run = Vm_InFrame([&] { ED_ParseGlobals(("\"" + std::string("spawned") + std::string(60, 'x') + "\" \"1\" }").c_str()); });
    EXPECT_EQ(run.out, "'spawned" + std::string(56, 'x') + "' is not a global\n");
}

// A lone "7" gives 7 0 0, so a short vector is accepted without a message.
TEST_F(EntityText, VectorsReadMissingNumbersAsZero) {
    vm_run_t run = Spawn(std::string(kWorld) + "{ \"spawn_class\" \"thing\" \"position\" \"7\" \"box_min\" \"1  2\" }");
    ASSERT_FALSE(run.aborted) << run.out;
    edict_rec_t* e = EDICT_NUM(2);
    EXPECT_EQ(e->v.position[0], 7);
    EXPECT_EQ(e->v.position[1], 0);
    EXPECT_EQ(e->v.position[2], 0);
    // Single blanks separate: the double blank gives an empty second number.
    EXPECT_EQ(e->v.box_min[0], 1);
    EXPECT_EQ(e->v.box_min[1], 0);
    EXPECT_EQ(e->v.box_min[2], 2);
}

// ---- save text

const char* const kSaveProgram = R"(
field note_quote string
field note_backslash string
field note_lines string
field note_long string
field weight float
field aim vector
field buddy entity
field aim_field field
field on_use function
saved global g_string string
saved global g_float float
saved global g_entity entity
saved global g_vector vector
global g_unsaved float
function use_it()
end
)";

// Takes a plain function pointer with a context argument, so the lambdas passed in cannot capture.
// The file position after writing is the text length and must be read before the rewind.
std::string WriteToText(void (*write)(FILE*, void*), void* what) {
    FILE* file = std::tmpfile();
    write(file, what);
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    return text;
}

std::string EdictText(edict_rec_t* e) {
    return WriteToText([](FILE* f, void* p) { ED_WriteEdict(f, static_cast<edict_rec_t*>(p)); }, e);
}

std::string GlobalsText() {
    return WriteToText([](FILE* f, void*) { ED_WriteGlobalsText(f); }, nullptr);
}

// The text after the opening brace of a written block.
const char* AfterBrace(const std::string& text) {
    // COM_NextToken leaves the token in com_token and returns the rest of the input. That pointer
    // leads into the caller's string, which must outlive the parse.
    const char* rest = COM_NextToken(text.c_str());
    EXPECT_STREQ(com_token, "{");
    return rest;
}

// Writes an edict and the globals, reads them into a fresh edict and wiped globals, and compares
// the results. The values are chosen to be awkward: quotes, newlines, a negative number and
// references to an entity, a field and a function.
TEST(SaveText, EdictsAndGlobalsComeBackWordForWord) {
    Vm_Load(kSaveProgram);
    edict_rec_t* e = ED_Alloc();
    edict_rec_t* buddy = ED_Alloc();
    // Longer than the 255 characters at which PR_FormatValueRaw cuts, so a save that went through
    // that limit would fail here.
    const std::string long_text(1000, 'L');
    Vm_Field(e, "note_quote").i = PR_SetEngineString("say \"hi\"");
    // Holds a real backslash followed by n. Unless the writer doubles the backslash, reading it
    // back would produce a newline.
    Vm_Field(e, "note_backslash").i = PR_SetEngineString("c:\\games\\n");
    Vm_Field(e, "note_lines").i = PR_SetEngineString("one\ntwo\n");
    Vm_Field(e, "note_long").i = PR_SetEngineString(long_text.c_str());
    Vm_Field(e, "weight").f = -1.5f;
    // A vector takes three consecutive words, and the reference from Vm_Field is to the first.
    prog_word_t* aim = &Vm_Field(e, "aim");
    aim[0].f = 0.25f;
    aim[2].f = -1000;
    Vm_Field(e, "buddy").i = EDICT_TO_PROG(buddy);
    Vm_Field(e, "aim_field").i = ED_FieldDefByName("aim")->offset;
    Vm_Field(e, "on_use").i = Vm_Function("use_it");
    e->v.spawn_class = PR_SetEngineString("door");
    e->v.position[1] = 64;
    Vm_Global("g_string").i = PR_SetEngineString("the \\ end");
    Vm_Global("g_float").f = 3.75f;
    Vm_Global("g_entity").i = EDICT_TO_PROG(buddy);
    Vm_Global("g_vector").f = 9;
    Vm_Global("g_unsaved").f = 8;

    const std::string edict_text = EdictText(e);
    const std::string globals_text = GlobalsText();
    // Keeps the raw words as integers, so the later comparison is bit for bit and also covers
    // fields left at zero.
    std::vector<int32_t> words;
    for (int i = 0; i < pr_progs.entity_field_count; i++) words.push_back(ED_FieldWords(e)[i].i);

    edict_rec_t* copy = ED_Alloc();
    vm_run_t run = Vm_InFrame([&] {
        ED_ParseEdict(AfterBrace(edict_text), copy);
        // Wipes the globals past the fixed leading block, so a value found afterwards must have
        // come from the text. It has to run after the text was written and before it is parsed.
        std::memset(pr_global_block + PROGRAM_GLOBALS_WORDS, 0, 4 * (pr_progs.global_count - PROGRAM_GLOBALS_WORDS));
        ED_ParseGlobals(AfterBrace(globals_text));
    });
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, "");

    for (int i = 0; i < pr_progs.entity_field_count; i++) {
        const progs_def_t* d = ED_FieldDefAtOffset(i);
        if (d && d->value_type == PT_STRING) continue; // new string numbers; compared as texts
        EXPECT_EQ(ED_FieldWords(copy)[i].i, words[static_cast<size_t>(i)]) << "word " << i;
    }
    // The parser has no escape for a quote inside a value, so the writer puts an apostrophe in its
    // place.
    EXPECT_STREQ(PR_GetString(Vm_Field(copy, "note_quote").i), "say 'hi'"); // the one loss
    EXPECT_STREQ(PR_GetString(Vm_Field(copy, "note_backslash").i), "c:\\games\\n");
    EXPECT_STREQ(PR_GetString(Vm_Field(copy, "note_lines").i), "one\ntwo\n");
    EXPECT_EQ(PR_GetString(Vm_Field(copy, "note_long").i), long_text);
    EXPECT_STREQ(PR_GetString(copy->v.spawn_class), "door");
    EXPECT_STREQ(PR_GetString(Vm_Global("g_string").i), "the \\ end");
    EXPECT_EQ(Vm_Global("g_float").f, 3.75f);
    EXPECT_EQ(Vm_Global("g_entity").i, EDICT_TO_PROG(buddy));
    EXPECT_EQ(Vm_Global("g_vector").f, 9); // through its saved "_x" part
    // Was 8 before the wipe; a global not declared as saved is not written, so it stays 0.
    EXPECT_EQ(Vm_Global("g_unsaved").f, 0);
}

// Fixes the exact save format: zero fields are left out, a vector with any nonzero part is written
// whole, floats get six decimals, and a function is written by name. A freed edict still writes
// its pair of braces.
TEST(SaveText, GoldenEdictBlock) {
    Vm_Load(kSaveProgram);
    edict_rec_t* e = ED_Alloc();
    e->v.position[0] = 1;
    e->v.position[2] = -3;
    e->v.spawn_class = PR_SetEngineString("a \"door\"\\");
    e->v.hit_points = 2.5f;
    Vm_Field(e, "on_use").i = Vm_Function("use_it");
    EXPECT_EQ(EdictText(e), "{\n"
                            "\"position\" \"1.000000 0.000000 -3.000000\"\n"
                            "\"spawn_class\" \"a 'door'\\\\\"\n"
                            "\"hit_points\" \"2.500000\"\n"
                            "\"on_use\" \"use_it\"\n"
                            "}\n");
    ED_FreeEdict(e);
    EXPECT_EQ(EdictText(e), "{\n}\n");
}

// An entity value is a byte offset, so 7 falls inside an edict and names none; 5000 and 999 match
// no field or function. Writing such values as text would make the later load stop with an error,
// so the whole pair is omitted.
TEST(SaveText, ValuesThatNameNothingAreLeftOut) {
    Vm_Load(kSaveProgram);
    edict_rec_t* e = ED_Alloc();
    e->v.hit_points = 1;
    Vm_Field(e, "buddy").i = 7;
    Vm_Field(e, "aim_field").i = 5000;
    Vm_Field(e, "on_use").i = 999;
    EXPECT_EQ(EdictText(e), "{\n\"hit_points\" \"1.000000\"\n}\n");
    Vm_Global("g_entity").i = -4;
    EXPECT_EQ(GlobalsText().find("g_entity"), std::string::npos);
}

struct format_case_t {
    const char* name;
    int type;
    // A function instead of a ready value, because strings, function numbers and the edict size
    // are available only after Vm_Load, while the case table is built before the tests run.
    std::function<void(prog_word_t*)> set;
    const char* console;
    const char* raw;
};
void PrintTo(const format_case_t& c, std::ostream* os) { *os << c.name; }

class Formats : public testing::TestWithParam<format_case_t> {};

TEST_P(Formats, GiveBothForms) {
    Vm_Load(kSaveProgram);
    // Brings edict 3 of the "entity" case below the edict count.
    server_level.num_edicts = 10;
    const format_case_t& c = GetParam();
    prog_word_t value[3] = {};
    c.set(value);
    EXPECT_STREQ(PR_FormatValue(c.type, value), c.console);
    EXPECT_STREQ(PR_FormatValueRaw(c.type, value), c.raw);
}

// The console form pads floats to five characters with one decimal, so 2.5 gives two leading
// blanks and -0.04 shows as -0.0; the raw form keeps six decimals. The save flag in the type is
// ignored. Bad numbers are named in the text, but a bad string number gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Values, Formats,
    testing::Values(
        format_case_t{"float", PT_FLOAT, [](prog_word_t* v) { v->f = 2.5f; }, "  2.5", "2.500000"},
        format_case_t{"saved_float", PT_FLOAT | DEF_SAVEGLOBAL, [](prog_word_t* v) { v->f = -0.04f; }, " -0.0",
                      "-0.040000"},
        format_case_t{"vector", PT_VECTOR, [](prog_word_t* v) { v[0].f = 1; v[1].f = -2; v[2].f = 100.25f; },
                      "'  1.0  -2.0 100.2'", "1.000000 -2.000000 100.250000"},
        format_case_t{"entity", PT_ENTITY, [](prog_word_t* v) { v->i = 3 * pr_edict_bytes; }, "entity 3", "3"},
        format_case_t{"function", PT_FUNCTION, [](prog_word_t* v) { v->i = Vm_Function("use_it"); }, "use_it()",
                      "use_it"},
        format_case_t{"field", PT_FIELD, [](prog_word_t* v) { v->i = 19; }, ".angles", "angles"},
        format_case_t{"string", PT_STRING, [](prog_word_t* v) { v->i = PR_SetEngineString("text"); }, "text", "text"},
        format_case_t{"void", PT_VOID, [](prog_word_t*) {}, "void", "void"},
        format_case_t{"pointer", PT_POINTER, [](prog_word_t*) {}, "pointer", "bad type 7"},
        format_case_t{"unknown_type", 9, [](prog_word_t*) {}, "bad type 9", "bad type 9"},
        format_case_t{"bad_field", PT_FIELD, [](prog_word_t* v) { v->i = 5000; }, "bad field 5000", "bad field 5000"},
        format_case_t{"bad_function", PT_FUNCTION, [](prog_word_t* v) { v->i = 999; }, "bad function 999",
                      "bad function 999"},
        format_case_t{"bad_entity", PT_ENTITY, [](prog_word_t* v) { v->i = 3; }, "bad entity 3", "bad entity 3"},
        format_case_t{"bad_string", PT_STRING, [](prog_word_t* v) { v->i = 1 << 30; }, "", ""}),
    [](const testing::TestParamInfo<format_case_t>& info) { return std::string(info.param.name); });

// Both forms share the limit: of 400 characters the first 255 remain.
TEST(Formats, LongTextsAreCutAt255) {
    Vm_Load(kSaveProgram);
    static const std::string text(400, 's');
    prog_word_t value;
    value.i = PR_SetEngineString(text.c_str());
    EXPECT_EQ(std::string(PR_FormatValue(PT_STRING, &value)), text.substr(0, 255));
    EXPECT_EQ(std::string(PR_FormatValueRaw(PT_STRING, &value)), text.substr(0, 255));
}

} // namespace
