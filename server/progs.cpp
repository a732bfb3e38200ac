// Loading and checking the game program, the edict pool, definition lookups, the engine string
// table and the edict console commands.
#include "server/progs.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/server.h"
#include "server/world.h"

// Turns a program image into tables on the hunk and keeps the state that ties program numbers to
// engine memory. An image is checked straight from its bytes first, then copied out record by
// record, so the interpreter and the lookups can index the tables without repeating those checks.
// Edicts sit in one block with a stride that depends on the loaded program, and programs refer to
// them by byte offset into it. Strings are numbered in two ranges: zero and up are offsets into
// the program's own text, negative numbers index a list of engine pointers. Loading resets both
// string ranges, the field cache and the interpreter state, so values from an earlier program must
// not be carried over.
progs_header_t pr_progs;
progs_statement_t* pr_statement_table;
progs_def_t* pr_globaldef_table;
progs_def_t* pr_fielddefs;
progs_function_t* pr_function_table;
const char* pr_string_area;
// The same memory is seen twice: as plain words here, and through pr_global_struct as the fixed
// layout that starts at word 0.
prog_word_t* pr_global_block;
program_globals_t* pr_global_struct;
// Distance in bytes from one edict to the next. It depends on the program's field count, so edicts
// must be reached through EDICT_NUM and not by stepping an edict_rec_t pointer.
int pr_edict_bytes;
// Measured on a real object when the program starts, as the distance from the start of an edict to
// its variable block. Edict sizes and field addresses are both built on it.
int pr_edict_vars_offset = [] {
    static edict_rec_t probe;
    return static_cast<int>(reinterpret_cast<const uint8_t*>(&probe.v) - reinterpret_cast<const uint8_t*>(&probe));
}();

namespace {

cvar_rec_t nomonsters = CVAR("nomonsters", "0");
cvar_rec_t gamecfg = CVAR("gamecfg", "0");
cvar_rec_t scratch1 = CVAR("scratch1", "0");
cvar_rec_t scratch2 = CVAR("scratch2", "0");
cvar_rec_t scratch3 = CVAR("scratch3", "0");
cvar_rec_t scratch4 = CVAR("scratch4", "0");
cvar_rec_t savedgamecfg = CVAR("savedgamecfg", "0", 1);
cvar_rec_t saved1 = CVAR("saved1", "0", 1);
cvar_rec_t saved2 = CVAR("saved2", "0", 1);
cvar_rec_t saved3 = CVAR("saved3", "0", 1);
cvar_rec_t saved4 = CVAR("saved4", "0", 1);

// A remembered result of ED_FindFieldValue. The name is copied, so the caller's buffer may change
// afterwards, while def points into pr_fielddefs and is stale once another program is loaded.
struct field_cache_entry_t {
    bool valid;
    const progs_def_t* def; // null: the program has no such field
    char name[ED_FIELD_NAME_SIZE];
};
field_cache_entry_t field_cache[2];
// Slot that the next miss overwrites. It flips between 0 and 1 on misses and hits leave it alone,
// so after looking up A, B and C the slots hold C and B.
int field_cache_next;

// Engine texts the program references: value -n-1 is entry n.
std::vector<const char*> engine_strings;
// Keyed by the address of the text, not its characters: equal texts at two addresses get two
// numbers.
std::unordered_map<const char*, int32_t> engine_string_numbers;

// Header, variable block and padding, so that every edict starts aligned for its pointers.
int64_t EdictBytesFor(int32_t field_count) {
    // Adding align - 1 before the division rounds up. With an offset of 100, alignment 8 and 106
    // fields, 524 bytes become 531 / 8 * 8 = 528. The sum is 64-bit because the field count may
    // come from an image that has not passed its checks yet.
    const int64_t align = alignof(edict_rec_t);
    return (pr_edict_vars_offset + 4 * static_cast<int64_t>(field_count) + align - 1) / align * align;
}

// Inverse of EdictBytesFor for the error text: the largest edict size that EDICT_LIMIT edicts can
// have within 32 bits, rounded down to the alignment, less the part before the variables, in
// 4-byte words.
int MaxEntityFields() {
    const int64_t align = alignof(edict_rec_t);
    return static_cast<int>((INT32_MAX / EDICT_LIMIT / align * align - pr_edict_vars_offset) / 4);
}

// A count of zero still reserves one element, so an empty table has an address of its own. The
// elements are not constructed, which suits the plain records stored here.
template <typename T>
T* AllocTable(int32_t count, const char* name) {
    size_t bytes = sizeof(T) * static_cast<size_t>(count > 0 ? count : 1);
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(bytes), name));
}


