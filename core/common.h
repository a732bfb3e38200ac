// Shared routines: list links, memory and string routines with the engine's own rules, number
// parsing, bounded copying and formatting, byte order, file names, the tokenizer, the command
// line and CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>

struct cvar_rec_t;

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
constexpr int COM_EXTENSION_SIZE = 8;   // at most 7 characters
constexpr int COM_SET_EXTENSION_MAX = 128; // characters COM_SetExtension appends at most

extern int com_argc;
extern char** com_argv;
// The joined command line as shown to users: the word after an argument ending in "password"
// is masked and control bytes read as blanks; com_argv keeps the real words.
extern char com_cmdline[COM_CMDLINE_SIZE];
extern char com_token[COM_TOKEN_SIZE];
extern int standard_game;
extern int harlune_game;
extern int wendel_game;
// Holds the joined command line; registered by COM_Setup.
extern cvar_rec_t cmdline;

void Link_Clear(link_t* node);
void Link_Remove(link_t* node);
void Link_InsertBefore(link_t* node, link_t* before);

void Mem_Fill(void* buffer, int byte, int size);
void Mem_Copy(void* destination, const void* source, int count);
void Str_Copy(char* destination, const char* source);
// Copies at most n characters; terminates only when fewer than n were copied.
void Str_CopyN(char* destination, const char* source, int n);
int Str_Length(const char* text);
char* Str_FindLastChar(char* text, char character);
const char* Str_FindLastChar(const char* text, char character);
void Str_Append(char* destination, const char* source);
// 0 when equal, else -1: these give no ordering.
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

// Byte order. The rest of the engine calls the six conversions below; every file and wire
// format is little-endian.
int16_t Byte_SwapShort(int16_t value);
int16_t Byte_KeepShort(int16_t value);
int32_t Byte_SwapLong(int32_t value);
int32_t Byte_KeepLong(int32_t value);
float Byte_SwapFloat(float value);
float Byte_KeepFloat(float value);
int16_t BigShort(int16_t value);
int16_t LittleShort(int16_t value);
int32_t BigLong(int32_t value);
int32_t LittleLong(int32_t value);
float BigFloat(float value);
float LittleFloat(float value);

// File names ('/' separates directories). The writers take the destination's size; a result
// that does not fit returns false, leaves the destination terminated, and the caller refuses it.
const char* COM_PathTail(const char* path);
bool COM_RemoveExtension(const char* path, char* out, size_t out_size);
// The text after the last '.', at most 7 characters, in a buffer the next call overwrites.
const char* COM_ExtensionOf(const char* path);
bool COM_BaseNameOf(const char* path, char* out, size_t out_size);
// On failure the path is left as it was.
bool COM_SetExtension(char* path, size_t path_size, const char* extension);
bool COM_EnsureExtension(char* path, size_t path_size, const char* extension);

// Reads one token into com_token; returns the position after it, or null at the end.
const char* COM_NextToken(const char* text);
int COM_FindArg(const char* option);
void COM_SetupArgs(int count, char** vector);
void COM_Setup(const char* basedir);

// The engine's one process-wide random generator, 0..32767 (main thread only).
void COM_SeedRand(uint32_t seed);
int COM_Rand();

void CRC16_Start(uint16_t* value);
void CRC16_AddByte(uint16_t* value, uint8_t byte);
// The value after adding each byte in turn.
uint16_t CRC16_Block(const uint8_t* bytes, size_t count);
