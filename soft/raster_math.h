// Number rules of the software rasteriser. Every float operation is a single-precision operation
// at the default rounding, in the order the drawers give it, and every float-to-integer
// conversion goes through D_Truncate, so a frame comes out the same on every compiler and
// machine. 16.16 coordinates and their steps wrap through uint32_t instead of overflowing.
#pragma once

#include <cfloat>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

// Toward zero. NaN, infinities and values outside the 32-bit range give INT32_MIN, which is what
// the processor's masked conversion delivers and what the drawers' clamps are built around.
inline int32_t D_Truncate(float value) {
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    return INT32_MIN;
}
inline int32_t D_Truncate(double value) {
    if (value >= -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
    return INT32_MIN;
}

inline int32_t D_WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t D_WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t D_WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t D_ShiftLeft(int32_t value, int bits) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}
inline int32_t D_Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// floor(2^31 / k) for the last-run divides of 2..15 pixels; entries 0 and 1 are unused.
struct d_reciprocal_table_t {
    int32_t r[16];
};
constexpr d_reciprocal_table_t D_MakeReciprocals() {
    d_reciprocal_table_t table{};
    for (int k = 2; k < 16; k++) table.r[k] = static_cast<int32_t>((INT64_C(1) << 31) / k);
    return table;
}
inline constexpr d_reciprocal_table_t d_reciprocals = D_MakeReciprocals();

// The step of a last run of k + 1 pixels, k in 2..15: the high word of 2 x d x floor(2^31 / k).
// One below d / k at positive multiples of k when k is no power of two; the drawers rely on it.
inline int32_t D_RunStep(int32_t d, int k) {
    return static_cast<int32_t>((INT64_C(2) * d * d_reciprocals.r[k]) >> 32);
}