// A run that was cut short can leave a call depth and saved locals behind, and these would refer
// to functions of the old program.
void ResetInterpreter() {
    pr_call_depth = 0;
    pr_local_fill = 0;
    pr_running_function = nullptr;
    pr_trace_on = false;
}

} // namespace

void PR_Setup() {
    Cmd_AddCommand("edict", ED_PrintOne_f);
    Cmd_AddCommand("edicts", ED_PrintAll_f);
    Cmd_AddCommand("edictcount", ED_EdictCount_f);
    Cmd_AddCommand("profile", PR_ProfileTop_f);
    for (cvar_rec_t* c : {&nomonsters, &gamecfg, &scratch1, &scratch2, &scratch3, &scratch4, &savedgamecfg, &saved1,
                          &saved2, &saved3, &saved4})
        Cvar_RegisterVariable(c, nullptr);
}

void PR_LoadProgs() {
    field_cache[0].valid = field_cache[1].valid = false;
    uint8_t* file = COM_LoadToHunk("progs.dat");
    if (!file) Sys_FatalError("PR_LoadProgs: couldn't load progs.dat");
    Console_DevPrint("Programs occupy %iK.\n", com_filesize / 1024);
    PR_LoadProgsFromMemory(file, com_filesize);
}

namespace {

// Record index of a section of records of one size, as a reader of its own.
byte_reader_t RecordOf(const uint8_t* bytes, int size, int32_t section_offset, int index, int record_size) {
    // A negative size becomes an empty range instead of a huge unsigned one. Callers must have
    // checked that the section fits, since the position is computed here without a test.
    byte_reader_t in(bytes, size > 0 ? static_cast<size_t>(size) : 0);
    in.Seek(static_cast<size_t>(static_cast<uint32_t>(section_offset)) + static_cast<size_t>(index) * record_size);
    return in.Record(static_cast<size_t>(record_size));
}

// The checks of a program image, read straight from its bytes.
struct progs_checker_t {
    // Check fills h from the header before anything else uses it, and the record helpers rely on
    // SectionFits having passed for their section. Calling them in another order would read
    // positions that nobody has checked.
    const uint8_t* bytes;
    int size;
    int32_t h[PROGS_HEADER_WORDS];
    char* error;
    size_t error_size;

    // Returns false so that a check can report and leave in one statement. The format attribute
    // counts the hidden this pointer as argument 1, hence 2 and 3. Text longer than the buffer is
    // cut.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, error_size, format, args);
        va_end(args);
        return false;
    }

    // The end is computed in 64 bits: 536870912 records of 8 bytes would wrap to 0 in 32 bits and
    // seem to fit. A section may end exactly at the end of the image.
    bool SectionFits(int offset_word, int count_word, int record_size) const {
        int32_t offset = h[offset_word], count = h[count_word];
        return offset >= 0 && count >= 0 &&
               static_cast<int64_t>(offset) + static_cast<int64_t>(count) * record_size <= static_cast<int64_t>(size);
    }

    byte_reader_t Record(int offset_word, int index, int record_size) const {
        return RecordOf(bytes, size, h[offset_word], index, record_size);
    }

    // Testing the start is enough, because Check also demands that the last byte of the strings
    // section is zero, so a text starting inside also ends inside.
    bool StringValid(int32_t offset) const { return offset >= 0 && offset < h[PH_STRINGS_SIZE]; }
    // The range may touch the end: with 100 globals, three words at 97 pass and three at 98 do
    // not.
    bool GlobalsValid(int64_t offset, int words) const { return offset >= 0 && offset + words <= h[PH_GLOBAL_COUNT]; }

