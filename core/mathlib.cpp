/*
 * Computes angles, vectors, matrices, integer division and box-against-plane tests through small
 * independent routines. They keep no state of their own and hand results back by return value or
 * through the caller's pointers. R_VectorToViewAxes also reads the renderer's view axes, so these
 * must be current when it is called. Outputs are written one component at a time, so an output may
 * share memory with an input only where each component depends on the same component of the
 * inputs.
 */
#include "core/mathlib.h"

#include <cmath>

#include "core/model.h"
#include "core/sys/sys.h"
#include "render/renderer.h"

// The cast drops the fraction of a step and the mask brings negative angles into range too. 450
// degrees is 81920 steps, masked to 16384, giving 90; -90 is -16384 steps, masked to 49152, giving
// 270.
float AngleWrap(float angle) {
    double steps = static_cast<double>(angle) * (65536.0 / 360.0);
    // Out of the 64-bit range the hardware conversion gives its "indefinite" value, whose low
    // 16 bits are 0.
    if (!std::isfinite(steps) || steps >= 9223372036854775807.0 || steps <= -9223372036854775808.0) return 0.0f;
    int64_t whole = static_cast<int64_t>(steps);
    return static_cast<float>((360.0 / 65536.0) * static_cast<double>(whole & 65535));
}

// Angles are degrees in the order pitch, yaw, roll; a null output is skipped. All zero gives
// forward +x, right -y and up +z. Yaw turns forward from +x towards +y, and a positive pitch tips
// it down.
void AnglesToVectors(const float* angles, float* forward, float* right, float* up) {
    const double to_radians = 0.017453292519943295;
    double yaw = angles[1] * to_radians;
    double pitch = angles[0] * to_radians;
    double roll = angles[2] * to_radians;
    float sy = static_cast<float>(std::sin(yaw));
    float cy = static_cast<float>(std::cos(yaw));
    float sp = static_cast<float>(std::sin(pitch));
    float cp = static_cast<float>(std::cos(pitch));
    float sr = static_cast<float>(std::sin(roll));
    float cr = static_cast<float>(std::cos(roll));

    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right) {
        right[0] = -1 * sr * sp * cy + -1 * cr * -sy;
        right[1] = -1 * sr * sp * sy + -1 * cr * cy;
        right[2] = -1 * sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + -sr * -sy;
        up[1] = cr * sp * sy + -sr * cy;
        up[2] = cr * cp;
    }
}

void VectorMultiplyAdd(const float* a, float scale, const float* b, float* out) {
    out[0] = a[0] + scale * b[0];
    out[1] = a[1] + scale * b[1];
    out[2] = a[2] + scale * b[2];
}

// out must not overlap a or b: out[0] is written before a[0] and b[0] are read for the other
// components.
void VectorCross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float VectorNorm(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

float VectorMagnitude(const float* v) { return VectorNorm(v); }

// The zero test avoids a division by zero. (3, 4, 0) becomes about (0.6, 0.8, 0) and 5 is
// returned.
float VectorMakeUnit(float* v) {
    float length = VectorNorm(v);
    if (length != 0.0f) {
        float inverse = 1.0f / length;
        v[0] *= inverse;
        v[1] *= inverse;
        v[2] *= inverse;
    }
    return length;
}

void VectorFlip(float* v) {
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

void VectorScaleTo(const float* v, float scale, float* out) {
    out[0] = v[0] * scale;
    out[1] = v[1] * scale;
    out[2] = v[2] * scale;
}

// Each element needs a whole row of a and a whole column of b, so out must be a separate matrix.
void Matrix3Multiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            out[row][column] = a[row][0] * b[0][column] + a[row][1] * b[1][column] + a[row][2] * b[2][column];
}

// Treats each matrix as having a fourth row 0 0 0 1, so the result applies b first, then a. out
// must be separate from both.
void Matrix3x4Multiply(const float a[3][4], const float b[3][4], float out[3][4]) {
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++)
            out[row][column] = a[row][0] * b[0][column] + a[row][1] * b[1][column] + a[row][2] * b[2][column];
        // b's translation is turned by a before a's own is added.
        out[row][3] = a[row][0] * b[0][3] + a[row][1] * b[1][3] + a[row][2] * b[2][3] + a[row][3];
    }
}

