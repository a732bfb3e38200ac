#include "client/location.h"

void Loc_LoadForMap() {}

// No location file is read yet: every point is the same place.
const char* Loc_NameForPoint(const float*) { return "somewhere"; }
