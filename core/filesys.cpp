#include "core/filesys.h"

char com_gamedir[1024];
char com_cachedir[1024];
int com_filesize;

unsigned char* COM_LoadToHunk(const char*) { return nullptr; }
bool COM_PathIsSafe(const char*) { return false; }
void COM_SetupSearchPath() {}
void COM_PrintSearchPath() {}
void COM_MakeDirs(const char*) {}
