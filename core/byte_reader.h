// Numbers in bytes that came from outside (files, packets, recordings), little- or big-endian.
// Every read is checked against the end of the bytes: a read that does not fit reads nothing,
// gives 0 and marks the reader failed, so a caller reads a whole record and tests once. Fields
// are assembled byte by byte, never by casting the bytes to a structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

struct byte_reader_t {
    std::span<const uint8_t> bytes;
    size_t position = 0;
    bool failed = false;

    byte_reader_t() = default;
    explicit byte_reader_t(std::span<const uint8_t> data, size_t at = 0) : bytes(data), position(at) {
        if (at > data.size()) Fail();
    }
    byte_reader_t(const uint8_t* data, size_t size, size_t at = 0)
        : byte_reader_t(std::span<const uint8_t>(data, size), at) {}

    // The position never passes the end: a failure leaves it there, so nothing is left to read.
    size_t Left() const { return bytes.size() - position; }
    bool Has(size_t count) const { return count <= Left(); }
    // Moves to an offset from the start; one past the end fails.
    void Seek(size_t at) {
        if (at > bytes.size()) return Fail();
        position = at;
    }
    void Skip(size_t count) { Take(count); }
    // The next count bytes, or an empty span (and the reader failed) when fewer are left.
    std::span<const uint8_t> Take(size_t count) {
        if (!Has(count)) {
            Fail();
            return {};
        }
        std::span<const uint8_t> out = bytes.subspan(position, count);
        position += count;
        return out;
    }
    // The next count bytes as a reader of their own: a record of fixed size read field by field.
    byte_reader_t Record(size_t count) {
        std::span<const uint8_t> record = Take(count);
        byte_reader_t out(record);
        out.failed = failed;
        return out;
    }

    uint8_t U8() {
        const uint8_t* p = Next(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Next(2);
        return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        const uint8_t* p = Next(4);
        return p ? Little32(p) : 0;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    double F64() {
        const uint8_t* p = Next(8);
        uint64_t bits = p ? Little32(p) | static_cast<uint64_t>(Little32(p + 4)) << 32 : 0;
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    uint16_t U16BE() {
        const uint8_t* p = Next(2);
        return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
    }
    uint32_t U32BE() {
        const uint8_t* p = Next(4);
        return p ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 8 | p[3]
                 : 0;
    }
    int32_t I32BE() { return static_cast<int32_t>(U32BE()); }

private:
    void Fail() {
        failed = true;
        position = bytes.size();
    }
    // The next count bytes, read through the pointer only after this one bounds test; null (and
    // the reader failed) when fewer are left.
    const uint8_t* Next(size_t count) {
        if (!Has(count)) {
            Fail();
            return nullptr;
        }
        const uint8_t* at = bytes.data() + position;
        position += count;
        return at;
    }
    static uint32_t Little32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
};

// One field at an offset of bytes whose size the caller checked, read the same checked way.
inline int32_t Bytes_I32(std::span<const uint8_t> bytes, size_t offset) { return byte_reader_t(bytes, offset).I32(); }
inline uint32_t Bytes_U32BE(std::span<const uint8_t> bytes, size_t offset) {
    return byte_reader_t(bytes, offset).U32BE();
}

// Writing fields into a buffer of known size: a field that does not fit writes nothing and gives
// false.
inline bool Bytes_PutLittle(std::span<uint8_t> out, size_t offset, uint64_t value, size_t count) {
    if (offset > out.size() || count > out.size() - offset) return false;
    for (size_t i = 0; i < count; i++) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}
inline bool Bytes_PutBig(std::span<uint8_t> out, size_t offset, uint64_t value, size_t count) {
    if (offset > out.size() || count > out.size() - offset) return false;
    for (size_t i = 0; i < count; i++) out[offset + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
    return true;
}
inline bool Bytes_PutI32(std::span<uint8_t> out, size_t offset, int32_t value) {
    return Bytes_PutLittle(out, offset, static_cast<uint32_t>(value), 4);
}
inline bool Bytes_PutF64(std::span<uint8_t> out, size_t offset, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return Bytes_PutLittle(out, offset, bits, 8);
}
inline bool Bytes_PutU32BE(std::span<uint8_t> out, size_t offset, uint32_t value) {
    return Bytes_PutBig(out, offset, value, 4);
}