void FloorDivMod(int numerator, int denominator, int* quotient, int* remainder) {
    if (denominator <= 0) Sys_FatalError("FloorDivMod: bad denominator %d\n", denominator);
    // 64-bit so that negating the most negative numerator stays exact.
    int64_t n = numerator;
    int64_t d = denominator;
    if (n >= 0) {
        *quotient = static_cast<int>(n / d);
        *remainder = static_cast<int>(n % d);
        return;
    }
    // Divide the magnitude, then step the quotient down by one if anything is left over. -7 by 3
    // gives x 2 and r 1, hence quotient -3 and remainder 2.
    int64_t x = -n / d;
    int64_t r = -n - d * x;
    if (r != 0) {
        *quotient = static_cast<int>(-x - 1);
        *remainder = static_cast<int>(d - r);
    } else {
        *quotient = static_cast<int>(-x);
        *remainder = 0;
    }
}

// Euclid's algorithm for non-negative inputs, with the larger value kept in a. 12 and 18 become 18
// and 12, then 12 and 6, then 6 and 0, so 6 is returned.
int IntegerGcd(int a, int b) {
    for (;;) {
        if (b > a) {
            int swap = a;
            a = b;
            b = swap;
        }
        if (b == 0) return a;
        int r = a % b;
        a = b;
        b = r;
    }
}

// d1 belongs to the box corner farthest along the normal, d2 to the opposite one, so two dot
// products stand for all eight corners. Where bit i is set the normal points down axis i, so d1
// takes mins[i] and d2 maxs[i].
int BoxOnPlaneSide(const float* mins, const float* maxs, const world_plane_t* plane) {
    const float* n = plane->normal;
    float d1;
    float d2;
    switch (plane->negative_bits) {
    case 0:
        d1 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * maxs[2];
        d2 = n[0] * mins[0] + n[1] * mins[1] + n[2] * mins[2];
        break;
    case 1:
        d1 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * maxs[2];
        d2 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * mins[2];
        break;
    case 2:
        d1 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * maxs[2];
        d2 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * mins[2];
        break;
    case 3:
        d1 = n[0] * mins[0] + n[1] * mins[1] + n[2] * maxs[2];
        d2 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * mins[2];
        break;
    case 4:
        d1 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * mins[2];
        d2 = n[0] * mins[0] + n[1] * mins[1] + n[2] * maxs[2];
        break;
    case 5:
        d1 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * mins[2];
        d2 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * maxs[2];
        break;
    case 6:
        d1 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * mins[2];
        d2 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * maxs[2];
        break;
    case 7:
        d1 = n[0] * mins[0] + n[1] * mins[1] + n[2] * mins[2];
        d2 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * maxs[2];
        break;
    default:
        // negative_bits is built from three sign bits at load; kept as a guard.
        Sys_FatalError("BoxOnPlaneSide:  Bad signbits");
    }
    int sides = 0;
    // For normal (1, 0, 0) and a box from x 0 to 10, distance 0 gives 1, distance 5 gives 3 and
    // distance 11 gives 2. Distance 10 also gives 3, since d1 equals it.
    if (d1 >= plane->distance) sides = 1;
    if (d2 < plane->distance) sides |= 2;
    return sides;
}

// out must not overlap in, whose components are read again after out[0] is written.
void R_VectorToViewAxes(const float* in, float* out) {
    out[0] = DotProduct(in, r_view_right);
    out[1] = DotProduct(in, r_view_up);
    out[2] = DotProduct(in, r_view_forward);
}
