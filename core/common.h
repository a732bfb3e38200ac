// Shared routines: list links, memory and string routines with the engine's own rules, number
// parsing, bounded copying and formatting, byte order, file names, the tokenizer, the command
// line and CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>

// Doubly linked list link; an empty list is a node pointing at itself both ways.
struct link_t {
    link_t* prev;
    link_t* next;
};

constexpr int COM_MAX_ARGS = 50;        // from the entry point
constexpr int COM_SAFE_ARGS = 7;        // added by "-safe"
constexpr int COM_CMDLINE_SIZE = 256;   // joined command line
constexpr int COM_TOKEN_SIZE = 1024;
constexpr int COM_TEMP_SIZE = 1024;

extern int com_argc;
extern char** com_argv;
extern char com_cmdline[COM_CMDLINE_SIZE];
extern char com_token[COM_TOKEN_SIZE];
extern int standard_game;
extern int harlune_game;
extern int wendel_game;

void Link_Clear(link_t* node);
void Link_Remove(link_t* node);
void Link_InsertBefore(link_t* node, link_t* before);

void Mem_Fill(void* buffer, int byte, int size);
void Mem_Copy(void* destination, const void* source, int count);
void Str_Copy(char* destination, const char* source);
void Str_CopyN(char* destination, const char* source, int n);
int Str_Length(const char* text);
char* Str_FindLastChar(char* text, char character);
void Str_Append(char* destination, const char* source);
int Str_Compare(const char* a, const char* b);
int Str_CompareN(const char* a, const char* b, int n);
int Str_CompareNoCaseN(const char* a, const char* b, int n);
int Str_CompareNoCase(const char* a, const char* b);
int32_t Str_ToInt(const char* text);
float Str_ToFloat(const char* text);
void Str_CopyBounded(char* destination, const char* source, size_t size);
void Str_FormatBounded(char* destination, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
char* COM_FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Byte order: the six conversions the rest of the engine calls.
int16_t BigShort(int16_t value);
int16_t LittleShort(int16_t value);
int32_t BigLong(int32_t value);
int32_t LittleLong(int32_t value);
float BigFloat(float value);
float LittleFloat(float value);

const char* COM_PathTail(const char* path);
void COM_RemoveExtension(const char* path, char* out);
const char* COM_ExtensionOf(const char* path);
void COM_BaseNameOf(const char* path, char* out);
void COM_SetExtension(char* path, const char* extension);
void COM_EnsureExtension(char* path, const char* extension);

const char* COM_NextToken(const char* text);
int COM_FindArg(const char* option);
void COM_SetupArgs(int count, char** vector);
void COM_Setup(const char* basedir);

// The engine's one process-wide random generator, 0..32767 (main thread only).
void COM_SeedRand(uint32_t seed);
int COM_Rand();

void CRC16_Start(uint16_t* value);
void CRC16_AddByte(uint16_t* value, uint8_t byte);
