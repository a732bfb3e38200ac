// The console language: the command buffer, the tokenizer's argument vector, named commands and
// aliases, and the dispatch of one line to a command, an alias or a console variable.
#pragma once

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

using xcommand_t = void (*)();

extern cmd_source_t cmd_source;

void Cbuf_Setup();
void Cbuf_AddText(const char* text);
void Cbuf_InsertTextFront(const char* text);
void Cbuf_RunText();

void Cmd_Setup();
void Cmd_AddCommand(const char* name, xcommand_t handler);
bool Cmd_IsCommand(const char* name);
const char* Cmd_CompleteName(const char* partial);
void Cmd_SplitLine(const char* text);
int Cmd_ArgCount();
const char* Cmd_ArgValue(int index);
const char* Cmd_ArgsLine();
void Cmd_RunString(const char* text, cmd_source_t source);
char* Str_Duplicate(const char* text);
