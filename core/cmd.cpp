/*
 * Queues console text, cuts it into lines and runs each line as a command, an alias or a variable.
 * Text enters a byte buffer at its end or its front; Cbuf_RunText takes one line at a time and
 * hands it to Cmd_RunString, which tokenizes it and looks for a command, then an alias, then a
 * variable. An alias is not run on the spot: its text goes back to the front of the buffer. Each
 * queued byte carries an origin, and a line, its nested lines and the text it queues never gain
 * trust over it. Handlers read their arguments from the shared current line, which a nested run
 * saves and restores.
 */
#include "core/cmd.h"

#include <cstring>
#include <iterator>

#include "client/matrix.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/forward.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "core/zone.h"

// Holds only client or local: a line from remote text runs with local here, and cmd_origin tells
// the two apart.
cmd_source_t cmd_source = CMD_SOURCE_LOCAL;
// Full origin of the running line, remote included. Cmd_RunString sets it for the length of one
// line and then puts the former value back.
cmd_source_t cmd_origin = CMD_SOURCE_LOCAL;
cvar_rec_t host_mapname = CVAR("host_mapname", "");

namespace {

// Registered command, allocated on the hunk and not freed here. Since the name is not copied, the
// caller's string must outlive the record.
struct command_rec_t {
    command_rec_t* next;
    const char* name; // the caller's text, not copied
    xcommand_t handler;
};

// Alias record in the zone. It owns its text, so both blocks must be freed together.
struct command_alias_t {
    command_alias_t* next;
    char name[CMD_ALIAS_NAME_SIZE];
    char* text;          // zone copy, ends with a line end
    cmd_source_t origin; // CMD_SOURCE_REMOTE when stuffed text defined it
};

// The tokenized current line: one zone block holds a copy of the line (for the rest-of-line
// pointer) followed by the argument copies.
struct cmd_line_t {
    // Number of filled argv entries. Words past CMD_MAX_ARGS are not counted, but still appear in
    // args.
    int argc;
    char* argv[CMD_MAX_ARGS]; // into block
    char* block;
    const char* args; // into block, or null
};

// Sorted by strcmp, so listings come out in byte order, and of two names differing only in case
// the upper-case one is found first.
command_rec_t* command_list;
// Newest first. Definitions match case exactly while running ignores it, so of "Foo" and "foo" the
// one created later runs.
command_alias_t* alias_list;
cmd_line_t current_line;

// Holds text without a terminator; every reader must go by its length.
sizebuf cmd_text;
// The origin of each byte of cmd_text; a line runs with the least trusted origin among its bytes.
cmd_source_t cmd_text_origin[CBUF_SIZE];
// Raised by "wait" and read by Cbuf_RunText once the handler has returned.
bool cmd_wait;
// Nesting level of Cbuf_RunText, so that a handler running the buffer again shares the line count
// of the outermost call.
int run_depth;
int lines_this_run;

// Resets the fields after freeing, so a second call on the same line does nothing.
void FreeLine(cmd_line_t* line) {
    if (line->block) Z_Free(line->block);
    *line = cmd_line_t{};
}

// Only local and remote live in the buffer: text queued while a client's command runs must not
// run later as that client (the current client will have changed), nor as local.
cmd_source_t BufferedOrigin(cmd_source_t origin) {
    // Text queued by a handler takes on that handler's origin: a local request made while a remote
    // line runs is stored as remote.
    origin = Cmd_LeastTrusted(origin, cmd_origin);
    return origin == CMD_SOURCE_LOCAL ? CMD_SOURCE_LOCAL : CMD_SOURCE_REMOTE;
}

// Running a command ignores case, while registering and Cmd_IsCommand compare exactly.
command_rec_t* FindCommandNoCase(const char* name) {
    for (command_rec_t* cmd = command_list; cmd; cmd = cmd->next) {
        if (Str_CompareNoCase(name, cmd->name) == 0) return cmd;
    }
    return nullptr;
}

command_alias_t* FindAliasNoCase(const char* name) {
    for (command_alias_t* alias = alias_list; alias; alias = alias->next) {
        if (Str_CompareNoCase(name, alias->name) == 0) return alias;
    }
    return nullptr;
}

// Keeps two candidates over a walk of names: the smallest one not below the partial text, and the
// smallest of all. With "bar", "bf" and "bind", the partial "bi" leaves "bind" in the first and
// "bar" in the second.
void ConsiderName(const char* name, const char* partial, const char** not_below, const char** first) {
    if (std::strcmp(name, partial) >= 0 && std::strcmp(name, *not_below) < 0) *not_below = name;
    if (std::strcmp(name, *first) < 0) *first = name;
}

void Cmd_StuffCmds_f();
void Cmd_Exec_f();
void Cmd_Echo_f();
void Cmd_Alias_f();
void Cmd_CommandLine_f();
void Cmd_Wait_f();
void Cmd_CmdList_f();

} // namespace

