#include "core/zone.h"

#include <cstdlib>

#include "core/sys/sys.h"

void Memory_Init(void*, int) {}
void* Hunk_Alloc(int size, const char*) { return std::calloc(1, size > 0 ? size : 1); }
void* Hunk_AllocUnnamed(int size) { return Hunk_Alloc(size, "unknown"); }
int Hunk_GetLowUsed() { return 0; }
void Hunk_FreeToLowMark(int) {}
void* Z_Malloc(int size) { return std::calloc(1, size > 0 ? size : 1); }
void Z_Free(void* data) { std::free(data); }
