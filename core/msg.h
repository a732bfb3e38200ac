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

constexpr int SZ_MIN_CAPACITY = 256;
constexpr int MSG_STRING_SIZE = 2048; // Msg_GetString's shared buffer: 2047 characters at most

// Readers work on the network receive message (net_inbound).
extern int msg_readcount;
extern int msg_badread;

void SZ_Create(sizebuf* buffer, int size);
void SZ_Reset(sizebuf* buffer);
// Fatal for a negative count, for a count larger than the whole buffer, and for any overflow
// of a buffer that does not allow it.
void* SZ_GetSpace(sizebuf* buffer, int count);
void SZ_Append(sizebuf* buffer, const void* bytes, int count);
// Consecutive texts form one string: a trailing zero is overwritten.
void SZ_AppendText(sizebuf* buffer, const char* text);

void Msg_PutByte(sizebuf* buffer, int value);
void Msg_PutShort(sizebuf* buffer, int value);
void Msg_PutLong(sizebuf* buffer, int value);
void Msg_PutFloat(sizebuf* buffer, float value);
void Msg_PutString(sizebuf* buffer, const char* text);
void Msg_PutCoord(sizebuf* buffer, float value);
void Msg_PutAngle(sizebuf* buffer, float value);
void Msg_PutAngle16(sizebuf* buffer, float value);

// The wire values of the three scaled encodings (also used by the writers).
int16_t Msg_EncodeCoord(float value);
uint8_t Msg_EncodeAngle(float value);
uint16_t Msg_EncodeAngle16(float value);

void Msg_BeginRead();
int Msg_GetChar();
int Msg_GetByte();
int Msg_LookAheadByte();
int Msg_GetShort();
int Msg_GetLong();
// -1.0f once the message has ended (and the read-failed flag is set).
float Msg_GetFloat();
// The result lives in one shared buffer that the next call overwrites.
const char* Msg_GetString();
float Msg_GetCoord();
float Msg_GetAngle();
float Msg_GetAngle16();
