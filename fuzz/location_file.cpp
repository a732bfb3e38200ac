// Location files as the client reads them: the input is the whole file. Whatever it holds, at
// most 64 boxes are kept, each name is terminated within its 32 bytes and holds no line end, and
// every lookup names one of the boxes or "somewhere".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/location.h"

namespace {

[[noreturn]] void Fail(const char* text) {
    std::fprintf(stderr, "fuzz_location_file: %s\n", text);
    std::abort();
}

void CheckName(const float* point) {
    const char* name = Loc_NameForPoint(point);
    if (std::strcmp(name, "somewhere") == 0) return;
    for (int i = 0; i < loc_count; i++)
        if (name == loc_boxes[i].name) return;
    Fail("a lookup named no box");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    bytes.push_back(0); // fmemopen wants room; the length given stops the reader before it
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
    if (!stream) return 0;
    Loc_ReadBoxes(stream, static_cast<long>(size));
    std::fclose(stream);

    if (loc_count < 0 || loc_count > LOC_MAX_BOXES) Fail("box count out of range");
    for (int i = 0; i < loc_count; i++) {
        const location_box_t& box = loc_boxes[i];
        if (!std::memchr(box.name, 0, LOC_NAME_SIZE)) Fail("name not terminated");
        if (std::strpbrk(box.name, "\r\n")) Fail("line end in a name");
        for (int axis = 0; axis < 3; axis++)
            if (box.mins[axis] > box.maxs[axis]) Fail("box corners out of order");
        float centre[3];
        for (int axis = 0; axis < 3; axis++) centre[axis] = (box.mins[axis] + box.maxs[axis]) / 2;
        CheckName(centre);
    }
    const float points[][3] = {{0, 0, 0}, {1e30f, -1e30f, 0}, {NAN, 0, 0}, {INFINITY, 0, -INFINITY}};
    for (const auto& p : points) CheckName(p);
    return 0;
}
