// The built-in functions the game program calls by number.
#include "server/progs.h"

// Filled by the built-ins; an empty slot is a bad built-in number to the interpreter.
builtin_t pr_builtin_table[BUILTIN_COUNT];