    bool StatementValid(int index) const {
        byte_reader_t p = Record(PH_STATEMENTS_OFFSET, index, PROGS_STATEMENT_SIZE);
        uint16_t opcode = p.U16();
        if (opcode >= OPCODE_COUNT) return true; // a run error when reached
        const opcode_operands_t& shape = PR_OPCODE_OPERANDS[opcode];
        const int8_t widths[3] = {shape.a, shape.b, shape.c};
        for (int k = 0; k < 3; k++) {
            // Read before the width is looked at, so that an unused operand still moves the reader
            // on to the next one.
            int16_t operand = p.I16();
            if (widths[k] == 0) continue;
            if (widths[k] == OPERAND_BRANCH) {
                // Branches are relative to the statement itself: operand -3 in statement 10 leads
                // to 7. The target must be a real statement, so the spare one added at load time
                // cannot be jumped to.
                int64_t target = static_cast<int64_t>(index) + operand;
                if (target < 0 || target >= h[PH_STATEMENT_COUNT]) return false;
            } else if (!GlobalsValid(operand, widths[k])) {
                return false;
            }
        }
        return true;
    }

    bool FunctionValid(int index) const {
        byte_reader_t p = Record(PH_FUNCTIONS_OFFSET, index, PROGS_FUNCTION_SIZE);
        int32_t entry = p.I32(), first = p.I32(), locals = p.I32();
        p.Skip(4); // profile count
        int32_t name = p.I32(), file = p.I32();
        int32_t parm_count = p.I32();
        if (!StringValid(name) || !StringValid(file)) return false;
        // The fields read above are not checked for a built-in, so its first global, locals and
        // parameter widths must not be relied on.
        if (entry < 0) return true; // a built-in; a number past the table is a run error
        // Bounding parm_count here also bounds the loop below, which reads one width byte per
        // parameter.
        if (entry >= h[PH_STATEMENT_COUNT] || first < 0 || locals < 0 ||
            static_cast<int64_t>(first) + locals > h[PH_GLOBAL_COUNT] || parm_count < 0 ||
            parm_count > PROGS_MAX_PARMS)
            return false;
        // Parameters get a range test of their own because they may take more words than
        // local_count says. Widths 3 and 1 with first at 90 need words 90 to 93.
        int64_t parm_words = 0;
        for (int i = 0; i < parm_count; i++) {
            uint8_t width = p.U8();
            if (width != 1 && width != 3) return false;
            parm_words += width;
        }
        return GlobalsValid(first, static_cast<int>(parm_words));
    }

