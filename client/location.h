// Location files: names of places in a level, for the chat macros.
#pragma once

#include <cstdio>

constexpr int LOC_MAX_BOXES = 64;
constexpr int LOC_NAME_SIZE = 32;      // 31 characters and the terminator
constexpr int LOC_NAME_TEXT_SIZE = 256; // the part of a line after the numbers that is read
constexpr float LOC_Z_WIDENING = 32;
constexpr float LOC_NO_BOX_DISTANCE = 999999;

// One named region; `mins` <= `maxs` on each axis, z widened after loading.
struct location_box_t {
    float mins[3];
    float maxs[3];
    float extent_sum; // (maxs - mins) over x, y and z, before the widening
    char name[LOC_NAME_SIZE];
};

extern location_box_t loc_boxes[LOC_MAX_BOXES];
extern int loc_count;

// Loads the location file of the world model now in the client state.
void Loc_LoadForMap();
// Forgets the boxes and reads them from `length` bytes of the stream (a pack entry's or a whole
// file's): one box a line, bad lines skipped, at most LOC_MAX_BOXES.
void Loc_ReadBoxes(FILE* stream, long length);
// The name of the place nearest to the point ("somewhere" with no box near).
const char* Loc_NameForPoint(const float* point);
