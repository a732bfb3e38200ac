// The bytecode assembler: program text to progs.dat version 6.
//
// Text form, one item a line, "//" starts a comment:
//   file "name"                         source file name recorded for the functions below
//   [saved] global NAME TYPE [value]    a global (saved: written to save games); declaring a
//                                       fixed global again with its own type sets its value
//   field NAME TYPE                     an entity field after the fixed ones
//   builtin N NAME(params)              built-in function number N
//   function NAME(params)               a bytecode function, up to "end"
//     local NAME TYPE
//     LABEL:
//     MNEMONIC operands                 operands a, b, c in order, unused ones left out
//     stmt OP A B C                     a raw statement, written as given
//   end
// TYPE: void string float vector entity field function pointer. Parameters: "NAME TYPE" pairs
// separated by commas (built-ins may give only the type, and "..." for more).
// Operands: names (locals and parameters first, then globals and functions), numbers,
// "strings", 'x y z' vectors and .field (a constant holding the field's offset); literals are
// pooled into constant globals. IF/IFNOT/GOTO take a label as their branch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/progs_image.h"

struct progs_source_t {
    std::string name; // used in error lines
    std::string text;
};

struct progs_asm_result_t {
    bool ok = false;
    progs_image_t image;
    std::vector<uint8_t> bytes;
    std::vector<std::string> errors; // "FILE:LINE: text"
};

progs_asm_result_t ProgsAsm_Assemble(const std::vector<progs_source_t>& sources);
progs_asm_result_t ProgsAsm_AssembleText(const std::string& text, const std::string& name = "test.pasm");
