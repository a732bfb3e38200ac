// Location files: names of places in a level, for the chat macros.
#pragma once

// The name of the place nearest to the point.
const char* Loc_NameForPoint(const float* point);
