#include "core/cmd.h"

cmd_source_t cmd_source = CMD_SOURCE_LOCAL;

void Cbuf_Setup() {}
void Cbuf_AddText(const char*) {}
void Cbuf_InsertTextFront(const char*) {}
void Cbuf_RunText() {}
void Cmd_Setup() {}
void Cmd_AddCommand(const char*, xcommand_t) {}
bool Cmd_IsCommand(const char*) { return false; }
int Cmd_ArgCount() { return 0; }
const char* Cmd_ArgValue(int) { return ""; }
const char* Cmd_ArgsLine() { return nullptr; }
void Cmd_RunString(const char*, cmd_source_t source) { cmd_source = source; }
