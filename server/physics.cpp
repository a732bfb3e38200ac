#include "server/physics.h"

void SV_Physics() {}
