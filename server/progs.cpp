// Loading and checking the game program, the edict pool, definition lookups, the engine string
// table and the edict console commands.
#include "server/progs.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/server.h"
#include "server/world.h"

progs_header_t pr_progs;
progs_statement_t* pr_statement_table;
progs_def_t* pr_globaldef_table;
progs_def_t* pr_fielddefs;
progs_function_t* pr_function_table;
const char* pr_string_area;
prog_word_t* pr_global_block;
program_globals_t* pr_global_struct;
int pr_edict_bytes;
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

struct field_cache_entry_t {
    bool valid;
    const progs_def_t* def; // null: the program has no such field
    char name[ED_FIELD_NAME_SIZE];
};
field_cache_entry_t field_cache[2];
int field_cache_next;

// Engine texts the program references: value -n-1 is entry n.
std::vector<const char*> engine_strings;
std::unordered_map<const char*, int32_t> engine_string_numbers;

int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

template <typename T>
T* AllocTable(int32_t count, const char* name) {
    size_t bytes = sizeof(T) * static_cast<size_t>(count > 0 ? count : 1);
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(bytes), name));
}

bool SectionFits(int32_t offset, int32_t count, int record_size, int size) {
    return offset >= 0 && count >= 0 &&
           static_cast<int64_t>(offset) + static_cast<int64_t>(count) * record_size <= static_cast<int64_t>(size);
}

bool StringOffsetValid(int32_t offset) { return offset >= 0 && offset < pr_progs.strings_size; }

bool GlobalWordsValid(int offset, int words) { return offset >= 0 && offset + words <= pr_progs.global_count; }

void CheckStatement(int index) {
    const progs_statement_t& s = pr_statement_table[index];
    if (s.opcode >= OPCODE_COUNT) return; // a run error when reached
    const opcode_operands_t& shape = PR_OPCODE_OPERANDS[s.opcode];
    const int8_t widths[3] = {shape.a, shape.b, shape.c};
    const int16_t operands[3] = {s.operand_a, s.operand_b, s.operand_c};
    for (int k = 0; k < 3; k++) {
        if (widths[k] == 0) continue;
        if (widths[k] == OPERAND_BRANCH) {
            int64_t target = static_cast<int64_t>(index) + operands[k];
            if (target < 0 || target >= pr_progs.statement_count)
                Sys_FatalError("PR_LoadProgs: bad statement %i", index);
        } else if (!GlobalWordsValid(operands[k], widths[k])) {
            Sys_FatalError("PR_LoadProgs: bad statement %i", index);
        }
    }
}

void CheckFunction(int index) {
    const progs_function_t& f = pr_function_table[index];
    bool ok = StringOffsetValid(f.name_offset) && StringOffsetValid(f.file_offset);
    if (ok && f.entry_statement >= 0) {
        ok = f.entry_statement < pr_progs.statement_count && f.first_parm_global >= 0 && f.local_count >= 0 &&
             static_cast<int64_t>(f.first_parm_global) + f.local_count <= pr_progs.global_count &&
             f.parm_count >= 0 && f.parm_count <= PROGS_MAX_PARMS;
        int64_t parm_words = 0;
        for (int i = 0; ok && i < f.parm_count; i++) {
            ok = f.parm_widths[i] == 1 || f.parm_widths[i] == 3;
            parm_words += f.parm_widths[i];
        }
        ok = ok && f.first_parm_global + parm_words <= pr_progs.global_count;
    }
    if (!ok) Sys_FatalError("PR_LoadProgs: bad function %i", index);
}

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

