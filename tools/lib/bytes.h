// Little-endian byte building for the format writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

using Bytes = std::vector<uint8_t>;

inline void PutByte(Bytes& out, uint8_t value) { out.push_back(value); }

inline void PutLE16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The shifts fix the order whatever the host's own is: 0x11223344 goes out as 44 33 22 11.
inline void PutLE32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends by resize and copy: g++ 12 misreports vector::insert of a range here.
inline void PutRaw(Bytes& out, const void* data, size_t size) {
    // The old size marks where the copy starts. data must not point into out, because the resize
    // may move its storage.
    size_t at = out.size();
    out.resize(at + size);
    if (size) std::memcpy(out.data() + at, data, size);
}

inline void PutTag(Bytes& out, std::string_view tag) { PutRaw(out, tag.data(), tag.size()); }

inline void PutBytes(Bytes& out, const Bytes& data) { PutRaw(out, data.data(), data.size()); }

// A zero-padded fixed-size name field.
inline void PutName(Bytes& out, std::string_view name, size_t field) {
    // A name longer than the field is cut and then has no terminating zero; "abc" in a field of 5
    // gives a, b, c, 0, 0.
    for (size_t i = 0; i < field; i++) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// Overwrites four bytes that must already be in the buffer; nothing is grown or checked.
inline void SetLE32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Needs four readable bytes. Each is widened to unsigned before the shift, so that a high top byte
// does not overflow an int; FF FF FF FF gives -1.
inline int32_t GetLE32(const uint8_t* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Whole files; failures throw std::runtime_error naming the path.
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);

} // namespace tool
