// The game program: loading and checking progs.dat, the edicts, the interpreter, and the text
// form of edicts and globals.
//
// Program values never become addresses unchecked: entity values pass PROG_TO_EDICT, fields
// and pointers are checked against the variable blocks, strings go through PR_GetString, so
// no value a program holds reaches memory outside the globals and the edict variable blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "server/progdefs.h"
#include "server/world.h"

constexpr int EDICT_LIMIT = 2000;
constexpr int EDICT_LEAF_MAX = 16;
constexpr int CALL_DEPTH_MAX = 32;
constexpr int LOCAL_STACK_WORDS = 2048;
constexpr int STATEMENT_LIMIT = 100000;
constexpr int BUILTIN_COUNT = 79;
constexpr int PR_ERROR_TEXT_SIZE = 1024;
constexpr int PR_VALUE_TEXT_SIZE = 256;
constexpr int ED_FIELD_NAME_SIZE = 64;
constexpr int ED_KEY_SIZE = 256;
constexpr int ED_VECTOR_TEXT_SIZE = 128;
constexpr int ED_GLOBAL_KEY_SIZE = 64;

// The state an entity's updates are measured against.
struct entity_baseline_t {
    float position[3];
    float orientation[3];
    int32_t model_number;
    int32_t anim_frame;
    int32_t color_map_index;
    int32_t skin_number;
    int32_t effect_bits;
};

struct edict_header_t {
    int32_t is_free;
    area_link_t area_link;
    int32_t leaf_count;
    int16_t leaf_numbers[EDICT_LEAF_MAX]; // world leaf numbers minus one
    entity_baseline_t baseline_state;
    float freed_at; // level time of the last free
};
static_assert(sizeof(edict_header_t) % 4 == 0);

// A server entity: the header, then the program's variable block of entity_field_count words
// (pr_edict_bytes in all; only the fixed start is named here).
struct edict_rec_t : edict_header_t {
    entity_vars_t v;
};

struct call_frame_t {
    int32_t return_statement;
    progs_function_t* frame_function;
};

using builtin_t = void (*)();

// The loaded program.
extern progs_header_t pr_progs;
extern progs_statement_t* pr_statement_table;
extern progs_def_t* pr_globaldef_table;
extern progs_def_t* pr_fielddefs;
extern progs_function_t* pr_function_table;
extern const char* pr_string_area;
extern prog_word_t* pr_global_block;
extern program_globals_t* pr_global_struct;
extern int pr_edict_bytes;
extern int pr_edict_vars_offset; // bytes from an edict's start to its variable block

// The interpreter.
extern builtin_t pr_builtin_table[BUILTIN_COUNT];
extern int pr_arg_count;
extern bool pr_trace_on;
extern progs_function_t* pr_running_function;
extern int pr_statement_index;
extern int pr_call_depth;
extern int pr_local_fill;

// Program and edicts.
void PR_Setup();
void PR_LoadProgs();
// Everything PR_LoadProgs does after reading the file; the bytes are copied.
void PR_LoadProgsFromMemory(const uint8_t* bytes, int size);
// No program loaded: its tables, texts and globals are forgotten (they lay on the level's hunk)
// and the interpreter is idle. A load starts with it.
void PR_ResetProgram();
// The load-time checks alone: false with the fatal text in error when the image is refused.
bool PR_CheckProgs(const uint8_t* bytes, int size, char* error, size_t error_size);

edict_rec_t* ED_Alloc();
void ED_FreeEdict(edict_rec_t* edict);
void ED_ZeroFields(edict_rec_t* edict);
edict_rec_t* EDICT_NUM(int number);
int NUM_FOR_EDICT(const edict_rec_t* edict);
prog_entity_t EDICT_TO_PROG(const edict_rec_t* edict);
// The edict a program value names; a value that is no edict is the run error "bad entity
// reference %i".
edict_rec_t* PROG_TO_EDICT(prog_entity_t value);
// The edict number a program value names, or -1 when it names none.
int PR_EntityNumberOf(prog_entity_t value);
// The variable block as words (entity_field_count of them).
prog_word_t* ED_FieldWords(edict_rec_t* edict);

const progs_def_t* ED_GlobalDefAtOffset(int offset);
const progs_def_t* ED_FieldDefAtOffset(int offset);
const progs_def_t* ED_FieldDefByName(const char* name);
const progs_def_t* ED_GlobalDefByName(const char* name);
progs_function_t* ED_FunctionByName(const char* name);
prog_word_t* ED_FindFieldValue(edict_rec_t* edict, const char* name);

void ED_PrintFields(edict_rec_t* edict);
void ED_PrintEdictNum(int number);
void ED_PrintOne_f();
void ED_PrintAll_f();
void ED_EdictCount_f();

// Strings: 0..strings_size-1 lie in the program's area, -n-1 is engine string n.
const char* PR_GetString(string_t value); // "" for a value that names no string
string_t PR_SetEngineString(const char* text); // a pointer keeps its number; lives for the level
// "Integer part of" without undefined behaviour: NaN and out-of-range give INT32_MIN.
int32_t PR_TruncToInt(float value);

// The interpreter.
void PR_ExecuteProgram(func_t function);
[[noreturn]] void PR_RuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Enters a function: saves the caller's frame, which resumes after return_statement.
int PR_PushCallFrame(progs_function_t* function, int return_statement);
int PR_PopCallFrame();
void PR_TraceStatement(const progs_statement_t* statement);
void PR_PrintCallStack();
const char* PR_FormatGlobal(int offset);
const char* PR_FormatGlobalName(int offset);
void PR_ProfileTop_f();
// Inside the VM: the string a value names, or the run error "bad string %i".
const char* PR_GetStringChecked(string_t value);
// The string a value names, or null when it names none.
const char* PR_FindString(string_t value);
// Inside the VM: the words of a field of an entity value, or the run error for a bad entity or
// "bad field offset %i".
prog_word_t* PR_FieldWords(prog_entity_t entity, int32_t field, int words);

// Entity and globals text.
void ED_LoadFromFile(const char* text);
const char* ED_ParseEdict(const char* text, edict_rec_t* edict);
void ED_ParseGlobals(const char* text);
bool ED_StoreKeyValue(prog_word_t* base, const progs_def_t* def, const char* value);
char* ED_CopyStringUnescaped(const char* text);
void ED_WriteEdict(FILE* file, edict_rec_t* edict);
void ED_WriteGlobalsText(FILE* file);
const char* PR_FormatValue(int type, const prog_word_t* value);
const char* PR_FormatValueRaw(int type, const prog_word_t* value);