void PR_LoadProgsFromMemory(const uint8_t* bytes, int size) {
    field_cache[0].valid = field_cache[1].valid = false;
    field_cache_next = 0;
    engine_strings.clear();
    engine_string_numbers.clear();
    ResetInterpreter();
    pr_global_struct = nullptr;
    pr_progs = progs_header_t{};

    if (!bytes || size < PROGS_HEADER_SIZE) Sys_FatalError("PR_LoadProgs: progs.dat is shorter than its header");
    int32_t h[PROGS_HEADER_WORDS];
    for (int i = 0; i < PROGS_HEADER_WORDS; i++) h[i] = ReadI32(bytes + 4 * i);
    if (h[PH_FORMAT_VERSION] != PROGS_VERSION)
        Sys_FatalError("progs.dat has wrong version number (%i should be %i)", h[PH_FORMAT_VERSION], PROGS_VERSION);
    if (h[PH_LAYOUT_CRC] != PROGS_LAYOUT_CRC)
        Sys_FatalError("progs.dat system vars have been modified, progdefs.h is out of date");

    if (!SectionFits(h[PH_STATEMENTS_OFFSET], h[PH_STATEMENT_COUNT], PROGS_STATEMENT_SIZE, size))
        Sys_FatalError("PR_LoadProgs: bad statements section");
    if (!SectionFits(h[PH_GLOBALDEFS_OFFSET], h[PH_GLOBALDEF_COUNT], PROGS_DEF_SIZE, size))
        Sys_FatalError("PR_LoadProgs: bad global definitions section");
    if (!SectionFits(h[PH_FIELDDEFS_OFFSET], h[PH_FIELDDEF_COUNT], PROGS_DEF_SIZE, size))
        Sys_FatalError("PR_LoadProgs: bad field definitions section");
    if (!SectionFits(h[PH_FUNCTIONS_OFFSET], h[PH_FUNCTION_COUNT], PROGS_FUNCTION_SIZE, size))
        Sys_FatalError("PR_LoadProgs: bad functions section");
    if (!SectionFits(h[PH_STRINGS_OFFSET], h[PH_STRINGS_SIZE], 1, size) || h[PH_STRINGS_SIZE] < 1 ||
        bytes[h[PH_STRINGS_OFFSET] + h[PH_STRINGS_SIZE] - 1] != 0)
        Sys_FatalError("PR_LoadProgs: bad strings section");
    if (!SectionFits(h[PH_GLOBALS_OFFSET], h[PH_GLOBAL_COUNT], 4, size))
        Sys_FatalError("PR_LoadProgs: bad globals section");
    if (h[PH_GLOBAL_COUNT] < PROGRAM_GLOBALS_WORDS)
        Sys_FatalError("PR_LoadProgs: %i globals (at least %i)", h[PH_GLOBAL_COUNT], PROGRAM_GLOBALS_WORDS);
    if (h[PH_ENTITY_FIELD_COUNT] < ENTITY_VARS_WORDS)
        Sys_FatalError("PR_LoadProgs: %i entity fields (at least %i)", h[PH_ENTITY_FIELD_COUNT], ENTITY_VARS_WORDS);
    // Every edict offset, and every pointer into one, must stay a 32-bit number.
    const int64_t align = alignof(edict_rec_t);
    int64_t edict_bytes = (pr_edict_vars_offset + 4 * static_cast<int64_t>(h[PH_ENTITY_FIELD_COUNT]) + align - 1) / align * align;
    if (edict_bytes * EDICT_LIMIT > INT32_MAX)
        Sys_FatalError("PR_LoadProgs: %i entity fields (at most %i)", h[PH_ENTITY_FIELD_COUNT],
                       static_cast<int>((INT32_MAX / EDICT_LIMIT / align * align - pr_edict_vars_offset) / 4));

    pr_progs = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14]};
    pr_edict_bytes = static_cast<int>(edict_bytes);

    // One spare statement past the end, which the interpreter reports as running off the code.
    pr_statement_table = AllocTable<progs_statement_t>(pr_progs.statement_count + 1, "progstat");
    for (int i = 0; i < pr_progs.statement_count; i++) {
        const uint8_t* p = bytes + pr_progs.statements_offset + static_cast<size_t>(i) * PROGS_STATEMENT_SIZE;
        pr_statement_table[i] = {ReadU16(p), static_cast<int16_t>(ReadU16(p + 2)), static_cast<int16_t>(ReadU16(p + 4)),
                                 static_cast<int16_t>(ReadU16(p + 6))};
    }
    pr_statement_table[pr_progs.statement_count] = {0xFFFF, 0, 0, 0};

    auto read_defs = [&](int32_t offset, int32_t count, const char* name) {
        progs_def_t* defs = AllocTable<progs_def_t>(count, name);
        for (int i = 0; i < count; i++) {
            const uint8_t* p = bytes + offset + static_cast<size_t>(i) * PROGS_DEF_SIZE;
            defs[i] = {ReadU16(p), ReadU16(p + 2), ReadI32(p + 4)};
        }
        return defs;
    };
    pr_globaldef_table = read_defs(pr_progs.globaldefs_offset, pr_progs.globaldef_count, "progglob");
    pr_fielddefs = read_defs(pr_progs.fielddefs_offset, pr_progs.fielddef_count, "progfld");

    pr_function_table = AllocTable<progs_function_t>(pr_progs.function_count, "progfunc");
    for (int i = 0; i < pr_progs.function_count; i++) {
        const uint8_t* p = bytes + pr_progs.functions_offset + static_cast<size_t>(i) * PROGS_FUNCTION_SIZE;
        progs_function_t& f = pr_function_table[i];
        f.entry_statement = ReadI32(p);
        f.first_parm_global = ReadI32(p + 4);
        f.local_count = ReadI32(p + 8);
        f.profile_count = ReadI32(p + 12);
        f.name_offset = ReadI32(p + 16);
        f.file_offset = ReadI32(p + 20);
        f.parm_count = ReadI32(p + 24);
        std::memcpy(f.parm_widths, p + 28, PROGS_MAX_PARMS);
    }

    char* strings = AllocTable<char>(pr_progs.strings_size, "progstr");
    std::memcpy(strings, bytes + pr_progs.strings_offset, static_cast<size_t>(pr_progs.strings_size));
    pr_string_area = strings;

    pr_global_block = AllocTable<prog_word_t>(pr_progs.global_count, "progvars");
    for (int i = 0; i < pr_progs.global_count; i++)
        pr_global_block[i].i = ReadI32(bytes + pr_progs.globals_offset + static_cast<size_t>(i) * 4);

    for (int i = 0; i < pr_progs.fielddef_count; i++)
        if (pr_fielddefs[i].value_type & DEF_SAVEGLOBAL)
            Sys_FatalError("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
    for (int i = 0; i < pr_progs.globaldef_count; i++) {
        const progs_def_t& d = pr_globaldef_table[i];
        if (!StringOffsetValid(d.name_offset) ||
            !GlobalWordsValid(d.offset, PR_TypeWords(d.value_type & ~DEF_SAVEGLOBAL)))
            Sys_FatalError("PR_LoadProgs: bad global definition %i", i);
    }
    for (int i = 0; i < pr_progs.fielddef_count; i++) {
        const progs_def_t& d = pr_fielddefs[i];
        if (!StringOffsetValid(d.name_offset) || d.offset + PR_TypeWords(d.value_type) > pr_progs.entity_field_count)
            Sys_FatalError("PR_LoadProgs: bad field definition %i", i);
    }
    for (int i = 0; i < pr_progs.statement_count; i++) CheckStatement(i);
    for (int i = 0; i < pr_progs.function_count; i++) CheckFunction(i);

    pr_global_struct = reinterpret_cast<program_globals_t*>(pr_global_block);
}

