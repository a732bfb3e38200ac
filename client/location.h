// Location files: named regions of the current map.
#pragma once

// Loads the location file of the world model now in the client state.
void Loc_LoadForMap();
