// The game server, its program and the IP log.
#include "server/iplog.h"
#include "server/client_input.h"
#include "server/client_messages.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/doubles/doubles.h"

server_level_t server_level;
server_persistent_t server_persistent;
client_slot_t* current_client;
edict_rec_t* current_player;
// Null until a test points it at globals of its own, and null again after a reset.
program_globals_t* pr_global_struct;
int32_t iplog_capacity;
progs_header_t pr_progs;
int level_skill;
void ED_WriteEdict(FILE*, edict_rec_t*) { Double_Trace("ED_WriteEdict"); }
void ED_WriteGlobalsText(FILE*) { Double_Trace("ED_WriteGlobalsText"); }
void ED_ParseGlobals(const char*) { Double_Trace("ED_ParseGlobals"); }
const char* ED_ParseEdict(const char* text, edict_rec_t*) {
    Double_Trace("ED_ParseEdict");
    // Hands back the text it was given: nothing is consumed and the edict stays unfilled.
    return text;
}
prog_word_t* ED_FieldWords(edict_rec_t*) { return nullptr; }
DOUBLE(SV_RegisterCvars)
DOUBLE(Host_CheckForNewClients)
DOUBLE(SV_ResetFrameDatagram)
DOUBLE(SV_RunAllClients)
DOUBLE(SV_Physics)
DOUBLE(SV_SendAllClientMessages)
DOUBLE(IPLog_Setup)
DOUBLE(IPLog_Write)
void IPLog_Record(int32_t prefix, const char* name) {
    // The prefix is written as a signed decimal number, followed by the name.
    Double_Trace("IPLog_Record " + std::to_string(prefix) + " " + name);
}
bool IPLog_RefuseWhenOff() {
    Double_Trace("IPLog_RefuseWhenOff");
    return false;
}
DOUBLE_ARGS(IPLog_ListAliases, int32_t)
DOUBLE(IPLog_Dump_f)
DOUBLE(IPLog_Merge_f)
DOUBLE(PR_Setup)
void PR_ExecuteProgram(func_t) { Double_Trace("PR_ExecuteProgram"); }
// No edicts exist behind these conversions: each edict maps to 0 and each number to null, so a
// test cannot go from one to the other and back.
prog_entity_t EDICT_TO_PROG(const edict_rec_t*) { return 0; }
void SV_SpawnServer(const char*) { Double_Trace("SV_SpawnServer"); }
DOUBLE(SV_SaveClientSpawnParms)
void SV_ReserveBroadcast(int) {}
// The host clears the level through it: the real thing, untraced.
void SV_ResetLevel() { server_level = server_level_t{}; }
void SV_WriteClientState(edict_rec_t*, sizebuf*) { Double_Trace("SV_WriteClientState"); }
edict_rec_t* EDICT_NUM(int) { return nullptr; }
int NUM_FOR_EDICT(const edict_rec_t*) { return 0; }
void ED_ZeroFields(edict_rec_t*) {}
const char* PR_GetString(string_t) { return ""; }
// The string is not kept; looking up the returned 0 gives "".
string_t PR_SetEngineString(const char*) { return 0; }
prog_word_t* ED_FindFieldValue(edict_rec_t*, const char*) { return nullptr; }
int32_t PR_TruncToInt(float value) {
    // Converting a float outside the int32 range is undefined in C++, so the range is tested
    // first. The negated form also catches NaN, which fails both comparisons. The upper bound is
    // exclusive because 2147483648 does not fit: 3e9 gives INT32_MIN, while -3.9 is cut to -3.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

namespace {
// The pointers are cleared as well, so none is left aimed at an object of the previous test. The
// skill level, the log capacity and the program header are not reset.
const double_state_reset_t reset_server([] {
    server_level = server_level_t{};
    server_persistent = server_persistent_t{};
    current_client = nullptr;
    current_player = nullptr;
    pr_global_struct = nullptr;
});
} // namespace
int PR_EntityNumberOf(int) {
    Double_Trace("PR_EntityNumberOf");
    return 0;
}
