// Files only their owner may read: created (or truncated) with mode 0600.
#pragma once

#include <cstdio>

// A stream open for binary writing, or null with errno set.
FILE* Platform_CreatePrivateFile(const char* path);