// True for a client's command as well as for remote text.
bool Cmd_FromRemote() { return cmd_origin != CMD_SOURCE_LOCAL; }

// Trust falls from local to remote to client; the lower of the two wins, in either argument order.
cmd_source_t Cmd_LeastTrusted(cmd_source_t a, cmd_source_t b) {
    if (a == CMD_SOURCE_CLIENT || b == CMD_SOURCE_CLIENT) return CMD_SOURCE_CLIENT;
    if (a == CMD_SOURCE_REMOTE || b == CMD_SOURCE_REMOTE) return CMD_SOURCE_REMOTE;
    return CMD_SOURCE_LOCAL;
}

// The copy is a zone block that the caller must release with Z_Free.
char* Str_Duplicate(const char* text) {
    int length = Str_Length(text);
    char* copy = static_cast<char*>(Z_Malloc(length + 1));
    std::memcpy(copy, text, static_cast<size_t>(length) + 1);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Command buffer

void Cbuf_Setup() {
    cmd_text.allowoverflow = 0;
    // The buffer's size must match cmd_text_origin, because both arrays are indexed with the same
    // offsets.
    SZ_Create(&cmd_text, CBUF_SIZE);
}

// The origins need no reset: they are read only below the length, and adding text writes them
// anew.
void Cbuf_Clear() { SZ_Reset(&cmd_text); }

int Cbuf_PendingLength() { return cmd_text.length; }

// Returns the full pending length, not the number copied, so a result of size or more means the
// text was cut. With 10 bytes pending and a size of 4 it copies 3, terminates them and returns 10.
int Cbuf_CopyPending(char* out, int size) {
    if (size <= 0) return cmd_text.length;
    int count = cmd_text.length < size - 1 ? cmd_text.length : size - 1;
    if (count > 0) std::memcpy(out, cmd_text.data, static_cast<size_t>(count));
    out[count] = 0;
    return cmd_text.length;
}

void Cbuf_AddTextFrom(const char* text, cmd_source_t origin) {
    int length = Str_Length(text);
    // The sum must stay below the capacity, so text that would fill the buffer exactly is refused
    // as well. The 64-bit sum cannot wrap.
    if (static_cast<int64_t>(cmd_text.length) + length >= cmd_text.capacity) {
        Console_Print("Cbuf_AddText: overflow\n");
        return;
    }
    // Origins are written at the offsets the text is about to take, so this must come before
    // SZ_Append moves the length.
    cmd_source_t stored = BufferedOrigin(origin);
    for (int i = 0; i < length; i++) cmd_text_origin[cmd_text.length + i] = stored;
    SZ_Append(&cmd_text, text, length);
}

void Cbuf_AddText(const char* text) { Cbuf_AddTextFrom(text, CMD_SOURCE_LOCAL); }

// The pending text moves behind the new text in place; when the sum does not fit the new text
// is dropped so that nothing already queued is lost.
void Cbuf_InsertTextFrontFrom(const char* text, cmd_source_t origin) {
    int length = Str_Length(text);
    if (length >= cmd_text.capacity) {
        Console_Print("Cbuf_AddText: overflow\n");
        return;
    }
    if (static_cast<int64_t>(cmd_text.length) + length > cmd_text.capacity) {
        Console_Print("Cbuf_InsertTextFront: overflow\n");
        return;
    }
    if (length == 0) return;
    cmd_source_t stored = BufferedOrigin(origin);
    int pending = cmd_text.length;
    // The ranges overlap, hence memmove. Text and origins shift by the same amount to stay paired.
    // The new text must not point into this buffer, as its bytes would have moved before they are
    // copied.
    std::memmove(cmd_text.data + length, cmd_text.data, static_cast<size_t>(pending));
    std::memmove(cmd_text_origin + length, cmd_text_origin, sizeof(cmd_text_origin[0]) * static_cast<size_t>(pending));
    std::memcpy(cmd_text.data, text, static_cast<size_t>(length));
    for (int i = 0; i < length; i++) cmd_text_origin[i] = stored;
    cmd_text.length = pending + length;
}

void Cbuf_InsertTextFront(const char* text) { Cbuf_InsertTextFrontFrom(text, CMD_SOURCE_LOCAL); }

void Cbuf_RunText() {
    struct DepthGuard {
        DepthGuard() {
            // Only the outermost run resets the count; otherwise a script that runs the buffer
            // from inside a handler could start its allowance again.
            if (run_depth++ == 0) lines_this_run = 0;
        }
        ~DepthGuard() { run_depth--; }
    } depth_guard;

    while (cmd_text.length > 0) {
        // An alias that names itself puts its text back in front each time, so the buffer would
        // never empty; this limit ends the loop.
        if (++lines_this_run > CBUF_MAX_LINES_PER_RUN) {
            Console_Print("Cbuf_RunText: runaway script, more than %i commands in one frame; buffer cleared\n",
                          CBUF_MAX_LINES_PER_RUN);
            Cbuf_Clear();
            break;
        }

        const char* text = reinterpret_cast<const char*>(cmd_text.data);
        // Text forwarded to the server keeps its semicolons.
        bool forwarded = cmd_text.length >= 4 && std::memcmp(text, "cmd ", 4) == 0;
        int quotes = 0;
        int end = 0;
        for (; end < cmd_text.length; end++) {
            // An odd count means the scan is inside quotes, where a semicolon does not split. A
            // line end splits even there, so an unclosed quote cannot swallow the next line.
            if (text[end] == '"') quotes++;
            if (!(quotes & 1) && text[end] == ';' && !forwarded) break;
            if (text[end] == '\n') break;
        }

        char line[CMD_LINE_SIZE];
        // A longer line is cut to what fits, and its remainder is discarded with it, not run as a
        // line of its own.
        int copied = end < CMD_LINE_SIZE - 1 ? end : CMD_LINE_SIZE - 1;
        std::memcpy(line, text, static_cast<size_t>(copied));
        line[copied] = 0;

        // The separator goes with its line. For "a;b" the first pass stops at 1 and consumes 2
        // bytes; the second finds no separator and consumes the remaining 1.
        int consumed = end < cmd_text.length ? end + 1 : cmd_text.length;
        cmd_source_t origin = CMD_SOURCE_LOCAL;
        // Remote text queued without a line end joins whatever is appended after it, and the whole
        // joined line then counts as remote.
        for (int i = 0; i < consumed; i++) origin = Cmd_LeastTrusted(origin, cmd_text_origin[i]);

        // The line leaves the buffer before it runs, because its handler may insert text at the
        // front or clear the buffer.
        cmd_text.length -= consumed;
        std::memmove(cmd_text.data, cmd_text.data + consumed, static_cast<size_t>(cmd_text.length));
        std::memmove(cmd_text_origin, cmd_text_origin + consumed,
                     sizeof(cmd_text_origin[0]) * static_cast<size_t>(cmd_text.length));

        Cmd_RunString(line, origin);

        if (cmd_wait) {
            // Lowered here so that one "wait" holds the rest back only until the next call.
            cmd_wait = false;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Commands and the current line

void Cmd_AddCommand(const char* name, xcommand_t handler) {
    // Records come from the hunk and are meant for startup, so a late registration is fatal.
    if (host_initialized) Sys_FatalError("Cmd_AddCommand after host_initialized");
    if (Cvar_StringOf(name)[0]) {
        Console_Print("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_IsCommand(name)) {
        Console_Print("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    // Reached only for an unused name; a refused duplicate leaves the first handler in place.
    command_rec_t* record = static_cast<command_rec_t*>(Hunk_AllocUnnamed(sizeof(command_rec_t)));
    record->name = name;
    record->handler = handler;
    // Walking the links, not the records, lets the same store insert at the head, in the middle or
    // at the end.
    command_rec_t** link = &command_list;
    while (*link && std::strcmp((*link)->name, name) <= 0) link = &(*link)->next;
    record->next = *link;
    *link = record;
}

void Cmd_ClearAliases() {
    while (command_alias_t* alias = alias_list) {
        // The head moves on before the record is freed, so the next pointer is never read from a
        // freed block.
        alias_list = alias->next;
        Z_Free(alias->text);
        Z_Free(alias);
    }
}

bool Cmd_IsCommand(const char* name) {
    for (command_rec_t* cmd = command_list; cmd; cmd = cmd->next) {
        if (std::strcmp(name, cmd->name) == 0) return true;
    }
    return false;
}

// Returns the replaced handler so the caller can put it back. Null means that no command has this
// exact name, or that its handler was null.
xcommand_t Cmd_SetHandler(const char* name, xcommand_t handler) {
    for (command_rec_t* cmd = command_list; cmd; cmd = cmd->next) {
        if (std::strcmp(name, cmd->name) == 0) {
            xcommand_t previous = cmd->handler;
            cmd->handler = handler;
            return previous;
        }
    }
    return nullptr;
}

// The result is the next name in byte order, which need not begin with the partial text. When none
// is at or above it, the search wraps to the first name of all.
const char* Cmd_CompleteName(const char* partial, bool include_variables) {
    // "~" sorts after letters, digits and underscore, so it stands for "nothing found yet"; a name
    // at or above it is never chosen.
    const char* not_below = "~";
    const char* first = "~";
    for (command_rec_t* cmd = command_list; cmd; cmd = cmd->next) ConsiderName(cmd->name, partial, &not_below, &first);
    for (command_alias_t* alias = alias_list; alias; alias = alias->next) {
        ConsiderName(alias->name, partial, &not_below, &first);
    }
    if (include_variables) {
        for (cvar_rec_t* var = Cvar_FirstVariable(); var; var = var->next) {
            ConsiderName(var->name, partial, &not_below, &first);
        }
    }
    return std::strcmp(not_below, "~") != 0 ? not_below : first;
}

// Null text leaves an empty line with no arguments. The old block is freed first, so the text must
// not point into the current line.
void Cmd_SplitLine(const char* text) {
    FreeLine(&current_line);
    if (!text) return;
    // No token is longer than the text it came from, so the copies fit behind the line with one
    // terminator each.
    int length = Str_Length(text);
    current_line.block = static_cast<char*>(Z_Malloc(2 * length + 2 + CMD_MAX_ARGS));
    std::memcpy(current_line.block, text, static_cast<size_t>(length) + 1);
    char* copies = current_line.block + length + 1;
    const char* p = current_line.block;

    for (;;) {
        // Control bytes, blanks and bytes from 0x80 up separate words; a line end is left for the
        // test below, which stops there.
        while (*p && *p != '\n' &&
               (static_cast<unsigned char>(*p) < 0x21 || static_cast<unsigned char>(*p) >= 0x80)) {
            p++;
        }
        if (*p == '\n' || !*p) return;
        // One word has been stored, so this is where the second begins. It points into the
        // untouched copy of the line, so quotes and inner blanks survive for commands that want
        // the raw text.
        if (current_line.argc == 1) current_line.args = p;
        p = COM_NextToken(p);
        if (!p) return;
        // Words beyond the limit are still parsed but not stored, which also keeps the copies
        // inside the block.
        if (current_line.argc < CMD_MAX_ARGS) {
            size_t token_length = std::strlen(com_token);
            std::memcpy(copies, com_token, token_length + 1);
            current_line.argv[current_line.argc++] = copies;
            copies += token_length + 1;
        }
    }
}

int Cmd_ArgCount() { return current_line.argc; }

// An index out of range gives an empty string, so handlers may read optional arguments without
// checking the count. The pointer lasts only until the current line is replaced or freed.
const char* Cmd_ArgValue(int index) {
    if (index < 0 || index >= current_line.argc) return "";
    return current_line.argv[index];
}

const char* Cmd_ArgsLine() { return current_line.args ? current_line.args : ""; }

void Cmd_RunString(const char* text, cmd_source_t source) {
    // The outer line (when this runs inside a handler) comes back on the way out, whatever
    // way out it is.
    struct LineGuard {
        // Copies the pointers, not the block. The constructor body then blanks current_line, so
        // the split below cannot free the outer line's block.
        cmd_line_t saved_line = current_line;
        cmd_source_t saved_source = cmd_source;
        cmd_source_t saved_origin = cmd_origin;
        LineGuard() { current_line = cmd_line_t{}; }
        ~LineGuard() {
            FreeLine(&current_line);
            current_line = saved_line;
            cmd_source = saved_source;
            cmd_origin = saved_origin;
        }
    } guard;

    // A nested line can lose trust but not gain it: a handler run for a client that passes a local
    // source still runs its line as the client.
    cmd_origin = Cmd_LeastTrusted(source, guard.saved_origin);
    cmd_source = cmd_origin == CMD_SOURCE_CLIENT ? CMD_SOURCE_CLIENT : CMD_SOURCE_LOCAL;

    Cmd_SplitLine(text);
    // An empty or blank line ends here without a message.
    if (current_line.argc == 0) return;
    const char* word = current_line.argv[0];

    if (command_rec_t* cmd = FindCommandNoCase(word)) {
        // A null handler still claims the word: nothing runs, and no alias or variable of that
        // name is tried.
        if (cmd->handler) cmd->handler();
        return;
    }
    // A client's command reaches commands only.
    if (cmd_origin != CMD_SOURCE_CLIENT) {
        if (command_alias_t* alias = FindAliasNoCase(word)) {
            // Goes to the front so the alias runs before the text that followed its name. The
            // origin combines who defined the alias and who called it, so remote text gains
            // nothing by calling a local alias, nor by defining one for a local user to call.
            Cbuf_InsertTextFrontFrom(alias->text, Cmd_LeastTrusted(alias->origin, cmd_origin));
            return;
        }
        if (Cvar_HandleCommand()) return;
    }
    Console_Print("Unknown command \"%s\"\n", word);
}

// ---------------------------------------------------------------------------------------------
// The commands of the console language

namespace {

// Injected in front of the buffer one after the other, so they run from the last to the first.
const char* const kInjectedLines[] = {
    "alias +quickgrenade \"-attack;wait;impulse 6;wait;+attack\"\n",
    "alias -quickgrenade \"-attack;wait;bestweapon 7 8 5 3 4 2 1\"\n",
    "alias +quickrocket \"-attack;wait;impulse 7;wait;+attack\"\n",
    "alias -quickrocket \"-attack;wait;bestweapon 8 5 3 4 2 7 1\"\n",
    "alias +quickshaft \"-attack;wait;impulse 8;wait;+attack\"\n",
    "alias -quickshaft \"-attack;wait;bestweapon 7 5 8 3 4 2 1\"\n",
    "alias +quickshot \"-attack;wait;impulse 2;wait;+attack\"\n",
    "alias -quickshot \"-attack;wait;bestweapon 7 8 5 3 4 2 1\"\n",
    "alias bestsafe \"bestweapon 8 5 3 4 2 1\"\n",
    "alias teamloc \"say_team I am at %l with %h health/%a armor\"\n",
    "bind \"-\" \"volumedown\"\n",
    "bind \"=\" \"volumeup\"\n",
    "alias +zoom \"savefov; savesensitivity; fov 70; sensitivity 4; wait; fov 58; sensitivity 3.25; wait; fov 45; "
    "sensitivity 2.50; wait; fov 32; sensitivity 1.74; wait; fov 20; sensitivity 14.0\"\n",
    "alias -zoom \"fov 32; sensitivity 1.75; wait; fov 45; sensitivity 2.50; wait; fov 58; sensitivity 3.25; wait; "
    "sensitivity 4; wait; restoresensitivity; restorefov\"\n",
};
// Positions of the two volume key binds in the table above; they must change when lines are added
// or removed before them.
constexpr int kSoundKeyLines[] = {10, 11};

// The command line's commands are inserted last, so they run before the injected lines, and both
// run before whatever was already pending.
void Cmd_StuffCmds_f() {
    if (Cmd_ArgCount() != 1) {
        Console_Print("stuffcmds : execute command line parameters\n");
        return;
    }

    if (!Host_IsDedicated()) {
        if (COM_FindArg("-noinjectaliases")) {
            Console_Print("Automatic aliases disabled\n");
        } else {
            bool no_sound_keys = COM_FindArg("-nosoundkeys") != 0;
            if (no_sound_keys) Console_Print("Automatic sound keys disabled\n");
            for (int i = 0; i < static_cast<int>(std::size(kInjectedLines)); i++) {
                if (no_sound_keys && (i == kSoundKeyLines[0] || i == kSoundKeyLines[1])) continue;
                Cbuf_InsertTextFront(kInjectedLines[i]);
            }
            Console_Print("Extended aliases initialized\n");
        }
    }

    if (com_argc < 2) return;

    int joined_size = 1;
    // One extra byte per argument pays for the blank after it, and the initial 1 for the
    // terminator.
    for (int i = 1; i < com_argc; i++) joined_size += Str_Length(com_argv[i]) + 1;
    char* joined = static_cast<char*>(Z_Malloc(joined_size));
    joined[0] = 0;
    for (int i = 1; i < com_argc; i++) {
        Str_Append(joined, com_argv[i]);
        if (i != com_argc - 1) Str_Append(joined, " ");
    }

    // Each "+" command runs up to the next '+' or '-', so a hyphen inside a value ends it.
    char* result = static_cast<char*>(Z_Malloc(joined_size + 1));
    int length = 0;
    for (int i = 0; joined[i];) {
        if (joined[i] != '+') {
            i++;
            continue;
        }
        // The inner scan stops on the next '+' without consuming it, so the outer loop sees it and
        // starts another command. After a '-', text is skipped up to the next '+'.
        int start = ++i;
        while (joined[i] && joined[i] != '+' && joined[i] != '-') i++;
        std::memcpy(result + length, joined + start, static_cast<size_t>(i - start));
        length += i - start;
        result[length++] = '\n';
    }
    result[length] = 0;
    if (length > 0) Cbuf_InsertTextFront(result);
    Z_Free(result);
    Z_Free(joined);
}

void Cmd_Exec_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("exec <filename> : execute a script file\n");
        return;
    }
    const char* name = Cmd_ArgValue(1);
    // The file is loaded above this mark and released once the buffer has its own copy, so running
    // scripts does not use up the hunk.
    int mark = Hunk_GetLowUsed();
    unsigned char* data = COM_PathIsSafe(name) ? COM_LoadToHunk(name) : nullptr;
    if (!data) {
        Console_Print("couldn't exec %s\n", name);
        return;
    }
    Console_Print("execing %s\n", name);
    // Asks for local, but the insertion lowers that to the origin of the running "exec", so a file
    // run by remote text stays remote. The file goes in whole or not at all.
    Cbuf_InsertTextFront(reinterpret_cast<const char*>(data));
    Hunk_FreeToLowMark(mark);
}

void Cmd_Echo_f() {
    for (int i = 1; i < Cmd_ArgCount(); i++) Console_Print("%s ", Cmd_ArgValue(i));
    Console_Print("\n");
}

// With no argument lists the aliases, with one shows that alias, with more defines it. A single
// name therefore never creates an empty alias.
void Cmd_Alias_f() {
    int argc = Cmd_ArgCount();
    if (argc == 1) {
        int count = 0;
        for (command_alias_t* alias = alias_list; alias; alias = alias->next) {
            Console_PrintNoRedraw("   %s: ", alias->name);
            Console_PrintNoRedraw("%s", alias->text);
            count++;
        }
        if (count) {
            Console_PrintNoRedraw("%i alias command(s)\n", count);
        } else {
            Console_PrintNoRedraw("no alias commands found\n");
        }
        return;
    }

    const char* name = Cmd_ArgValue(1);
    if (argc == 2) {
        for (command_alias_t* alias = alias_list; alias; alias = alias->next) {
            if (std::strcmp(alias->name, name) == 0) {
                Console_Print("   %s: ", alias->name);
                Console_Print("%s", alias->text);
            }
        }
        return;
    }

    // Refused rather than cut, since two long names could otherwise end up the same.
    if (Str_Length(name) >= CMD_ALIAS_NAME_SIZE) {
        Console_Print("Alias name is too long\n");
        return;
    }

    // The words from the second on, one blank between them, and a line end: 1023 at most.
    char text[CMD_ALIAS_TEXT_SIZE];
    int length = 0;
    for (int i = 2; i < argc; i++) {
        const char* word = Cmd_ArgValue(i);
        // Both limits stop two bytes short of the array, keeping room for the line end and the
        // terminator; longer text is cut there without a message.
        if (i > 2 && length < CMD_ALIAS_TEXT_SIZE - 2) text[length++] = ' ';
        for (; *word && length < CMD_ALIAS_TEXT_SIZE - 2; word++) text[length++] = *word;
    }
    text[length++] = '\n';
    text[length] = 0;

    command_alias_t* alias = alias_list;
    for (; alias; alias = alias->next) {
        if (std::strcmp(alias->name, name) == 0) break;
    }
    // Checks the zone before anything is freed, so a refused definition leaves the old alias
    // whole. A new alias costs a record and a text; a redefinition costs only the text and is
    // credited with the block it will release.
    int64_t cost = Z_BlockBytes(length + 1) + (alias ? 0 : Z_BlockBytes(static_cast<int>(sizeof(command_alias_t))));
    int64_t available = Z_FreeBytes() + (alias ? Z_BlockBytes(Str_Length(alias->text) + 1) : 0);
    if (available - cost < CMD_ALIAS_ZONE_RESERVE) {
        Console_Print("Alias %s not defined: out of memory for aliases\n", name);
        return;
    }
    if (alias) {
        // The old text goes first, which is what the credit above counts on. The record keeps its
        // name and its place in the list.
        Z_Free(alias->text);
    } else {
        alias = static_cast<command_alias_t*>(Z_Malloc(sizeof(command_alias_t)));
        Str_CopyBounded(alias->name, name, sizeof(alias->name));
        alias->next = alias_list;
        alias_list = alias;
    }
    alias->text = Str_Duplicate(text);
    // Set on every definition, so a redefinition replaces the earlier origin. A client counts as
    // remote, the only two values kept here.
    alias->origin = cmd_origin == CMD_SOURCE_LOCAL ? CMD_SOURCE_LOCAL : CMD_SOURCE_REMOTE;
}

void Cmd_CommandLine_f() { Console_Print("Your command line: %s\n", cmdline.text ? cmdline.text : ""); }

// Only raises a flag: the current line finishes, and the text after it stays queued.
void Cmd_Wait_f() { cmd_wait = true; }

void Cmd_CmdList_f() {
    const char* prefix = Cmd_ArgCount() > 1 ? Cmd_ArgValue(1) : nullptr;
    int prefix_length = prefix ? Str_Length(prefix) : 0;
    int count = 0;
    Console_Print("\n");
    for (command_rec_t* cmd = command_list; cmd; cmd = cmd->next) {
        if (prefix && Str_CompareN(prefix, cmd->name, prefix_length) != 0) continue;
        Console_Print("%s\n", cmd->name);
        count++;
    }
    Console_Print("\n%i command(s)", count);
    if (prefix) Console_Print(" beginning with \"%s\"", prefix);
    Console_Print("\n\n");
}

} // namespace

// Must run before host_initialized is set, as Cmd_AddCommand is fatal afterwards.
void Cmd_Setup() {
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_ForwardToServer);
    Cmd_AddCommand("commandline", Cmd_CommandLine_f);
    Cvar_RegisterVariable(&host_mapname, nullptr);
    Cmd_AddCommand("wait", Cmd_Wait_f);
    Cmd_AddCommand("cmdlist", Cmd_CmdList_f);
    Cmd_AddCommand("matrix", Matrix_Command);
}