// ---- edicts

prog_word_t* ED_FieldWords(edict_rec_t* edict) {
    return reinterpret_cast<prog_word_t*>(reinterpret_cast<uint8_t*>(edict) + pr_edict_vars_offset);
}

edict_rec_t* EDICT_NUM(int number) {
    if (number < 0 || number >= server_level.edict_capacity || !server_level.edict_base)
        Sys_FatalError("EDICT_NUM: bad number %i", number);
    return reinterpret_cast<edict_rec_t*>(reinterpret_cast<uint8_t*>(server_level.edict_base) +
                                          static_cast<size_t>(number) * static_cast<size_t>(pr_edict_bytes));
}

int NUM_FOR_EDICT(const edict_rec_t* edict) {
    intptr_t bytes = reinterpret_cast<intptr_t>(edict) - reinterpret_cast<intptr_t>(server_level.edict_base);
    intptr_t number = pr_edict_bytes > 0 ? bytes / pr_edict_bytes : -1;
    if (bytes < 0 || number < 0 || number >= server_level.num_edicts) Sys_FatalError("NUM_FOR_EDICT: bad pointer");
    return static_cast<int>(number);
}

prog_entity_t EDICT_TO_PROG(const edict_rec_t* edict) {
    return static_cast<prog_entity_t>(reinterpret_cast<const uint8_t*>(edict) -
                                      reinterpret_cast<const uint8_t*>(server_level.edict_base));
}

int PR_EntityNumberOf(prog_entity_t value) {
    if (value < 0 || pr_edict_bytes <= 0 || value % pr_edict_bytes != 0) return -1;
    int number = value / pr_edict_bytes;
    if (number >= server_level.edict_capacity || !server_level.edict_base) return -1;
    return number;
}

edict_rec_t* PROG_TO_EDICT(prog_entity_t value) {
    int number = PR_EntityNumberOf(value);
    if (number < 0) PR_RuntimeError("bad entity reference %i", value);
    return reinterpret_cast<edict_rec_t*>(reinterpret_cast<uint8_t*>(server_level.edict_base) + value);
}

void ED_ZeroFields(edict_rec_t* edict) {
    std::memset(ED_FieldWords(edict), 0, static_cast<size_t>(pr_progs.entity_field_count) * 4);
    edict->is_free = 0;
}

edict_rec_t* ED_Alloc() {
    int i;
    for (i = server_persistent.player_slots + 1; i < server_level.num_edicts; i++) {
        edict_rec_t* e = EDICT_NUM(i);
        // A freed edict waits half a second, so clients do not see it reused at once, except
        // while the level starts.
        if (e->is_free && (e->freed_at < 2 || server_level.level_time - e->freed_at > 0.5)) {
            ED_ZeroFields(e);
            return e;
        }
    }
    if (i >= EDICT_LIMIT) Sys_FatalError("ED_Alloc: no free edicts");
    server_level.num_edicts++;
    edict_rec_t* e = EDICT_NUM(i);
    ED_ZeroFields(e);
    return e;
}

