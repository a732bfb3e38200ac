// The WAD2 picture library "gfx.wad": lumps found by name.
#pragma once

void W_LoadWadFile(const char* path);
void W_LowerCaseName(const char* name, char* out);
struct wad_lumpinfo_t;
wad_lumpinfo_t* W_GetLumpinfo(const char* name);
void* W_GetLumpData(const char* name);
