// World collision, apart from the server's other doubles: the client's tests link the real world
// code for their effects' traces.
#include "server/world.h"
#include "tests/support/doubles/doubles.h"

void SV_RelinkEntity(edict_rec_t*, bool) { Double_Trace("SV_RelinkEntity"); }
