/*
 * Feeds short program texts to ProgsAsm_AssembleText and checks the result at three depths: the
 * raw bytes, the decoded records in the image, and the error text. The golden byte test pins
 * section offsets, encodings and string order. The tests of the fixed definitions and of literals
 * look into the image instead, where a def leads to its name through an offset into the string
 * pool. A table of bad sources drives the error tests, and the last test runs the built command
 * line tool on files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "server/progdefs.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/progs_asm.h"
#include "tools/lib/progs_image.h"

namespace {

const char* const kTiny = R"(global counter float 3
function main(n float)
  ADD_F n 1 counter
  RETURN counter
end
)";

// Two digits a byte in file order, so a little-endian 94 reads as 5e00. Stopping at the end of the
// bytes makes a short image fail the comparison instead of being read out of bounds.
std::string Hex(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = at; i < at + count && i < bytes.size(); i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(ProgsAsm, TinyProgramGoldenBytes) {
    progs_asm_result_t r = ProgsAsm_AssembleText(kTiny);
    ASSERT_TRUE(r.ok);
    const std::vector<uint8_t>& b = r.bytes;
    // Version 6, layout 5927; statements at 60 (4), global defs at 92 (110: the dummy, the fixed
    // words with their vector parts, then counter, main, n and the constant), field defs at 972
    // (120), functions at 1932 (2), strings at 2004 (3027 bytes), globals at 5032 (96 words),
    // 105 entity fields.
    const int32_t header[PROGS_HEADER_WORDS] = {6, 5927, 60, 4, 92, 110, 972, 120, 1932, 2, 2004, 3027, 5032, 96, 105};
    // The sections follow one another: 15 header words end at 60, 4 statements of 8 bytes at 92,
    // 110 defs of 8 at 972, 120 field defs of 8 at 1932, and 2 functions of 36 at 2004. The
    // strings end at 5031, and the globals start at the next multiple of 4.
    for (int i = 0; i < PROGS_HEADER_WORDS; i++) EXPECT_EQ(ProgsImage_HeaderWord(b, i), header[i]) << "word " << i;
    EXPECT_EQ(b.size(), 5032u + 96 * 4);
    // Statement 0 is function 0's, then ADD_F 94 95 92, RETURN 92, the closing DONE.
    EXPECT_EQ(Hex(b, 60, 32), "0000000000000000"
                              "06005e005f005c00"
                              "2b005c0000000000"
                              "0000000000000000");
    // Function 1: entry 1, parameters from word 94, one local word, no profile, its name, no
    // file, one parameter of one word.
    EXPECT_EQ(Hex(b, 1932 + 36, 36), "01000000" "5e000000" "01000000" "00000000" "c20b0000" "00000000" "01000000"
                                     "0100000000000000");
    // counter = 3.0, main = function 1, n, the constant 1.0.
    EXPECT_EQ(Hex(b, 5032 + 92 * 4, 16), "00004040" "01000000" "00000000" "0000803f");
    // The pool holds zero bytes between names, so the string is built with an explicit length.
    const std::string strings(reinterpret_cast<const char*>(b.data()) + 2004, 3027);
    // Offset 0 is an empty text, which is what a zero name or file offset points at.
    EXPECT_EQ(strings.substr(0, 1), std::string(1, '\0'));
    // The explicit 25 keeps the literal from ending at its first zero byte. The names start at
    // 3027 - 25 = 3002, which puts main at 3010, the c20b in function 1's record.
    EXPECT_EQ(strings.substr(strings.size() - 25), std::string("counter\0main\0n\0IMMEDIATE\0", 25));

    EXPECT_EQ(ProgsAsm_AssembleText(kTiny).bytes, b); // the same bytes for the same text
}

// An empty source still assembles, so whatever the image holds here was put there by the assembler
// itself.
TEST(ProgsAsm, FixedDefinitionsComeFromTheSharedLayouts) {
    progs_asm_result_t r = ProgsAsm_AssembleText("");
    ASSERT_TRUE(r.ok);
    // Reads from the offset up to the next zero byte, which cuts one name out of the pool.
    auto name = [&](const progs_def_t& d) { return std::string(r.image.strings.c_str() + d.name_offset); };
    // Each vector's def comes before its parts, so lookups by offset find the whole vector.
    size_t angles = 0;
    while (angles < r.image.fielddefs.size() && name(r.image.fielddefs[angles]) != "angles") angles++;
    // Also stops the test when the search ran off the end, before the indexing below.
    ASSERT_LT(angles + 3, r.image.fielddefs.size());
    EXPECT_EQ(r.image.fielddefs[angles].offset, 19);
    EXPECT_EQ(r.image.fielddefs[angles].value_type, PT_VECTOR);
    EXPECT_EQ(name(r.image.fielddefs[angles + 3]), "angles_z");
    // A vector takes three words, so angles at 19 has its parts at 19, 20 and 21.
    EXPECT_EQ(r.image.fielddefs[angles + 3].offset, 21);
    // Counts the matches, since a missing name would otherwise skip its checks without failing.
    int found = 0;
    for (const auto& d : r.image.globaldefs) {
        if (name(d) == "change_parms_fn") {
            EXPECT_EQ(d.offset, 91);
            EXPECT_EQ(d.value_type, PT_FUNCTION); // entry points are not saved
            found++;
        }
        if (name(d) == "tr_end_position_z") {
            EXPECT_EQ(d.offset, 73);
            // The save flag is a bit joined to the type, so the two are compared as one value.
            EXPECT_EQ(d.value_type, PT_FLOAT | DEF_SAVEGLOBAL);
            found++;
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(r.image.entity_field_count, 105);
    // The fixed words are 0 to 91, with change_parms_fn last. The first global of a source
    // therefore lands on 92, as counter does in the tiny program.
    EXPECT_EQ(r.image.globals.size(), 92u);
}

// One refused source with the whole text of its first error. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct error_case_t {
    const char* name;
    std::string source;
    std::string error;
};
// GoogleTest finds this through the type's namespace, so it must stay beside error_case_t. It
// keeps long sources out of the failure output.
void PrintTo(const error_case_t& c, std::ostream* os) { *os << c.name; }

class ProgsAsmErrors : public testing::TestWithParam<error_case_t> {};

// Only the first error is compared, so later ones may follow it. A refused source must also leave
// no bytes behind.
TEST_P(ProgsAsmErrors, NameTheFileAndLine) {
    const error_case_t& c = GetParam();
    progs_asm_result_t r = ProgsAsm_AssembleText(c.source, "x.pasm");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.bytes.empty());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], c.error);
}

std::string ManyVectors() {
    std::string s;
    for (int i = 0; i < 11000; i++) s += "global v" + std::to_string(i) + " vector\n";
    return s + "function f()\n  ADD_V v10999 v10999 v10999\nend\n";
}

// Lines count from 1. A missing end is reported at the line that opens the function, and a
// duplicate at its second appearance. A fixed global redeclared with another type counts as a
// duplicate, while frame_start_fn, declared as a function, gets as far as its value before the
// first error.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgsAsmErrors,
    testing::Values(
        error_case_t{"unknown_name", "function f()\n  local hp float\n  ADD_F helth 1 hp\nend\n",
                     "x.pasm:3: unknown name 'helth'"},
        error_case_t{"unknown_field", "function f()\n  INDIRECT_F self_entity .helth r\nend\n",
                     "x.pasm:2: unknown name '.helth'"},
        error_case_t{"unknown_mnemonic", "function f()\n  ADD_X 1 2 3\nend\n", "x.pasm:2: unknown mnemonic 'ADD_X'"},
        error_case_t{"undefined_label", "function f()\n  GOTO nowhere\nend\n", "x.pasm:2: undefined label 'nowhere'"},
        error_case_t{"duplicate_label", "function f()\nhere:\n  DONE\nhere:\nend\n",
                     "x.pasm:4: duplicate label 'here'"},
        error_case_t{"nine_parameters",
                     "function f(a float, b float, c float, d float, e float, g float, h float, i float, j float)\nend\n",
                     "x.pasm:1: over 8 parameters"},
        error_case_t{"operand_above_32767", ManyVectors(), "x.pasm:11002: operand above 32767"},
        error_case_t{"raw_operand_above_32767", "function f()\n  stmt ADD_F 1 2 40000\nend\n",
                     "x.pasm:2: operand above 32767"},
        error_case_t{"operand_count", "function f()\n  ADD_F 1 2\nend\n", "x.pasm:2: ADD_F takes 3 operands"},
        error_case_t{"not_a_vector", "global a float\nfunction f()\n  ADD_V a a a\nend\n",
                     "x.pasm:3: 'a' is not a vector"},
        error_case_t{"duplicate_name", "global a float\nfunction a()\nend\n", "x.pasm:2: duplicate name 'a'"},
        error_case_t{"fixed_global_with_another_type", "global self_entity float\n",
                     "x.pasm:1: duplicate name 'self_entity'"},
        error_case_t{"duplicate_field", "field angles vector\n", "x.pasm:1: duplicate field 'angles'"},
        error_case_t{"unknown_type", "global a number\n", "x.pasm:1: unknown type 'number'"},
        error_case_t{"no_end", "function f()\n  DONE\n", "x.pasm:1: function 'f' has no end"},
        error_case_t{"unknown_directive", "fucntion f()\n", "x.pasm:1: unknown directive 'fucntion'"},
        error_case_t{"unterminated_string", "global s string \"abc\n", "x.pasm:1: unterminated string"},
        error_case_t{"function_value_unknown", "global frame_start_fn function nothing\n",
                     "x.pasm:1: unknown name 'nothing'"}),
    [](const testing::TestParamInfo<error_case_t>& info) { return std::string(info.param.name); });

// The globals land in source order: a at 92, s at 93, v at 94 to 96 and which at 97. The index
// numbers below rely on this.
TEST(ProgsAsm, LiteralsArePooledAndRawStatementsKeptAsWritten) {
    progs_asm_result_t r = ProgsAsm_AssembleText(R"(
global a float
global s string "text"
global v vector '1 2 3'
global which field .angles
function f()
  ADD_F a 2 a
  ADD_F a 2 a
  EQ_S s "text" a
  ADD_V v '1 2 3' v
  INDIRECT_F self_entity .hit_points a
  stmt 70 -1 2 -3
end
)");
    // The streamed part is evaluated only on failure, so errors[0] is not touched when the list is
    // empty.
    ASSERT_TRUE(r.ok) << r.errors[0];
    // Statement 0 belongs to function 0, so the first line of f is st[1] and the raw statement is
    // st[6].
    const auto& st = r.image.statements;
    EXPECT_EQ(st[1].operand_b, st[2].operand_b); // one constant 2
    // A string constant holds the same text offset as the initialised global.
    EXPECT_EQ(r.image.globals[static_cast<size_t>(st[3].operand_b)], r.image.globals[93]);
    // The operand is the index of a global word, and that word holds the field's offset, 48.
    EXPECT_EQ(r.image.globals[static_cast<size_t>(st[5].operand_b)], 48u);
    EXPECT_EQ(r.image.globals[97], 19u); // which = .angles
    EXPECT_EQ(st[6].opcode, 70);
    // Operands are signed, and a raw statement keeps negative ones unchanged.
    EXPECT_EQ(st[6].operand_a, -1);
    EXPECT_EQ(st[6].operand_c, -3);
    // The source has no DONE, so this one was added at the end of the function.
    EXPECT_EQ(st[7].opcode, OP_DONE);
}

// Needs the progs_asm tool to be built, as it is run from a path relative to MORVEK_BIN_DIR.
TEST(ProgsAsm, CommandLineWritesTheFileOrNothing) {
    TempDir dir;
    const std::string tool = std::string(MORVEK_BIN_DIR) + "/../tools/progs_asm";
    dir.Write("x.pasm", kTiny);
    ProgramRun run;
    run.program = tool;
    run.args = {dir / "x.pasm", "-o", dir / "progs.dat"};
    ProgramResult ok = RunProgram(run);
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ReadFileBytes(dir / "progs.dat").size(), 5032u + 96 * 4);

    dir.Write("bad.pasm", "function f()\n  local hp float\n  ADD_F helth 1 hp\nend\n");
    // Only the arguments change; run still names the same tool.
    run.args = {dir / "bad.pasm", "-o", dir / "bad.dat"};
    ProgramResult bad = RunProgram(run);
    EXPECT_EQ(bad.exit_code, 1);
    // The error begins with the path as given on the command line, and standard error must hold
    // nothing else.
    EXPECT_EQ(bad.err, dir / "bad.pasm" + ":3: unknown name 'helth'\n");
    // A failed run must not leave even an empty output file.
    EXPECT_FALSE(dir.Exists("bad.dat"));
}

} // namespace
