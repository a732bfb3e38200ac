/*
 * Keeps console variables in one linked list ordered by name and gives the rest of the program
 * lookup, set, reset and save operations on it. Owners hand in their static records, which are
 * linked in directly, while the value and default texts become zone copies that are freed and
 * replaced as values change. Console lines arrive through Cvar_HandleCommand or the commands added
 * by Cvar_Setup, and these entry points check access before they go on to Cvar_Set. Cvar_Set
 * itself makes no access check; it swaps the text, then runs the announcement, the change
 * procedure, the remote echo and the set procedure, in that order.
 */
#include "core/cvar.h"

#include <charconv>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "core/zone.h"

namespace {

// Head of the list. The records belong to their owners and must stay alive once linked, since
// `next` runs through them.
cvar_rec_t* cvar_vars;

// How a variable's value reads to a line that may not see it.
constexpr const char* kHiddenValue = "********";

void Cvar_List_f();
void Cvar_Toggle_f();
void Cvar_ResetOne_f();
void Cvar_ResetAll_f();

// Both conditions are needed: the local console sees protected variables, and a remote line sees
// unprotected ones. Callers that walk the whole list use this form, which prints nothing.
bool RefusedQuietly(const cvar_rec_t* var) { return (var->access_flag & CVAR_LOCAL_ONLY) && Cmd_FromRemote(); }

} // namespace

cvar_rec_t* Cvar_FirstVariable() { return cvar_vars; }

cvar_rec_t* Cvar_Lookup(const char* name) {
    // The list is in byte order, so a miss stops at the first greater name.
    for (cvar_rec_t* var = cvar_vars; var; var = var->next) {
        int order = std::strcmp(var->name, name);
        if (order == 0) return var;
        if (order > 0) break;
    }
    return nullptr;
}

// Links the caller's own record into the list. On a name clash with a variable or a command it
// returns before touching the record, which then stays unlinked with its initial text.
void Cvar_RegisterVariable(cvar_rec_t* record, void (*on_change)()) {
    if (Cvar_Lookup(record->name)) {
        Console_Print("Can't register variable %s, already defined\n", record->name);
        return;
    }
    if (Cmd_IsCommand(record->name)) {
        Console_Print("Cvar_RegisterVariable: %s is a command\n", record->name);
        return;
    }

    // The owner's initial text is its own (a literal); the registry keeps copies.
    const char* initial = record->text ? record->text : "";
    // Value and default get separate copies because Cvar_Set frees each of them on its own with
    // Z_Free, which a literal could not survive.
    record->text = Str_Duplicate(initial);
    record->number = Str_ToFloat(record->text);
    record->default_text = Str_Duplicate(initial);

    // Insertion keeps the byte order that Cvar_Lookup relies on to stop early. With "a" and "c"
    // present, "b" stops the walk at "a" and goes in behind it. Equal names were turned away
    // above.
    if (!cvar_vars || std::strcmp(record->name, cvar_vars->name) < 0) {
        record->next = cvar_vars;
        cvar_vars = record;
    } else {
        cvar_rec_t* after = cvar_vars;
        while (after->next && std::strcmp(after->next->name, record->name) < 0) after = after->next;
        record->next = after->next;
        after->next = record;
    }
    record->on_change = on_change;
}

// Converts the text afresh instead of reading `number`. An unknown name gives 0, the same as a
// variable set to "0".
float Cvar_ValueOf(const char* name) {
    cvar_rec_t* var = Cvar_Lookup(name);
    return var ? Str_ToFloat(var->text) : 0.0f;
}

// The pointer is the live value, which the next Cvar_Set on this variable frees; copy it to keep
// it longer.
const char* Cvar_StringOf(const char* name) {
    cvar_rec_t* var = Cvar_Lookup(name);
    return var ? var->text : "";
}