    bool Check() {
        // This comes first because the header loop below reads PROGS_HEADER_WORDS words without a
        // further length test.
        if (!bytes || size < PROGS_HEADER_SIZE) return Fail("PR_LoadProgs: progs.dat is shorter than its header");
        byte_reader_t header(bytes, static_cast<size_t>(size));
        for (int32_t& word : h) word = header.I32();
        if (h[PH_FORMAT_VERSION] != PROGS_VERSION)
            return Fail("progs.dat has wrong version number (%i should be %i)", h[PH_FORMAT_VERSION], PROGS_VERSION);
        if (h[PH_LAYOUT_CRC] != PROGS_LAYOUT_CRC)
            return Fail("progs.dat system vars have been modified, progdefs.h is out of date");

        if (!SectionFits(PH_STATEMENTS_OFFSET, PH_STATEMENT_COUNT, PROGS_STATEMENT_SIZE))
            return Fail("PR_LoadProgs: bad statements section");
        if (!SectionFits(PH_GLOBALDEFS_OFFSET, PH_GLOBALDEF_COUNT, PROGS_DEF_SIZE))
            return Fail("PR_LoadProgs: bad global definitions section");
        if (!SectionFits(PH_FIELDDEFS_OFFSET, PH_FIELDDEF_COUNT, PROGS_DEF_SIZE))
            return Fail("PR_LoadProgs: bad field definitions section");
        if (!SectionFits(PH_FUNCTIONS_OFFSET, PH_FUNCTION_COUNT, PROGS_FUNCTION_SIZE))
            return Fail("PR_LoadProgs: bad functions section");
        // The size of at least 1 is tested before the last byte is read, since an empty section
        // has no last byte. The closing zero is what lets later code use strlen and strcmp on a
        // name offset.
        if (!SectionFits(PH_STRINGS_OFFSET, PH_STRINGS_SIZE, 1) || h[PH_STRINGS_SIZE] < 1 ||
            bytes[h[PH_STRINGS_OFFSET] + h[PH_STRINGS_SIZE] - 1] != 0)
            return Fail("PR_LoadProgs: bad strings section");
        if (!SectionFits(PH_GLOBALS_OFFSET, PH_GLOBAL_COUNT, 4)) return Fail("PR_LoadProgs: bad globals section");
        // The engine itself writes words up to the end of the fixed layouts.
        if (h[PH_GLOBAL_COUNT] < PROGRAM_GLOBALS_WORDS)
            return Fail("PR_LoadProgs: %i globals (at least %i)", h[PH_GLOBAL_COUNT], PROGRAM_GLOBALS_WORDS);
        // Engine code reads and writes the fixed variables through edict->v, so a program with
        // fewer fields would get edicts too small to hold them.
        if (h[PH_ENTITY_FIELD_COUNT] < ENTITY_VARS_WORDS)
            return Fail("PR_LoadProgs: %i entity fields (at least %i)", h[PH_ENTITY_FIELD_COUNT], ENTITY_VARS_WORDS);
        // Every edict offset, and every pointer into one, must stay a 32-bit number.
        if (EdictBytesFor(h[PH_ENTITY_FIELD_COUNT]) * EDICT_LIMIT > INT32_MAX)
            return Fail("PR_LoadProgs: %i entity fields (at most %i)", h[PH_ENTITY_FIELD_COUNT], MaxEntityFields());

        // Fields are cleared of this flag up front, so the later loop can pass the type to
        // PR_TypeWords unmasked. Global definitions may carry the flag and are masked there
        // instead.
        for (int i = 0; i < h[PH_FIELDDEF_COUNT]; i++)
            if (Record(PH_FIELDDEFS_OFFSET, i, PROGS_DEF_SIZE).U16() & DEF_SAVEGLOBAL)
                return Fail("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
        for (int i = 0; i < h[PH_GLOBALDEF_COUNT]; i++) {
            byte_reader_t p = Record(PH_GLOBALDEFS_OFFSET, i, PROGS_DEF_SIZE);
            uint16_t type = p.U16(), offset = p.U16();
            // The name is read inside the condition, after type and offset, which matches the
            // order in the record.
            if (!StringValid(p.I32()) || !GlobalsValid(offset, PR_TypeWords(type & ~DEF_SAVEGLOBAL)))
                return Fail("PR_LoadProgs: bad global definition %i", i);
        }
        for (int i = 0; i < h[PH_FIELDDEF_COUNT]; i++) {
            byte_reader_t p = Record(PH_FIELDDEFS_OFFSET, i, PROGS_DEF_SIZE);
            uint16_t type = p.U16(), offset = p.U16();
            if (!StringValid(p.I32()) || offset + PR_TypeWords(type) > h[PH_ENTITY_FIELD_COUNT])
                return Fail("PR_LoadProgs: bad field definition %i", i);
        }
        for (int i = 0; i < h[PH_STATEMENT_COUNT]; i++)
            if (!StatementValid(i)) return Fail("PR_LoadProgs: bad statement %i", i);
        for (int i = 0; i < h[PH_FUNCTION_COUNT]; i++)
            if (!FunctionValid(i)) return Fail("PR_LoadProgs: bad function %i", i);
        return true;
    }
};

} // namespace

// Leaves the loaded program untouched, so an image can be tested while another is in use. The
// error buffer is written just on failure.
bool PR_CheckProgs(const uint8_t* bytes, int size, char* error, size_t error_size) {
    progs_checker_t checker{bytes, size, {}, error, error_size};
    return checker.Check();
}

// Forgets the program without releasing its hunk memory. Afterwards the counts are zero, so name
// lookups return null and PR_GetString gives an empty text for whatever number it gets.
void PR_ResetProgram() {
    field_cache[0].valid = field_cache[1].valid = false;
    field_cache_next = 0;
    engine_strings.clear();
    engine_string_numbers.clear();
    ResetInterpreter();
    pr_progs = progs_header_t{};
    pr_statement_table = nullptr;
    pr_globaldef_table = nullptr;
    pr_fielddefs = nullptr;
    pr_function_table = nullptr;
    pr_string_area = nullptr;
    pr_global_block = nullptr;
    pr_global_struct = nullptr;
    pr_edict_bytes = 0;
}

