// A point file's text read point by point: every input ends, each point read is three finite
// numbers, and the reader never steps outside the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past its end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* cursor = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    float point[3];
    while (R_NextPoint(&cursor, end, point)) {
        for (float v : point)
            if (!std::isfinite(v)) std::abort();
        if (cursor > end) std::abort();
    }
    return 0;
}