void Cvar_Set(const char* name, const char* text) {
    cvar_rec_t* var = Cvar_Lookup(name);
    if (!var) {
        Console_Print("Cvar_Set: variable %s not found\n", name);
        return;
    }

    // The text may be the variable's own value or default, both freed below: copy it first.
    char* new_text = Str_Duplicate(text);
    // Compared as text, and before the old text is freed: going from "1" to "1.0" is a change
    // although the number stays the same.
    bool changed = std::strcmp(var->text, new_text) != 0;
    Z_Free(var->text);
    var->text = new_text;
    var->number = Str_ToFloat(new_text);

    // Values set while the host starts count as defaults.
    if (!host_initialized) {
        // A second copy, so that text and default never share a block and can be freed
        // independently.
        char* new_default = Str_Duplicate(new_text);
        Z_Free(var->default_text);
        var->default_text = new_default;
    }

    if (var->notify_flag == 1 && changed && Host_LocalServerActive()) {
        Host_BroadcastPrint("\"%s\" changed to \"%s\"\n", var->name, new_text);
    }

    // Only a real change calls back, which ends a callback that sets its own variable. The
    // callback may set the variable again and free new_text: report from a copy.
    const char* value = new_text;
    char* kept = nullptr;
    if (changed && var->on_change) {
        kept = Str_Duplicate(new_text);
        value = kept;
        var->on_change();
    }

    sizebuf* reply = sys_remote_reply ? sys_remote_reply() : nullptr;
    // The 64 spare bytes cover the fixed words, quotes, newline and terminator. With capacity
    // 1000, a 4-character name and a 2-character value, the reply must hold fewer than 930 bytes.
    // Signed 64-bit arithmetic lets the limit go negative, and the echo is then dropped.
    if (reply && reply->data &&
        static_cast<int64_t>(reply->length) <
            static_cast<int64_t>(reply->capacity) - Str_Length(var->name) - Str_Length(value) - 64) {
        char line[CONSOLE_PRINT_SIZE];
        Str_FormatBounded(line, sizeof(line), "\"%s\" set to \"%s\"\n", var->name, value);
        SZ_AppendText(reply, line);
    }

    // Runs even when the text did not change, so a set procedure that sets its own variable must
    // have its own stopping condition.
    if (var->on_set) var->on_set();

    if (kept) Z_Free(kept);
}

void Cvar_MovementLagSet() {
    cvar_rec_t* var = Cvar_Lookup("cx_lag");
    if (!var) return;
    float lag = var->number;
    // Written as a negation because comparisons with NaN are false: NaN lands here and never
    // reaches the integer cast below.
    if (!(lag >= 0)) {
        Cvar_Set(var->name, "0");
    } else if (lag > 400) {
        // The nested set runs this procedure again with 400, which is not above the limit, so the
        // recursion ends there.
        Cvar_Set(var->name, "400");
    } else {
        char say[64];
        // The cast drops the fraction: 99.7 is announced as +99.
        Str_FormatBounded(say, sizeof(say), "say \"%cping +%d%c\"\n", 157, static_cast<int>(lag), 159);
        Cbuf_AddText(say);
    }
}

void Cvar_SetFloat(const char* name, float number) {
    // "%f" in the C locale whatever the process locale is.
    char text[512];
    // to_chars writes no terminator, so one byte is held back for it. The longest finite float
    // takes 47 characters here, well within the buffer; 0.5 becomes "0.500000".
    auto result = std::to_chars(text, text + sizeof(text) - 1, static_cast<double>(number), std::chars_format::fixed, 6);
    *result.ptr = 0;
    Cvar_Set(name, text);
}

// Hands Cvar_Set the variable's own default, which works because Cvar_Set copies its argument
// before freeing anything. A reset therefore runs the same procedures as an ordinary set.
void Cvar_ResetToDefault(const char* name) {
    cvar_rec_t* var = Cvar_Lookup(name);
    if (!var) {
        Console_Print("variable \"%s\" not found\n", name);
        return;
    }
    Cvar_Set(var->name, var->default_text);
}

bool Cvar_RefusedToLine(const cvar_rec_t* record) {
    if (!RefusedQuietly(record)) return false;
    Console_Print("\"%s\" can only be used from the local console\n", record->name);
    return true;
}

// False means just that the first word names no variable. A refused line still counts as handled,
// and the refusal comes before the branch that would print the value.
bool Cvar_HandleCommand() {
    cvar_rec_t* var = Cvar_Lookup(Cmd_ArgValue(0));
    if (!var) return false;
    if (Cvar_RefusedToLine(var)) return true;
    if (Cmd_ArgCount() == 1) {
        Console_Print("\"%s\" is \"%s\"\n", var->name, var->text);
        return true;
    }
    // Words after the value are ignored.
    Cvar_Set(var->name, Cmd_ArgValue(1));
    return true;
}

