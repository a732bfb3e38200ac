#include "server/progs.h"

program_globals_t* pr_global_struct;

void PR_Setup() {}
void PR_LoadProgs() {}
void PR_ExecuteProgram(func_t) {}
edict_rec_t* EDICT_NUM(int) { return nullptr; }
int NUM_FOR_EDICT(const edict_rec_t*) { return 0; }
prog_entity_t EDICT_TO_PROG(const edict_rec_t*) { return 0; }
