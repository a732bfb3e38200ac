#include "net/vcr.h"

void Host_VcrCommandLine(host_params_t*) {}
