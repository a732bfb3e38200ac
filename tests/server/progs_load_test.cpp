/*
 * Checks the program loader, the edict pool and the edict console commands against small assembled
 * programs. The refusal rows spoil a valid image or its written bytes, then expect PR_CheckProgs
 * to return false and the real load to end the process with a given text. The later tests load a
 * good program and look at the global state it leaves: strings, definitions, pool slots, cached
 * fields and printed text. Because that state is shared, the edict tests begin with a fresh load
 * and set the clock or edict count by hand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "core/cmd.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/vm_fixture.h"
#include "tests/support/engine.h"

namespace {

// The program every refusal row mutates: one function with a parameter and a vector local.
const char* const kMinimal = R"(
global x float
builtin 3 assign_model(e entity, name string)
function f(n float)
  local v vector
  ADD_F n x x
  IF x done
done:
  RETURN
end
)";

int DefIndex(const std::vector<progs_def_t>& defs, const progs_image_t& image, const char* name) {
    for (size_t i = 0; i < defs.size(); i++)
        if (std::strcmp(image.strings.c_str() + defs[i].name_offset, name) == 0) return static_cast<int>(i);
    ADD_FAILURE() << name;
    return 0;
}

// The index of the function named f and of its ADD_F statement.
int FunctionF(const progs_image_t& image) {
    for (size_t i = 0; i < image.functions.size(); i++)
        if (std::strcmp(image.strings.c_str() + image.functions[i].name_offset, "f") == 0) return static_cast<int>(i);
    return 0;
}

// One way to spoil the program. A row sets one of the two hooks and leaves the other null: image
// works on the tables before they are written, bytes on the finished file. The rows about header
// words, section bounds and a cut-off file use the second.
struct refusal_t {
    const char* name;
    // Changes the image, or (when bytes is set) the written bytes.
    std::function<void(progs_image_t&)> image;
    std::function<void(std::vector<uint8_t>&)> bytes;
    // Searched for within the child's stderr, so a part of the message is enough. Brackets and
    // parentheses of the message need escaping, and [0-9]+ stands where the number is not pinned.
    const char* text; // a regular expression for the fatal text
};
void PrintTo(const refusal_t& c, std::ostream* os) { *os << c.name; }

using I = progs_image_t&;
using B = std::vector<uint8_t>&;

void SetWord(B b, int word, int32_t value) { ProgsImage_SetHeaderWord(&b, word, value); }

class Refusals : public testing::TestWithParam<refusal_t> {};

// The order matters: the image hook runs before ProgsImage_Write and the bytes hook after it, then
// the same bytes go through the check alone and through the full load. The image is assembled
// anew, so no damage carries over between rows.
TEST_P(Refusals, AreFatalWithTheirText) {
    const refusal_t& c = GetParam();
    progs_image_t image = Vm_Assemble(kMinimal);
    if (c.image) c.image(image);
    std::vector<uint8_t> bytes = ProgsImage_Write(image);
    if (c.bytes) c.bytes(bytes);
    char error[256] = "";
    EXPECT_FALSE(PR_CheckProgs(bytes.data(), static_cast<int>(bytes.size()), error, sizeof(error)));
    // The load runs in a child process because it exits; the check's own message is shown if the
    // code or text differs.
    EXPECT_EXIT(Vm_LoadBytes(bytes), testing::ExitedWithCode(1), c.text) << error;
}

// A row should break one rule and keep the rest, since the expected text names the rule that was
// hit. The fixed statement numbers rely on the layout of kMinimal: statement 1 is the ADD_F, 2 the
// IF and 3 the RETURN. Lengthening f's code ahead of them would shift these rows.
INSTANTIATE_TEST_SUITE_P(
    Loader, Refusals,
    testing::Values(
        refusal_t{"version_7", nullptr, [](B b) { SetWord(b, PH_FORMAT_VERSION, 7); },
                  "progs.dat has wrong version number \\(7 should be 6\\)"},
        refusal_t{"layout_crc_5928", nullptr, [](B b) { SetWord(b, PH_LAYOUT_CRC, 5928); },
                  "progs.dat system vars have been modified, progdefs.h is out of date"},
        refusal_t{"field_def_saved", [](I i) { i.fielddefs[3].value_type |= DEF_SAVEGLOBAL; }, nullptr,
                  "PR_LoadProgs: pr_fielddefs\\[i\\]\\.type & DEF_SAVEGLOBAL"},
        refusal_t{"short_header", nullptr, [](B b) { b.resize(PROGS_HEADER_SIZE - 1); },
                  "PR_LoadProgs: progs.dat is shorter than its header"},
        refusal_t{"statements_past_the_end", nullptr,
                  [](B b) { SetWord(b, PH_STATEMENT_COUNT, ProgsImage_HeaderWord(b, PH_STATEMENT_COUNT) + 10000); },
                  "PR_LoadProgs: bad statements section"},
        refusal_t{"statement_count_negative", nullptr, [](B b) { SetWord(b, PH_STATEMENT_COUNT, -1); },
                  "PR_LoadProgs: bad statements section"},
        refusal_t{"globaldefs_offset_negative", nullptr, [](B b) { SetWord(b, PH_GLOBALDEFS_OFFSET, -8); },
                  "PR_LoadProgs: bad global definitions section"},
        refusal_t{"fielddefs_count_overflows_32_bits", nullptr,
                  [](B b) { SetWord(b, PH_FIELDDEF_COUNT, INT32_MAX / 4); },
                  "PR_LoadProgs: bad field definitions section"},
        refusal_t{"functions_offset_past_the_end", nullptr,
                  [](B b) { SetWord(b, PH_FUNCTIONS_OFFSET, static_cast<int32_t>(b.size())); },
                  "PR_LoadProgs: bad functions section"},
        refusal_t{"strings_empty", nullptr, [](B b) { SetWord(b, PH_STRINGS_SIZE, 0); },
                  "PR_LoadProgs: bad strings section"},
        refusal_t{"strings_not_ended", nullptr,
                  [](B b) { b[static_cast<size_t>(ProgsImage_HeaderWord(b, PH_STRINGS_OFFSET) +
                                                  ProgsImage_HeaderWord(b, PH_STRINGS_SIZE) - 1)] = 'x'; },
                  "PR_LoadProgs: bad strings section"},
        refusal_t{"globals_past_the_end", nullptr, [](B b) { SetWord(b, PH_GLOBAL_COUNT, 1 << 20); },
                  "PR_LoadProgs: bad globals section"},
        refusal_t{"globals_91", [](I i) { i.globals.resize(91); i.globaldefs.resize(1); i.statements.resize(1);
                                          // Definitions, statements and functions are cut to their
                                          // first entry too, so that leftovers pointing at the
                                          // removed globals do not hide the count check.
                                          i.functions.resize(1); }, nullptr,
                  "PR_LoadProgs: 91 globals \\(at least 92\\)"},
        refusal_t{"entity_fields_104", [](I i) { i.entity_field_count = 104; i.fielddefs.resize(1); }, nullptr,
                  "PR_LoadProgs: 104 entity fields \\(at least 105\\)"},
        refusal_t{"entity_fields_too_many", [](I i) { i.entity_field_count = INT32_MAX / 2000 / 4; }, nullptr,
                  "PR_LoadProgs: [0-9]+ entity fields \\(at most [0-9]+\\)"},
        refusal_t{"global_def_name_past_the_strings",
                  [](I i) { i.globaldefs[5].name_offset = static_cast<int32_t>(i.strings.size()); }, nullptr,
                  "PR_LoadProgs: bad global definition 5"},
        refusal_t{"global_def_vector_over_the_end",
                  [](I i) { int d = DefIndex(i.globaldefs, i, "x");
                            // A vector takes three words. With 100 globals the offset becomes 98
                            // and the words 98, 99 and 100, the last one past the end; a float at
                            // 98 would still fit.
                            i.globaldefs[static_cast<size_t>(d)].value_type = PT_VECTOR;
                            i.globaldefs[static_cast<size_t>(d)].offset = static_cast<uint16_t>(i.globals.size() - 2); },
                  nullptr, "PR_LoadProgs: bad global definition [0-9]+"},
        refusal_t{"field_def_vector_over_the_end",
                  [](I i) { i.fielddefs[1].value_type = PT_VECTOR; i.fielddefs[1].offset = 103; }, nullptr,
                  "PR_LoadProgs: bad field definition 1"},
        refusal_t{"field_def_name_negative", [](I i) { i.fielddefs[2].name_offset = -1; }, nullptr,
                  "PR_LoadProgs: bad field definition 2"},
        refusal_t{"operand_past_the_globals",
                  [](I i) { i.statements[1].operand_b = static_cast<int16_t>(i.globals.size()); }, nullptr,
                  "PR_LoadProgs: bad statement 1"},
        refusal_t{"operand_negative", [](I i) { i.statements[1].operand_c = -1; }, nullptr,
                  "PR_LoadProgs: bad statement 1"},
        refusal_t{"vector_operand_over_the_end",
                  [](I i) { i.statements[1] = {OP_ADD_V, 4, 4, static_cast<int16_t>(i.globals.size() - 2)}; }, nullptr,
                  "PR_LoadProgs: bad statement 1"},
        refusal_t{"return_operand_over_the_end",
                  [](I i) { i.statements[3].operand_a = static_cast<int16_t>(i.globals.size() - 1); }, nullptr,
                  "PR_LoadProgs: bad statement 3"},
        refusal_t{"branch_past_the_code", [](I i) { i.statements[2].operand_b = 100; }, nullptr,
                  "PR_LoadProgs: bad statement 2"},
        refusal_t{"goto_before_the_code", [](I i) { i.statements[3] = {OP_GOTO, -4, 0, 0}; }, nullptr,
                  "PR_LoadProgs: bad statement 3"},
        refusal_t{"entry_past_the_code",
                  [](I i) { i.functions[static_cast<size_t>(FunctionF(i))].entry_statement = static_cast<int32_t>(i.statements.size()); },
                  nullptr, "PR_LoadProgs: bad function [0-9]+"},
        refusal_t{"locals_past_the_globals",
                  [](I i) { i.functions[static_cast<size_t>(FunctionF(i))].local_count = static_cast<int32_t>(i.globals.size()); },
                  nullptr, "PR_LoadProgs: bad function [0-9]+"},
        refusal_t{"first_parm_negative",
                  [](I i) { i.functions[static_cast<size_t>(FunctionF(i))].first_parm_global = -1; }, nullptr,
                  "PR_LoadProgs: bad function [0-9]+"},
        refusal_t{"nine_parameters", [](I i) { i.functions[static_cast<size_t>(FunctionF(i))].parm_count = 9; }, nullptr,
                  "PR_LoadProgs: bad function [0-9]+"},
        refusal_t{"parameter_width_2", [](I i) { i.functions[static_cast<size_t>(FunctionF(i))].parm_widths[0] = 2; },
                  nullptr, "PR_LoadProgs: bad function [0-9]+"},
        refusal_t{"parameters_past_the_globals",
                  [](I i) { auto& f = i.functions[static_cast<size_t>(FunctionF(i))];
                            // With N globals, the two locals take words N-2 and N-1 and just fit,
                            // so the locals check is satisfied. The parameter, widened to 3 words,
                            // would also need word N, which leaves the parameter check to refuse
                            // it.
                            f.first_parm_global = static_cast<int32_t>(i.globals.size() - 2);
                            f.local_count = 2;
                            f.parm_widths[0] = 3; },
                  nullptr, "PR_LoadProgs: bad function [0-9]+"},
        refusal_t{"builtin_name_past_the_strings",
                  [](I i) { i.functions[1].name_offset = static_cast<int32_t>(i.strings.size()); }, nullptr,
                  "PR_LoadProgs: bad function 1"},
        refusal_t{"file_name_negative", [](I i) { i.functions[1].file_offset = -3; }, nullptr,
                  "PR_LoadProgs: bad function 1"}),
    [](const testing::TestParamInfo<refusal_t>& info) { return std::string(info.param.name); });

TEST(Loader, TheUncheckedPartsStillLoad) {
    // Unknown opcodes and built-in numbers are only errors when run; operands an opcode does
    // not use are not looked at.
    progs_image_t image = Vm_Assemble(kMinimal);
    // Statement 3 was f's RETURN. In an opcode that reads them, a negative operand or one past the
    // globals is refused, as in the rows above; under opcode 66 they pass.
    image.statements[3] = {66, -5, 30000, -7};
    // Function 1 is the built-in assign_model. A negative entry marks a built-in, so -79 is left
    // to be resolved at the call, and 99 parameters pass although 9 are refused for f, which has
    // code.
    image.functions[1].entry_statement = -79;
    image.functions[1].parm_count = 99;
    std::vector<uint8_t> bytes = ProgsImage_Write(image);
    char error[256] = "";
    EXPECT_TRUE(PR_CheckProgs(bytes.data(), static_cast<int>(bytes.size()), error, sizeof(error))) << error;
    // INT32_MIN has no positive counterpart in 32 bits, so it would trip a check that negates the
    // entry to get the built-in number.
    image.functions[1].entry_statement = INT32_MIN;
    bytes = ProgsImage_Write(image);
    EXPECT_TRUE(PR_CheckProgs(bytes.data(), static_cast<int>(bytes.size()), error, sizeof(error))) << error;
}

TEST(Loader, MissingFileIsFatal) {
    TestEngine_Init();
    EXPECT_EXIT(PR_LoadProgs(), testing::ExitedWithCode(1), "PR_LoadProgs: couldn't load progs.dat");
}

TEST(Loader, ReadsEveryTableAndResetsTheInterpreter) {
    Vm_Load(kMinimal);
    EXPECT_EQ(pr_progs.global_count, static_cast<int32_t>(Vm_Assemble(kMinimal).globals.size()));
    EXPECT_EQ(pr_progs.entity_field_count, ENTITY_VARS_WORDS);
    // Edicts lie back to back at this stride, so a size off the alignment would misalign the
    // second one.
    EXPECT_EQ(pr_edict_bytes % static_cast<int>(alignof(edict_rec_t)), 0);
    EXPECT_GE(pr_edict_bytes, pr_edict_vars_offset + 4 * ENTITY_VARS_WORDS);
    EXPECT_EQ(reinterpret_cast<void*>(pr_global_struct), reinterpret_cast<void*>(pr_global_block));
    EXPECT_STREQ(PR_GetString(pr_function_table[Vm_Function("f")].name_offset), "f");
    const progs_def_t* x = ED_GlobalDefByName("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value_type, PT_FLOAT);
    EXPECT_EQ(ED_GlobalDefAtOffset(x->offset), x);
    EXPECT_EQ(ED_FieldDefByName("angles")->offset, 19);
    EXPECT_EQ(ED_FieldDefAtOffset(19), ED_FieldDefByName("angles"));
    EXPECT_EQ(ED_FunctionByName("missing"), nullptr);
    EXPECT_EQ(ED_FunctionByName("F"), nullptr); // names compare exactly

    // Engine strings belong to the level of the program.
    static const char text[] = "engine text";
    // Engine text gets a negative number, which keeps it apart from the program's strings,
    // numbered by their offset. The same pointer gets its old number back, and a pointer into the
    // program's own table gets its plain offset instead of a new entry.
    string_t s = PR_SetEngineString(text);
    EXPECT_LT(s, 0);
    EXPECT_EQ(PR_SetEngineString(text), s);
    EXPECT_STREQ(PR_GetString(s), text);
    EXPECT_EQ(PR_SetEngineString(PR_GetString(x->name_offset)), x->name_offset);
    // The second load drops the registered engine strings, so s now names nothing. A number with
    // no string behind it reads as empty text: a stale one, the first offset past the table, and
    // the lowest 32-bit integer.
    Vm_Load(kMinimal);
    EXPECT_STREQ(PR_GetString(s), "");
    EXPECT_STREQ(PR_GetString(pr_progs.strings_size), "");
    EXPECT_STREQ(PR_GetString(INT32_MIN), "");
}

// ---- edicts

class Edicts : public testing::Test {
protected:
    void SetUp() override { Vm_Load(kMinimal); }
    edict_rec_t* AllocAt(double time) {
        server_level.level_time = time;
        return ED_Alloc();
    }
};

TEST_F(Edicts, AFreedEdictWaitsHalfASecondExceptAtTheStart) {
    edict_rec_t* late = AllocAt(5.0);
    EXPECT_EQ(NUM_FOR_EDICT(late), 2); // after the world and the one player
    ED_FreeEdict(late);
    // After 0.4 seconds the slot is still held back and another edict comes out; at 5.6 the wait
    // is over and slot 2 is handed out again.
    EXPECT_NE(AllocAt(5.4), late);
    EXPECT_EQ(AllocAt(5.6), late);

    // The clock goes back to 1.5, which still counts as the start of the level. Both earlier
    // edicts are in use by now, so this is a new slot, and it returns with no wait.
    edict_rec_t* early = AllocAt(1.5);
    ED_FreeEdict(early);
    EXPECT_EQ(AllocAt(1.5), early);
    EXPECT_EQ(early->is_free, 0);
}

TEST_F(Edicts, FreeingClearsWhatClientsSeeAndAllocationClearsTheRest) {
    edict_rec_t* e = ED_Alloc();
    e->v.hit_points = 7;
    e->v.model_number = 3;
    e->v.position[1] = 4;
    e->v.solid_kind = SOLID_BSP;
    e->v.damage_mode = 2;
    server_level.level_time = 9.25;
    ED_FreeEdict(e);
    EXPECT_EQ(e->is_free, 1);
    EXPECT_EQ(e->v.model_number, 0);
    EXPECT_EQ(e->v.position[1], 0);
    EXPECT_EQ(e->v.solid_kind, 0);
    EXPECT_EQ(e->v.damage_mode, 0);
    EXPECT_EQ(e->v.think_time, -1);
    EXPECT_EQ(e->freed_at, 9.25f);
    EXPECT_EQ(e->v.hit_points, 7); // only the listed words

    e->baseline_state.model_number = 5;
    ED_ZeroFields(e);
    EXPECT_EQ(e->v.hit_points, 0);
    EXPECT_EQ(e->is_free, 0);
    EXPECT_EQ(e->baseline_state.model_number, 5);
}

TEST_F(Edicts, TheLastEdictIsReusedAndAFullPoolIsFatal) {
    // With the count at the limit ED_Alloc cannot extend the pool and must find a free slot.
    // Number 1999, the last, is marked free, so a search that stops one short fails here; once it
    // is taken, the next call is fatal.
    server_level.num_edicts = EDICT_LIMIT;
    EDICT_NUM(EDICT_LIMIT - 1)->is_free = 1;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(EDICT_LIMIT - 1));
    EXPECT_EXIT(ED_Alloc(), testing::ExitedWithCode(1), "ED_Alloc: no free edicts");
}

TEST_F(Edicts, NumbersAndPointersConvertBothWays) {
    server_level.num_edicts = EDICT_LIMIT;
    for (int n : {0, 1, 2, 999, EDICT_LIMIT - 1}) {
        EXPECT_EQ(NUM_FOR_EDICT(EDICT_NUM(n)), n);
        EXPECT_EQ(PR_EntityNumberOf(EDICT_TO_PROG(EDICT_NUM(n))), n);
        EXPECT_EQ(PROG_TO_EDICT(EDICT_TO_PROG(EDICT_NUM(n))), EDICT_NUM(n));
    }
    // A program's entity value is a byte offset into the pool, with edict n at n * pr_edict_bytes.
    // So 1 falls inside an edict, the next value lies before the pool and the third just past its
    // end.
    EXPECT_EQ(PR_EntityNumberOf(1), -1);
    EXPECT_EQ(PR_EntityNumberOf(-pr_edict_bytes), -1);
    EXPECT_EQ(PR_EntityNumberOf(EDICT_LIMIT * pr_edict_bytes), -1);
    EXPECT_EXIT(EDICT_NUM(EDICT_LIMIT), testing::ExitedWithCode(1), "EDICT_NUM: bad number 2000");
    EXPECT_EXIT(EDICT_NUM(-1), testing::ExitedWithCode(1), "EDICT_NUM: bad number -1");
    // Slot 5 exists in the pool, so EDICT_NUM returns it, but with 5 edicts in use the highest
    // number is 4 and the way back is fatal.
    server_level.num_edicts = 5;
    EXPECT_EXIT(NUM_FOR_EDICT(EDICT_NUM(5)), testing::ExitedWithCode(1), "NUM_FOR_EDICT: bad pointer");
}

TEST(FieldCache, FindsEachFieldWhetherCachedOrNot) {
    const std::string long_name(64, 'q');
    Vm_Load("field light_lev float\nfield " + long_name + " vector\nfield gravity float\n");
    edict_rec_t* e = ED_Alloc();
    prog_word_t* words = ED_FieldWords(e);
    const int light = ED_FieldDefByName("light_lev")->offset;
    const int wide = ED_FieldDefByName(long_name.c_str())->offset;
    const int gravity = ED_FieldDefByName("gravity")->offset;
    // Two entries for three names, an absent one and one too long to be kept: every order.
    for (int round = 0; round < 3; round++) {
        // Later rounds start with whatever the round before left in the cache. The names outnumber
        // the entries, so lookups push each other out, and the absent items2 has to stay null
        // throughout.
        EXPECT_EQ(ED_FindFieldValue(e, "light_lev"), words + light);
        EXPECT_EQ(ED_FindFieldValue(e, "items2"), nullptr);
        EXPECT_EQ(ED_FindFieldValue(e, long_name.c_str()), words + wide);
        EXPECT_EQ(ED_FindFieldValue(e, "gravity"), words + gravity);
        EXPECT_EQ(ED_FindFieldValue(e, "items2"), nullptr);
        EXPECT_EQ(ED_FindFieldValue(e, "light_lev"), words + light);
    }
    // A cache that kept addresses instead of offsets would return a word of the first edict here.
    edict_rec_t* other = ED_Alloc();
    EXPECT_EQ(ED_FindFieldValue(other, "gravity"), ED_FieldWords(other) + gravity);
}

// ---- prints

TEST_F(Edicts, PrintsNameTheNonZeroFields) {
    edict_rec_t* e = ED_Alloc();
    e->v.position[2] = 5; // only z: the vector prints whole, its "_z" part not
    e->v.hit_points = 2.5f;
    e->v.spawn_class = PR_SetEngineString("door");
    e->v.touch_fn = Vm_Function("f");
    e->v.chain_next = EDICT_TO_PROG(e);
    // Lines follow the field definitions, not the assignments above, and zero fields are left out.
    // Names are padded to 15 columns and numbers printed 5 wide with one decimal, so 2.5 has two
    // spaces of its own before it.
    EXPECT_EQ(Vm_Capture([e] { ED_PrintFields(e); }),
              "\nEDICT 2:\n"
              "position       '  0.0   0.0   5.0'\n"
              "spawn_class    door\n"
              "touch_fn       f()\n"
              "hit_points       2.5\n"
              "chain_next     entity 2\n");
    // A freed edict prints no heading and no fields, although hit_points is still 2.5 inside it.
    ED_FreeEdict(e);
    EXPECT_EQ(Vm_Capture([e] { ED_PrintFields(e); }), "FREE\n");
}

TEST_F(Edicts, ConsoleCommandsPrintThePool) {
    server_level.num_edicts = 5;
    for (int i = 0; i < 5; i++) EDICT_NUM(i)->is_free = i == 3;
    EDICT_NUM(1)->v.model_path = PR_SetEngineString("progs/player.mdl");
    EDICT_NUM(1)->v.solid_kind = SOLID_SLIDING_BOX;
    EDICT_NUM(4)->v.solid_kind = SOLID_TOUCH_ONLY;
    EDICT_NUM(4)->v.motion_kind = MOVETYPE_MONSTER_STEP;
    // Five slots less the free number 3 make four active. Edict 1 has a model and a solid kind,
    // edict 4 a solid kind and the step motion, which gives 1, 2 and 1.
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("edictcount", CMD_SOURCE_LOCAL); }),
              "num_edicts:  5\nactive    :  4\nview      :  1\ntouch     :  2\nstep      :  1\n");
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("edict 5", CMD_SOURCE_LOCAL); }), "Bad edict number\n");
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("edict -1", CMD_SOURCE_LOCAL); }), "Bad edict number\n");
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("edict 4", CMD_SOURCE_LOCAL); }),
              "\nEDICT 4:\nmotion_kind      4.0\nsolid_kind       1.0\n");
    std::string all = Vm_Capture([] { Cmd_RunString("edicts", CMD_SOURCE_LOCAL); });
    EXPECT_EQ(all.rfind("5 entities\n\nEDICT 0:\n", 0), 0u) << all;
    // Edict 2 has a heading but no fields to list. The FREE line after it belongs to edict 3,
    // which prints without a heading.
    EXPECT_NE(all.find("\nEDICT 2:\nFREE\n"), std::string::npos) << all;
}

TEST(EdictCommands, WithNoProgramPrintNothingOfIt) {
    Vm_Load(kMinimal);
    // Clearing both structs after a good load stands for the time with no level. The program's
    // other globals are not cleared here, so the commands have to go by the zero counts.
    server_level = server_level_t{};
    pr_progs = progs_header_t{};
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("edicts", CMD_SOURCE_LOCAL); }), "0 entities\n");
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("edictcount", CMD_SOURCE_LOCAL); }),
              "num_edicts:  0\nactive    :  0\nview      :  0\ntouch     :  0\nstep      :  0\n");
    EXPECT_EQ(Vm_Capture([] { Cmd_RunString("profile", CMD_SOURCE_LOCAL); }), "");
}

} // namespace