// The loaded program is dropped before the new image is checked, and a bad image ends in a fatal
// error rather than a return to the old one. The data is copied into new tables, so bytes is not
// needed after the call.
void PR_LoadProgsFromMemory(const uint8_t* bytes, int size) {
    PR_ResetProgram();

    char error[256];
    if (!PR_CheckProgs(bytes, size, error, sizeof(error))) Sys_FatalError("%s", error);

    int32_t h[PROGS_HEADER_WORDS];
    byte_reader_t header(bytes, static_cast<size_t>(size));
    for (int32_t& word : h) word = header.I32();
    // The words are assigned by position, so the members of progs_header_t must stay in the order
    // of the file.
    pr_progs = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14]};
    pr_edict_bytes = static_cast<int>(EdictBytesFor(pr_progs.entity_field_count));

    // One spare statement past the end, which the interpreter reports as running off the code.
    pr_statement_table = AllocTable<progs_statement_t>(pr_progs.statement_count + 1, "progstat");
    for (int i = 0; i < pr_progs.statement_count; i++) {
        byte_reader_t p = RecordOf(bytes, size, pr_progs.statements_offset, i, PROGS_STATEMENT_SIZE);
        uint16_t opcode = p.U16();
        int16_t a = p.I16(), b = p.I16(), c = p.I16();
        pr_statement_table[i] = {opcode, a, b, c};
    }
    // Branches cannot reach this entry, so execution gets here by running on from the last
    // statement.
    pr_statement_table[pr_progs.statement_count] = {0xFFFF, 0, 0, 0};

    // Shared by globals and fields because both use the same record. The type is stored as read,
    // so a global keeps its DEF_SAVEGLOBAL bit and users of value_type must mask it.
    auto read_defs = [&](int32_t offset, int32_t count, const char* name) {
        progs_def_t* defs = AllocTable<progs_def_t>(count, name);
        for (int i = 0; i < count; i++) {
            byte_reader_t p = RecordOf(bytes, size, offset, i, PROGS_DEF_SIZE);
            uint16_t type = p.U16(), at = p.U16();
            defs[i] = {type, at, p.I32()};
        }
        return defs;
    };
    pr_globaldef_table = read_defs(pr_progs.globaldefs_offset, pr_progs.globaldef_count, "progglob");
    pr_fielddefs = read_defs(pr_progs.fielddefs_offset, pr_progs.fielddef_count, "progfld");

    pr_function_table = AllocTable<progs_function_t>(pr_progs.function_count, "progfunc");
    for (int i = 0; i < pr_progs.function_count; i++) {
        byte_reader_t p = RecordOf(bytes, size, pr_progs.functions_offset, i, PROGS_FUNCTION_SIZE);
        progs_function_t& f = pr_function_table[i];
        // The reads follow the record order, and moving one would shift the values after it.
        f.entry_statement = p.I32();
        f.first_parm_global = p.I32();
        f.local_count = p.I32();
        f.profile_count = p.I32();
        f.name_offset = p.I32();
        f.file_offset = p.I32();
        f.parm_count = p.I32();
        // Reads the whole width array, including entries past parm_count, which no check has
        // looked at.
        for (uint8_t& width : f.parm_widths) width = p.U8();
    }

    char* strings = AllocTable<char>(pr_progs.strings_size, "progstr");
    // One block copy keeps the offsets in definitions and functions valid, and bytes need no
    // conversion.
    std::memcpy(strings, bytes + pr_progs.strings_offset, static_cast<size_t>(pr_progs.strings_size));
    pr_string_area = strings;

    pr_global_block = AllocTable<prog_word_t>(pr_progs.global_count, "progvars");
    byte_reader_t globals(bytes, static_cast<size_t>(size), static_cast<size_t>(pr_progs.globals_offset));
    // Each word is moved as an integer whatever its type, which keeps the bit pattern of floats.
    for (int i = 0; i < pr_progs.global_count; i++) pr_global_block[i].i = globals.I32();
    // The check for PROGRAM_GLOBALS_WORDS guarantees that this struct lies wholly inside the
    // block.
    pr_global_struct = reinterpret_cast<program_globals_t*>(pr_global_block);
}

// ---- edicts

prog_word_t* ED_FieldWords(edict_rec_t* edict) {
    // The words run on past the fixed layout up to entity_field_count, which is why the block is
    // addressed by offset and not through the members of v.
    return reinterpret_cast<prog_word_t*>(reinterpret_cast<uint8_t*>(edict) + pr_edict_vars_offset);
}

