// The one float-to-integer conversion of the device code. Its inputs can come from a server
// (stuffed variables), a user or a device, so NaN gives 0 and values beyond the range saturate;
// everything else truncates toward zero like a plain conversion.
#pragma once

#include <cstdint>

inline int32_t WholeSaturated(double value) {
    if (value != value) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