void Cvar_WriteSetLine(FILE* stream, const char* name, const char* text) {
    std::fprintf(stream, "%s \"", name);
    // Read as unsigned so that bytes from 0x80 up do not look negative and get dropped as control
    // bytes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p < 0x20) continue;
        std::fputc(*p == '"' ? '\'' : *p, stream);
    }
    std::fputs("\"\n", stream);
}

void Cvar_SaveArchived(FILE* stream) {
    std::fputs("\n// Variables\n\n", stream);
    for (cvar_rec_t* var = cvar_vars; var; var = var->next) {
        // The value in memory keeps its '"'; only the written line changes it.
        if (var->save_flag) Cvar_WriteSetLine(stream, var->name, var->text);
    }
}

void Cvar_SetQuiet(const char* name, const char* text) {
    cvar_rec_t* var = Cvar_Lookup(name);
    if (!var) {
        Cvar_Set(name, text); // the usual complaint about an unknown name
        return;
    }
    void (*on_change)() = var->on_change;
    void (*on_set)() = var->on_set;
    int32_t notify = var->notify_flag;
    // The procedures are taken off the record itself for the duration of the call, so they must be
    // put back afterwards. The value, number, startup default and remote echo still go through
    // Cvar_Set as usual.
    var->on_change = nullptr;
    var->on_set = nullptr;
    var->notify_flag = 0;
    Cvar_Set(name, text);
    var->on_change = on_change;
    var->on_set = on_set;
    var->notify_flag = notify;
}

namespace {

void Cvar_List_f() {
    const char* prefix = Cmd_ArgCount() > 1 ? Cmd_ArgValue(1) : nullptr;
    int prefix_length = prefix ? Str_Length(prefix) : 0;
    int count = 0;
    Console_Print("\n");
    for (cvar_rec_t* var = cvar_vars; var; var = var->next) {
        if (prefix && Str_CompareN(prefix, var->name, prefix_length) != 0) continue;
        // A protected variable is still listed and counted for a remote line; its value alone is
        // masked.
        Console_Print("%s is [%s]\n", var->name, RefusedQuietly(var) ? kHiddenValue : var->text);
        count++;
    }
    Console_Print("\n%i cvar(s)", count);
    if (prefix) Console_Print(" beginning with \"%s\"", prefix);
    Console_Print("\n\n");
}

// Any nonzero value becomes "0" and zero becomes "1", so 0.5 toggles to 0 and then to 1. An
// unknown name reads as 0 and ends in Cvar_Set's complaint.
void Cvar_Toggle_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("toggle <cvar> : toggle cvar\n");
        return;
    }
    const char* name = Cmd_ArgValue(1);
    if (cvar_rec_t* var = Cvar_Lookup(name); var && Cvar_RefusedToLine(var)) return;
    Cvar_Set(name, Cvar_ValueOf(name) != 0 ? "0" : "1");
}

void Cvar_ResetOne_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("reset <cvar> : reset cvar to default\n");
        return;
    }
    const char* name = Cmd_ArgValue(1);
    // Checked here because neither Cvar_ResetToDefault nor Cvar_Set looks at the access flag.
    if (cvar_rec_t* var = Cvar_Lookup(name); var && Cvar_RefusedToLine(var)) return;
    Cvar_ResetToDefault(name);
}

void Cvar_ResetAll_f() {
    for (cvar_rec_t* var = cvar_vars; var; var = var->next) {
        // Protected variables are passed over without a message, so the remaining ones are still
        // reset.
        if (RefusedQuietly(var)) continue;
        Cvar_ResetToDefault(var->name);
    }
}

} // namespace

// Once these names are commands, Cvar_RegisterVariable refuses variables that share them.
void Cvar_Setup() {
    Cmd_AddCommand("cvarlist", Cvar_List_f);
    Cmd_AddCommand("toggle", Cvar_Toggle_f);
    Cmd_AddCommand("cvar_reset_one", Cvar_ResetOne_f);
    Cmd_AddCommand("cvar_reset_all", Cvar_ResetAll_f);
}
