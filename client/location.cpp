#include "client/location.h"

void Loc_LoadForMap() {}