edict_rec_t* EDICT_NUM(int number) {
    // The limit is the capacity of the block, not num_edicts, so a slot that has not been handed
    // out yet can be addressed too.
    if (number < 0 || number >= server_level.edict_capacity || !server_level.edict_base)
        Sys_FatalError("EDICT_NUM: bad number %i", number);
    return reinterpret_cast<edict_rec_t*>(reinterpret_cast<uint8_t*>(server_level.edict_base) +
                                          static_cast<size_t>(number) * static_cast<size_t>(pr_edict_bytes));
}

int NUM_FOR_EDICT(const edict_rec_t* edict) {
    // The division maps a pointer into the middle of an edict to that edict: with a stride of 528,
    // byte 1100 gives 2. The sign of bytes needs its own test, because -10 / 528 truncates to 0.
    intptr_t bytes = reinterpret_cast<intptr_t>(edict) - reinterpret_cast<intptr_t>(server_level.edict_base);
    intptr_t number = pr_edict_bytes > 0 ? bytes / pr_edict_bytes : -1;
    if (bytes < 0 || number < 0 || number >= server_level.num_edicts) Sys_FatalError("NUM_FOR_EDICT: bad pointer");
    return static_cast<int>(number);
}

// Programs hold an edict as its byte offset: with a stride of 528, edict 3 is 1584. Edict 0 is
// therefore 0, which is also what a cleared entity field refers to. The pointer is not checked.
prog_entity_t EDICT_TO_PROG(const edict_rec_t* edict) {
    return static_cast<prog_entity_t>(reinterpret_cast<const uint8_t*>(edict) -
                                      reinterpret_cast<const uint8_t*>(server_level.edict_base));
}

int PR_EntityNumberOf(prog_entity_t value) {
    // Values that do not fall on the start of an edict are refused: with a stride of 528, 1584
    // gives 3 and 1585 gives -1.
    if (value < 0 || pr_edict_bytes <= 0 || value % pr_edict_bytes != 0) return -1;
    int number = value / pr_edict_bytes;
    if (number >= server_level.edict_capacity || !server_level.edict_base) return -1;
    return number;
}

// A bad value comes from the running program, so it raises a run error, where NUM_FOR_EDICT treats
// a bad engine pointer as fatal.
edict_rec_t* PROG_TO_EDICT(prog_entity_t value) {
    int number = PR_EntityNumberOf(value);
    if (number < 0) PR_RuntimeError("bad entity reference %i", value);
    return reinterpret_cast<edict_rec_t*>(reinterpret_cast<uint8_t*>(server_level.edict_base) + value);
}

// Clears the program's variables and marks the edict as used. Engine data kept ahead of the
// variable block stays as it was.
void ED_ZeroFields(edict_rec_t* edict) {
    std::memset(ED_FieldWords(edict), 0, static_cast<size_t>(pr_progs.entity_field_count) * 4);
    edict->is_free = 0;
}

edict_rec_t* ED_Alloc() {
    int i;
    // Edict 0 and the player slots are passed over, even when marked free. num_edicts must already
    // count them, or the slot taken below would not be the one that the increment adds.
    for (i = server_persistent.player_slots + 1; i < server_level.num_edicts; i++) {
        edict_rec_t* e = EDICT_NUM(i);
        // A freed edict waits half a second, so clients do not see it reused at once, except
        // while the level starts.
        if (e->is_free && (e->freed_at < 2 || server_level.level_time - e->freed_at > 0.5)) {
            ED_ZeroFields(e);
            return e;
        }
    }
    // No slot could be reused, so the block grows by one. The count is raised after the limit
    // test, and the new slot still has to lie within the capacity that EDICT_NUM checks.
    if (i >= EDICT_LIMIT) Sys_FatalError("ED_Alloc: no free edicts");
    server_level.num_edicts++;
    edict_rec_t* e = EDICT_NUM(i);
    ED_ZeroFields(e);
    return e;
}

// The slot stays in place, so pointers and program references to it still resolve; code that
// follows them has to look at is_free. Variables not reset here keep their values until
// ED_ZeroFields runs on reuse.
void ED_FreeEdict(edict_rec_t* edict) {
    // Done first, while the edict still has the position and solid kind it was linked with.
    SV_UnlinkFromArea(edict);
    edict->is_free = 1;
    edict->v.model_path = 0;
    edict->v.damage_mode = 0;
    edict->v.model_number = 0;
    edict->v.color_map_index = 0;
    edict->v.skin_number = 0;
    edict->v.anim_frame = 0;
    for (int k = 0; k < 3; k++) {
        edict->v.position[k] = 0;
        edict->v.angles[k] = 0;
    }
    edict->v.think_time = -1;
    edict->v.solid_kind = 0;
    // Starts the waiting time that ED_Alloc measures.
    edict->freed_at = static_cast<float>(server_level.level_time);
}

