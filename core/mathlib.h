// Vector math: angles, axes, the vector and matrix routines of physics, traces and the renderers,
// the integer helpers of the software rasteriser and the box-against-plane test.
#pragma once

#include <cstdint>

using vec3_t = float[3];

struct world_plane_t;

constexpr double M_PI_DOUBLE = 3.14159265358979323846;

inline float DotProduct(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorSubtract(const float* a, const float* b, float* out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline void VectorAdd(const float* a, const float* b, float* out) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}
inline void VectorCopy(const float* in, float* out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
inline void VectorClear(float* v) { v[0] = v[1] = v[2] = 0.0f; }
inline bool VectorCompare(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// (360 / 65536) x (the angle in 1/65536 turns, masked to 16 bits).
float AngleWrap(float angle);
void AnglesToVectors(const float* angles, float* forward, float* right, float* up);
void VectorMultiplyAdd(const float* a, float scale, const float* b, float* out);
void VectorCross(const float* a, const float* b, float* out);
float VectorNorm(const float* v);
float VectorMagnitude(const float* v);
// Returns the old length; a zero vector stays zero.
float VectorMakeUnit(float* v);
void VectorFlip(float* v);
void VectorScaleTo(const float* v, float scale, float* out);
void Matrix3Multiply(const float a[3][3], const float b[3][3], float out[3][3]);
void Matrix3x4Multiply(const float a[3][4], const float b[3][4], float out[3][4]);
// Floor division with a remainder in 0..denominator-1; a denominator below 1 is fatal.
void FloorDivMod(int numerator, int denominator, int* quotient, int* remainder);
int IntegerGcd(int a, int b);
// 1 in front (touching counts), 2 behind, 3 both. Callers test axial planes themselves.
int BoxOnPlaneSide(const float* box_min, const float* box_max, const world_plane_t* plane);
// Onto the renderer's current view axes: (right, up, forward).
void R_VectorToViewAxes(const float* in, float* out);
