#include "core/msg.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/byte_reader.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/net.h"

int msg_readcount;
int msg_badread;

void SZ_Create(sizebuf* buffer, int size) {
    if (size < SZ_MIN_CAPACITY) size = SZ_MIN_CAPACITY;
    buffer->data = static_cast<uint8_t*>(Hunk_Alloc(size, "sizebuf"));
    buffer->capacity = size;
    buffer->length = 0;
}

void SZ_Reset(sizebuf* buffer) { buffer->length = 0; }

void* SZ_GetSpace(sizebuf* buffer, int count) {
    if (count < 0) Sys_FatalError("SZ_GetSpace: negative count %i", count);
    if (static_cast<int64_t>(buffer->length) + count > buffer->capacity) {
        if (!buffer->allowoverflow) Sys_FatalError("SZ_GetSpace: overflow without allowoverflow set");
        if (count > buffer->capacity) Sys_FatalError("SZ_GetSpace: %i is > full buffer size", count);
        buffer->overflowed = 1;
        Console_Print("SZ_GetSpace: overflow");
        buffer->length = 0;
    }
    void* space = buffer->data + buffer->length;
    buffer->length += count;
    return space;
}

void SZ_Append(sizebuf* buffer, const void* bytes, int count) {
    void* space = SZ_GetSpace(buffer, count);
    if (count > 0) std::memcpy(space, bytes, static_cast<size_t>(count));
}

void SZ_AppendText(sizebuf* buffer, const char* text) {
    int length = static_cast<int>(std::strlen(text)) + 1;
    bool ends_in_zero = buffer->length > 0 && buffer->data[buffer->length - 1] == 0;
    // Overwrite the zero that ends the text so far, when the text fits behind it; a text that
    // does not fit takes the overflow path with its own zero, so nothing is written before data.
    if (ends_in_zero && static_cast<int64_t>(buffer->length) + length - 1 <= buffer->capacity) {
        uint8_t* space = static_cast<uint8_t*>(SZ_GetSpace(buffer, length - 1));
        std::memcpy(space - 1, text, static_cast<size_t>(length));
    } else {
        SZ_Append(buffer, text, length);
    }
}

void Msg_PutByte(sizebuf* buffer, int value) {
    uint8_t* out = static_cast<uint8_t*>(SZ_GetSpace(buffer, 1));
    out[0] = static_cast<uint8_t>(value & 0xFF);
}

void Msg_PutShort(sizebuf* buffer, int value) {
    uint8_t* out = static_cast<uint8_t*>(SZ_GetSpace(buffer, 2));
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Msg_PutLong(sizebuf* buffer, int value) {
    uint32_t bits = static_cast<uint32_t>(value);
    uint8_t* out = static_cast<uint8_t*>(SZ_GetSpace(buffer, 4));
    for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void Msg_PutFloat(sizebuf* buffer, float value) {
    Msg_PutLong(buffer, static_cast<int32_t>(std::bit_cast<uint32_t>(LittleFloat(value))));
}

void Msg_PutString(sizebuf* buffer, const char* text) {
    if (!text) {
        SZ_Append(buffer, "", 1);
    } else {
        SZ_Append(buffer, text, static_cast<int>(std::strlen(text)) + 1);
    }
}

int16_t Msg_EncodeCoord(float value) {
    if (std::isnan(value)) return 0;
    double scaled = std::trunc(static_cast<double>(value) * 8.0);
    // Far outside the map's range: saturate rather than convert an unrepresentable value.
    if (scaled > 2147483647.0) return 32767;
    if (scaled < -2147483648.0) return -32768;
    // Within 32 bits the low 16 bits go out, so 4096 wraps exactly as peers expect.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(scaled) & 0xFFFF));
}

namespace {
// Whole degrees reduced to -359..359 with the sign kept; same wire byte as the unreduced value.
double ReducedDegrees(float angle) { return std::fmod(std::trunc(static_cast<double>(angle)), 360.0); }
} // namespace

uint8_t Msg_EncodeAngle(float angle) {
    if (!std::isfinite(angle)) return 0;
    int degrees = static_cast<int>(ReducedDegrees(angle));
    return static_cast<uint8_t>((degrees * 256 / 360) & 0xFF);
}

uint16_t Msg_EncodeAngle16(float angle) {
    if (!std::isfinite(angle)) return 0;
    int degrees = static_cast<int>(ReducedDegrees(angle));
    return static_cast<uint16_t>((degrees * 65536 / 360) & 0xFFFF);
}

void Msg_PutCoord(sizebuf* buffer, float value) { Msg_PutShort(buffer, Msg_EncodeCoord(value)); }
void Msg_PutAngle(sizebuf* buffer, float value) { Msg_PutByte(buffer, Msg_EncodeAngle(value)); }
void Msg_PutAngle16(sizebuf* buffer, float value) { Msg_PutShort(buffer, Msg_EncodeAngle16(value)); }

void Msg_BeginRead() {
    msg_readcount = 0;
    msg_badread = 0;
}

namespace {
// Whether count more bytes lie within the message; sets the read-failed flag when not.
bool CanRead(int count) {
    if (msg_readcount < 0 || net_inbound.data == nullptr ||
        static_cast<int64_t>(msg_readcount) + count > net_inbound.length) {
        msg_badread = 1;
        return false;
    }
    return true;
}

// The message from the read position on (CanRead has checked the field fits).
byte_reader_t Field() {
    return byte_reader_t(net_inbound.data, static_cast<size_t>(net_inbound.length),
                         static_cast<size_t>(msg_readcount));
}
} // namespace

int Msg_GetChar() {
    if (!CanRead(1)) return -1;
    int value = net_inbound.data[msg_readcount++];
    return value < 128 ? value : value - 256;
}

int Msg_GetByte() {
    if (!CanRead(1)) return -1;
    return net_inbound.data[msg_readcount++];
}

int Msg_LookAheadByte() {
    if (!CanRead(1)) return -1;
    return net_inbound.data[msg_readcount];
}

int Msg_GetShort() {
    if (!CanRead(2)) return -1;
    byte_reader_t in = Field();
    msg_readcount += 2;
    return in.I16();
}

int Msg_GetLong() {
    if (!CanRead(4)) return -1;
    byte_reader_t in = Field();
    msg_readcount += 4;
    return in.I32();
}

float Msg_GetFloat() {
    if (!CanRead(4)) return -1.0f;
    byte_reader_t in = Field();
    msg_readcount += 4;
    return in.F32();
}

const char* Msg_GetString() {
    static char text[MSG_STRING_SIZE];
    int length = 0;
    while (length < MSG_STRING_SIZE - 1) {
        int c = Msg_GetChar();
        // The end of the message and a 0xFF byte both read as -1.
        if (c == -1 || c == 0) break;
        text[length++] = static_cast<char>(c);
    }
    text[length] = 0;
    return text;
}

float Msg_GetCoord() { return Msg_GetShort() * (1.0f / 8); }
float Msg_GetAngle() { return Msg_GetChar() * (360.0f / 256); }
float Msg_GetAngle16() { return Msg_GetShort() * (360.0f / 65536); }