// ---- lookups

const progs_def_t* ED_GlobalDefAtOffset(int offset) {
    // Matches the exact offset, and where several definitions share one the earliest in the table
    // wins. Null means that no definition starts there.
    for (int i = 0; i < pr_progs.globaldef_count; i++)
        if (pr_globaldef_table[i].offset == offset) return &pr_globaldef_table[i];
    return nullptr;
}

const progs_def_t* ED_FieldDefAtOffset(int offset) {
    for (int i = 0; i < pr_progs.fielddef_count; i++)
        if (pr_fielddefs[i].offset == offset) return &pr_fielddefs[i];
    return nullptr;
}

const progs_def_t* ED_FieldDefByName(const char* name) {
    // Compares names from the front of the table on each call, which is the cost that field_cache
    // spares ED_FindFieldValue.
    for (int i = 0; i < pr_progs.fielddef_count; i++)
        if (std::strcmp(pr_string_area + pr_fielddefs[i].name_offset, name) == 0) return &pr_fielddefs[i];
    return nullptr;
}

const progs_def_t* ED_GlobalDefByName(const char* name) {
    for (int i = 0; i < pr_progs.globaldef_count; i++)
        if (std::strcmp(pr_string_area + pr_globaldef_table[i].name_offset, name) == 0) return &pr_globaldef_table[i];
    return nullptr;
}

// Built-ins are found as well, so a caller that wants code to run has to look at entry_statement.
// Of two functions with one name, the first is returned.
progs_function_t* ED_FunctionByName(const char* name) {
    for (int i = 0; i < pr_progs.function_count; i++)
        if (std::strcmp(pr_string_area + pr_function_table[i].name_offset, name) == 0) return &pr_function_table[i];
    return nullptr;
}

// Returns the address of the field inside this edict, or null if the program lacks it. What is
// cached is the definition, not the address, so one entry serves all edicts.
prog_word_t* ED_FindFieldValue(edict_rec_t* edict, const char* name) {
    const progs_def_t* def = nullptr;
    bool cached = false;
    for (auto& entry : field_cache) {
        if (entry.valid && std::strcmp(name, entry.name) == 0) {
            def = entry.def;
            // A separate flag is needed because a cached def may itself be null, and testing def
            // alone would repeat the full search for missing fields.
            cached = true;
            break;
        }
    }
    if (!cached) {
        def = ED_FieldDefByName(name);
        // The strict comparison leaves room for the closing zero. Longer names still work but are
        // searched for on each call.
        if (std::strlen(name) < ED_FIELD_NAME_SIZE) {
            field_cache_entry_t& entry = field_cache[field_cache_next];
            entry.valid = true;
            entry.def = def;
            std::memcpy(entry.name, name, std::strlen(name) + 1);
            field_cache_next ^= 1;
        }
    }
    if (!def) return nullptr;
    return ED_FieldWords(edict) + def->offset;
}

// ---- strings

const char* PR_GetString(string_t value) {
    // An unknown number yields an empty text, for callers that need a printable result in any
    // case.
    if (value >= 0) return value < pr_progs.strings_size ? pr_string_area + value : "";
    // Number -1 is entry 0 and -3 is entry 2. Widening before the negation matters for INT32_MIN,
    // whose opposite does not fit in 32 bits.
    int64_t n = -static_cast<int64_t>(value) - 1;
    return n < static_cast<int64_t>(engine_strings.size()) ? engine_strings[static_cast<size_t>(n)] : "";
}

// Same numbering as PR_GetString, but null lets the caller tell an unknown number from an empty
// text.
const char* PR_FindString(string_t value) {
    if (value >= 0) return value < pr_progs.strings_size ? pr_string_area + value : nullptr;
    int64_t n = -static_cast<int64_t>(value) - 1;
    return n < static_cast<int64_t>(engine_strings.size()) ? engine_strings[static_cast<size_t>(n)] : nullptr;
}