void ED_FreeEdict(edict_rec_t* edict) {
    SV_UnlinkEdict(edict);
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
    edict->freed_at = static_cast<float>(server_level.level_time);
}

// ---- lookups

const progs_def_t* ED_GlobalDefAtOffset(int offset) {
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
    for (int i = 0; i < pr_progs.fielddef_count; i++)
        if (std::strcmp(pr_string_area + pr_fielddefs[i].name_offset, name) == 0) return &pr_fielddefs[i];
    return nullptr;
}

const progs_def_t* ED_GlobalDefByName(const char* name) {
    for (int i = 0; i < pr_progs.globaldef_count; i++)
        if (std::strcmp(pr_string_area + pr_globaldef_table[i].name_offset, name) == 0) return &pr_globaldef_table[i];
    return nullptr;
}

progs_function_t* ED_FunctionByName(const char* name) {
    for (int i = 0; i < pr_progs.function_count; i++)
        if (std::strcmp(pr_string_area + pr_function_table[i].name_offset, name) == 0) return &pr_function_table[i];
    return nullptr;
}

prog_word_t* ED_FindFieldValue(edict_rec_t* edict, const char* name) {
    const progs_def_t* def = nullptr;
    bool cached = false;
    for (auto& entry : field_cache) {
        if (entry.valid && std::strcmp(name, entry.name) == 0) {
            def = entry.def;
            cached = true;
            break;
        }
    }
    if (!cached) {
        def = ED_FieldDefByName(name);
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
    if (value >= 0) return value < pr_progs.strings_size ? pr_string_area + value : "";
    int64_t n = -static_cast<int64_t>(value) - 1;
    return n < static_cast<int64_t>(engine_strings.size()) ? engine_strings[static_cast<size_t>(n)] : "";
}

const char* PR_GetStringChecked(string_t value) {
    if (value >= 0) {
        if (value < pr_progs.strings_size) return pr_string_area + value;
    } else {
        int64_t n = -static_cast<int64_t>(value) - 1;
        if (n < static_cast<int64_t>(engine_strings.size())) return engine_strings[static_cast<size_t>(n)];
    }
    PR_RuntimeError("bad string %i", value);
}

string_t PR_SetEngineString(const char* text) {
    if (!text) return 0;
    if (pr_string_area && text >= pr_string_area && text < pr_string_area + pr_progs.strings_size)
        return static_cast<string_t>(text - pr_string_area);
    auto it = engine_string_numbers.find(text);
    if (it != engine_string_numbers.end()) return it->second;
    string_t number = -static_cast<string_t>(engine_strings.size()) - 1;
    engine_strings.push_back(text);
    engine_string_numbers.emplace(text, number);
    return number;
}

int32_t PR_TruncToInt(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// ---- printing

void ED_PrintFields(edict_rec_t* edict) {
    if (edict->is_free) {
        Console_Print("FREE\n");
        return;
    }
    Console_Print("\nEDICT %i:\n", NUM_FOR_EDICT(edict));
    prog_word_t* words = ED_FieldWords(edict);
    for (int i = 1; i < pr_progs.fielddef_count; i++) {
        const progs_def_t& d = pr_fielddefs[i];
        const char* name = pr_string_area + d.name_offset;
        size_t length = std::strlen(name);
        if (length >= 2 && name[length - 2] == '_') continue; // the parts of a vector
        const prog_word_t* v = words + d.offset;
        int count = PR_TypeWords(d.value_type);
        bool zero = true;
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
    if (number < 0 || number >= server_level.num_edicts) {
        Console_Print("Bad edict number\n");
        return;
    }
    ED_PrintEdictNum(number);
}

void ED_EdictCount_f() {
    int active = 0, models = 0, solid = 0, step = 0;
    for (int i = 0; i < server_level.num_edicts; i++) {
        edict_rec_t* e = EDICT_NUM(i);
        if (e->is_free) continue;
        active++;
        if (e->v.solid_kind) solid++;
        if (e->v.model_path) models++;
        if (e->v.motion_kind == static_cast<float>(MOVETYPE_MONSTER_STEP)) step++;
    }
    Console_Print("num_edicts:%3i\n", server_level.num_edicts);
    Console_Print("active    :%3i\n", active);
    Console_Print("view      :%3i\n", models);
    Console_Print("touch     :%3i\n", solid);
    Console_Print("step      :%3i\n", step);
}
