// The text form of edicts and globals: map entities spawned through their spawn functions,
// save-game blocks written and read, and typed values formatted for the console.
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"

namespace {

// Copies at most size - 1 characters and always terminates.
void CopyCut(char* out, size_t size, const char* text) {
    // The size must be at least 1, since the terminator needs a place.
    size_t length = std::strlen(text);
    if (length >= size) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

bool IsEndOfBlock(const char* token) { return std::strcmp(token, "}") == 0; }

// The value text of a raw form; false when the value names nothing the reader could find.
bool FormatRaw(int type, const prog_word_t* value, char* out, size_t size) {
    // The save flag shares the word with the type, so it is masked off before the type is
    // compared.
    switch (type & ~DEF_SAVEGLOBAL) {
    case PT_STRING: CopyCut(out, size, PR_GetString(value->i)); return true;
    case PT_ENTITY: {
        // A negative number means the value matches no edict. The text still describes it for a
        // print, while false keeps the pair out of a save.
        int number = PR_EntityNumberOf(value->i);
        if (number < 0) {
            std::snprintf(out, size, "bad entity %i", value->i);
            return false;
        }
        std::snprintf(out, size, "%i", number);
        return true;
    }
    case PT_FUNCTION:
        if (value->i < 0 || value->i >= pr_progs.function_count) {
            std::snprintf(out, size, "bad function %i", value->i);
            return false;
        }
        // Functions and fields are written by name, not by index or offset, because
        // ED_StoreKeyValue looks them up by name when the text is read back.
        std::snprintf(out, size, "%s", PR_GetString(pr_function_table[value->i].name_offset));
        return true;
    case PT_FIELD: {
        const progs_def_t* def = ED_FieldDefAtOffset(value->i);
        if (!def) {
            std::snprintf(out, size, "bad field %i", value->i);
            return false;
        }
        std::snprintf(out, size, "%s", PR_GetString(def->name_offset));
        return true;
    }
    case PT_VOID: std::snprintf(out, size, "void"); return true;
    // Six decimals are kept: 0.5 becomes "0.500000", and a value as small as 0.0000001 becomes
    // "0.000000".
    case PT_FLOAT: std::snprintf(out, size, "%f", static_cast<double>(value->f)); return true;
    case PT_VECTOR:
        std::snprintf(out, size, "%f %f %f", static_cast<double>(value[0].f), static_cast<double>(value[1].f),
                      static_cast<double>(value[2].f));
        return true;
    // Types without a case of their own, pointers among them, still return true, so a save holds
    // the pair. On reading, ED_StoreKeyValue leaves such a value untouched.
    default: std::snprintf(out, size, "bad type %i", type & ~DEF_SAVEGLOBAL); return true;
    }
}

// A string value inside quotes: a '"' cannot be read back and becomes an apostrophe, a
// backslash is doubled since the reader halves it; everything else, line ends too, stays.
void WriteQuotedString(FILE* file, const char* text) {
    std::fputc('"', file);
    for (const char* p = text; *p; p++) {
        if (*p == '"')
            std::fputc('\'', file);
        else if (*p == '\\')
            std::fputs("\\\\", file);
        else
            std::fputc(*p, file);
    }
    std::fputc('"', file);
}

void WritePair(FILE* file, const progs_def_t* def, const prog_word_t* value) {
    int type = def->value_type & ~DEF_SAVEGLOBAL;
    char text[PR_VALUE_TEXT_SIZE];
    // Strings bypass the fixed buffer, so a long one is saved whole. The check comes before the
    // first write, so a refused value leaves no half pair in the file.
    if (type != PT_STRING && !FormatRaw(type, value, text, sizeof(text))) return; // would not load back
    std::fprintf(file, "\"%s\" ", PR_GetString(def->name_offset));
    if (type == PT_STRING) {
        WriteQuotedString(file, PR_GetString(value->i));
        std::fputc('\n', file);
    } else {
        std::fprintf(file, "\"%s\"\n", text);
    }
}

// Keys that name the parts of a vector ("_x", "_y", "_z") are left out of prints and saves.
bool IsVectorPart(const char* name) {
    // Looks just at the second last character, so a name such as "origin_x" matches, but so does
    // any other name ending in an underscore and one more character.
    size_t length = std::strlen(name);
    return length >= 2 && name[length - 2] == '_';
}

bool AllZero(const prog_word_t* v, int type) {
    // Compares raw bits, not numbers: a float of negative zero has its sign bit set and so counts
    // as non-zero.
    for (int j = 0; j < PR_TypeWords(type); j++)
        if (v[j].i) return false;
    return true;
}

} // namespace

const char* PR_FormatValue(int type, const prog_word_t* value) {
    // The result lives in one static buffer that the next call overwrites, so a caller must use or
    // copy it before formatting another value.
    static char line[PR_VALUE_TEXT_SIZE];
    switch (type & ~DEF_SAVEGLOBAL) {
    case PT_STRING: CopyCut(line, sizeof(line), PR_GetString(value->i)); break;
    case PT_ENTITY: {
        int number = PR_EntityNumberOf(value->i);
        if (number < 0)
            std::snprintf(line, sizeof(line), "bad entity %i", value->i);
        else
            std::snprintf(line, sizeof(line), "entity %i", number);
        break;
    }
    case PT_FUNCTION:
        if (value->i < 0 || value->i >= pr_progs.function_count)
            std::snprintf(line, sizeof(line), "bad function %i", value->i);
        else
            std::snprintf(line, sizeof(line), "%s()", PR_GetString(pr_function_table[value->i].name_offset));
        break;
    case PT_FIELD: {
        const progs_def_t* def = ED_FieldDefAtOffset(value->i);
        if (!def)
            std::snprintf(line, sizeof(line), "bad field %i", value->i);
        else
            std::snprintf(line, sizeof(line), ".%s", PR_GetString(def->name_offset));
        break;
    }
    case PT_VOID: std::snprintf(line, sizeof(line), "void"); break;
    case PT_FLOAT: std::snprintf(line, sizeof(line), "%5.1f", static_cast<double>(value->f)); break;
    case PT_VECTOR:
        std::snprintf(line, sizeof(line), "'%5.1f %5.1f %5.1f'", static_cast<double>(value[0].f),
                      static_cast<double>(value[1].f), static_cast<double>(value[2].f));
        break;
    case PT_POINTER: std::snprintf(line, sizeof(line), "pointer"); break;
    default: std::snprintf(line, sizeof(line), "bad type %i", type & ~DEF_SAVEGLOBAL); break;
    }
    return line;
}

const char* PR_FormatValueRaw(int type, const prog_word_t* value) {
    static char line[PR_VALUE_TEXT_SIZE];
    // The result flag is dropped here: a value that cannot be named comes back as its "bad ..."
    // text. The buffer is separate from the one in PR_FormatValue, so one result of each can be
    // held together.
    FormatRaw(type, value, line, sizeof(line));
    return line;
}

// Turns the escapes of a quoted value into characters, in a new hunk block that this code does not
// free. Unescaping can shorten the text but not lengthen it, so length + 1 bytes are enough.
char* ED_CopyStringUnescaped(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(Hunk_AllocUnnamed(static_cast<int>(length + 1)));
    char* out = copy;
    for (size_t i = 0; i < length; i++) {
        // A backslash consumes the character after it: "\n" becomes a line end, and any other pair
        // becomes one backslash, its second character dropped. A backslash at the very end has no
        // partner and is copied as it is.
        if (text[i] == '\\' && i + 1 < length) {
            i++;
            *out++ = text[i] == 'n' ? '\n' : '\\';
        } else {
            *out++ = text[i];
        }
    }
    *out = 0;
    return copy;
}

// Turns text into a typed value at the definition's offset, counted in words from base, so the
// same code fills an edict's fields and the global block. False means that a named field or
// function was not found; both parsers turn that into a host error.
bool ED_StoreKeyValue(prog_word_t* base, const progs_def_t* def, const char* value) {
    prog_word_t* d = base + def->offset;
    switch (def->value_type & ~DEF_SAVEGLOBAL) {
    // The string needs its own copy, because value usually points at the token buffer, which is
    // reused for the next token.
    case PT_STRING: d->i = PR_SetEngineString(ED_CopyStringUnescaped(value)); break;
    case PT_FLOAT: d->f = std::strtof(value, nullptr); break;
    case PT_VECTOR: {
        char text[ED_VECTOR_TEXT_SIZE];
        // Works on a copy because the split below writes terminators into the text. Text beyond
        // the buffer is cut.
        CopyCut(text, sizeof(text), value);
        // Numbers split at single blanks; missing ones read as 0.
        char* p = text;
        // "1 2" gives 1, 2, 0. With two blanks, "1  2" gives 1, 0, 2, because the empty piece
        // between the blanks reads as 0 and uses up a component.
        for (int i = 0; i < 3; i++) {
            if (!p) {
                d[i].f = 0;
                continue;
            }
            char* w = p;
            while (*p && *p != ' ') p++;
            // Noted before the terminator is written, since afterwards a blank and the real end
            // look the same and p + 1 could step past the text.
            bool last = !*p;
            *p = 0;
            d[i].f = std::strtof(w, nullptr);
            p = last ? nullptr : p + 1;
        }
        break;
    }
    case PT_ENTITY: {
        long number = std::strtol(value, nullptr, 10);
        // A long can be wider than 32 bits, so the number is clamped before the cast: 5000000000
        // becomes INT32_MAX instead of some unrelated small number. Text without digits reads as
        // 0, the world.
        if (number < INT32_MIN) number = INT32_MIN;
        if (number > INT32_MAX) number = INT32_MAX;
        d->i = EDICT_TO_PROG(EDICT_NUM(static_cast<int>(number)));
        break;
    }
    case PT_FIELD: {
        const progs_def_t* field = ED_FieldDefByName(value);
        if (!field) {
            Console_Print("Can't find field %s\n", value);
            return false;
        }
        // Stores the field's word offset, the same value that FormatRaw maps back to a name.
        d->i = field->offset;
        break;
    }
    case PT_FUNCTION: {
        progs_function_t* f = ED_FunctionByName(value);
        if (!f) {
            Console_Print("Can't find function %s\n", value);
            return false;
        }
        // A function value is its index in the function table, hence the pointer difference.
        d->i = static_cast<int32_t>(f - pr_function_table);
        break;
    }
    // Other types have no text form to read, so the word keeps its value and the pair counts as
    // handled.
    default: break;
    }
    return true;
}

// Reads key and value pairs up to the closing brace and returns the position after it. The caller
// must already have consumed the opening brace. Unknown keys are reported and skipped, while a
// known key with an unusable value ends in a host error.
const char* ED_ParseEdict(const char* text, edict_rec_t* edict) {
    const bool is_world = edict == EDICT_NUM(0);
    // Fields missing from the block must read as zero, so old contents are cleared first. The
    // world is exempt and keeps what was set in it before parsing.
    if (!is_world) std::memset(ED_FieldWords(edict), 0, static_cast<size_t>(pr_progs.entity_field_count) * 4);
    bool holds_data = false;
    for (;;) {
        text = COM_NextToken(text);
        if (IsEndOfBlock(com_token)) break;
        if (!text) Sys_FatalError("ED_ParseEntity: EOF without closing brace");

        // A single yaw is stored as the angles vector, "light" in the program's own field.
        const bool angle_key = std::strcmp(com_token, "angle") == 0;
        const char* key = angle_key ? "angles" : std::strcmp(com_token, "light") == 0 ? "light_lev" : com_token;
        char keyname[ED_KEY_SIZE];
        // An overlong key is cut for the message but not looked up, or its shortened form could
        // match a different field.
        const bool key_fits = std::strlen(key) < sizeof(keyname);
        CopyCut(keyname, sizeof(keyname), key);
        // Blanks at the end of a key are dropped, so "origin " finds the field "origin".
        size_t n = std::strlen(keyname);
        while (n && keyname[n - 1] == ' ') keyname[--n] = 0;

        text = COM_NextToken(text);
        if (!text) Sys_FatalError("ED_ParseEntity: EOF without closing brace");
        if (IsEndOfBlock(com_token)) Sys_FatalError("ED_ParseEntity: closing brace without data");
        // Set before the key is judged, so a block holding nothing but comments or unknown keys
        // still counts as having data.
        holds_data = true;

        if (keyname[0] == '_') continue; // a comment for the map tools
        const progs_def_t* def = key_fits ? ED_FieldDefByName(keyname) : nullptr;
        if (!def) {
            Console_Print("'%s' is not a field\n", keyname);
            continue;
        }
        char angles[ED_VECTOR_TEXT_SIZE];
        const char* value = com_token;
        if (angle_key) {
            // "0 %s 0", the yaw cut so the whole fits.
            size_t yaw = std::strlen(com_token);
            // The 5 spare bytes are "0 " in front, " 0" behind and the terminator. An angle of
            // "90" becomes "0 90 0", which is stored as the vector 0, 90, 0.
            if (yaw > sizeof(angles) - 5) yaw = sizeof(angles) - 5;
            std::memcpy(angles, "0 ", 2);
            std::memcpy(angles + 2, com_token, yaw);
            std::memcpy(angles + 2 + yaw, " 0", 3);
            value = angles;
        }
        if (!ED_StoreKeyValue(ED_FieldWords(edict), def, value)) Host_Error("ED_ParseEdict: parse error");
    }
    // The world stays in use whatever its block held, or it would lose its collision.
    if (!holds_data && !is_world) edict->is_free = 1;
    return text;
}

// Reads one block of saved globals, its opening brace already consumed. Unlike the edict reader it
// has no key aliases and trims no blanks, and a global missing from the block keeps its present
// value.
void ED_ParseGlobals(const char* text) {
    for (;;) {
        text = COM_NextToken(text);
        if (IsEndOfBlock(com_token)) break;
        if (!text) Sys_FatalError("ED_ParseEntity: EOF without closing brace");
        char keyname[ED_GLOBAL_KEY_SIZE];
        const bool key_fits = std::strlen(com_token) < sizeof(keyname);
        // The key is copied out because reading the value replaces com_token.
        CopyCut(keyname, sizeof(keyname), com_token);

        text = COM_NextToken(text);
        if (!text) Sys_FatalError("ED_ParseEntity: EOF without closing brace");
        if (IsEndOfBlock(com_token)) Sys_FatalError("ED_ParseEntity: closing brace without data");

        const progs_def_t* def = key_fits ? ED_GlobalDefByName(keyname) : nullptr;
        if (!def) {
            Console_Print("'%s' is not a global\n", keyname);
            continue;
        }
        if (!ED_StoreKeyValue(pr_global_block, def, com_token)) Host_Error("ED_ParseGlobals: parse error");
    }
}

// Spawns a map's entities block by block: parse, filter by game mode and skill, then run the
// function named by the class. The first block always fills edict 0, the world, and later ones
// take a new edict.
void ED_LoadFromFile(const char* text) {
    edict_rec_t* edict = nullptr;
    int inhibited = 0;
    // Set before the loop, because spawn functions run inside it and may read the time.
    pr_global_struct->server_time = static_cast<float>(server_level.level_time);
    for (;;) {
        text = COM_NextToken(text);
        if (!text) break;
        if (std::strcmp(com_token, "{") != 0) Sys_FatalError("ED_LoadFromFile: found %s when expecting {", com_token);
        edict = edict ? ED_Alloc() : EDICT_NUM(0);
        text = ED_ParseEdict(text, edict);
        const bool is_world = edict == EDICT_NUM(0);

        // The program keeps its flags in a float, so they are converted to an integer before bits
        // can be tested.
        const int bits = PR_TruncToInt(edict->v.spawn_bits);
        bool inhibit;
        // Deathmatch looks at its own flag and ignores the skill flags. Otherwise one flag applies
        // per skill: 0 tests easy, 1 medium, and 2 or more tests hard.
        if (deathmatch.number != 0)
            inhibit = bits & SPAWN_NOT_DEATHMATCH;
        else
            inhibit = (level_skill == 0 && (bits & SPAWN_NOT_EASY)) || (level_skill == 1 && (bits & SPAWN_NOT_MEDIUM)) ||
                      (level_skill >= 2 && (bits & SPAWN_NOT_HARD));
        if (inhibit) {
            // The world may be counted as inhibited, but its edict is not freed, as edict 0 must
            // remain.
            if (!is_world) ED_FreeEdict(edict);
            inhibited++;
            continue;
        }

        if (!edict->v.spawn_class) {
            Console_Print("No classname for:\n");
            // Printed before the edict is freed, while its fields still describe the faulty block.
            ED_PrintFields(edict);
            if (!is_world) ED_FreeEdict(edict);
            continue;
        }
        progs_function_t* spawn = ED_FunctionByName(PR_GetString(edict->v.spawn_class));
        if (!spawn) {
            Console_Print("No spawn function for:\n");
            ED_PrintFields(edict);
            if (!is_world) ED_FreeEdict(edict);
            continue;
        }
        // The spawn function finds its entity through this global, so it is set again for each
        // block; an earlier run may have left another value there.
        pr_global_struct->self_entity = EDICT_TO_PROG(edict);
        PR_ExecuteProgram(static_cast<func_t>(spawn - pr_function_table));
    }
    Console_DevPrint("%i entities inhibited\n", inhibited);
}

// Writes one edict as a block that ED_ParseEdict can read. A free edict becomes an empty pair of
// braces, which the parser turns back into a free edict unless it is the world.
void ED_WriteEdict(FILE* file, edict_rec_t* edict) {
    std::fprintf(file, "{\n");
    if (!edict->is_free) {
        prog_word_t* words = ED_FieldWords(edict);
        for (int i = 1; i < pr_progs.fielddef_count; i++) {
            const progs_def_t* d = &pr_fielddefs[i];
            if (IsVectorPart(PR_GetString(d->name_offset))) continue;
            const prog_word_t* v = words + d->offset;
            // Zero fields can be left out because the parser clears the field block of an edict
            // other than the world before it reads the pairs.
            if (AllZero(v, d->value_type)) continue;
            WritePair(file, d, v);
        }
    }
    std::fprintf(file, "}\n");
}

void ED_WriteGlobalsText(FILE* file) {
    std::fprintf(file, "{\n");
    for (int i = 0; i < pr_progs.globaldef_count; i++) {
        const progs_def_t* d = &pr_globaldef_table[i];
        if (!(d->value_type & DEF_SAVEGLOBAL)) continue;
        int type = d->value_type & ~DEF_SAVEGLOBAL;
        // Just strings, floats and entities are saved, even if another type carries the save flag.
        // Zero values are written too, since ED_ParseGlobals clears nothing and would otherwise
        // leave the old value in place.
        if (type != PT_STRING && type != PT_FLOAT && type != PT_ENTITY) continue;
        WritePair(file, d, &pr_global_block[d->offset]);
    }
    std::fprintf(file, "}\n");
}
