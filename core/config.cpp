#include "core/config.h"

#include "core/console.h"

void Host_SaveConfigOnExit() {}
// Until the writer exists, say so: a silent "writeconfig" would look as if config.cfg was written.
void Host_WriteConfig_f() { Console_Print("writeconfig is not available yet\n"); }
