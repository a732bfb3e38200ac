// Recording and replaying network traffic ("morvek.vcr").
#pragma once

#include "core/sys/sys.h"

// With "-playback" replaces the argument vector by the recorded one; with "-record" stores it.
void Host_VcrCommandLine(host_params_t* params);
