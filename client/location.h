// Location files: names of places in a level, for the chat macros.
#pragma once

// Loads the location file of the world model now in the client state.
void Loc_LoadForMap();
// The name of the place nearest to the point.
const char* Loc_NameForPoint(const float* point);
