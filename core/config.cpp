#include "core/config.h"

void Host_SaveConfigOnExit() {}
void Host_WriteConfig_f() {}
