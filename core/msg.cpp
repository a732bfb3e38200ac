#include "core/msg.h"

int msg_readcount;
int msg_badread;

void SZ_Create(sizebuf* buffer, int size) {
    buffer->data = nullptr;
    buffer->capacity = size;
    buffer->length = 0;
}
void SZ_Reset(sizebuf* buffer) { buffer->length = 0; }
void Msg_PutByte(sizebuf*, int) {}
void Msg_PutShort(sizebuf*, int) {}
void Msg_PutString(sizebuf*, const char*) {}