// For numbers taken from a running program: an unknown one becomes a run error that carries the
// value.
const char* PR_GetStringChecked(string_t value) {
    if (value >= 0) {
        if (value < pr_progs.strings_size) return pr_string_area + value;
    } else {
        int64_t n = -static_cast<int64_t>(value) - 1;
        if (n < static_cast<int64_t>(engine_strings.size())) return engine_strings[static_cast<size_t>(n)];
    }
    PR_RuntimeError("bad string %i", value);
}

// The text is not copied, so it must stay alive for as long as the number may be used. If its
// buffer is rewritten, the old number shows the new text.
string_t PR_SetEngineString(const char* text) {
    if (!text) return 0;
    // A pointer into the program's own text is turned back into its offset, so a string obtained
    // from PR_GetString gets its number back without growing the list.
    if (pr_string_area && text >= pr_string_area && text < pr_string_area + pr_progs.strings_size)
        return static_cast<string_t>(text - pr_string_area);
    auto it = engine_string_numbers.find(text);
    if (it != engine_string_numbers.end()) return it->second;
    // Taken before the push, so an empty list gives -1 and four entries give -5, the reverse of
    // the index formula in PR_GetString.
    string_t number = -static_cast<string_t>(engine_strings.size()) - 1;
    engine_strings.push_back(text);
    engine_string_numbers.emplace(text, number);
    return number;
}

int32_t PR_TruncToInt(float value) {
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    // Converting such a value directly would be undefined. Within the range the fraction is
    // dropped towards zero, so -2.7 gives -2.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// ---- printing

void ED_PrintFields(edict_rec_t* edict) {
    if (edict->is_free) {
        Console_Print("FREE\n");
        return;
    }
    // Any edict of the block, also one past num_edicts that a program value named.
    Console_Print("\nEDICT %i:\n", PR_EntityNumberOf(EDICT_TO_PROG(edict)));
    prog_word_t* words = ED_FieldWords(edict);
    // Starts at 1, so the first definition in the table is not printed.
    for (int i = 1; i < pr_progs.fielddef_count; i++) {
        const progs_def_t& d = pr_fielddefs[i];
        const char* name = pr_string_area + d.name_offset;
        size_t length = std::strlen(name);
        // Matches names such as velocity_x, whose last character but one is an underscore; the
        // whole vector has its own definition and is printed from that.
        if (length >= 2 && name[length - 2] == '_') continue; // the parts of a vector
        const prog_word_t* v = words + d.offset;
        int count = PR_TypeWords(d.value_type);
        bool zero = true;
        // Looks at the raw bits, so a float of minus zero counts as set and is printed.
        for (int j = 0; j < count; j++)
            if (v[j].i) zero = false;
        if (zero) continue;
        Console_Print("%-15s%s\n", name, PR_FormatValue(d.value_type, v));
    }
}

void ED_PrintEdictNum(int number) { ED_PrintFields(EDICT_NUM(number)); }

void ED_PrintAll_f() {
    Console_Print("%i entities\n", server_level.num_edicts);
    for (int i = 0; i < server_level.num_edicts; i++) ED_PrintEdictNum(i);
}

void ED_PrintOne_f() {
    int number = Str_ToInt(Cmd_ArgValue(1));
    // Tested here against num_edicts so that a mistyped number gives a message, where EDICT_NUM
    // would end in a fatal error.
    if (number < 0 || number >= server_level.num_edicts) {
        Console_Print("Bad edict number\n");
        return;
    }
    ED_PrintEdictNum(number);
}

// The counts overlap: one edict can be active, have a model, be solid and step. Freed slots add to
// num_edicts but to none of the others.
void ED_EdictCount_f() {
    int active = 0, models = 0, solid = 0, step = 0;
    for (int i = 0; i < server_level.num_edicts; i++) {
        edict_rec_t* e = EDICT_NUM(i);
        if (e->is_free) continue;
        active++;
        if (e->v.solid_kind) solid++;
        if (e->v.model_path) models++;
        // Program variables hold numbers as floats, so the constant is converted for the
        // comparison.
        if (e->v.motion_kind == static_cast<float>(MOVETYPE_MONSTER_STEP)) step++;
    }
    Console_Print("num_edicts:%3i\n", server_level.num_edicts);
    Console_Print("active    :%3i\n", active);
    Console_Print("view      :%3i\n", models);
    Console_Print("touch     :%3i\n", solid);
    Console_Print("step      :%3i\n", step);
}
