// The game program: loading progs.dat, edicts, and running its functions.
#pragma once

#include <cstdint>

#include "server/progdefs.h"

struct edict_rec_t;

constexpr int EDICT_LIMIT = 2000;

extern program_globals_t* pr_global_struct;

void PR_Setup();
void PR_LoadProgs();
void PR_ExecuteProgram(func_t function);
edict_rec_t* EDICT_NUM(int number);
int NUM_FOR_EDICT(const edict_rec_t* edict);
prog_entity_t EDICT_TO_PROG(const edict_rec_t* edict);
