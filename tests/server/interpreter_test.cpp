/*
 * Runs small programs written as assembler text through the interpreter and checks the words they
 * leave in globals and entities, the errors they print and the state they leave behind. One table
 * of short programs covers opcode results bit for bit; a second spoils one operand at a time and
 * expects a run error followed by a call that works. The other tests cover calls, the statement
 * budget, call depth, and trace, stack and profile output. A test loads its program first, then
 * sets globals by name, calls a function and reads globals or captured text, because the names are
 * looked up in the loaded program.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "core/host.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/vm_fixture.h"

namespace {

// Comparing words instead of floats tells 0 from -0, which == calls equal, and lets a NaN match a
// NaN with the same bits.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// Returns the word itself by reference, so a test can read or write it as .f or .i, and can reach
// the other components of a vector by indexing from its address.
prog_word_t& G(const char* name) { return Vm_Global(name); }
// Writes three words in a row, so the name must belong to a vector global; with a float global the
// two words after it would be overwritten.
void SetV(const char* name, float x, float y, float z) {
    prog_word_t* w = &G(name);
    w[0].f = x;
    w[1].f = y;
    w[2].f = z;
}
// A string global holds a number and not a pointer, so the text is first given to
// PR_SetEngineString and its number is stored.
void SetS(const char* name, const char* text) { G(name).i = PR_SetEngineString(text); }

// Globals every one-statement program below works on.
const char* const kOperands = R"(
global fa float
global fb float
global va vector
global vb vector
global sa string
global sb string
global ea entity
global eb entity
global na function
global nb function
global r float
global rv vector
)";

// One row of the opcode table. The code becomes the body of f, set fills the operands after the
// load, and the outcome is read from r or rv.
struct op_case_t {
    const char* name;
    const char* code; // the function body
    // May be null for a program that needs no operands, such as the GOTO row.
    std::function<void()> set;
    float r;          // expected result word, compared bit for bit
    float rv[3] = {0, 0, 0};
    // Chooses the check: when true only rv is compared, when false only r.
    bool vector_result = false;
};
// gtest finds this overload through the argument's namespace and prints the name; without it a
// failing row would be shown as raw bytes.
void PrintTo(const op_case_t& c, std::ostream* os) { *os << c.name; }

// Static texts, so each has one pointer and so one engine string number.
const char kA[] = "a", kC[] = "c", kAbd[] = "abd", kAbc[] = "abc", kAbc2[] = "abc", kEmpty[] = "", kX[] = "x";
// A NaN is unequal to itself, so EQ_F on two copies has to give 0, and as an operand of BITOR it
// is a float with no integer value.
const float kNan = std::nanf("");

class OpcodeTable : public testing::TestWithParam<op_case_t> {};

// The program is assembled and loaded anew for a row, so no operand carries over from the row
// before.
TEST_P(OpcodeTable, GivesItsResultBitForBit) {
    const op_case_t& c = GetParam();
    Vm_Load(std::string(kOperands) + "function f()\n" + c.code + "\nend\n");
    // A scalar opcode that stored nothing would leave 12345 here, a value no row expects, so a
    // leftover word cannot pass for a result.
    G("r").f = 12345; // overwritten by every case
    // Must come after Vm_Load, since set looks up the globals of the program just loaded.
    if (c.set) c.set();
    vm_run_t run = Vm_Call("f");
    ASSERT_FALSE(run.aborted) << run.out;
    if (c.vector_result) {
        // The three components lie in consecutive words, so they are indexed from the address of
        // the first.
        for (int k = 0; k < 3; k++) EXPECT_EQ(Bits((&G("rv"))[k].f), Bits(c.rv[k])) << "component " << k;
    } else {
        EXPECT_EQ(Bits(G("r").f), Bits(c.r)) << G("r").f;
    }
}

// Builds a row with a vector result. The scalar r gets 0 as a filler and is not compared, because
// vector_result sends the check to rv.
op_case_t V(const char* name, const char* code, std::function<void()> set, float x, float y, float z) {
    op_case_t c{name, code, std::move(set), 0};
    c.rv[0] = x;
    c.rv[1] = y;
    c.rv[2] = z;
    c.vector_result = true;
    return c;
}

// r ends as 1 if the branch is taken and 0 if it is not. The RETURN keeps the second path from
// running on into the label and storing 1 as well.
const char* const kIf = R"(
  IF fa yes
  STORE_F 0 r
  RETURN
yes:
  STORE_F 1 r)";
// Same layout with the sense turned round: a zero word branches and gives 1. For -0 the word is
// 0x80000000, not zero, so IFNOT falls through and gives 0.
const char* const kIfNot = R"(
  IFNOT fa yes
  STORE_F 0 r
  RETURN
yes:
  STORE_F 1 r)";

// Many rows fix an edge rather than the plain result. IF and IFNOT look at the raw word, so -0 is
// true for them, while NOT_F, AND and OR take it as false. BITAND and BITOR cut their operands to
// integers: 7.9 and 3.2 become 7 and 3, giving 3. NaN and 1e10 have no 32-bit integer value and
// are expected to become INT32_MIN. NE_S gives the sign of the comparison, -1 for "a" against "c".
// STORE_S moves the word untouched, so 0x3f800000 reads back as 1.0.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, OpcodeTable,
    testing::Values(
        op_case_t{"MUL_F", "MUL_F fa fb r", [] { G("fa").f = 3; G("fb").f = 4; }, 12},
        op_case_t{"MUL_V", "MUL_V va vb r", [] { SetV("va", 1, 2, 3); SetV("vb", 4, 5, 6); }, 32},
        V("MUL_FV", "MUL_FV fa vb rv", [] { G("fa").f = 2; SetV("vb", 1, -2, 3); }, 2, -4, 6),
        V("MUL_VF", "MUL_VF va fb rv", [] { SetV("va", 1, 2, 3); G("fb").f = 3; }, 3, 6, 9),
        op_case_t{"DIV_by_zero", "DIV fa fb r", [] { G("fa").f = 1; G("fb").f = 0; }, INFINITY},
        op_case_t{"DIV_negative_zero", "DIV fa fb r", [] { G("fa").f = 1; G("fb").f = -0.0f; }, -INFINITY},
        op_case_t{"ADD_F", "ADD_F fa fb r", [] { G("fa").f = 0.5f; G("fb").f = 0.25f; }, 0.75f},
        V("ADD_V", "ADD_V va vb rv", [] { SetV("va", 1, 2, 3); SetV("vb", 10, 20, 30); }, 11, 22, 33),
        op_case_t{"SUB_F", "SUB_F fa fb r", [] { G("fa").f = 1; G("fb").f = 3; }, -2},
        V("SUB_V", "SUB_V va vb rv", [] { SetV("va", 1, 2, 3); SetV("vb", 3, 2, 1); }, -2, 0, 2),
        op_case_t{"EQ_F", "EQ_F fa fb r", [] { G("fa").f = 0.0f; G("fb").f = -0.0f; }, 1},
        op_case_t{"EQ_F_nan", "EQ_F fa fb r", [] { G("fa").f = kNan; G("fb").f = kNan; }, 0},
        op_case_t{"EQ_V", "EQ_V va vb r", [] { SetV("va", 1, 2, 3); SetV("vb", 1, 2, 3); }, 1},
        op_case_t{"EQ_V_one_differs", "EQ_V va vb r", [] { SetV("va", 1, 2, 3); SetV("vb", 1, 2, 4); }, 0},
        op_case_t{"EQ_S_same_text", "EQ_S sa sb r", [] { SetS("sa", kAbc); SetS("sb", kAbc2); }, 1},
        op_case_t{"EQ_S_program_text", "EQ_S sa \"abc\" r", [] { SetS("sa", kAbc); }, 1},
        op_case_t{"EQ_E", "EQ_E ea eb r", [] { G("ea").i = 0; G("eb").i = 0; }, 1},
        op_case_t{"EQ_FNC", "EQ_FNC na f r", [] { G("na").i = Vm_Function("f"); }, 1},
        op_case_t{"NE_F", "NE_F fa fb r", [] { G("fa").f = 1; G("fb").f = 2; }, 1},
        op_case_t{"NE_V", "NE_V va vb r", [] { SetV("va", 1, 2, 3); SetV("vb", 1, 2, 3); }, 0},
        op_case_t{"NE_S_less", "NE_S sa sb r", [] { SetS("sa", kA); SetS("sb", kC); }, -1},
        op_case_t{"NE_S_greater", "NE_S sa sb r", [] { SetS("sa", kAbd); SetS("sb", kAbc); }, 1},
        op_case_t{"NE_S_equal", "NE_S sa sb r", [] { SetS("sa", kAbc); SetS("sb", kAbc2); }, 0},
        op_case_t{"NE_E", "NE_E ea eb r", [] { G("ea").i = 0; G("eb").i = pr_edict_bytes; }, 1},
        op_case_t{"NE_FNC", "NE_FNC na nb r", [] { G("na").i = 1; G("nb").i = 1; }, 0},
        op_case_t{"LE", "LE fa fb r", [] { G("fa").f = 2; G("fb").f = 2; }, 1},
        op_case_t{"GE", "GE fa fb r", [] { G("fa").f = 2; G("fb").f = 2; }, 1},
        op_case_t{"LT", "LT fa fb r", [] { G("fa").f = 2; G("fb").f = 2; }, 0},
        op_case_t{"GT", "GT fa fb r", [] { G("fa").f = 3; G("fb").f = 2; }, 1},
        op_case_t{"NOT_F_negative_zero", "NOT_F fa r", [] { G("fa").f = -0.0f; }, 1},
        op_case_t{"NOT_F", "NOT_F fa r", [] { G("fa").f = 0.5f; }, 0},
        op_case_t{"NOT_V", "NOT_V va r", [] { SetV("va", 0, -0.0f, 0); }, 1},
        op_case_t{"NOT_V_z", "NOT_V va r", [] { SetV("va", 0, 0, 1); }, 0},
        op_case_t{"NOT_S_offset_0", "NOT_S sa r", [] { G("sa").i = 0; }, 1},
        op_case_t{"NOT_S_empty_text", "NOT_S sa r", [] { SetS("sa", kEmpty); }, 1},
        op_case_t{"NOT_S_text", "NOT_S sa r", [] { SetS("sa", kX); }, 0},
        op_case_t{"NOT_ENT_world", "NOT_ENT ea r", [] { G("ea").i = 0; }, 1},
        op_case_t{"NOT_ENT", "NOT_ENT ea r", [] { G("ea").i = pr_edict_bytes; }, 0},
        op_case_t{"NOT_FNC", "NOT_FNC na r", [] { G("na").i = 0; }, 1},
        op_case_t{"IF_negative_zero_branches", kIf, [] { G("fa").f = -0.0f; }, 1},
        op_case_t{"IF_zero_does_not", kIf, [] { G("fa").f = 0.0f; }, 0},
        op_case_t{"IFNOT_negative_zero_does_not", kIfNot, [] { G("fa").f = -0.0f; }, 0},
        op_case_t{"IFNOT_zero_branches", kIfNot, [] { G("fa").f = 0.0f; }, 1},
        op_case_t{"GOTO", "GOTO on\n  STORE_F 0 r\n  RETURN\non:\n  STORE_F 7 r", nullptr, 7},
        op_case_t{"AND_negative_zero", "AND fa fb r", [] { G("fa").f = -0.0f; G("fb").f = 1; }, 0},
        op_case_t{"AND", "AND fa fb r", [] { G("fa").f = 0.5f; G("fb").f = -1; }, 1},
        op_case_t{"OR_negative_zero", "OR fa fb r", [] { G("fa").f = -0.0f; G("fb").f = 0; }, 0},
        op_case_t{"OR", "OR fa fb r", [] { G("fa").f = 0; G("fb").f = 2; }, 1},
        op_case_t{"BITAND", "BITAND fa fb r", [] { G("fa").f = 7.9f; G("fb").f = 3.2f; }, 3},
        op_case_t{"BITOR", "BITOR fa fb r", [] { G("fa").f = 8.5f; G("fb").f = 3; }, 11},
        op_case_t{"BITOR_nan", "BITOR fa fb r", [] { G("fa").f = kNan; G("fb").f = 4; },
                  static_cast<float>(INT32_MIN | 4)},
        op_case_t{"BITAND_out_of_range", "BITAND fa fb r", [] { G("fa").f = 1e10f; G("fb").f = -1; },
                  static_cast<float>(INT32_MIN)},
        op_case_t{"STORE_F", "STORE_F fa r", [] { G("fa").f = -0.0f; }, -0.0f},
        V("STORE_V", "STORE_V va rv", [] { SetV("va", 4, 5, 6); }, 4, 5, 6),
        op_case_t{"STORE_S", "STORE_S sa r", [] { G("sa").i = 0x3f800000; }, 1.0f}),
    [](const testing::TestParamInfo<op_case_t>& info) { return std::string(info.param.name); });

// f stores to no global, so RETURN alone has to bring the three words of va into the result slot.
TEST(Interpreter, ReturnCopiesThreeWordsToTheResult) {
    Vm_Load(std::string(kOperands) + "function f()\n  RETURN va\nend\n");
    SetV("va", 1, 2, 3);
    ASSERT_FALSE(Vm_Call("f").aborted);
    EXPECT_EQ(pr_global_struct->result[0], 1);
    EXPECT_EQ(pr_global_struct->result[1], 2);
    EXPECT_EQ(pr_global_struct->result[2], 3);
}

// ---- entities

const char* const kEntityProgram = R"(
global e entity
global p pointer
global fld field
global fa float
global va vector
global r float
global rv vector
global s string
global fn function
builtin 78 wide_builtin()
function read()
  INDIRECT_F e .hit_points r
  INDIRECT_V e .position rv
end
function write()
  ADDRESS e .hit_points p
  STOREP_F fa p
  ADDRESS e .position p
  STOREP_V va p
end
function read_field()
  INDIRECT_F e fld r
end
function read_vector_field()
  INDIRECT_V e fld rv
end
function write_pointer()
  STOREP_F fa p
end
function write_vector_pointer()
  STOREP_V va p
end
function address()
  ADDRESS e fld p
end
function state()
  STATE fa think
end
function think()
end
function call()
  CALL0 fn
end
function compare_strings()
  EQ_S s "x" r
end
function bad_opcode()
  stmt 66 0 0 0
end
)";

// Gives each test a loaded kEntityProgram and one allocated entity that the global e refers to.
// Tests then change e, fld, p, fn or s to aim an instruction somewhere else.
class EntityOps : public testing::Test {
protected:
    edict_rec_t* ent = nullptr;
    void SetUp() override {
        Vm_Load(kEntityProgram);
        ent = ED_Alloc();
        // An entity global holds a byte offset, a multiple of pr_edict_bytes with 0 for the world,
        // so the pointer has to be converted.
        G("e").i = EDICT_TO_PROG(ent);
    }
};

// Reading takes one instruction, but writing takes two: ADDRESS puts the field's pointer into p
// and STOREP stores through it. Both paths are checked against the C++ view of the same entity.
TEST_F(EntityOps, FieldsAreReadAndWrittenThroughAddresses) {
    ent->v.hit_points = 75;
    ent->v.position[0] = 1;
    ent->v.position[1] = 2;
    ent->v.position[2] = 3;
    ASSERT_FALSE(Vm_Call("read").aborted);
    EXPECT_EQ(G("r").f, 75);
    EXPECT_EQ((&G("rv"))[2].f, 3);

    G("fa").f = 12;
    SetV("va", 7, 8, 9);
    ASSERT_FALSE(Vm_Call("write").aborted);
    EXPECT_EQ(ent->v.hit_points, 12);
    EXPECT_EQ(ent->v.position[0], 7);
    EXPECT_EQ(ent->v.position[2], 9);
    // p still holds the last ADDRESS, the one for position. A pointer is the entity's offset, plus
    // the start of its fields, plus 4 bytes per word, and position begins at word 10.
    EXPECT_EQ(G("p").i, EDICT_TO_PROG(ent) + pr_edict_vars_offset + 4 * 10);
}

// Passes four words along a chain: INDIRECT reads them from fields into the w globals, STORE
// copies those to the c globals, and STOREP writes them to other fields. The four values differ,
// so a mix-up between kinds shows as well as a lost word.
TEST(Interpreter, EveryReadAndStoreKindMovesItsWords) {
    Vm_Load(R"(
global e entity
global p pointer
global ws string
global we entity
global wf field
global wn function
global cs string
global ce entity
global cf field
global cn function
function read_kinds()
  INDIRECT_S e .spawn_class ws
  INDIRECT_ENT e .chain_next we
  INDIRECT_FLD e .standing_on wf
  INDIRECT_FNC e .think_fn wn
end
function store_kinds()
  STORE_S ws cs
  STORE_ENT we ce
  STORE_FLD wf cf
  STORE_FNC wn cn
end
function write_kinds()
  ADDRESS e .message_text p
  STOREP_S cs p
  ADDRESS e .owner_entity p
  STOREP_ENT ce p
  ADDRESS e .hit_points_max p
  STOREP_FLD cf p
  ADDRESS e .touch_fn p
  STOREP_FNC cn p
end
)");
    edict_rec_t* e = ED_Alloc();
    G("e").i = EDICT_TO_PROG(e);
    // The words set here are only copied and not followed, so they need not name a real string,
    // entity or function.
    e->v.spawn_class = -7;
    e->v.chain_next = 3 * pr_edict_bytes;
    e->v.standing_on = 19; // any word, read as a field offset
    e->v.think_fn = 2;
    // The order matters, as each function takes its input from the globals or fields the one
    // before it filled.
    for (const char* f : {"read_kinds", "store_kinds", "write_kinds"}) ASSERT_FALSE(Vm_Call(f).aborted) << f;
    EXPECT_EQ(e->v.message_text, -7);
    EXPECT_EQ(e->v.owner_entity, 3 * pr_edict_bytes);
    // hit_points_max is a float field, so the 19 stored there as a field offset comes back as bits
    // and not as 19.0.
    EXPECT_EQ(std::bit_cast<int32_t>(e->v.hit_points_max), 19);
    EXPECT_EQ(e->v.touch_fn, 2);
}

// The builtin reports the argument count of CALL4 to CALL8, then eight adds up parameters that
// alternate between float and vector. A parameter takes one argument slot whatever its width.
TEST(Interpreter, CallsTakeUpToEightArgumentsOfEitherWidth) {
    Vm_Load(R"(
builtin 1 count_args()
global out vector
global sum float
function eight(a float, b vector, c float, d vector, e float, f vector, g float, h vector)
  ADD_F a c sum
  ADD_F sum e sum
  ADD_F sum g sum
  ADD_V b h out
end
function calls()
  CALL4 count_args
  CALL5 count_args
  CALL6 count_args
  CALL7 count_args
  CALL8 count_args
  CALL8 eight
end
)");
    // The builtin's lambda captures nothing, so it can only reach a variable with static storage.
    // Such a variable outlives the test, hence the clear before use when the test is repeated in
    // one process.
    static std::string seen;
    seen.clear();
    pr_builtin_table[1] = [] { seen += std::to_string(pr_arg_count); };
    for (int i = 0; i < 8; i++) {
        // Slot i gets i + 1 in its first word and 10 * (i + 1) in its third. A float parameter
        // uses the first word only; the third shows whether a vector arrived whole.
        pr_global_struct->args[i][0] = static_cast<float>(i + 1);
        pr_global_struct->args[i][2] = static_cast<float>(10 * (i + 1));
    }
    ASSERT_FALSE(Vm_Call("calls").aborted);
    EXPECT_EQ(seen, "45678");
    // a, c, e and g come from slots 0, 2, 4 and 6, which hold 1, 3, 5 and 7. The vectors b and h
    // come from slots 1 and 7: x is 2 + 8 and z is 20 + 80.
    EXPECT_EQ(G("sum").f, 1 + 3 + 5 + 7);
    EXPECT_EQ((&G("out"))[0].f, 2 + 8);
    EXPECT_EQ((&G("out"))[2].f, 20 + 80);
}

// Takes a copy of all field words, runs STATE with the frame the entity already has, and allows a
// difference only in the two think words.
TEST_F(EntityOps, StateOnTheCurrentFrameSetsOnlyThinkTimeAndThinkFunction) {
    pr_global_struct->self_entity = EDICT_TO_PROG(ent);
    pr_global_struct->server_time = 4;
    ent->v.anim_frame = 5;
    ent->v.hit_points = 3;
    G("fa").f = 5;
    std::vector<int32_t> before;
    // Words are kept as integers, so the later comparison is exact even where a float comparison
    // would call 0 and -0 equal.
    for (int i = 0; i < pr_progs.entity_field_count; i++) before.push_back(ED_FieldWords(ent)[i].i);
    ASSERT_FALSE(Vm_Call("state").aborted);
    // The sum is made in double and then rounded to float, so the expected value is built in the
    // same way instead of from 0.1f.
    EXPECT_EQ(ent->v.think_time, static_cast<float>(4 + 0.1));
    EXPECT_EQ(ent->v.think_fn, Vm_Function("think"));
    for (int i = 0; i < pr_progs.entity_field_count; i++) {
        if (i == 44 || i == 46) continue; // think_fn, think_time
        EXPECT_EQ(ED_FieldWords(ent)[i].i, before[static_cast<size_t>(i)]) << "word " << i;
    }
    // With another frame number the frame is written too: 5 becomes 6.
    G("fa").f = 6;
    ASSERT_FALSE(Vm_Call("state").aborted);
    EXPECT_EQ(ent->v.anim_frame, 6);
}

// Entity 0 is the world. The first call succeeds with the same entity and field, which shows that
// both references are valid in themselves.
TEST_F(EntityOps, AddressInTheWorldIsRefusedOnceTheLevelIsActive) {
    G("e").i = 0;
    G("fld").i = 9;
    EXPECT_FALSE(Vm_Call("address").aborted); // spawn functions may set up the world
    // Only the phase changes between the two calls, so the error in the second can come from
    // nothing else.
    server_level.phase = LEVEL_ACTIVE;
    vm_run_t run = Vm_Call("address");
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("\nassignment to world entity\n"), std::string::npos) << run.out;
}

// One row of the error table: set spoils an operand, function is the entry point that uses it, and
// message gives the text expected in the output.
struct bad_reference_t {
    const char* name;
    const char* function;
    std::function<void()> set;
    // A function and not a ready string, because texts contain values such as pr_edict_bytes and
    // entity_field_count. The rows are built before the program is loaded; the text is made after.
    std::string (*message)();
};
void PrintTo(const bad_reference_t& c, std::ostream* os) { *os << c.name; }

// EntityOps is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class BadReferences : public EntityOps, public testing::WithParamInterface<bad_reference_t> {};

// Checks both halves of error handling: the bad operand stops the run with its message, and the
// same loaded program then runs a normal call without a reload.
TEST_P(BadReferences, AreRunErrorsAndTheNextCallRuns) {
    const bad_reference_t& c = GetParam();
    c.set();
    vm_run_t run = Vm_Call(c.function);
    EXPECT_TRUE(run.aborted);
    // The newlines on both sides make this match a whole line, so "bad pointer -4" is not found
    // inside a longer message.
    EXPECT_NE(run.out.find("\n" + c.message() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Host_Error: Program error\n"), std::string::npos) << run.out;
    // An abort skips the returns of the running functions, so nothing pops their frames one by
    // one. Both stacks must be emptied by the error path, or the next call would start above stale
    // entries.
    EXPECT_EQ(pr_call_depth, 0);
    EXPECT_EQ(pr_local_fill, 0);

    // Some rows spoiled e, so it is set right again; the call then tests the interpreter's state
    // and not the old operand.
    G("e").i = EDICT_TO_PROG(ent);
    ent->v.hit_points = 5;
    run = Vm_Call("read");
    EXPECT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(G("r").f, 5);
}

std::string Text(const std::string& prefix, long long value) { return prefix + " " + std::to_string(value); }

// Several rows sit right at a limit. A vector needs three words, so with N field words the offset
// N - 2 is already too far. A pointer must hit a whole word in the field part of an entity:
// pr_edict_bytes lands in a header, pr_edict_vars_offset + 1 is off a word, and a vector stored at
// the last word would lack room for two components. An entity reference of 4 is in the pool but
// not at the start of an entity.
INSTANTIATE_TEST_SUITE_P(
    Checked, BadReferences,
    testing::Values(
        bad_reference_t{"entity_not_on_an_edict", "read", [] { G("e").i = 4; },
                        [] { return std::string("bad entity reference 4"); }},
        bad_reference_t{"entity_negative", "read", [] { G("e").i = -pr_edict_bytes; },
                        [] { return Text("bad entity reference", -pr_edict_bytes); }},
        bad_reference_t{"entity_past_the_pool", "read", [] { G("e").i = EDICT_LIMIT * pr_edict_bytes; },
                        [] { return Text("bad entity reference", EDICT_LIMIT * pr_edict_bytes); }},
        bad_reference_t{"field_negative", "read_field", [] { G("fld").i = -1; },
                        [] { return std::string("bad field offset -1"); }},
        bad_reference_t{"field_past_the_block", "read_field", [] { G("fld").i = pr_progs.entity_field_count; },
                        [] { return Text("bad field offset", pr_progs.entity_field_count); }},
        bad_reference_t{"vector_field_over_the_end", "read_vector_field",
                        [] { G("fld").i = pr_progs.entity_field_count - 2; },
                        [] { return Text("bad field offset", pr_progs.entity_field_count - 2); }},
        bad_reference_t{"address_of_no_field", "address", [] { G("fld").i = 1 << 20; },
                        [] { return std::string("bad field offset 1048576"); }},
        bad_reference_t{"pointer_into_a_header", "write_pointer", [] { G("p").i = pr_edict_bytes; },
                        [] { return Text("bad pointer", pr_edict_bytes); }},
        bad_reference_t{"pointer_off_a_word", "write_pointer", [] { G("p").i = pr_edict_vars_offset + 1; },
                        [] { return Text("bad pointer", pr_edict_vars_offset + 1); }},
        bad_reference_t{"pointer_negative", "write_pointer", [] { G("p").i = -4; },
                        [] { return std::string("bad pointer -4"); }},
        bad_reference_t{"pointer_past_the_pool", "write_pointer",
                        [] { G("p").i = EDICT_LIMIT * pr_edict_bytes + pr_edict_vars_offset; },
                        [] { return Text("bad pointer", EDICT_LIMIT * pr_edict_bytes + pr_edict_vars_offset); }},
        bad_reference_t{"vector_pointer_over_the_end", "write_vector_pointer",
                        [] { G("p").i = pr_edict_vars_offset + 4 * (pr_progs.entity_field_count - 1); },
                        [] { return Text("bad pointer", pr_edict_vars_offset + 4 * (pr_progs.entity_field_count - 1)); }},
        bad_reference_t{"state_with_bad_self", "state", [] { pr_global_struct->self_entity = 3; },
                        [] { return std::string("bad entity reference 3"); }},
        bad_reference_t{"call_null", "call", [] { G("fn").i = 0; }, [] { return std::string("NULL function"); }},
        bad_reference_t{"call_past_the_table", "call", [] { G("fn").i = pr_progs.function_count; },
                        [] { return Text("Bad function index", pr_progs.function_count); }},
        bad_reference_t{"call_negative", "call", [] { G("fn").i = -2; },
                        [] { return std::string("Bad function index -2"); }},
        bad_reference_t{"builtin_number_79", "call", [] { G("fn").i = Vm_Function("wide_builtin"); },
                        [] { return std::string("Bad builtin call number"); }},
        bad_reference_t{"string_past_the_area", "compare_strings", [] { G("s").i = 99999; },
                        [] { return std::string("bad string 99999"); }},
        bad_reference_t{"string_past_the_engine_table", "compare_strings", [] { G("s").i = -5; },
                        [] { return std::string("bad string -5"); }},
        bad_reference_t{"opcode_66", "bad_opcode", [] {}, [] { return std::string("Bad opcode 66"); }}),
    [](const testing::TestParamInfo<bad_reference_t>& info) { return std::string(info.param.name); });

// The slot is looked up when the call is made, so filling it between two calls is enough and the
// program is not loaded again.
TEST(Interpreter, EmptyBuiltinSlotIsABadNumberAndAFilledOneRuns) {
    Vm_Load(R"(
builtin 7 random()
global r float
function f()
  CALL0 random
  STORE_F GLOBAL_RESULT r
end
)");
    vm_run_t run = Vm_Call("f");
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("\nBad builtin call number\n"), std::string::npos) << run.out;
    // CALL0 passes no arguments, so the count is 0 and the result 40. The program then copies it
    // from GLOBAL_RESULT to r.
    pr_builtin_table[7] = [] { pr_global_struct->result[0] = static_cast<float>(pr_arg_count + 40); };
    ASSERT_FALSE(Vm_Call("f").aborted);
    EXPECT_EQ(G("r").f, 40);
}

TEST(Interpreter, CodeThatRunsPastItsLastStatementStops) {
    progs_image_t image = Vm_Assemble("global r float\nfunction f()\n  ADD_F r r r\nend\n");
    // f is the last function, so without its DONE the statement after ADD_F lies outside the
    // table. The interpreter has to stop there with an error instead of reading on.
    image.statements.pop_back(); // the closing DONE
    Vm_LoadImage(image);
    vm_run_t run = Vm_Call("f");
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("\nran past the last statement\n"), std::string::npos) << run.out;
}

// A program may call a builtin, but the engine cannot start one as an entry function, and the
// message names the function that was asked for.
TEST(Interpreter, ABuiltinIsNoEntryFunction) {
    Vm_Load("builtin 7 random()\n");
    vm_run_t run = Vm_Call("random");
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("random is a built-in, not an entry function"), std::string::npos) << run.out;
}

// ---- budget, depth and the stacks

// Statements: 2 per round and the closing DONE, so n rounds run 2n + 1 (2n + 2 with the extra
// store).
const char* const kLoops = R"(
global n float
global depth float
global keep vector
function loop()
top:
  SUB_F n 1 n
  IF n top
end
function loop_one_more()
  STORE_F n n
top:
  SUB_F n 1 n
  IF n top
end
function nest()
  local saved vector
  SUB_F depth 1 depth
  IFNOT depth out
  CALL0 nest
out:
  RETURN
end
)";

TEST(Interpreter, AnOutermostCallRuns99999StatementsAndNotOneMore) {
    Vm_Load(kLoops);
    // 49999 rounds of two statements and the closing DONE make 2 * 49999 + 1 = 99999, the largest
    // run allowed.
    G("n").f = 49999;
    vm_run_t run = Vm_Call("loop");
    EXPECT_FALSE(run.aborted) << run.out;
    // The profile count gives the exact number of statements run, which proves more than that the
    // loop ended.
    EXPECT_EQ(pr_function_table[Vm_Function("loop")].profile_count, 99999);

    // The first run counted n down to 0, so it is set again. The extra STORE_F brings the same
    // number of rounds to 100000, one too many.
    G("n").f = 49999;
    run = Vm_Call("loop_one_more");
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("\nrunaway loop error\n"), std::string::npos) << run.out;
}

// nest lowers depth before testing it. Starting from 31 the entry call leaves 30, and the 30th
// nested call reaches 0 and returns. Starting from 32 takes a 31st nested call, which does not
// fit.
TEST(Interpreter, ThirtyNestedCallsRunAndTheNextOverflows) {
    Vm_Load(kLoops);
    G("depth").f = 31; // the entry function and 30 nested calls
    vm_run_t run = Vm_Call("nest");
    EXPECT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(G("depth").f, 0);

    // Each overflow would leak 31 frames of locals if the stacks were not reset.
    for (int i = 0; i < 30; i++) {
        G("depth").f = 32;
        run = Vm_Call("nest");
        ASSERT_TRUE(run.aborted);
        ASSERT_NE(run.out.find("\nstack overflow\n"), std::string::npos) << run.out;
        ASSERT_EQ(pr_call_depth, 0);
        ASSERT_EQ(pr_local_fill, 0);
    }
    // A run at full depth after 30 overflows shows that none of them used up room on either stack.
    G("depth").f = 31;
    run = Vm_Call("nest");
    EXPECT_FALSE(run.aborted) << run.out;
}

// Here the error is raised by a builtin from inside the running program, not by the interpreter's
// own checks, and the stacks have to be reset all the same.
TEST(Interpreter, CallsRunAgainAfterANullFunctionAndABuiltinsHostError) {
    Vm_Load(std::string(kLoops) + R"(
builtin 10 game_error()
function fail_deep()
  local spare vector
  SUB_F depth 1 depth
  IFNOT depth bottom
  CALL0 fail_deep
  RETURN
bottom:
  CALL0 game_error
end
)");
    pr_builtin_table[10] = [] { Host_Error("Program error"); };
    for (int i = 0; i < 200; i++) {
        // The entry call and four nested ones bring depth to 0, and the fifth level calls the
        // builtin. Without a reset, 200 rounds would leave 200 * 5 frames with a saved vector
        // each.
        G("depth").f = 5;
        vm_run_t run = Vm_Call("fail_deep");
        ASSERT_TRUE(run.aborted);
        ASSERT_EQ(pr_call_depth, 0);
        ASSERT_EQ(pr_local_fill, 0);
        ASSERT_EQ(pr_running_function, nullptr);

        // The cast makes 0 a function number; a bare 0 could also be read as a null name. Function
        // 0 is refused before a statement runs, with a message of its own.
        run = Vm_Call(static_cast<func_t>(0));
        ASSERT_TRUE(run.aborted);
        ASSERT_NE(run.out.find("Host_Error: PR_ExecuteProgram: NULL function"), std::string::npos) << run.out;
    }
    G("depth").f = 31;
    vm_run_t run = Vm_Call("nest");
    EXPECT_FALSE(run.aborted) << run.out;
}

TEST(Interpreter, NullFunctionPrintsSelfFirst) {
    Vm_Load(kLoops);
    edict_rec_t* e = ED_Alloc();
    e->v.hit_points = 50;
    pr_global_struct->self_entity = EDICT_TO_PROG(e);
    // function_count is one past the last valid number and is reported with the same text as
    // function 0. The entity is printed first, and only its hit_points line appears, as that is
    // the one field set.
    vm_run_t run = Vm_Call(pr_progs.function_count);
    EXPECT_TRUE(run.aborted);
    EXPECT_EQ(run.out, "\nEDICT 2:\nhit_points      50.0\nHost_Error: PR_ExecuteProgram: NULL function\n");
}

// Each level overwrites the argument slots for the next, with n one lower and v doubled, and
// stores its own n and v after the call returns. The outermost level stores last, so the globals
// show 3 and (1, 2, 3). Without restored parameters they would show the innermost values, 0 and
// (8, 16, 24).
TEST(Interpreter, ARecursiveFunctionGetsItsParametersBack) {
    Vm_Load(R"(
global out_n float
global out_v vector
function rec(n float, v vector)
  IFNOT n base
  SUB_F n 1 GLOBAL_ARG0
  MUL_VF v 2 GLOBAL_ARG1
  CALL2 rec
base:
  STORE_F n out_n
  STORE_V v out_v
end
)");
    pr_global_struct->args[0][0] = 3;
    pr_global_struct->args[1][0] = 1;
    pr_global_struct->args[1][1] = 2;
    pr_global_struct->args[1][2] = 3;
    ASSERT_FALSE(Vm_Call("rec").aborted);
    EXPECT_EQ(G("out_n").f, 3);
    EXPECT_EQ((&G("out_v"))[0].f, 1);
    EXPECT_EQ((&G("out_v"))[1].f, 2);
    EXPECT_EQ((&G("out_v"))[2].f, 3);
}

// ---- diagnostics

TEST(Interpreter, TraceLinesNameEachOperand) {
    // Words: 92 trace_on, 93 x, 94 y, 95 f, 96 g, 97 n, 98 the constant 1.
    progs_image_t image = Vm_Assemble(R"(
builtin 29 trace_on()
global x float
global y float
function f()
  CALL0 trace_on
  STORE_F 1 x
  IF x next
next:
  GOTO last
last:
  CALL1 g
  ADD_F x y y
end
function g(n float)
end
)");
    // Moving the definition to offset 0 leaves word 94 without a name, so the trace has to print a
    // question mark and no value for it.
    for (auto& d : image.globaldefs)
        if (d.offset == 94) d.offset = 0; // y loses its definition
    Vm_LoadImage(image);
    // Tracing begins inside the builtin, so the CALL0 that switches it on is missing from the
    // expected output and STORE_F is its first line.
    pr_builtin_table[29] = [] { pr_trace_on = true; };
    G("x").f = 0;
    vm_run_t run = Vm_Call("f");
    ASSERT_FALSE(run.aborted) << run.out;
    // Named source operands show their value, destinations only their name. The first DONE ends g
    // and the second ends f.
    EXPECT_EQ(run.out, "STORE_F    98(IMMEDIATE)  1.0   93(x)                \n"
                       "IF         93(x)  1.0           branch 1\n"
                       "GOTO       branch 1\n"
                       "CALL1      96(g)g()             \n"
                       "DONE       \n"
                       "ADD_F      93(x)  1.0           94(?]                94(?]                \n"
                       "DONE       \n");
}

TEST(Interpreter, RunErrorPrintsTheStatementTheStackAndTheText) {
    Vm_Load(R"(
file "t.qc"
global x float
function outer()
  CALL0 inner
end
function inner()
  DIV x x x
  stmt 70 0 0 0
end
)");
    vm_run_t run = Vm_Call("outer");
    EXPECT_TRUE(run.aborted);
    // Opcode 70 has no name to print, so the statement line is empty. The stack goes from the
    // innermost function outwards and ends with the marker for the call made from outside the
    // program.
    EXPECT_EQ(run.out, "\n"
                       "        t.qc : inner\n"
                       "        t.qc : outer\n"
                       "<NO FUNCTION>\n"
                       "Bad opcode 70\n"
                       "Host_Error: Program error\n");
    EXPECT_EQ(Vm_Capture([] { PR_PrintCallStack(); }), "<NO STACK>\n");
}

TEST(Interpreter, StackOverflowPrintsEveryFrame) {
    Vm_Load("file \"t.qc\"\n" + std::string(kLoops));
    // 40 is more than can nest, so the run stops at the depth limit and not at the bottom of the
    // recursion.
    G("depth").f = 40;
    vm_run_t run = Vm_Call("nest");
    ASSERT_TRUE(run.aborted);
    size_t frames = 0;
    // Searching again from one character past the last hit counts each printed frame once.
    for (size_t at = run.out.find(" : nest\n"); at != std::string::npos; at = run.out.find(" : nest\n", at + 1))
        frames++;
    EXPECT_EQ(frames, 32u) << run.out; // the running function and the 31 calls below it
    EXPECT_NE(run.out.find("<NO FUNCTION>\nstack overflow\n"), std::string::npos) << run.out;
}

TEST(Interpreter, ProfileListsTheTenBusiestAndClearsAllCounts) {
    std::string source = "global n float\n";
    // Each function has one ADD_F and its DONE, so a call adds two to its profile count.
    for (int i = 0; i < 12; i++) source += "function f" + std::to_string(i) + "()\n  ADD_F n n n\nend\n";
    Vm_Load(source);
    // f0..f11 run 12, 11, ... 1 calls of two statements; f3 and f4 tie on purpose.
    for (int i = 0; i < 12; i++) {
        // f4 gets 9 calls in place of 8, the same as f3 with 12 - 3. Both reach 18 statements, and
        // the tie has to come out in table order.
        int calls = i == 4 ? 9 : 12 - i;
        for (int k = 0; k < calls; k++) ASSERT_FALSE(Vm_Call(("f" + std::to_string(i)).c_str()).aborted);
    }
    std::string out = Vm_Capture([] { PR_ProfileTop_f(); });
    EXPECT_EQ(out, "     24 f0\n     22 f1\n     20 f2\n     18 f3\n     18 f4\n     14 f5\n"
                   "     12 f6\n     10 f7\n      8 f8\n      6 f9\n");
    // f10 and f11 did run but did not make the list of ten. An empty second listing shows that
    // their counts were cleared too, not just the printed ones.
    EXPECT_EQ(Vm_Capture([] { PR_ProfileTop_f(); }), "");
}

} // namespace
