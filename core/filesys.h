// File system: the search path of game directories and pack files, loading files into any of
// the heap's regions, and writing files into the game directory.
#pragma once

#include <cstdio>

#include "core/zone.h"

struct pack_rec_t;

extern char com_gamedir[1024];
extern char com_cachedir[1024];
extern int com_filesize;

void COM_SetupSearchPath();
void COM_PushGameDir(const char* directory);
pack_rec_t* COM_OpenPackFile(const char* path);
int COM_FindFile(const char* name, int* handle, FILE** stream);
int COM_OpenFileHandle(const char* name, int* handle);
int COM_OpenFileStream(const char* name, FILE** stream);
void COM_CloseFileHandle(int handle);
unsigned char* COM_LoadFile(const char* name, int mode, cache_handle_t* cache = nullptr,
                            unsigned char* buffer = nullptr, int buffer_size = 0);
unsigned char* COM_LoadToHunk(const char* name);
void COM_LoadToCache(const char* name, cache_handle_t* handle);
unsigned char* COM_LoadToBuffer(const char* name, unsigned char* buffer, int size);
bool COM_WriteFile(const char* name, const void* data, int length);
void COM_MakeDirs(const char* path);
void COM_DuplicateFile(const char* source, const char* destination);
// Names that come from outside or from console text: relative, no "..", no ':', no control bytes.
bool COM_PathIsSafe(const char* name);
// The "path" command.
void COM_PrintSearchPath();
