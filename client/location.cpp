#include "client/location.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/model.h"

location_box_t loc_boxes[LOC_MAX_BOXES];
int loc_count;

namespace {

constexpr int kNumbersPerLine = 6;
// Longer lines keep their start; the rest is skipped, never read as a line of its own.
constexpr size_t kLineLimit = 1024;

// One line of at most kLineLimit bytes; false at the end of the bytes. CR and LF both end a
// line, so a CRLF file gives an empty line between its lines, which is skipped like any other.
bool ReadLine(FILE* stream, long* remaining, std::string* line) {
    line->clear();
    if (*remaining <= 0) return false;
    bool any = false;
    while (*remaining > 0) {
        int c = std::fgetc(stream);
        if (c == EOF) {
            *remaining = 0;
            break;
        }
        --*remaining;
        any = true;
        if (c == '\n' || c == '\r') return true;
        if (line->size() < kLineLimit) line->push_back(static_cast<char>(c));
    }
    return any;
}

// Six numbers, each followed at once by a comma and optional blanks; where the name starts.
const char* ReadNumbers(const char* text, float numbers[kNumbersPerLine]) {
    for (int i = 0; i < kNumbersPerLine; i++) {
        char* end;
        numbers[i] = std::strtof(text, &end);
        if (end == text || *end != ',') return nullptr;
        text = end + 1;
        while (*text == ' ' || *text == '\t') text++;
    }
    return text;
}

// The name text loses everything from its last '"' on and its leading blanks and quotes.
void CopyName(const char* text, char name[LOC_NAME_SIZE]) {
    std::string rest(text, strnlen(text, LOC_NAME_TEXT_SIZE - 1));
    size_t quote = rest.rfind('"');
    if (quote != std::string::npos) rest.resize(quote);
    size_t first = rest.find_first_not_of(" \t\"");
    if (first == std::string::npos) first = rest.size();
    Str_CopyBounded(name, rest.c_str() + first, LOC_NAME_SIZE);
}

void AddBox(const float numbers[kNumbersPerLine], const char* name_text) {
    location_box_t& box = loc_boxes[loc_count];
    box.extent_sum = 0;
    for (int axis = 0; axis < 3; axis++) {
        float a = numbers[axis], b = numbers[axis + 3];
        if (a > b) std::swap(a, b);
        box.mins[axis] = a;
        box.maxs[axis] = b;
        box.extent_sum += b - a;
    }
    box.mins[2] -= LOC_Z_WIDENING;
    box.maxs[2] += LOC_Z_WIDENING;
    CopyName(name_text, box.name);
    loc_count++;
}

} // namespace

void Loc_ReadBoxes(FILE* stream, long length) {
    loc_count = 0;
    std::string line;
    while (loc_count < LOC_MAX_BOXES && ReadLine(stream, &length, &line)) {
        float numbers[kNumbersPerLine];
        if (const char* name = ReadNumbers(line.c_str(), numbers)) AddBox(numbers, name);
    }
}

void Loc_LoadForMap() {
    loc_count = 0;
    if (!cl.world) return;
    const char* world = cl.world->name;
    constexpr char kMapsPrefix[] = "maps/";
    constexpr size_t kPrefixLength = sizeof(kMapsPrefix) - 1;
    if (Str_CompareNoCaseN(world, kMapsPrefix, kPrefixLength) != 0) return;

    std::string base = world + kPrefixLength;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    std::string path = "locs/" + base + ".loc";

    FILE* stream = nullptr;
    int length = COM_OpenFileStream(path.c_str(), &stream);
    if (!stream) return;
    Loc_ReadBoxes(stream, length);
    std::fclose(stream);
}

const char* Loc_NameForPoint(const float* point) {
    float best = LOC_NO_BOX_DISTANCE;
    const char* name = "somewhere";
    for (int i = 0; i < loc_count; i++) {
        const location_box_t& box = loc_boxes[i];
        float d = 0;
        for (int axis = 0; axis < 3; axis++)
            d += std::fabs(box.maxs[axis] - point[axis]) + std::fabs(box.mins[axis] - point[axis]);
        d -= box.extent_sum;
        if (d < best) {
            best = d;
            name = box.name;
        }
    }
    return name;
}
