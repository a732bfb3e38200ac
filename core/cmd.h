// The console language: the command buffer, the tokenizer's argument vector, named commands and
// aliases, and the dispatch of one line to a command, an alias or a console variable.
#pragma once

#include "core/cvar.h"

// Where a line of console text came from; commands that write files or touch passwords refuse
// the remote origins.
enum cmd_source_t : int {
    CMD_SOURCE_CLIENT = 0, // a client's command, run on the server
    CMD_SOURCE_LOCAL = 1,  // the local console, scripts, bindings, the command line
    CMD_SOURCE_REMOTE = 2, // text a remote server or a demo put into the client
};

constexpr int CBUF_SIZE = 8192;
constexpr int CMD_MAX_ARGS = 80;
constexpr int CMD_LINE_SIZE = 1024;
constexpr int CMD_ALIAS_NAME_SIZE = 32;
constexpr int CMD_ALIAS_TEXT_SIZE = 1024;
// Zone bytes an alias definition must leave free: aliases are the one zone user a script (or a
// server's stuffed text) can grow without bound, and the rest of the engine needs the zone too.
constexpr int CMD_ALIAS_ZONE_RESERVE = 64 * 1024;
// Lines one Cbuf_RunText may run before the buffer counts as a script feeding itself; above
// what a full buffer of one-byte lines holds.
constexpr int CBUF_MAX_LINES_PER_RUN = 10000;

using xcommand_t = void (*)();

// The source as commands test it: 0 for a client's command on the server, 1 otherwise. Text a
// remote server or a demo put into the buffer counts as 1 here; cmd_origin tells it apart.
extern cmd_source_t cmd_source;
// Where the running line really came from (CMD_SOURCE_LOCAL when no line runs). Text added to
// the buffer while a line runs takes this origin; nothing added later can be more trusted.
extern cmd_source_t cmd_origin;
extern cvar_rec_t host_mapname;

// True when the running line came from a client or from a remote server or demo.
bool Cmd_FromRemote();
// The less trusted of two origins.
cmd_source_t Cmd_LeastTrusted(cmd_source_t a, cmd_source_t b);

void Cbuf_Setup();
// The text takes the running line's origin (local outside any line).
void Cbuf_AddText(const char* text);
void Cbuf_InsertTextFront(const char* text);
// The same with an origin of its own, e.g. CMD_SOURCE_REMOTE for text a server stuffed; the
// running line's origin still applies when it is less trusted.
void Cbuf_AddTextFrom(const char* text, cmd_source_t origin);
void Cbuf_InsertTextFrontFrom(const char* text, cmd_source_t origin);
void Cbuf_RunText();
// Drops everything waiting in the buffer.
void Cbuf_Clear();
// Bytes waiting in the buffer.
int Cbuf_PendingLength();
// Copies the waiting text (terminated, cut to fit); returns its whole length.
int Cbuf_CopyPending(char* out, int size);

void Cmd_Setup();
// Allowed before Cmd_Setup; fatal once the host is initialized.
void Cmd_AddCommand(const char* name, xcommand_t handler);
bool Cmd_IsCommand(const char* name);
// Gives a registered command another handler and returns the one it had; null (and nothing
// changes) when no command has that name. Tests put their own recorders in and take them out.
xcommand_t Cmd_SetHandler(const char* name, xcommand_t handler);
// The next command or alias name in byte order not below the partial text, else the first
// of all; with include_variables the console variables take part as well (console TAB).
const char* Cmd_CompleteName(const char* partial, bool include_variables = false);
void Cmd_SplitLine(const char* text);
int Cmd_ArgCount();
// The empty text for an index at or beyond the count.
const char* Cmd_ArgValue(int index);
// The text after the first word; the empty text (never null) when there is none.
const char* Cmd_ArgsLine();
// Tokenizes and dispatches one line. Runs nested inside a handler restore the outer line,
// its source and its origin on the way out, also when a host error passes through.
void Cmd_RunString(const char* text, cmd_source_t source);
char* Str_Duplicate(const char* text);
// Frees every alias, for tools and tests that need a clean table.
void Cmd_ClearAliases();
