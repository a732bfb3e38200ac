// The bytecode interpreter: one function of the loaded program run to its end, with the call
// and local stacks, the run-error path, the statement trace and the profile.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "server/progs.h"
#include "server/server.h"

// Set by the call opcodes to their distance from OP_CALL0, so OP_CALL3 gives 3; built-ins can read
// it for their argument count.
int pr_arg_count;
bool pr_trace_on;
progs_function_t* pr_running_function;
// The statement now running. It names the place of an error, and it is the return point saved when
// a built-in starts another program function.
int pr_statement_index;
int pr_call_depth;
// Words of local_stack in use; it grows by local_count in PR_PushCallFrame and shrinks by the same
// amount in PR_PopCallFrame.
int pr_local_fill;

prog_word_t* PR_FieldWords(prog_entity_t entity, int32_t field, int words) {
    edict_rec_t* e = PROG_TO_EDICT(entity);
    // The limit leaves room for the whole value: with 100 field words, a vector may start at 97 at
    // the latest.
    if (field < 0 || field > pr_progs.entity_field_count - words) PR_RuntimeError("bad field offset %i", field);
    return ED_FieldWords(e) + field;
}

namespace {

call_frame_t call_stack[CALL_DEPTH_MAX];
// Holds the earlier contents of the globals that running functions use as locals, so that a return
// can put them back.
prog_word_t local_stack[LOCAL_STACK_WORDS];

// A pointer made by ADDRESS: it must lie on a word of an edict's variable block, all its words
// inside that block.
prog_word_t* PointerWords(int32_t pointer, int words) {
    if (pointer >= 0 && pr_edict_bytes > 0) {
        // A pointer is a byte offset from the edict base. With 500 bytes per edict and variables
        // from byte 100, pointer 1108 is edict 2, byte 8 of its variables, so word 2.
        int number = pointer / pr_edict_bytes;
        int inside = pointer - number * pr_edict_bytes - pr_edict_vars_offset;
        // A negative inside value would fall in the edict's header, ahead of the program's
        // variables. The last test keeps a three-word vector from running over the end of the
        // block.
        if (number < server_level.edict_capacity && server_level.edict_base && inside >= 0 && inside % 4 == 0 &&
            inside / 4 <= pr_progs.entity_field_count - words)
            return reinterpret_cast<prog_word_t*>(reinterpret_cast<uint8_t*>(server_level.edict_base) + pointer);
    }
    PR_RuntimeError("bad pointer %i", pointer);
}

// The size of a strcmp result is up to the library, so it is reduced to -1, 0 or 1 before the
// program sees it.
int Sign(int v) { return (v > 0) - (v < 0); }

[[noreturn]] void BadStatement(int index, int opcode) {
    // The slot just past the counted statements can be fetched when a function lacks a return; it
    // gets a message of its own here.
    if (index == pr_progs.statement_count) PR_RuntimeError("ran past the last statement");
    PR_RuntimeError("Bad opcode %i", opcode);
}

void Run(func_t fnum) {
    // Function 0 stands for no function, so it is refused like an index out of range. The globals
    // are tested first because the error path reads self from them.
    if (!pr_global_struct || fnum <= 0 || fnum >= pr_progs.function_count) {
        if (pr_global_struct && pr_global_struct->self_entity)
            ED_PrintFields(PROG_TO_EDICT(pr_global_struct->self_entity));
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    progs_function_t* f = &pr_function_table[fnum];
    // A negative entry marks a built-in, which has no statements to run from here.
    if (f->entry_statement < 0)
        PR_RuntimeError("%s is a built-in, not an entry function", PR_GetString(f->name_offset));

    // The budget covers this run and the program functions it calls. A run started by a built-in
    // gets a budget of its own.
    int runaway = STATEMENT_LIMIT;
    pr_trace_on = false;
    // Runs can nest through built-ins, so the end is reached when the depth is back at this value,
    // not at zero.
    const int exit_depth = pr_call_depth;
    // Entered from outside the program (or from a built-in): the frame returns to the statement
    // that was running then.
    int s = PR_PushCallFrame(f, pr_statement_index);
    prog_word_t* const g = pr_global_block;
    const progs_statement_t* const table = pr_statement_table;

    for (;;) {
        // Advancing comes first, so whatever sets s for a jump, call or return must leave it one
        // before the statement wanted.
        s++;
        const progs_statement_t* st = &table[s];
        if (--runaway == 0) PR_RuntimeError("runaway loop error");
        // Counted as unsigned so that a very large count wraps instead of overflowing a signed
        // integer, which is undefined.
        pr_running_function->profile_count =
            static_cast<int32_t>(static_cast<uint32_t>(pr_running_function->profile_count) + 1u);
        // Stored before the statement runs, so an error raised inside it is reported at the right
        // place.
        pr_statement_index = s;
        if (pr_trace_on) PR_TraceStatement(st);

        // Operands are word indexes into the globals. The branch opcodes use the raw operand as a
        // distance instead.
        prog_word_t* a = g + st->operand_a;
        prog_word_t* b = g + st->operand_b;
        prog_word_t* c = g + st->operand_c;

        switch (st->opcode) {
        case OP_ADD_F: c->f = a->f + b->f; break;
        case OP_ADD_V:
            c[0].f = a[0].f + b[0].f;
            c[1].f = a[1].f + b[1].f;
            c[2].f = a[2].f + b[2].f;
            break;
        case OP_SUB_F: c->f = a->f - b->f; break;
        case OP_SUB_V:
            c[0].f = a[0].f - b[0].f;
            c[1].f = a[1].f - b[1].f;
            c[2].f = a[2].f - b[2].f;
            break;
        case OP_MUL_F: c->f = a->f * b->f; break;
        case OP_MUL_V: c->f = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f; break;
        case OP_MUL_FV:
            c[0].f = a->f * b[0].f;
            c[1].f = a->f * b[1].f;
            c[2].f = a->f * b[2].f;
            break;
        case OP_MUL_VF:
            c[0].f = b->f * a[0].f;
            c[1].f = b->f * a[1].f;
            c[2].f = b->f * a[2].f;
            break;
        case OP_DIV: c->f = a->f / b->f; break;

        // Numbers in the program are floats, so both sides become integers for the bit operation.
        // A float holds 24 significant bits, so a result with more than that may be rounded.
        case OP_BITAND: c->f = static_cast<float>(PR_TruncToInt(a->f) & PR_TruncToInt(b->f)); break;
        case OP_BITOR: c->f = static_cast<float>(PR_TruncToInt(a->f) | PR_TruncToInt(b->f)); break;

        case OP_GE: c->f = a->f >= b->f; break;
        case OP_LE: c->f = a->f <= b->f; break;
        case OP_GT: c->f = a->f > b->f; break;
        case OP_LT: c->f = a->f < b->f; break;
        case OP_AND: c->f = a->f != 0 && b->f != 0; break;
        case OP_OR: c->f = a->f != 0 || b->f != 0; break;

        case OP_NOT_F: c->f = a->f == 0; break;
        case OP_NOT_V: c->f = a[0].f == 0 && a[1].f == 0 && a[2].f == 0; break;
        // An empty string counts as false, just as string 0 does, and the zero test saves the
        // lookup.
        case OP_NOT_S: c->f = a->i == 0 || !*PR_GetStringChecked(a->i); break;
        case OP_NOT_FNC: c->f = a->i == 0; break;
        case OP_NOT_ENT: c->f = a->i == 0; break;

        case OP_EQ_F: c->f = a->f == b->f; break;
        case OP_EQ_V: c->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f; break;
        case OP_EQ_S: c->f = std::strcmp(PR_GetStringChecked(a->i), PR_GetStringChecked(b->i)) == 0; break;
        case OP_EQ_E: c->f = a->i == b->i; break;
        case OP_EQ_FNC: c->f = a->i == b->i; break;

        case OP_NE_F: c->f = a->f != b->f; break;
        case OP_NE_V: c->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f; break;
        case OP_NE_S:
            // Gives the order, not just a difference: "a" against "b" yields -1, which a branch
            // still takes as true.
            c->f = static_cast<float>(Sign(std::strcmp(PR_GetStringChecked(a->i), PR_GetStringChecked(b->i))));
            break;
        case OP_NE_E: c->f = a->i != b->i; break;
        case OP_NE_FNC: c->f = a->i != b->i; break;

        case OP_STORE_F:
        case OP_STORE_ENT:
        case OP_STORE_FLD:
        case OP_STORE_S:
        // Copies the raw word, so one case serves all one-word types and no float conversion can
        // alter the bits.
        case OP_STORE_FNC: b->i = a->i; break;
        case OP_STORE_V:
            b[0].i = a[0].i;
            b[1].i = a[1].i;
            b[2].i = a[2].i;
            break;

        case OP_STOREP_F:
        case OP_STOREP_ENT:
        case OP_STOREP_FLD:
        case OP_STOREP_S:
        case OP_STOREP_FNC: PointerWords(b->i, 1)->i = a->i; break;
        case OP_STOREP_V: {
            // All three words are checked before the first is written, so a bad pointer cannot
            // leave a vector half stored.
            prog_word_t* p = PointerWords(b->i, 3);
            p[0].i = a[0].i;
            p[1].i = a[1].i;
            p[2].i = a[2].i;
            break;
        }

        case OP_ADDRESS: {
            PROG_TO_EDICT(a->i);
            // Once the level is active the world's fields may not be addressed for writing; in
            // other phases they may.
            if (a->i == 0 && server_level.phase == LEVEL_ACTIVE) PR_RuntimeError("assignment to world entity");
            if (b->i < 0 || b->i > pr_progs.entity_field_count - 1) PR_RuntimeError("bad field offset %i", b->i);
            // Builds the byte offset that PointerWords takes apart: entity 1000, variables from
            // byte 100 and field 2 give 1108.
            c->i = a->i + pr_edict_vars_offset + 4 * b->i;
            break;
        }

        case OP_INDIRECT_F:
        case OP_INDIRECT_ENT:
        case OP_INDIRECT_FLD:
        case OP_INDIRECT_S:
        case OP_INDIRECT_FNC: c->i = PR_FieldWords(a->i, b->i, 1)->i; break;
        case OP_INDIRECT_V: {
            const prog_word_t* p = PR_FieldWords(a->i, b->i, 3);
            c[0].i = p[0].i;
            c[1].i = p[1].i;
            c[2].i = p[2].i;
            break;
        }

        case OP_IFNOT:
            // The 1 makes up for the s++ at the top: at statement 10 a distance of 5 sets s to 14,
            // and 15 runs next. The test is on raw bits, so negative zero counts as true here,
            // though OP_NOT_F treats it as zero.
            if (!a->i) s += st->operand_b - 1;
            break;
        case OP_IF:
            if (a->i) s += st->operand_b - 1;
            break;
        case OP_GOTO: s += st->operand_a - 1; break;

        case OP_CALL0:
        case OP_CALL1:
        case OP_CALL2:
        case OP_CALL3:
        case OP_CALL4:
        case OP_CALL5:
        case OP_CALL6:
        case OP_CALL7:
        case OP_CALL8: {
            pr_arg_count = st->opcode - OP_CALL0;
            int32_t index = a->i;
            if (index == 0) PR_RuntimeError("NULL function");
            if (index < 0 || index >= pr_progs.function_count) PR_RuntimeError("Bad function index %i", index);
            progs_function_t* callee = &pr_function_table[index];
            if (callee->entry_statement < 0) {
                // The negated entry is the built-in's number, so -7 calls entry 7. It is widened
                // first because the lowest 32-bit value has no positive counterpart.
                int64_t number = -static_cast<int64_t>(callee->entry_statement);
                if (number >= BUILTIN_COUNT || !pr_builtin_table[number]) PR_RuntimeError("Bad builtin call number");
                // A built-in gets no call frame: the calling function stays the running one, and
                // execution goes on with the next statement.
                pr_builtin_table[number]();
                break;
            }
            // The call statement itself is saved as the return point; after the pop, the s++ moves
            // on to the one behind it.
            s = PR_PushCallFrame(callee, s);
            break;
        }

        case OP_DONE:
        case OP_RETURN:
            // Copied before the pop, since the operand may be a local that the pop overwrites with
            // the caller's value. Three words are copied whatever the type, so a vector fits.
            g[GLOBAL_RESULT].i = a[0].i;
            g[GLOBAL_RESULT + 1].i = a[1].i;
            g[GLOBAL_RESULT + 2].i = a[2].i;
            s = PR_PopCallFrame();
            if (pr_call_depth == exit_depth) return;
            break;

        case OP_STATE: {
            edict_rec_t* self = PROG_TO_EDICT(pr_global_struct->self_entity);
            // The sum is made in double precision and rounded to float once, when it is stored.
            self->v.think_time = static_cast<float>(pr_global_struct->server_time + 0.1);
            if (a->f != self->v.anim_frame) self->v.anim_frame = a->f;
            self->v.think_fn = b->i;
            break;
        }

        default: BadStatement(s, st->opcode);
        }
    }
}

// The global's name padded to 20 and one blank; the buffer is cut well before the padding.
const char* PadGlobalText(char* line, size_t size) {
    size_t length = std::strlen(line);
    while (length < 20 && length + 2 < size) line[length++] = ' ';
    line[length++] = ' ';
    line[length] = 0;
    return line;
}

} // namespace

// Runs one program function to its end. On an exception a nested call just passes it on, and the
// outermost one resets the stacks first.
void PR_ExecuteProgram(func_t function) {
    const int exit_depth = pr_call_depth;
    try {
        Run(function);
    } catch (...) {
        // The outermost call leaves nothing behind, so the next one starts clean.
        if (exit_depth == 0) {
            pr_call_depth = 0;
            pr_local_fill = 0;
            pr_running_function = nullptr;
        }
        throw;
    }
}

int PR_PushCallFrame(progs_function_t* function, int return_statement) {
    call_stack[pr_call_depth].return_statement = return_statement;
    call_stack[pr_call_depth].frame_function = pr_running_function;
    // The slot is filled before the limit is tested, which stays in bounds because the error comes
    // as soon as the depth reaches CALL_DEPTH_MAX.
    pr_call_depth++;
    if (pr_call_depth >= CALL_DEPTH_MAX) PR_RuntimeError("stack overflow");

    const int count = function->local_count;
    if (pr_local_fill + count > LOCAL_STACK_WORDS) PR_RuntimeError("PR_ExecuteProgram: locals stack overflow\n");
    prog_word_t* const g = pr_global_block;
    // Locals live at fixed places in the globals, so a function that calls itself would overwrite
    // its own values. They are saved here, before the parameters are copied over them.
    for (int i = 0; i < count; i++) local_stack[pr_local_fill + i] = g[function->first_parm_global + i];
    pr_local_fill += count;

    int o = function->first_parm_global;
    // Arguments arrive in slots of equal size but parameters are packed. With widths 1 and 3, the
    // first goes to word 0 and the second to words 1 to 3 of the function's block.
    for (int i = 0; i < function->parm_count; i++)
        for (int j = 0; j < function->parm_widths[i]; j++) g[o++] = g[GLOBAL_ARG0 + i * GLOBAL_ARG_WORDS + j];

    pr_running_function = function;
    // One before the entry, because the loop in Run advances before it fetches.
    return function->entry_statement - 1;
}

int PR_PopCallFrame() {
    if (pr_call_depth <= 0) Sys_FatalError("prog stack underflow");
    const int count = pr_running_function->local_count;
    pr_local_fill -= count;
    if (pr_local_fill < 0) PR_RuntimeError("PR_ExecuteProgram: locals stack underflow\n");
    prog_word_t* const g = pr_global_block;
    // Must use the returning function's block, so pr_running_function is switched to the caller
    // only after this copy.
    for (int i = 0; i < count; i++) g[pr_running_function->first_parm_global + i] = local_stack[pr_local_fill + i];
    pr_call_depth--;
    pr_running_function = call_stack[pr_call_depth].frame_function;
    return call_stack[pr_call_depth].return_statement;
}

void PR_RuntimeError(const char* format, ...) {
    char text[PR_ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    // Formatted before anything is printed, because the trace below reuses static text buffers
    // that an argument might point into.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    if (pr_statement_table && pr_statement_index >= 0 && pr_statement_index <= pr_progs.statement_count)
        PR_TraceStatement(&pr_statement_table[pr_statement_index]);
    // Needs the depth as it was at the error, so it comes before the reset to 0.
    PR_PrintCallStack();
    Console_Print("%s\n", text);
    pr_call_depth = 0;
    Host_Error("Program error");
}

const char* PR_FormatGlobal(int offset) {
    // Static and overwritten by the next call, so PR_TraceStatement appends each result before it
    // asks for another.
    static char line[128];
    const progs_def_t* def = ED_GlobalDefAtOffset(offset);
    // Room is kept for the blank after the padding.
    if (!def)
        std::snprintf(line, sizeof(line) - 1, "%i(?]", offset);
    else
        std::snprintf(line, sizeof(line) - 1, "%i(%s)%s", offset, pr_string_area + def->name_offset,
                      PR_FormatValue(def->value_type, &pr_global_block[offset]));
    return PadGlobalText(line, sizeof(line));
}

// Leaves out the value: the trace uses it for destinations, and it prints before the statement
// runs, when they still hold old contents.
const char* PR_FormatGlobalName(int offset) {
    static char line[128];
    const progs_def_t* def = ED_GlobalDefAtOffset(offset);
    if (!def)
        std::snprintf(line, sizeof(line) - 1, "%i(?]", offset);
    else
        std::snprintf(line, sizeof(line) - 1, "%i(%s)", offset, pr_string_area + def->name_offset);
    return PadGlobalText(line, sizeof(line));
}

void PR_TraceStatement(const progs_statement_t* s) {
    char line[512];
    size_t n = 0;
    auto add = [&](const char* text) {
        size_t length = std::strlen(text);
        // Cuts the piece to the room left, keeping one byte for the terminator. Once the line is
        // full, later pieces add nothing, the line end included.
        if (n + length >= sizeof(line)) length = sizeof(line) - 1 - n;
        std::memcpy(line + n, text, length);
        n += length;
        line[n] = 0;
    };
    line[0] = 0;
    if (s->opcode < OPCODE_COUNT) {
        const char* name = PR_OPCODE_NAMES[s->opcode];
        add(name);
        add(" ");
        // Pads the name to 10 characters beyond the blank already added, so operands start at
        // column 11 for names of up to 10 letters.
        for (size_t i = std::strlen(name); i < 10; i++) add(" ");
    }
    char number[64];
    if (s->opcode == OP_IF || s->opcode == OP_IFNOT) {
        add(PR_FormatGlobal(s->operand_a));
        std::snprintf(number, sizeof(number), "branch %i", s->operand_b);
        add(number);
    } else if (s->opcode == OP_GOTO) {
        std::snprintf(number, sizeof(number), "branch %i", s->operand_a);
        add(number);
    } else if (s->opcode >= OP_STORE_F && s->opcode <= OP_STORE_FNC) {
        add(PR_FormatGlobal(s->operand_a));
        add(PR_FormatGlobalName(s->operand_b));
    } else {
        // Operand 0 is taken as unused and is not printed.
        if (s->operand_a) add(PR_FormatGlobal(s->operand_a));
        if (s->operand_b) add(PR_FormatGlobal(s->operand_b));
        if (s->operand_c) add(PR_FormatGlobalName(s->operand_c));
    }
    add("\n");
    Console_Print("%s", line);
}

void PR_PrintCallStack() {
    if (pr_call_depth == 0) {
        Console_Print("<NO STACK>\n");
        return;
    }
    // The running function heads the list without being stored, so a full stack prints too.
    for (int i = pr_call_depth; i >= 0; i--) {
        // A slot holds the caller of the frame above it. Slot 0 has whatever ran at the outermost
        // entry, usually nothing, which prints as <NO FUNCTION>.
        const progs_function_t* f = i == pr_call_depth ? pr_running_function : call_stack[i].frame_function;
        if (!f)
            Console_Print("<NO FUNCTION>\n");
        else
            Console_Print("%12s : %s\n", PR_GetString(f->file_offset), PR_GetString(f->name_offset));
    }
}

// Picks the largest count, prints it and clears it, until no positive count is left. Ten functions
// at most are listed, but the counts of the others are cleared as well, so the next listing starts
// afresh. Equal counts come out in table order.
void PR_ProfileTop_f() {
    int listed = 0;
    for (;;) {
        progs_function_t* best = nullptr;
        int32_t max = 0;
        for (int i = 0; i < pr_progs.function_count; i++) {
            progs_function_t* f = &pr_function_table[i];
            if (f->profile_count > max) {
                max = f->profile_count;
                best = f;
            }
        }
        if (!best) break;
        if (listed < 10) Console_Print("%7i %s\n", best->profile_count, PR_GetString(best->name_offset));
        listed++;
        best->profile_count = 0;
    }
}
