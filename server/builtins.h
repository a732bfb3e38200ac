// The built-in functions the game program calls by number (pr_builtin_table in server/progs.h).
#pragma once

#include "server/progs.h"

constexpr int PF_JOIN_TEXT_SIZE = 256;
constexpr int PF_NUMBER_TEXT_SIZE = 128;

// The engine's own table; pr_builtin_table starts as a copy, and tests that put stand-ins in
// its place restore it from here.
extern const builtin_t pr_engine_builtins[BUILTIN_COUNT];
void PR_InstallEngineBuiltins();
// The built-ins as at start-up: the engine's table, the texts and the scratch message empty.
void PR_ResetBuiltins();

// Built-in 49 on self_entity; monster movement turns with it too.
void PF_TurnToIdealYaw();
