// Message buffers and the wire encodings of every message read or written.
#pragma once

#include <cstdint>

struct sizebuf {
    int32_t allowoverflow; // a write that does not fit clears the buffer instead of being fatal
    int32_t overflowed;    // set when a write did not fit and the buffer was cleared
    uint8_t* data;
    int32_t capacity;
    int32_t length;
};

extern int msg_readcount;
extern int msg_badread;

void SZ_Create(sizebuf* buffer, int size);
void SZ_Reset(sizebuf* buffer);
void* SZ_GetSpace(sizebuf* buffer, int count);
void SZ_Append(sizebuf* buffer, const void* bytes, int count);
void SZ_AppendText(sizebuf* buffer, const char* text);

void Msg_PutByte(sizebuf* buffer, int value);
void Msg_PutShort(sizebuf* buffer, int value);
void Msg_PutLong(sizebuf* buffer, int value);
void Msg_PutFloat(sizebuf* buffer, float value);
void Msg_PutString(sizebuf* buffer, const char* text);
void Msg_PutCoord(sizebuf* buffer, float value);
void Msg_PutAngle(sizebuf* buffer, float value);
void Msg_PutAngle16(sizebuf* buffer, float value);

void Msg_BeginRead();
int Msg_GetChar();
int Msg_GetByte();
int Msg_LookAheadByte();
int Msg_GetShort();
int Msg_GetLong();
float Msg_GetFloat();
const char* Msg_GetString();
float Msg_GetCoord();
float Msg_GetAngle();
float Msg_GetAngle16();
